// Replacing a file as git does with its tempfile and lockfile: one writer
// at a time, a new file written beside its destination unseen and put in
// its place in one step, and the signal handlers that take a temporary
// file's name away. The backends implement it with the rest.
#pragma once

#include "platform/platform.h"

namespace platform {

// One writer of an archive at a time: an exclusive lock on the open file,
// taken at once or not at all, that goes with the process however it ends.
// Readers are not held up. held_here: this very process holds it, through
// another open file (an edit still open in a program using the library),
// where the system tells.
enum class lock_result { taken, held_elsewhere, held_here, failed };
struct lock_outcome {
    lock_result result;
    long holder;  // the process that holds it, 0 when the system does not tell
    int error;    // failed: why (ENOLCK where a network file system has no locks)
};
[[nodiscard]] lock_outcome lock_for_writing(const file& f);

// A new archive being written beside its destination, seen by nobody until
// it is put in place: an unnamed file in the destination's folder where the
// system can make one (Linux), else a file of a hidden name of its own that
// the system deletes when it is closed or the process ends (Windows), or
// one removed when a signal ends the process (other POSIX systems). Its
// permissions are the owner's alone while it is written. Only one exists at
// a time; its name, while it has one, is kept where a signal handler can
// read it. On POSIX the file is locked (flock) while its writer runs: a
// file of the temporary names' shape that nobody holds locked is a
// leftover of a run that was killed, and the next writer in that folder
// removes it.
struct temporary_file;
void discard_temporary(temporary_file& t);
struct temporary_file {
    file handle;
    bool active = false;  // not yet put in place nor discarded

    temporary_file() = default;
    temporary_file(temporary_file&& other) noexcept
        : handle(std::move(other.handle)), active(other.active) {
        other.active = false;
    }
    temporary_file& operator=(temporary_file&&) = delete;
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    // Whatever path a caller takes out, a file it did not put in place goes.
    ~temporary_file() { discard_temporary(*this); }
};

// For a library inside another program: from now on a temporary file
// installs no signal handler (nor console handler), and the program's own
// stay as they are. The temporary file's name is still the one of the
// process: its makers take turns.
void leave_signal_handlers_alone();

// Makes the temporary file in the folder of dest (dest's own name, not a
// link's target). False when it cannot be made.
[[nodiscard]] bool create_temporary(const char* dest, temporary_file& t);

// Gives the finished file its mode before it is put in place: that of like
// (its permission bits, and its owner and group where this user may set
// them) or, with like null, what a new file gets under the user's umask.
void give_final_mode(temporary_file& t, const file_status* like);

// Puts the flushed temporary file in place of the name dest in one step,
// replacing a link there as a name and never writing through it, then
// flushes the folder so that the new name survives a crash. A flush that
// fails leaves the new archive in place all the same. With replace false
// the name must still be free: what another process put there meanwhile
// is never replaced (not_in_place, EEXIST).
enum class placed { in_place, in_place_not_flushed, not_in_place };
[[nodiscard]] placed put_in_place(temporary_file& t, const char* dest, bool replace = true);

// Whether a file still open may be replaced by another under its name:
// yes on POSIX; Windows refuses while the old one is open.
bool can_replace_open_files();

// The names this tool gives its temporary files: ".grp-" and twelve hex
// digits then ".tmp", short enough beside any name a folder can hold.
bool is_temporary_name(const char* name);

// For the backends: the next name to try for a temporary file beside dest,
// in dest's own folder (after its last separator); state moves on with
// every call.
std::string next_temporary_name(const char* dest, const path_style& style, std::uint64_t& state);

// Waits until nobody else holds the lock of lock_for_writing, then takes
// it.
[[nodiscard]] bool wait_for_lock(const file& f);

// A name only one process holds at a time, freed however the process ends
// (Linux: an abstract socket): of two processes claiming it at one moment,
// the second is refused. held keeps it until closed. POSIX only.
enum class claim_result { claimed, held_elsewhere, failed };
claim_result claim_name(const std::string& name, file& held, int& error);

}  // namespace platform
