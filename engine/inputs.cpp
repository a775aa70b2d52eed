/*
 * Turns the paths a caller gives into a checked list of inputs, then opens and reads those inputs
 * while making sure they are still the files that were listed. Gathering looks at each path,
 * expands folders one level deep, and stores name, size and identity in an input; the opening
 * functions later compare the file against these. An input may also be bytes in memory, which pass
 * through the same calls without a file. Refusals are reported to the sink where they are found,
 * so a caller that gets false has nothing more to say. The usual order is gather, open, read, then
 * the check that nothing changed meanwhile.
 */
#include "engine/inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "names/entry_name.h"
#include "names/shown_name.h"
#include "names/windows_name.h"
#include "platform/replace.h"

namespace engine {

void refuse(const sink& io, problem kind, const std::string& path, const char* why) {
    say(io, kind, "%s: %s", shown_path(path.c_str()).c_str(), why);
}

// For failures of the system: the error number supplies both the kind of problem and the reason at
// the end of the line.
void refuse(const sink& io, const std::string& path, const char* why, int error) {
    say_error(io, error, "%s: %s: %s", shown_path(path.c_str()).c_str(), why,
              reason(error).c_str());
}

bool refused_as_kind(const sink& io, const std::string& shown,
                     const platform::file_status& status) {
    switch (status.kind) {
        case platform::file_kind::regular:
            return false;
        case platform::file_kind::folder:
            refuse(io, problem::refused, shown,
                   "refused: a folder, not a regular file (folders are not taken in)");
            return true;
        case platform::file_kind::link:
            refuse(io, problem::refused, shown,
                   "refused: a symbolic link: name its target as a PATH to take it");
            return true;
        case platform::file_kind::missing:
            refuse(io, shown, "cannot be read", status.error);
            return true;
        case platform::file_kind::other:
            break;
    }
    refuse(io, problem::refused, shown,
           "refused: not a regular file (a FIFO, a socket or a device)");
    return true;
}

std::string file_name_of(const char* path) {
    std::string p = path;
    const platform::path_style& style = platform::native_paths();
    // Closing separators would leave an empty last component: "a/b/" is cut to "a/b" and gives
    // "b". The size test keeps a lone "/" from becoming empty.
    while (p.size() > 1 && std::strchr(style.separators, p.back()) != nullptr) {
        p.pop_back();
    }
    return p.substr(platform::last_component_at(p, style));
}

namespace {

// Sizes are kept in 32 bits, so 4294967295 is the last one accepted.
constexpr std::uint64_t largest_offset = 0xFFFFFFFFu;

// folder followed by name, with one separator between.
void join(std::string& folder, const char* name) {
    const platform::path_style& style = platform::native_paths();
    // An empty folder also gets a separator, which turns the result into a path from the root;
    // callers pass a real folder.
    if (folder.empty() || std::strchr(style.separators, folder.back()) == nullptr) {
        folder += style.separator;
    }
    folder += name;
}

// Must come before a size is narrowed to 32 bits: 4294967296 would otherwise be stored as 0.
bool refused_as_large(const sink& io, const std::string& shown, std::uint64_t size) {
    if (size > largest_offset) {
        refuse(io, problem::refused, shown,
               "refused: larger than 4 GiB - 1 bytes, the most a record can hold");
        return true;
    }
    return false;
}

// looked_at false: status holds only the kind the listing told.
// named: the name is the caller's, and messages call the file by it.
bool add_input(const std::vector<const char*>& paths, std::uint32_t index, bool in_folder,
               bool named, const std::string& name, const platform::file_status& status,
               bool looked_at, const std::vector<platform::file_status>& avoid, const sink& io,
               std::vector<input>& out, bool new_names) {
    std::string shown = named ? name : paths[index];
    if (in_folder) {
        join(shown, name.c_str());
    }
    // What a folder holds of the archive itself, or of a run that did not
    // finish, is passed over, as tar passes over its archive.
    if (in_folder && platform::is_temporary_name(name.c_str())) {
        return true;
    }
    // A folder's subfolder is named and the rest goes in, as zip -r would
    // take it and an archive cannot.
    if (in_folder && status.kind == platform::file_kind::folder) {
        refuse(io, problem::other, shown, "passed over: an archive holds no folders");
        return true;
    }
    // The same match has two answers. Met inside a folder, the archive is skipped and the result
    // stays true; named by the caller, it is refused further down. Without a look there is no
    // identity to compare, which is why gather_inputs looks at once where a match is possible.
    for (const platform::file_status& a : avoid) {
        if (in_folder && looked_at && platform::same_file(a, status)) {
            refuse(io, problem::other, shown, "skipped: it is the archive itself");
            return true;
        }
    }
    // From here on false means a refusal, while the returns above give true for files passed over
    // without harm to the whole.
    if (refused_as_kind(io, shown, status)) {
        return false;
    }
    for (const platform::file_status& a : avoid) {
        if (looked_at && platform::same_file(a, status)) {
            refuse(io, problem::refused, shown, "refused: it is the archive being read or written");
            return false;
        }
    }
    // Without new_names just the length is checked, because the copy below relies on it. The full
    // rules are for names that are about to enter an archive.
    const char* fault = new_names ? new_name_fault(name)
                        : name.size() > archive::name_size
                            ? "refused: a name of more than 12 bytes does not fit a record"
                            : nullptr;
    if (fault != nullptr) {
        refuse(io, problem::refused, shown, fault);
        return false;
    }
    if (refused_as_large(io, shown, status.size)) {
        return false;
    }
    // The braces zero the whole record. The copy brings no closing zero byte, so the name ends at
    // the zeros already there.
    input in{};
    std::memcpy(in.name, name.c_str(), name.size());
    in.path_index = index;
    in.in_folder = in_folder;
    in.named = named;
    // Nothing is lost here, as larger sizes were refused above. Without a look this size is
    // provisional, and open_and_look replaces it.
    in.size = static_cast<std::uint32_t>(status.size);
    in.device = status.device;
    in.inode = status.inode;
    in.modified = status.modified;
    in.looked_at = looked_at;
    out.push_back(in);
    return true;
}

}  // namespace

// Null means the name can be used; otherwise the text is a literal that the caller need not free.
// The first fault found is the one told, so the order of the tests decides the message. A name of
// 12 bytes passes the length test and one of 13 does not.
const char* new_name_fault(const std::string& name) {
    if (!names::can_name_a_file(name.c_str())) {
        return "refused: the name cannot be a file";
    }
    if (name.size() > archive::name_size) {
        return "refused: a name of more than 12 bytes does not fit a record";
    }
    // The search for a zero byte uses the string's full length. The tests by c_str() would see
    // just the part before it and could accept a name that is longer than it looks.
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

bool gather_inputs(const std::vector<const char*>& paths,
                   const std::vector<platform::file_status>& avoid, const sink& io,
                   std::vector<input>& out, bool new_names, bool look_when_opened, const char* as,
                   const std::vector<const char*>* names, const exclusions* passed_over) {
    auto left_out = [&](const std::string& name) {
        return passed_over != nullptr && excluded(*passed_over, name.c_str());
    };
    // Every file refused is named before the answer.
    bool whole = true;
    std::string path;
    // names runs parallel to paths, so a differing count would pair files with the wrong names or
    // read past the end.
    if (names != nullptr && names->size() != paths.size()) {
        say(io, problem::refused, "refused: %s for %s",
            counted(names->size(), "name", "names").c_str(),
            counted(paths.size(), "file", "files").c_str());
        return false;
    }
    for (std::uint32_t p = 0; p < paths.size(); ++p) {
        platform::file_status status = platform::status_of_path(paths[p]);
        // A named PATH is one file: a folder there is refused as one.
        if (status.kind != platform::file_kind::folder || names != nullptr) {
            const std::string own =
                names != nullptr ? std::string((*names)[p]) : file_name_of(paths[p]);
            // Exclusions are tested on the file's own or given name, before as replaces it, so
            // renaming does not bring an excluded file back in.
            if (left_out(own)) {
                continue;
            }
            const std::string name = as != nullptr ? std::string(as) : own;
            // add_input stands left of the && on purpose: with whole first, a single refusal would
            // keep the later files from being looked at, named or added.
            whole = add_input(paths, p, false, names != nullptr, name, status, true, avoid, io, out,
                              new_names) &&
                    whole;
            continue;
        }
        if (as != nullptr) {
            refuse(io, problem::refused, paths[p],
                   "refused: --as names one file, and this is a folder");
            whole = false;
            continue;
        }
        // A file of another file system is none of the files in avoid.
        bool look_now = !look_when_opened;
        // One file of avoid on the folder's device is enough to have every file looked at now;
        // otherwise add_input could not recognise the archive among them.
        for (const platform::file_status& a : avoid) {
            look_now =
                look_now || (a.kind != platform::file_kind::missing && a.device == status.device);
        }
        std::string names, unspelled;
        std::vector<platform::file_kind> kinds;
        if (!platform::list_folder(paths[p], names, kinds, unspelled)) {
            refuse(io, paths[p], "the folder cannot be read", platform::last_error());
            whole = false;
            continue;
        }
        // The folder's other files are still gone through after this, so that their faults are
        // told in the same run.
        if (!unspelled.empty()) {
            std::string shown = paths[p];
            join(shown, unspelled.c_str());
            refuse(io, problem::refused, shown,
                   "refused: a name outside the Windows code page, which brindlow could not "
                   "write: rename the file");
            whole = false;
        }
        names.shrink_to_fit();
        std::vector<std::uint32_t> starts;
        starts.reserve(kinds.size());
        // The names lie end to end, each closed by a zero byte: "a", "bc" start at 0 and 2, and
        // the next start, 5, equals the size and ends the loop. The last name needs its zero too,
        // since npos + 1 is 0 and would begin again.
        for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
            starts.push_back(static_cast<std::uint32_t>(at));
        }
        // The bytes of the names decide, so a folder always gives one order.
        std::vector<std::uint32_t> order(starts.size());
        // Indices are sorted instead of names, because index k also finds the name's kind in
        // kinds.
        for (std::uint32_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::strcmp(names.c_str() + starts[a], names.c_str() + starts[b]) < 0;
        });
        out.reserve(out.size() + starts.size());
        for (std::uint32_t k : order) {
            std::string name = names.c_str() + starts[k];
            if (left_out(name)) {
                continue;
            }
            path = paths[p];
            join(path, name.c_str());
            platform::file_status listed;
            listed.kind = kinds[k];
            // A kind of missing in the listing calls for a look as well: taken as it stands, it
            // would be refused as unreadable.
            const bool look = look_now || listed.kind == platform::file_kind::missing;
            // In a folder a link is not followed: what it leads to is not
            // among the folder's files.
            whole = add_input(paths, p, true, false, name,
                              look ? platform::status_of_name(path.c_str()) : listed, look, avoid,
                              io, out, new_names) &&
                    whole;
        }
    }
    // names_apart comes first so that clashes are reported even when a file was refused already.
    // Names of entries that exist are not held to this rule.
    return !new_names ? whole : names_apart(paths, out, io) && whole;
}

