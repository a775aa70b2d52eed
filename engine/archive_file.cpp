/*
 * Opens archives for reading or for writing in place, and tells the sink why when one cannot be
 * used. open_archive records the file's status as it was opened, and the rest leans on that:
 * records_held and data_held take the size from it, while open_archive_to_write and
 * archive_unchanged compare later looks with it. To write, the order is: resolve the name, open,
 * lock, then look at the name again. A function here that returns false has already given its
 * message.
 */
#include "engine/archive_file.h"

#include <cstdarg>
#include <cstdio>

#include "platform/replace.h"

namespace engine {

// The message is formatted first and passed on through %s, so a percent sign in a path or name is
// not read as a conversion.
void report(const sink& io, problem kind, const opened_archive& archive, const char* name,
            const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = formatted_text(format, args);
    va_end(args);
    if (name == nullptr) {
        say(io, kind, "%s: %s", shown_path(archive.path).c_str(), text.c_str());
    } else {
        say(io, kind, "%s: %s: %s", shown_path(archive.path).c_str(), shown_name(name).c_str(),
            text.c_str());
    }
}

bool open_archive(const char* path, const sink& io, opened_archive& out) {
    out.path = path;
    out.file = platform::open_for_reading(path, out.status);
    if (!out.file.is_open()) {
        if (out.status.kind == platform::file_kind::folder) {
            say(io, problem::io, "%s: cannot open: a folder, not an archive",
                shown_path(path).c_str());
        } else if (out.status.kind != platform::file_kind::missing) {
            say(io, problem::io,
                "%s: cannot open: not a regular file (a FIFO, a socket or a device)",
                shown_path(path).c_str());
        } else {
            say_error(io, out.status.error, "%s: cannot open: %s", shown_path(path).c_str(),
                      reason(out.status.error).c_str());
        }
        return false;
    }
    out.header = archive::read_header(out.file);
    // Only a missing count is refused. A negative one is let through, and callers have to allow
    // for it, as compact does by taking it for no records.
    if (!archive::read_entry_count(out.file, out.entry_count)) {
        report(io, problem::damaged, out, nullptr, "header cut short: %s, the entry count needs 32",
               counted(out.header.length, "byte", "bytes").c_str());
        return false;
    }
    return true;
}

std::size_t records_held(const opened_archive& archive) {
    return archive::records_held(archive.entry_count, archive.status.size);
}

std::uint32_t data_held(const opened_archive& archive, const archive::entry& e) {
    const std::uint64_t size = archive.status.size;
    // Added in 64 bits, since offset and size together can pass 4 GiB and would wrap in 32.
    if (std::uint64_t{e.data_offset} + e.data_size <= size) {
        return e.data_size;
    }
    // In an archive of 1000 bytes, an entry at 900 with 300 bytes has 100 left, and one at 1000 or
    // beyond has none. What is left is less than data_size here, so the cast loses nothing.
    return static_cast<std::uint32_t>(size > e.data_offset ? size - e.data_offset : 0);
}

bool take_writers_lock(const platform::file& f, const char* path, const sink& io) {
    const platform::lock_outcome lock = platform::lock_for_writing(f);
    switch (lock.result) {
        case platform::lock_result::taken:
            return true;
        case platform::lock_result::held_elsewhere:
            // A holder of 0 means the other process is not known, so the message leaves out its
            // number.
            if (lock.holder != 0) {
                say(io, problem::locked,
                    "%s: refused: another process (%ld) is writing it; try again when it is done",
                    shown_path(path).c_str(), lock.holder);
            } else {
                say(io, problem::locked,
                    "%s: refused: another process is writing it; try again when it is done",
                    shown_path(path).c_str());
            }
            return false;
        case platform::lock_result::held_here:
            say(io, problem::locked,
                "%s: refused: this process is writing it already, in another edit not yet "
                "ended; end that one first",
                shown_path(path).c_str());
            return false;
        // Leaves the switch for the refusal below; the other results have returned by then.
        case platform::lock_result::failed:
            break;
    }
    // Unlocked, a second writer's change could be lost without a word: as
    // git, refuse when the lock cannot be had at all.
    say(io, problem::refused, "%s: refused: cannot be locked against a second writer: %s",
        shown_path(path).c_str(), reason(lock.error).c_str());
    return false;
}

bool find_file_behind(const char* path, std::string& behind, const sink& io) {
    if (platform::file_behind(path, behind)) {
        return true;
    }
    // Fetched before status_of_name is called for the message, since that call may change the last
    // error.
    const int error = platform::last_error();
    say_error(io, error, "%s: refused: %s: %s", shown_path(path).c_str(),
              platform::status_of_name(path).kind == platform::file_kind::link
                  ? "the link cannot be followed"
                  : "cannot be looked at",
              reason(error).c_str());
    return false;
}

bool open_archive_to_write(const char* path, const sink& io, opened_archive& out) {
    std::string behind;
    if (!find_file_behind(path, behind, io)) {
        return false;
    }
    // Another writer may put a new file at the name between the open and
    // the lock: then the lock is on a file no longer there, and the name is
    // opened again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!open_archive(path, io, out)) {
            return false;
        }
        if (!take_writers_lock(out.file, out.path, io)) {
            return false;
        }
        // Compares with the file behind any link, resolved once before the loop, because that is
        // the one to be replaced.
        if (platform::same_file(platform::status_of_path(behind.c_str()), out.status)) {
            return true;
        }
    }
    report(io, problem::changed, out, nullptr, "changed while it was read");
    return false;
}

// Two looks are needed: the open file's own status shows a write into it, while the status at name
// shows another file put in its place, which the open one would not reveal.
bool archive_unchanged(const opened_archive& archive, const char* name, const sink& io) {
    if (platform::unchanged(platform::status_of(archive.file), archive.status) &&
        (name == nullptr || platform::unchanged(platform::status_of_path(name), archive.status))) {
        return true;
    }
    report(io, problem::changed, archive, nullptr, "changed while it was read");
    return false;
}

}  // namespace engine
