#include "engine/output.h"

#include <algorithm>
#include <cstring>

#include "names/shown_name.h"
#include "platform/console.h"
#include "platform/replace.h"

namespace engine {

bool put_input(archive_output& out, const std::vector<const char*>& paths, const input& in,
               std::string& path, bool verbose) {
    platform::file f;
    return open_input(paths, in, path, f, out.io) && copy_input(out, f, in, path, verbose);
}

bool copy_input(archive_output& out, const platform::file& f, const input& in,
                const std::string& path, bool verbose) {
    if (in.bytes != nullptr) {
        if (!put(out, in.bytes, in.size)) {
            return false;
        }
    } else if (!put_from(out, f, 0, in.size, true)) {
        if (!out.output_failed) {
            refuse(out.io, problem::changed, path, "changed size while it was read");
        }
        return false;
    }
    if (!input_unchanged(f, in, path, out.io)) {
        return false;
    }
    if (verbose) {
        char shown[names::shown_name_size];
        names::show_name(in.name, platform::c1_bytes_are_controls(), shown);
        tell(out.io, "%s\n", shown);
    }
    return true;
}

bool replace_in_place(archive_output& out, opened_archive& archive) {
    if (!find_file_behind(out.dest, out.place, out.io)) {
        return false;
    }
    out.in_place_of = &archive;
    return true;
}

namespace {

// A look at a name that failed for another reason than "nothing there"
// tells nothing: a file there could be replaced unseen. Refused, said.
bool looked_at(const archive_output& out, const platform::file_status& found) {
    if (found.kind == platform::file_kind::missing && !platform::nothing_at(found)) {
        refuse(out.io, out.dest, "cannot be looked at", found.error);
        return false;
    }
    return true;
}

// For a new file: locks the regular file at its destination, if any, and
// notes what stands there. Another writer may replace it between the look
// and the lock; then the name is looked at again.
bool hold_destination(archive_output& out) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        out.seen = platform::status_of_name(out.place.c_str());
        if (!looked_at(out, out.seen)) {
            return false;
        }
        if (out.seen.kind != platform::file_kind::regular) {
            return true;  // nothing, or a link that is replaced as a name
        }
        platform::file_status opened;
        out.held = platform::open_name_for_reading(out.place.c_str(), opened);
        if (!out.held.is_open()) {
            if (platform::same_file(platform::status_of_name(out.place.c_str()), out.seen)) {
                refuse(out.io, out.dest, "cannot be opened to lock it", opened.error);
                return false;
            }
            continue;
        }
        if (!take_writers_lock(out.held, out.dest, out.io)) {
            return false;
        }
        if (platform::same_file(platform::status_of_name(out.place.c_str()), opened)) {
            out.seen = opened;
            return true;
        }
    }
    refuse(out.io, problem::changed, out.dest, "changed while it was read");
    return false;
}

// Whether the name stands as begin_output found it: still free, or still
// the file (or link) seen then.
bool destination_as_seen(const archive_output& out) {
    const platform::file_status now = platform::status_of_name(out.place.c_str());
    const bool as_seen = platform::nothing_at(out.seen) ? platform::nothing_at(now)
                                                        : platform::same_file(now, out.seen);
    if (!as_seen) {
        refuse(out.io, problem::locked, out.dest,
               "refused: another process put a file there meanwhile, which is kept");
    }
    return as_seen;
}

}  // namespace

bool begin_output(archive_output& out) {
    // Only a regular file, or nothing, is ever replaced: not a device, a
    // FIFO or a socket, nor one that a link at the name leads to.
    platform::file_status found = platform::status_of_name(out.place.c_str());
    if (!looked_at(out, found)) {
        return false;
    }
    if (found.kind == platform::file_kind::link) {
        platform::file_status target = platform::status_of_path(out.place.c_str());
        if (!looked_at(out, target)) {
            return false;
        }
        if (target.kind == platform::file_kind::folder ||
            target.kind == platform::file_kind::other) {
            found = target;
        }
    }
    if (found.kind == platform::file_kind::folder) {
        refuse(out.io, problem::refused, out.dest, "refused: a folder, not an archive");
        return false;
    }
    if (found.kind == platform::file_kind::other) {
        refuse(out.io, problem::refused, out.dest,
               "refused: not a regular file (a FIFO, a socket or a device): only a file is "
               "replaced");
        return false;
    }
    if (out.in_place_of == nullptr && !hold_destination(out)) {
        return false;
    }
    if (out.buffer == nullptr) {
        out.buffer = transfer_buffer(out.io);
    }
    if (out.buffer == nullptr) {
        return false;
    }
    if (!platform::create_temporary(out.place.c_str(), out.temp)) {
        refuse(out.io, out.dest, "cannot make a temporary file beside it", platform::last_error());
        return false;
    }
    return true;
}