// Each name is hashed without regard to case and put in an open table; a clash is looked for among
// the names met on the way to a free slot. True when all names are apart.
bool names_apart(const std::vector<const char*>& paths, const std::vector<input>& out,
                 const sink& io) {
    bool whole = true;
    // On Windows one of two names differing only in case would replace the
    // other. A table of the names in lower case finds two such in one pass.
    std::size_t slots = 16;
    // At least half of the slots stay free, so every probe ends. The count remains a power of two,
    // which lets slots - 1 serve as a mask: 8 inputs use 16 slots, 9 use 32.
    while (slots < 2 * out.size()) {
        slots *= 2;
    }
    std::vector<std::uint32_t> table(slots, 0);  // an input's index + 1, or 0
    for (std::uint32_t k = 0; k < out.size(); ++k) {
        const std::uint64_t h = names::name_hash_ignoring_ascii_case(out[k].name);
        std::size_t at = static_cast<std::size_t>(h >> 32) & (slots - 1);
        for (; table[at] != 0; at = (at + 1) & (slots - 1)) {
            const input& earlier = out[table[at] - 1];
            const input& later = out[k];
            // Equal slots prove nothing, as different hashes can share one, so the names
            // themselves are compared.
            if (names::compare_ignoring_ascii_case(earlier.name, later.name) == 0) {
                std::string a, b;
                input_path(paths, earlier, a);
                input_path(paths, later, b);
                bool same = std::strcmp(earlier.name, later.name) == 0;
                say(io, problem::refused, "%s and %s: %s", shown_path(a.c_str()).c_str(),
                    shown_path(b.c_str()).c_str(),
                    same ? "refused: two files of the same name"
                         : "refused: names that differ only in case land on one file on Windows");
                whole = false;
                break;
            }
        }
        // After a clash the slot is taken and the later name is not entered. A third file of the
        // same name is thus reported against the first one.
        if (table[at] == 0) {
            table[at] = k + 1;
        }
    }
    return whole;
}

