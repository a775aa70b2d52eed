// grp extract: chosen entries into a folder, going on past the ones that
// cannot be written.
#include <cstring>

#include "engine/operations.h"
#include "engine/selection.h"
#include "extract/entry_copy.h"
#include "extract/output_dir.h"
#include "names/shown_name.h"
#include "platform/console.h"

namespace engine {

namespace {

// Null stands for success: extract() takes an outcome without words as written in full. A new
// outcome therefore needs a case of its own here, since a value that falls past the switch also
// gives null and would be told as written.
const char* words_of(extract::outcome o) {
    switch (o) {
        case extract::outcome::written:
            return nullptr;
        case extract::outcome::name_refused:
            return "not written: the name is refused on this system";
        case extract::outcome::cannot_create:
            return "not written: the file cannot be created";
        case extract::outcome::cannot_write:
            return "cut short: the file cannot be written in full";
        case extract::outcome::archive_short:
            return "cut short: the archive ends before its data";
    }
    return nullptr;
}

// The kind of an outcome not written, where the system gave no reason.
problem kind_of(extract::outcome o) {
    // A refused name and a short archive get their kind here whatever the system's last error is.
    // The default serves the two file failures when that error is 0.
    switch (o) {
        case extract::outcome::name_refused:
            return problem::refused;
        case extract::outcome::archive_short:
            return problem::damaged;
        default:
            return problem::io;
    }
}

}  // namespace

// Works in the order of the records chosen. cannot_run ends the run for want of an archive, a
// buffer or a folder, or on a cancel; fell_short means that something asked for is missing, though
// other entries may be written.
status extract(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    const char* folder_option = set.folder;
    const bool keep = set.keep;
    const bool verbose = set.verbose;
    opened_archive archive;
    std::vector<const char*> patterns;
    selection chosen;
    if (!open_and_select(operands, set.indexes, io, archive, patterns, chosen)) {
        return status::cannot_run;
    }
    archive::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    // A pattern that matches nothing lowers the status but stops nothing. From here on s goes from
    // ok to fell_short and not back.
    status s = report_unmatched(archive, patterns, chosen, io) ? status::fell_short : status::ok;

    const platform::path_style& style = platform::native_paths();
    std::string folder_path;
    if (folder_option != nullptr) {
        folder_path = folder_option;
        // With '/' as the separator, "out" becomes "out/" and "out/" stays as it is.
        if (std::strchr(style.separators, folder_path.back()) == nullptr) {
            folder_path += style.separator;
        }
    } else {
        folder_path = extract::output_dir_for(archive.path, style);
    }
    // With nothing chosen, no folder is made and none is demanded.
    if (!chosen.records.empty()) {
        // The result is judged by looking at the path afterwards, which also tells a file in the
        // way from a folder that is missing.
        extract::make_dir_path(folder_path.c_str(), style);
        // One message, before any entry, for a folder that is not there to
        // write into: a file in the way, a level that could not be made.
        std::string named = folder_path;
        // The look and the messages use the name without its closing separators: "out//" gives
        // "out", while "/" keeps its one character. folder_path itself is left alone.
        while (named.size() > 1 && std::strchr(style.separators, named.back()) != nullptr) {
            named.pop_back();
        }
        platform::file_status found = platform::status_of_path(named.c_str());
        if (found.kind == platform::file_kind::missing) {
            say_error(io, found.error, "%s: the folder cannot be made: %s",
                      shown_path(named.c_str()).c_str(), reason(found.error).c_str());
            return status::cannot_run;
        }
        if (found.kind != platform::file_kind::folder) {
            say(io, problem::refused, "%s: not a folder: nothing is written",
                shown_path(named.c_str()).c_str());
            return status::cannot_run;
        }
    }
    platform::folder folder = platform::open_folder(folder_path);

    // The source borrows the buffer and the selection, so both must outlive the loop below.
    extract::entry_source source{archive.file, buffer.get(), archive.entry_count, is_selected,
                                 &chosen};
    archive::directory dir{archive.file};
    archive::entry entry{};
    const bool c1 = platform::c1_bytes_are_controls();
    // The progress: the data of the chosen entries the archive holds.
    byte_progress moved = byte_progress_of(io, 0);
    for (std::int32_t i : chosen.records) {
        // The total has to be known before the first report, hence a pass of its own, skipped when
        // nobody follows the progress. A record that cannot be read is passed over here and
        // reported by the main loop.
        if (moved.io != nullptr && archive::read_entry(dir, i, entry)) {
            moved.total += data_held(archive, entry);
        }
    }
    std::uint64_t done = 0;
    for (std::int32_t i : chosen.records) {
        // Between entries: each file written stays, whole.
        if (!bytes_done(moved, done)) {
            report(io, problem::cancelled, archive, nullptr,
                   "cancelled: the files written so far stay");
            return status::cannot_run;
        }
        // Whole when it was chosen: an archive cut short since.
        if (!archive::read_entry(dir, i, entry)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::fell_short;
        }
        // Counted before the entry's fate is known, so kept and failed entries move the progress
        // too. Two entries holding 100 and 50 bytes give reports of 0, 100 and, after the loop,
        // 150.
        done += data_held(archive, entry);
        // A file kept is no failure: the status stays as it was, and the entry is named only with
        // verbose.
        if (keep && platform::name_taken(folder, entry.name)) {
            if (verbose) {
                char shown[names::shown_name_size];
                names::show_name(entry.name, c1, shown);
                tell(io, "kept %s: a file of this name is there\n", shown);
            }
            continue;
        }
        // This done is an outcome and hides the byte count of the same name until the end of the
        // loop's body.
        const extract::outcome done = extract::write_entry(source, folder, i, entry);
        const char* fault = words_of(done);
        if (fault != nullptr) {
            // The system's reason where a call of its failed.
            const int error = platform::last_error();
            // For the other outcomes the error number is ignored, as it need not come from this
            // entry.
            if (error != 0 && (done == extract::outcome::cannot_create ||
                               done == extract::outcome::cannot_write)) {
                report(io, problem_of_error(error), archive, entry.name, "%s: %s", fault,
                       reason(error).c_str());
            } else {
                report(io, kind_of(done), archive, entry.name, "%s", fault);
            }
            s = status::fell_short;
            continue;
        }
        // The record is read a second time for its raw name field, and a short read hands over
        // null instead. The pointers lead to entry and to locals of this turn, so the receiver
        // must copy what it wants to keep.
        if (io.written != nullptr) {
            archive::record_fields fields{};
            const bool read =
                archive::read_record_fields(dir, i, fields) >= archive::layout::record_needed;
            hand(io,
                 written_entry{folder_path.c_str(), i, &entry, read ? fields.name_field : nullptr});
        }
        if (verbose) {
            char shown[names::shown_name_size];
            names::show_name(entry.name, c1, shown);
            tell(io, "%s\n", shown);
        }
    }
    // All is written: the answer to the last report changes nothing.
    bytes_done(moved, done);
    return s;
}

}  // namespace engine