bool drain(archive_output& out) {
    if (platform::write_at(out.temp.handle, out.at, out.buffer.get(), out.fill) != out.fill) {
        refuse(out.io, out.dest, "cannot be written", platform::last_error());
        out.output_failed = true;
        return false;
    }
    out.at += out.fill;
    out.written += out.fill;
    out.fill = 0;
    if (!bytes_done(out.progress, out.written)) {
        refuse(out.io, problem::cancelled, out.dest, "cancelled: nothing is written");
        out.output_failed = true;
        return false;
    }
    return true;
}

bool put(archive_output& out, const void* bytes, std::uint32_t size) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (size != 0) {
        if (out.fill == archive::transfer_buffer_size && !drain(out)) {
            return false;
        }
        std::uint32_t n = std::min(size, archive::transfer_buffer_size - out.fill);
        std::memcpy(out.buffer.get() + out.fill, from, n);
        out.fill += n;
        from += n;
        size -= n;
    }
    return true;
}

bool put_from(archive_output& out, const platform::file& from, std::uint64_t offset,
              std::uint32_t size, bool must_end_there) {
    // A small file that fits: one read asks for a byte more than it should
    // hold, so the same call tells that it ends there.
    if (must_end_there && size < archive::transfer_buffer_size - out.fill) {
        std::uint32_t got =
            platform::read_once_at(from, offset, out.buffer.get() + out.fill, size + 1);
        if (got == size) {
            out.fill += size;
            return true;
        }
        if (got > size) {
            return false;
        }
    }
    std::uint32_t done = 0;
    while (done != size) {
        if (out.fill == archive::transfer_buffer_size && !drain(out)) {
            return false;
        }
        std::uint32_t n = std::min(size - done, archive::transfer_buffer_size - out.fill);
        std::uint32_t got = platform::read_at(from, offset + done, out.buffer.get() + out.fill, n);
        out.fill += got;
        done += got;
        if (got != n) {
            return false;
        }
    }
    if (must_end_there) {
        unsigned char more;
        return platform::read_at(from, offset + size, &more, 1) == 0;
    }
    return true;
}

status finish_output(archive_output& out) {
    if (!drain(out)) {
        return status::cannot_run;
    }
    opened_archive* old = out.in_place_of;
    // The mode first, so that the flush carries it to the disk with the
    // data.
    platform::give_final_mode(out.temp, old != nullptr ? &old->status : nullptr);
    if (!platform::flush(out.temp.handle)) {
        refuse(out.io, out.dest, "cannot be flushed to the disk", platform::last_error());
        return status::cannot_run;
    }
    if (old != nullptr ? !archive_unchanged(*old, out.place.c_str(), out.io)
                       : !destination_as_seen(out)) {
        return status::cannot_run;
    }
    if (!platform::can_replace_open_files()) {
        if (old != nullptr) {
            platform::close(old->file);
        }
        platform::close(out.held);
    }
    // Where it can, the file replaced stays open, and locked, until the new
    // one has its name.
    const bool was_free = old == nullptr && platform::nothing_at(out.seen);
    platform::placed placed = platform::put_in_place(out.temp, out.place.c_str(), !was_free);
    const int error = platform::last_error();
    switch (placed) {
        case platform::placed::in_place:
            return status::ok;
        case platform::placed::in_place_not_flushed:
            say_error(
                out.io, error,
                "%s: written, but its folder could not be flushed to the disk (%s): a crash may "
                "still undo the change",
                shown_path(out.dest).c_str(), reason(error).c_str());
            return status::fell_short;
        case platform::placed::not_in_place:
            break;
    }
    if (was_free && !platform::nothing_at(platform::status_of_name(out.place.c_str()))) {
        destination_as_seen(out);
        return status::cannot_run;
    }
    refuse(out.io, out.dest, "cannot be put in place", error);
    return status::cannot_run;
}

}  // namespace engine