namespace {

// The path an input is opened by.
std::string opening_path(const std::vector<const char*>& paths, const input& in) {
    // A name given by the caller plays no part here: the file is still opened by its path.
    std::string out = paths[in.path_index];
    if (in.in_folder) {
        join(out, in.name);
    }
    return out;
}

}  // namespace

// This is the path for messages. For a named input it is the name alone, so paths is not touched,
// and an input from memory needs no entry there.
void input_path(const std::vector<const char*>& paths, const input& in, std::string& out) {
    out = in.named ? std::string(in.name) : opening_path(paths, in);
}

namespace {

// Rebuilds the status taken at the look, for comparison. The kind can be fixed because anything
// but a regular file was refused before it became an input.
platform::file_status listed_status(const input& in) {
    platform::file_status listed;
    listed.kind = platform::file_kind::regular;
    listed.device = in.device;
    listed.inode = in.inode;
    listed.size = in.size;
    listed.modified = in.modified;
    return listed;
}

}  // namespace

// Opens an input and, if gathering did not look at it, makes this opening the look. Afterwards its
// size and identity are filled in and later checks compare against them.
bool open_and_look(const std::vector<const char*>& paths, input& in, std::string& path,
                   platform::file& f, const sink& io) {
    if (in.looked_at) {
        return open_input(paths, in, path, f, io);
    }
    input_path(paths, in, path);
    platform::file_status now;
    f = platform::open_name_for_reading(opening_path(paths, in).c_str(), now);
    // The kind and size are checked on what was opened, since the listing told a kind and nothing
    // more. The size must pass before it is narrowed below.
    if (refused_as_kind(io, path, now) || refused_as_large(io, path, now.size)) {
        return false;
    }
    in.size = static_cast<std::uint32_t>(now.size);
    in.device = now.device;
    in.inode = now.inode;
    in.modified = now.modified;
    in.looked_at = true;
    return true;
}

