/*
 * Gathers the files to be taken into an archive, and writes an archive to a temporary file that
 * takes the destination's name only when it is complete. gather_inputs comes first and records
 * each file's size, identity and time; the functions that open and copy an input compare it with
 * that record. For the output, begin_output checks the destination and makes the temporary file,
 * put and put_from fill a buffer that drain writes out, and finish_output flushes, checks the
 * destination again and puts the file in place. The archive_output carries the buffer, the
 * position and the failure flag from call to call.
 */
#include "grp/pack.h"

#include <algorithm>
#include <cstring>

#include "names/entry_name.h"
#include "names/shown_name.h"
#include "names/windows_name.h"
#include "platform/console.h"
#include "platform/replace.h"

namespace grp_command {

namespace {

// The largest value of 32 bits, 4294967295. Sizes are held to it before they are narrowed to
// std::uint32_t.
constexpr std::uint64_t largest_offset = 0xFFFFFFFFu;

void refuse(const streams& io, const std::string& path, const char* why) {
    say(io, "%s: %s", shown_path(path.c_str()).c_str(), why);
}

// The same, with the system's reason after why.
void refuse(const streams& io, const std::string& path, const char* why, int error) {
    // error is taken as an argument, so a caller's platform::last_error() is read before any
    // printing here could change it.
    say(io, "%s: %s: %s", shown_path(path.c_str()).c_str(), why, reason(error).c_str());
}

// The last component of a path, as the entry's name; separators ending the
// path do not count.
std::string file_name_of(const char* path) {
    // "maps/E1L1.MAP//" gives "E1L1.MAP" where "/" separates. One byte is kept, so a path of
    // separators alone does not become empty.
    std::string p = path;
    const platform::path_style& style = platform::native_paths();
    while (p.size() > 1 && std::strchr(style.separators, p.back()) != nullptr) {
        p.pop_back();
    }
    return p.substr(platform::last_component_at(p, style));
}

// folder followed by name, with one separator between.
void join(std::string& folder, const char* name) {
    const platform::path_style& style = platform::native_paths();
    // Testing for empty first keeps back() away from an empty string. A folder given as "maps/"
    // gets no second separator.
    if (folder.empty() || std::strchr(style.separators, folder.back()) == nullptr) {
        folder += style.separator;
    }
    folder += name;
}

// A file that is not one to take in, refused (true) with the reason.
bool refused_as_kind(const streams& io, const std::string& shown,
                     const platform::file_status& status) {
    // A link gets here from inside a folder, where names are looked at without following them. A
    // PATH is looked at through its links, which is why the message advises naming the target.
    switch (status.kind) {
        case platform::file_kind::regular:
            return false;
        case platform::file_kind::folder:
            refuse(io, shown, "refused: a folder, not a regular file (folders are not taken in)");
            return true;
        case platform::file_kind::link:
            refuse(io, shown, "refused: a symbolic link: name its target as a PATH to take it");
            return true;
        case platform::file_kind::missing:
            refuse(io, shown, "cannot be read", status.error);
            return true;
        case platform::file_kind::other:
            break;
    }
    refuse(io, shown, "refused: not a regular file (a FIFO, a socket or a device)");
    return true;
}

bool refused_as_large(const streams& io, const std::string& shown, std::uint64_t size) {
    // Exactly 4294967295 bytes still pass and one more is refused, so the casts of a checked size
    // to 32 bits lose nothing.
    if (size > largest_offset) {
        refuse(io, shown, "refused: larger than 4 GiB - 1 bytes, the most a record can hold");
        return true;
    }
    return false;
}

// looked_at false: status holds only the kind the listing told.
bool add_input(const std::vector<const char*>& paths, std::uint32_t index, bool in_folder,
               const std::string& name, const platform::file_status& status, bool looked_at,
               const std::vector<platform::file_status>& avoid, const streams& io,
               std::vector<input>& out, bool new_names) {
    // Returning true means go on, not that something was added: files passed over in a folder
    // return true without touching out. The tests run from passing over to refusing, so the
    // archive lying in its own folder does not stop the run.
    std::string shown = paths[index];
    if (in_folder) {
        join(shown, name.c_str());
    }
    // What a folder holds of the archive itself, or of a run that did not
    // finish, is passed over, as tar passes over its archive.
    if (in_folder && platform::is_temporary_name(name.c_str())) {
        return true;
    }
    for (const platform::file_status& a : avoid) {
        // This needs the device and inode of a real look. gather_inputs sees to it that files
        // which could be one of avoid have had one.
        if (in_folder && looked_at && platform::same_file(a, status)) {
            refuse(io, shown, "skipped: it is the archive itself");
            return true;
        }
    }
    if (refused_as_kind(io, shown, status)) {
        return false;
    }
    // Reached with a match only for a file named as a PATH. Such a file was asked for outright, so
    // it is refused rather than left out.
    for (const platform::file_status& a : avoid) {
        if (looked_at && platform::same_file(a, status)) {
            refuse(io, shown, "refused: it is the archive being read or written");
            return false;
        }
    }
    // Names that are not new are held to their length alone, so an entry may keep a name that
    // new_name_fault would refuse.
    const char* fault = new_names ? new_name_fault(name)
                        : name.size() > grp::name_size
                            ? "refused: a name of more than 12 bytes does not fit a record"
                            : nullptr;
    if (fault != nullptr) {
        refuse(io, shown, fault);
        return false;
    }
    if (refused_as_large(io, shown, status.size)) {
        return false;
    }
    input in{};
    // Both branches above limit the name to name_size bytes. in starts zeroed, and the rest of its
    // name field stays so.
    std::memcpy(in.name, name.c_str(), name.size());
    in.path_index = index;
    in.in_folder = in_folder;
    // Without a look this size is not the file's own; open_and_look fills in the real one before
    // anything is copied.
    in.size = static_cast<std::uint32_t>(status.size);
    in.device = status.device;
    in.inode = status.inode;
    in.modified = status.modified;
    in.looked_at = looked_at;
    out.push_back(in);
    return true;
}

}  // namespace

// Null means no fault. The first fault found is the one told, so a name of 13 bytes ending in a
// dot that gets past the first test is refused for its length and not for the dot.
const char* new_name_fault(const std::string& name) {
    if (!names::can_name_a_file(name.c_str())) {
        return "refused: the name cannot be a file";
    }
    if (name.size() > grp::name_size) {
        return "refused: a name of more than 12 bytes does not fit a record";
    }
    // The names functions take a C string and would stop at a NUL inside the name, so that is
    // looked for in the std::string itself.
    if (name.find('\0') != std::string::npos ||
        !names::is_plain_file_name(name.c_str(), platform::posix_paths) ||
        !names::is_plain_file_name(name.c_str(), platform::windows_paths)) {
        return "refused: brindlow would not write this name on every platform";
    }
    if (names::has_character_windows_refuses(name.c_str())) {
        return "refused: Windows cannot create this name (one of < > \" | ? * or a control byte)";
    }
    if (names::ends_in_dot_or_blank(name.c_str())) {
        return "refused: Windows drops a trailing dot or blank: written under another name";
    }
    return nullptr;
}

// Files come out in the order of paths, those of a folder sorted by name. After a false return out
// may hold the inputs added so far. With look_when_opened, files in a folder may be left unlooked
// at, to be completed by open_and_look.
bool gather_inputs(const std::vector<const char*>& paths,
                   const std::vector<platform::file_status>& avoid, const streams& io,
                   std::vector<input>& out, bool new_names, bool look_when_opened) {
    std::string path;
    for (std::uint32_t p = 0; p < paths.size(); ++p) {
        platform::file_status status = platform::status_of_path(paths[p]);
        if (status.kind != platform::file_kind::folder) {
            if (!add_input(paths, p, false, file_name_of(paths[p]), status, true, avoid, io, out,
                           new_names)) {
                return false;
            }
            continue;
        }
        // A file of another file system is none of the files in avoid.
        bool look_now = !look_when_opened;
        // One existing file of avoid on the folder's device is enough to look at every file now:
        // any of them could be that file, and the listing alone does not tell.
        for (const platform::file_status& a : avoid) {
            look_now =
                look_now || (a.kind != platform::file_kind::missing && a.device == status.device);
        }
        std::string names, unspelled;
        std::vector<platform::file_kind> kinds;
        if (!platform::list_folder(paths[p], names, kinds, unspelled)) {
            refuse(io, paths[p], "the folder cannot be read", platform::last_error());
            return false;
        }
        if (!unspelled.empty()) {
            std::string shown = paths[p];
            join(shown, unspelled.c_str());
            refuse(io, shown,
                   "refused: a name outside the Windows code page, which brindlow could not "
                   "write: rename the file");
            return false;
        }
        names.shrink_to_fit();
        std::vector<std::uint32_t> starts;
        starts.reserve(kinds.size());
        // Each name ends in a NUL, and starts keeps offsets: "A", "BC" stored as 5 bytes gives 0
        // and 2. Without the last NUL, find would return npos, and npos + 1 is 0, so the loop
        // would begin again.
        for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
            starts.push_back(static_cast<std::uint32_t>(at));
        }
        // The bytes of the names decide, so a folder always gives one order.
        std::vector<std::uint32_t> order(starts.size());
        // Only these numbers are sorted. starts and kinds stay in the order of the listing, so one
        // number finds both the name and its kind.
        for (std::uint32_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::strcmp(names.c_str() + starts[a], names.c_str() + starts[b]) < 0;
        });
        out.reserve(out.size() + starts.size());
        for (std::uint32_t k : order) {
            std::string name = names.c_str() + starts[k];
            path = paths[p];
            join(path, name.c_str());
            platform::file_status listed;
            listed.kind = kinds[k];
            // A listing that could not tell the kind reports it as missing, so the file itself has
            // to be asked.
            const bool look = look_now || listed.kind == platform::file_kind::missing;
            // In a folder a link is not followed: what it leads to is not
            // among the folder's files.
            if (!add_input(paths, p, true, name,
                           look ? platform::status_of_name(path.c_str()) : listed, look, avoid, io,
                           out, new_names)) {
                return false;
            }
        }
    }
    if (!new_names) {
        return true;
    }
    // On Windows one of two names differing only in case would replace the
    // other. A table of the names in lower case finds two such in one pass.
    std::size_t slots = 16;
    // A power of two at least twice the number of inputs: 100 inputs get 256 slots. The mask below
    // needs the power of two, and the free half ensures that each search meets an empty slot.
    while (slots < 2 * out.size()) {
        slots *= 2;
    }
    std::vector<std::uint32_t> table(slots, 0);  // an input's index + 1, or 0
    for (std::uint32_t k = 0; k < out.size(); ++k) {
        const std::uint64_t h = names::name_hash_ignoring_ascii_case(out[k].name);
        std::size_t at = static_cast<std::size_t>(h >> 32) & (slots - 1);
        // A filled slot may hold another name that hashed to the same place, so the names
        // themselves are compared before moving on to the next slot, round the end of the table if
        // need be.
        for (; table[at] != 0; at = (at + 1) & (slots - 1)) {
            const input& earlier = out[table[at] - 1];
            const input& later = out[k];
            if (names::compare_ignoring_ascii_case(earlier.name, later.name) == 0) {
                std::string a, b;
                input_path(paths, earlier, a);
                input_path(paths, later, b);
                bool same = std::strcmp(earlier.name, later.name) == 0;
                say(io, "%s and %s: %s", shown_path(a.c_str()).c_str(),
                    shown_path(b.c_str()).c_str(),
                    same ? "refused: two files of the same name"
                         : "refused: names that differ only in case land on one file on Windows");
                return false;
            }
        }
        table[at] = k + 1;
    }
    return true;
}

