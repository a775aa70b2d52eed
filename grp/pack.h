// What grp create and update share: the files that go into an archive, the
// checks they pass before anything is written, and the new archive written
// beside its destination and put in its place in one step.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/grp_reader.h"
#include "archive/transfer_buffer.h"
#include "grp/command.h"
#include "platform/platform.h"
#include "platform/replace.h"

namespace grp_command {

// One file to go into an archive, as it was when listed: 48 bytes, as a
// folder may hold a million.
struct input {
    std::uint64_t device;  // with inode: which file it is (platform::file_status)
    std::uint64_t inode;
    std::int64_t modified;          // its last write, to tell a file changed since
    std::uint32_t size;             // at most 4 GiB - 1, or it is refused
    std::uint32_t path_index;       // the PATH it came from
    char name[grp::name_size + 1];  // the entry name: the file's own name
    bool in_folder;                 // that PATH is a folder holding it
    // Size and identity are known: from the listing, or from the file once
    // opened. Not yet for a file of a folder that create takes as its
    // listing shows it.
    bool looked_at;
};

// The files of the PATHs, in order: a file as it is, a folder's regular
// files sorted by the bytes of their names, but for the files in avoid (the
// archive read, the one written: named on standard error) and the
// temporary files of an unfinished run. Then the checks: names an archive
// can hold and brindlow would write on every platform, no two differing
// only in case, sizes the format's 32-bit fields can hold, and no PATH that
// is one of the files in avoid. Reports the first fault and returns false.
// With new_names false (files that replace entries of those names), the
// name rules and the case check are the caller's: an archive holding CON
// or both a.txt and A.TXT, unpacked on Linux, goes back as it was.
// With look_when_opened (create, which needs no size before it copies), a
// folder's file that its listing shows to be regular is looked at only
// when opened: one call less a file. Not where the folder's file system
// holds a file in avoid, which must be found among its files.
bool gather_inputs(const std::vector<const char*>& paths,
                   const std::vector<platform::file_status>& avoid, const streams& io,
                   std::vector<input>& out, bool new_names = true, bool look_when_opened = false);

// Why a name cannot be a new entry's: brindlow would refuse it on some
// platform, Windows cannot create it, or it does not fit; null when it can.
const char* new_name_fault(const std::string& name);

// The path of an input, into a string kept for the purpose.
void input_path(const std::vector<const char*>& paths, const input& in, std::string& out);

// A new archive being written through the transfer buffer, beside its
// destination; whatever way a verb ends, it is never left half-written and
// a file not put in place goes with the temporary file's owner.
struct archive_output {
    const char* dest;  // as given, for messages
    const streams& io;
    // The file replaced: dest, or for an archive updated in place the file
    // behind a link at its name.
    std::string place = dest;
    // An archive updated in place: its mode, owner and group are the new
    // file's, and it must be unchanged, and still at its name, when the new
    // one takes its place. Null for a new file.
    opened_archive* in_place_of = nullptr;
    grp::buffer_owner buffer{nullptr, platform::release_aligned};
    // A new file's destination (create, -o) as begin_output found it: the
    // regular file there held open and locked against other writers until
    // it is replaced, and what stood at the name, looked at again before it
    // is: a file that another process put there meanwhile is never lost.
    platform::file held = {};
    platform::file_status seen = {};
    platform::temporary_file temp = {};
    std::uint32_t fill = 0;      // bytes of the buffer waiting to be written
    std::uint64_t at = 0;        // where they go in the new file
    bool output_failed = false;  // reported already
};

// Makes out replace the archive being edited in place: the file behind a
// link at its name. False, said, when a link there cannot be followed.
bool replace_in_place(archive_output& out, opened_archive& archive);

// Refuses a destination that is not a regular file (a device, a FIFO, a
// socket, a folder, or a link to one), or one that cannot be looked at;
// locks a regular file standing at a new file's destination; then takes
// the buffer (unless the caller gave it one) and makes the temporary file;
// false, reported, when any of it fails.
bool begin_output(archive_output& out);
// Writes what the buffer holds at out.at; false, reported, when it cannot.
bool drain(archive_output& out);
// Appends bytes, through the buffer.
bool put(archive_output& out, const void* bytes, std::uint32_t size);
// Appends size bytes of a file from offset, through the buffer; false when
// the file holds fewer, or more when must_end_there (an input that changed).
bool put_from(archive_output& out, const platform::file& from, std::uint64_t offset,
              std::uint32_t size, bool must_end_there);
// Writes what the buffer holds, flushes the file to the disk, checks that
// the archive it replaces is as it was read, gives it its mode and puts it
// in place of dest. ok; fell_short when it is in place but its folder could
// not be flushed; cannot_run, reported, when the destination is unchanged.
status finish_output(archive_output& out);

// Opens an input and checks it is still the file that was listed.
bool open_input(const std::vector<const char*>& paths, const input& in, std::string& path,
                platform::file& f, const streams& io);
// The same, for an input not yet looked_at too: refused as gathering would
// refuse it, or given its size and identity from the open file.
bool open_and_look(const std::vector<const char*>& paths, input& in, std::string& path,
                   platform::file& f, const streams& io);

// Whether the open input is still as it was listed: not written to while it
// was read. Says so on standard error when not.
bool input_unchanged(const platform::file& f, const input& in, const std::string& path,
                     const streams& io);

// Appends an open input's data, whole and unchanged, or says why not; with
// verbose, prints its name on standard output.
bool copy_input(archive_output& out, const platform::file& f, const input& in,
                const std::string& path, bool verbose);

// Opens an input and copies it. path is room for its path.
bool put_input(archive_output& out, const std::vector<const char*>& paths, const input& in,
               std::string& path, bool verbose);

}  // namespace grp_command
