// grp status and grp sync: an archive against the folder brindlow unpacks
// it into. Divisions: what differs (the entries brindlow writes here, the
// folder's regular files, matched as update matches them); status, which
// says it; sync, which makes the archive hold the folder, as rm, update and
// add would, written once.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/compare.h"
#include "engine/edit.h"
#include "engine/edit_steps.h"
#include "engine/exclusions.h"
#include "engine/inputs.h"
#include "engine/json.h"
#include "engine/name_index.h"
#include "engine/operations.h"
#include "engine/written_files.h"
#include "extract/output_dir.h"

namespace engine {

namespace {

// refused: a new file brindlow would never write, past the name it
// stops at.
enum class change { modified, added, deleted, typed, refused };

struct difference {
    change what;
    std::string name;            // the entry's name, or the file's
    std::string path;            // the file, where there is one
    std::int32_t record;         // the entry, where there is one; else -1
    platform::file_status seen;  // typed: what stands at the name
    std::string why;             // refused: the reason
};

// The folder ends in a separator.
std::string joined(const std::string& folder, const char* name) {
    return folder + name;
}

std::string folder_of_operands(const opened_archive& archive, const operands_list& operands) {
    const platform::path_style& style = platform::native_paths();
    std::string folder =
        operands.size() > 1 ? operands[1] : extract::output_dir_for(archive.path, style);
    if (std::strchr(style.separators, folder.back()) == nullptr) {
        folder += style.separator;
    }
    return folder;
}

// The differences, sorted by name; false, said, when the archive or the
// folder cannot be read. Needs the one buffer for the comparisons.
// With name_folders, a subfolder is named as passed over. Only what
// brindlow writes here is compared: what it never writes (a name it
// refuses, and every record after one) is neither missing nor changed,
// and a file is matched only to what it writes. end: the first record it
// never writes. What patterns match and no entry has, and the .grpignore
// (never an entry's file, nor missing), go into passed_over, by name.
bool find_differences(const opened_archive& archive, const std::string& folder,
                      const name_index& index, unsigned char* buffer, bool name_folders,
                      const exclusions& patterns, const sink& io, std::vector<difference>& out,
                      std::vector<std::string>& passed_over, std::int32_t& end) {
    written_files written;
    if (!find_written_files(archive, index, written)) {
        report(io, problem::changed, archive, nullptr, "changed while it was read");
        return false;
    }
    // For each record, the file brindlow writes of it, or -1.
    std::vector<std::int32_t> file_of(index.names.size(), -1);
    for (std::size_t f = 0; f < written.files.size(); ++f) {
        file_of[static_cast<std::size_t>(written.files[f].record)] = static_cast<std::int32_t>(f);
    }
    end = written_end(file_of);
    std::string listed, unspelled;
    std::vector<platform::file_kind> kinds;
    std::string named = folder;
    if (named.size() > 1) {
        named.pop_back();
    }
    if (!platform::list_folder(named.c_str(), listed, kinds, unspelled)) {
        const int error = platform::last_error();
        say_error(io, error, "%s: the folder cannot be read: %s", shown_path(named.c_str()).c_str(),
                  reason(error).c_str());
        return false;
    }
    const auto n = static_cast<std::int32_t>(index.names.size());
    std::vector<bool> matched(index.names.size(), false);
    std::vector<difference> found;
    std::size_t k = 0;
    for (std::size_t at = 0; at < listed.size(); at = listed.find('\0', at) + 1, ++k) {
        const char* name = listed.c_str() + at;
        const std::string path = joined(folder, name);
        platform::file_status st = platform::status_of_name(path.c_str());
        // A look that fails tells nothing: the file is not "gone".
        if (st.kind == platform::file_kind::missing && !platform::nothing_at(st)) {
            say_error(io, st.error, "%s: cannot be looked at: %s", shown_path(path.c_str()).c_str(),
                      reason(st.error).c_str());
            return false;
        }
        if (st.kind == platform::file_kind::folder) {
            if (excluded(patterns, name)) {
                passed_over.emplace_back(name);
                continue;
            }
            if (name_folders) {
                say(io, problem::other, "%s: passed over: an archive holds no folders",
                    shown_path(path.c_str()).c_str());
            }
            continue;
        }
        if (st.kind == platform::file_kind::missing || platform::is_temporary_name(name) ||
            (st.kind == platform::file_kind::regular && platform::same_file(st, archive.status))) {
            continue;  // gone since the listing, a run's temporary file, the archive
        }
        // The file brindlow writes under this name.
        std::int32_t i = written_record_named(index, file_of, end, name);
        if (i >= 0 && matched[static_cast<std::size_t>(i)]) {
            i = -1;
        }
        if (i >= 0) {
            matched[static_cast<std::size_t>(i)] = true;
        }
        // As git ignores only files it does not track: an entry's file is
        // compared whatever the patterns say.
        if (is_ignore_file(name) || (i < 0 && excluded(patterns, name))) {
            passed_over.emplace_back(name);
            continue;
        }
        // A link (even to a file), a FIFO, a socket or a device: what no
        // archive takes, at an entry's name or not.
        if (st.kind != platform::file_kind::regular) {
            found.push_back({change::typed,
                             i >= 0 ? index.names[static_cast<std::size_t>(i)].data() : name,
                             path,
                             i,
                             st,
                             {}});
            continue;
        }
        if (i < 0) {
            std::string why = unwritten_addition(index, end, name);
            found.push_back({why.empty() ? change::added : change::refused,
                             name,
                             path,
                             -1,
                             {},
                             std::move(why)});
            continue;
        }
        const written_file& w =
            written.files[static_cast<std::size_t>(file_of[static_cast<std::size_t>(i)])];
        int error = 0;
        const file_against_entry compared = compare_with_entry(path.c_str(), st.size, archive.file,
                                                               w.offset, w.size, buffer, error);
        if (compared == file_against_entry::file_unreadable) {
            say_error(io, error, "%s: cannot be read: %s", shown_path(path.c_str()).c_str(),
                      reason(error).c_str());
            return false;
        }
        if (compared == file_against_entry::entry_cut_short) {
            report(io, problem::damaged, archive, index.names[static_cast<std::size_t>(i)].data(),
                   "cut short: the archive ends before its data");
            return false;
        }
        if (compared == file_against_entry::differs) {
            found.push_back({change::modified,
                             index.names[static_cast<std::size_t>(i)].data(),
                             path,
                             i,
                             {},
                             {}});
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (!matched[static_cast<std::size_t>(i)] && file_of[static_cast<std::size_t>(i)] >= 0 &&
            !is_ignore_file(index.names[static_cast<std::size_t>(i)].data())) {
            found.push_back(
                {change::deleted, index.names[static_cast<std::size_t>(i)].data(), "", i, {}, {}});
        }
    }
    std::sort(found.begin(), found.end(), [](const difference& a, const difference& b) {
        return a.name != b.name ? a.name < b.name : a.what < b.what;
    });
    std::sort(passed_over.begin(), passed_over.end());
    out = std::move(found);
    return true;
}

const char* letter_of(change c) {
    switch (c) {
        case change::modified:
            return "M";
        case change::added:
            return "A";
        case change::deleted:
            return "D";
        case change::typed:
            return "T";
        case change::refused:
            return "!";
    }
    return "?";
}

// The archive opened whole, its names read, the folder found, and the
// buffer for the comparisons.
struct compared {
    opened_archive archive;
    name_index index;
    std::string folder;
    archive::buffer_owner buffer{nullptr, platform::release_aligned};
    std::vector<difference> differences;
    std::vector<std::string> passed_over;  // the folder's names no difference counts
    std::int32_t end = 0;                  // the first record brindlow never writes
};

// to_write: for sync, locked when in place. The patterns are --exclude's
// and the folder's .grpignore's.
bool compare_with_folder(const settings& set, const char* path, const operands_list& operands,
                         bool to_write, bool locked, const sink& io, compared& c) {
    if (!(locked ? open_archive_to_write(path, io, c.archive)
                 : open_archive(path, io, c.archive)) ||
        !archive_whole(c.archive, io) || !index_names(c.archive, c.index, io)) {
        return false;
    }
    c.folder = folder_of_operands(c.archive, operands);
    exclusions patterns = exclusions_of(set.excludes);
    if (!read_ignore_file(c.folder, patterns, io)) {
        return false;
    }
    c.buffer = transfer_buffer(io);
    return c.buffer != nullptr &&
           find_differences(c.archive, c.folder, c.index, c.buffer.get(), to_write, patterns, io,
                            c.differences, c.passed_over, c.end);
}

}  // namespace

status show_status(const settings& set, const operands_list& operands, const sink& io) {
    compared c;
    if (!compare_with_folder(set, operands[0], operands, false, false, io, c)) {
        return status::cannot_run;
    }
    if (set.json) {
        std::string text = "{\n  \"differences\": [";
        for (std::size_t k = 0; k < c.differences.size(); ++k) {
            text += k == 0 ? "\n    {\"status\": \"" : ",\n    {\"status\": \"";
            text += letter_of(c.differences[k].what);
            text += "\", \"name\": ";
            json_bytes_string(text, c.differences[k].name.c_str());
            if (c.differences[k].what == change::refused) {
                text += ", \"refused\": ";
                json_bytes_string(text, c.differences[k].why.c_str());
            }
            text += '}';
        }
        text += c.differences.empty() ? "],\n" : "\n  ],\n";
        if (set.verbose) {
            text += "  \"excluded\": [";
            for (std::size_t k = 0; k < c.passed_over.size(); ++k) {
                text += k == 0 ? "" : ", ";
                json_bytes_string(text, c.passed_over[k].c_str());
            }
            text += "],\n";
        }
        text += c.differences.empty() ? "  \"same\": true\n}\n" : "  \"same\": false\n}\n";
        tell_text(io, text);
    } else {
        for (const difference& d : c.differences) {
            if (d.what == change::refused) {
                // In sync's words, which refuses it.
                say(io, problem::refused, "%s: %s", shown_path(d.path.c_str()).c_str(),
                    d.why.c_str());
            } else {
                hand(io, folder_difference{*letter_of(d.what), d.name.c_str()});
            }
        }
        // After the differences, as git status --ignored lists them.
        for (std::size_t k = 0; set.verbose && k < c.passed_over.size(); ++k) {
            tell(io, "I %s\n", shown_name(c.passed_over[k].c_str()).c_str());
        }
    }
    // Status 1 says they differ: differences not written are trouble, as
    // for diff.
    if (!flush_results(io)) {
        return status::cannot_run;
    }
    return c.differences.empty() ? status::ok : status::fell_short;
}

status sync(const settings& set, const operands_list& operands, const sink& io) {
    compared c;
    const bool in_place = set.output == nullptr && !set.dry_run;
    if (!compare_with_folder(set, operands[0], operands, true, in_place, io, c)) {
        return status::cannot_run;
    }
    edit_steps steps;
    bool refused = false;
    // Every file the archive cannot take is named before anything is
    // written.
    for (const difference& d : c.differences) {
        switch (d.what) {
            case change::modified:
                // By number: the record brindlow writes, whatever follows
                // it past a stop.
                steps.updated.push_back(d.path);
                steps.updated_at.push_back(d.record + 1);
                break;
            case change::added:
                if (const char* fault = new_name_fault(d.name)) {
                    say(io, problem::refused, "%s: %s", shown_path(d.path.c_str()).c_str(), fault);
                    refused = true;
                }
                steps.added.push_back(d.path);
                break;
            case change::deleted:
                if (!set.delete_missing) {
                    break;  // kept, without --delete
                }
                remove_written_records(c.index, c.end, d.record, steps);
                break;
            case change::typed:
                refused = refused_as_kind(io, d.path, d.seen) || refused;
                break;
            case change::refused:
                say(io, problem::refused, "%s: %s", shown_path(d.path.c_str()).c_str(),
                    d.why.c_str());
                refused = true;
                break;
        }
    }
    if (refused) {
        return status::cannot_run;
    }
    // The added files go in in the byte order of their names.
    std::sort(steps.added.begin(), steps.added.end());
    if (nothing_to_do(steps)) {
        return status::ok;  // the archive is not written at all
    }
    c.buffer.reset();
    // One edit, written once; its plan told first with -v, alone with -n,
    // its summary the edit's own (the bytes it leaves as zeros too).
    edit_target target{std::move(c.archive), set.output, set.output == nullptr};
    if (target.in_place) {
        target.dest = target.archive.path;
    }
    std::vector<const char*> paths;
    std::vector<input> inputs;
    edit e;
    if (!archive_whole(target.archive, io) ||
        !edit_of_steps(target, c.index, steps, io, paths, inputs, e)) {
        return status::cannot_run;
    }
    const bool told = set.verbose || set.dry_run;
    if (told && !tell_replacements(target.archive, c.index, paths, inputs, e, io)) {
        return status::cannot_run;
    }
    return apply_edit(target, paths, inputs, e, set.dry_run, told, io);
}

}  // namespace engine