void input_path(const std::vector<const char*>& paths, const input& in, std::string& out) {
    out = paths[in.path_index];
    if (in.in_folder) {
        join(out, in.name);
    }
}

namespace {

platform::file_status listed_status(const input& in) {
    platform::file_status listed;
    // Only regular files become inputs, so the kind need not be stored with them.
    listed.kind = platform::file_kind::regular;
    listed.device = in.device;
    listed.inode = in.inode;
    listed.size = in.size;
    listed.modified = in.modified;
    return listed;
}

}  // namespace

// For an input already looked at this is open_input. Otherwise the file is opened and the checks
// that a bare listing did not allow are made now, on the status that came with the opening.
bool open_and_look(const std::vector<const char*>& paths, input& in, std::string& path,
                   platform::file& f, const streams& io) {
    if (in.looked_at) {
        return open_input(paths, in, path, f, io);
    }
    input_path(paths, in, path);
    platform::file_status now;
    f = platform::open_name_for_reading(path.c_str(), now);
    if (refused_as_kind(io, path, now) || refused_as_large(io, path, now.size)) {
        return false;
    }
    // Recorded only after the checks, and from the opened file, so that input_unchanged later
    // compares against the state in which copying began.
    in.size = static_cast<std::uint32_t>(now.size);
    in.device = now.device;
    in.inode = now.inode;
    in.modified = now.modified;
    in.looked_at = true;
    return true;
}