// The bytes are not copied, so they must outlive the input. Being named and looked at sends it
// through input_path and open_and_look without a path or a file.
input input_from_memory(const char* name, const void* bytes, std::uint32_t size) {
    input in{};
    // A name too long for the field is cut to fit and still ends in a zero byte.
    std::snprintf(in.name, sizeof in.name, "%s", name);
    in.size = size;
    in.named = true;
    in.looked_at = true;
    // No bytes at all may come as a null pointer: still data in memory,
    // never a file to open.
    static const unsigned char nothing = 0;
    in.bytes = bytes != nullptr ? static_cast<const unsigned char*>(bytes) : &nothing;
    return in;
}

// All or nothing: false when fewer than count bytes are there, in which case out may be partly
// filled from a file.
bool read_input_at(const input& in, const platform::file& f, std::uint64_t at, void* out,
                   std::uint32_t count) {
    if (in.bytes == nullptr) {
        return platform::read_at(f, at, out, count) == count;
    }
    // Testing at first keeps the subtraction from wrapping. With 10 bytes, reading 2 at 8
    // succeeds, 3 at 8 fails, and 0 at 10 succeeds.
    if (at > in.size || in.size - at < count) {
        return false;
    }
    std::memcpy(out, in.bytes + at, count);
    return true;
}

bool open_input(const std::vector<const char*>& paths, const input& in, std::string& path,
                platform::file& f, const sink& io) {
    input_path(paths, in, path);
    // Bytes in memory leave f an empty handle, which read_input_at and input_unchanged do not use
    // for such an input.
    if (in.bytes != nullptr) {
        f = platform::file{};
        return true;
    }
    platform::file_status now;
    f = platform::open_for_reading(opening_path(paths, in).c_str(), now);
    // A file that is gone gets the system's reason. Other failures to open, and a file that opens
    // but differs from the listing, are told as changed below.
    if (!f.is_open() && now.kind == platform::file_kind::missing) {
        refuse(io, path, "cannot be read", now.error);
        return false;
    }
    if (!f.is_open() || !platform::unchanged(now, listed_status(in))) {
        refuse(io, problem::changed, path, "changed since it was listed");
        return false;
    }
    return true;
}

// Meant for after the last read. It asks the open file for its status, not the path, so it judges
// the very file the bytes came from.
bool input_unchanged(const platform::file& f, const input& in, const std::string& path,
                     const sink& io) {
    if (in.bytes != nullptr) {
        return true;
    }
    // Written to while it was copied, even at the same size: what was
    // taken may mix old bytes and new.
    if (!platform::unchanged(platform::status_of(f), listed_status(in))) {
        refuse(io, problem::changed, path, "changed while it was read");
        return false;
    }
    return true;
}

}  // namespace engine