// in must have been looked at, since its recorded size, identity and time are what the opened file
// is compared with. path is left holding the full path, for the caller's later messages.
bool open_input(const std::vector<const char*>& paths, const input& in, std::string& path,
                platform::file& f, const streams& io) {
    input_path(paths, in, path);
    platform::file_status now;
    f = platform::open_for_reading(path.c_str(), now);
    if (!f.is_open() && now.kind == platform::file_kind::missing) {
        refuse(io, path, "cannot be read", now.error);
        return false;
    }
    if (!f.is_open() || !platform::unchanged(now, listed_status(in))) {
        refuse(io, path, "changed since it was listed");
        return false;
    }
    return true;
}

bool input_unchanged(const platform::file& f, const input& in, const std::string& path,
                     const streams& io) {
    // Written to while it was copied, even at the same size: what was
    // taken may mix old bytes and new.
    if (!platform::unchanged(platform::status_of(f), listed_status(in))) {
        refuse(io, path, "changed while it was read");
        return false;
    }
    return true;
}

bool put_input(archive_output& out, const std::vector<const char*>& paths, const input& in,
               std::string& path, bool verbose) {
    platform::file f;
    return open_input(paths, in, path, f, out.io) && copy_input(out, f, in, path, verbose);
}

bool copy_input(archive_output& out, const platform::file& f, const input& in,
                const std::string& path, bool verbose) {
    // Asks for exactly the recorded size and for the file to end there, so one that grew or shrank
    // is caught here.
    if (!put_from(out, f, 0, in.size, true)) {
        // drain has already told of a failed write, and blaming the input as well would be
        // misleading.
        if (!out.output_failed) {
            refuse(out.io, path, "changed size while it was read");
        }
        return false;
    }
    if (!input_unchanged(f, in, path, out.io)) {
        return false;
    }
    // Printed last, so a name appears only once its bytes are taken and the file was found
    // unchanged.
    if (verbose) {
        char shown[names::shown_name_size];
        names::show_name(in.name, platform::c1_bytes_are_controls(), shown);
        std::fprintf(out.io.out, "%s\n", shown);
    }
    return true;
}

// To be called before begin_output, which then does not lock the destination as it would for a new
// file. Only the address of archive is kept, so it must stay alive until finish_output is done.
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
            // If the name still leads to the file seen, the opening itself failed. If not, the
            // file was replaced between the look and the opening, and another round may succeed.
            if (platform::same_file(platform::status_of_name(out.place.c_str()), out.seen)) {
                refuse(out.io, out.dest, "cannot be opened to lock it", opened.error);
                return false;
            }
            continue;
        }
        if (!take_writers_lock(out.held, out.dest, out.io)) {
            return false;
        }
        // The lock counts only if the name still belongs to the locked file. Had another writer
        // replaced it while this one waited, the lock would be on a file no longer there.
        if (platform::same_file(platform::status_of_name(out.place.c_str()), opened)) {
            out.seen = opened;
            return true;
        }
    }
    refuse(out.io, out.dest, "changed while it was read");
    return false;
}

// Whether the name stands as begin_output found it: still free, or still
// the file (or link) seen then.
bool destination_as_seen(const archive_output& out) {
    const platform::file_status now = platform::status_of_name(out.place.c_str());
    // A name that was free must still be free, and there is no earlier file to compare with;
    // otherwise it must lead to the same file as before.
    const bool as_seen = platform::nothing_at(out.seen) ? platform::nothing_at(now)
                                                        : platform::same_file(now, out.seen);
    if (!as_seen) {
        refuse(out.io, out.dest,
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
        // A link to a folder or a device is judged by its target and refused below. One to a
        // regular file, or to nothing, stays a link.
        if (target.kind == platform::file_kind::folder ||
            target.kind == platform::file_kind::other) {
            found = target;
        }
    }
    if (found.kind == platform::file_kind::folder) {
        refuse(out.io, out.dest, "refused: a folder, not an archive");
        return false;
    }
    if (found.kind == platform::file_kind::other) {
        refuse(out.io, out.dest,
               "refused: not a regular file (a FIFO, a socket or a device): only a file is "
               "replaced");
        return false;
    }
    if (out.in_place_of == nullptr && !hold_destination(out)) {
        return false;
    }
    // A buffer left from earlier use of out is kept.
    if (out.buffer == nullptr) {
        out.buffer = transfer_buffer(out.io);
    }
    if (out.buffer == nullptr) {
        return false;
    }
    // Made last, so none of the refusals above leaves a temporary file behind.
    if (!platform::create_temporary(out.place.c_str(), out.temp)) {
        refuse(out.io, out.dest, "cannot make a temporary file beside it", platform::last_error());
        return false;
    }
    return true;
}

bool drain(archive_output& out) {
    // A short write counts as a failure. at and fill change only after a full one, and
    // output_failed lets callers tell this from a fault of the input.
    if (platform::write_at(out.temp.handle, out.at, out.buffer.get(), out.fill) != out.fill) {
        refuse(out.io, out.dest, "cannot be written", platform::last_error());
        out.output_failed = true;
        return false;
    }
    out.at += out.fill;
    out.fill = 0;
    return true;
}

bool put(archive_output& out, const void* bytes, std::uint32_t size) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (size != 0) {
        // The buffer is written out only when more bytes are waiting for room, so a buffer just
        // filled stays until the next call or finish_output. With 4 bytes of room and 10 to put, 4
        // are copied, the buffer is drained and 6 follow.
        if (out.fill == grp::transfer_buffer_size && !drain(out)) {
            return false;
        }
        std::uint32_t n = std::min(size, grp::transfer_buffer_size - out.fill);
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
    if (must_end_there && size < grp::transfer_buffer_size - out.fill) {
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
        if (out.fill == grp::transfer_buffer_size && !drain(out)) {
            return false;
        }
        std::uint32_t n = std::min(size - done, grp::transfer_buffer_size - out.fill);
        std::uint32_t got = platform::read_at(from, offset + done, out.buffer.get() + out.fill, n);
        // Counted before the test, so after a false return the buffer may hold part of the input.
        // The output is then of no use and must not be finished.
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

// The order matters: the data reaches the disk before the name changes, and the destination is
// checked as late as possible. Each return of cannot_run comes before the new file has its name.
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
    // Closed only after the check above, so the old file is held for as long as this platform
    // allows.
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
    // Read at once, before another platform call or a message can replace it.
    const int error = platform::last_error();
    switch (placed) {
        case platform::placed::in_place:
            return status::ok;
        case platform::placed::in_place_not_flushed:
            say(out.io,
                "%s: written, but its folder could not be flushed to the disk (%s): a crash may "
                "still undo the change",
                shown_path(out.dest).c_str(), reason(error).c_str());
            // Not cannot_run, because the new archive does stand under its name.
            return status::fell_short;
        case platform::placed::not_in_place:
            break;
    }
    // The name was free at the last check but something took it before the file could be put
    // there. destination_as_seen is called for its message.
    if (was_free && !platform::nothing_at(platform::status_of_name(out.place.c_str()))) {
        destination_as_seen(out);
        return status::cannot_run;
    }
    refuse(out.io, out.dest, "cannot be put in place", error);
    return status::cannot_run;
}

}  // namespace grp_command
