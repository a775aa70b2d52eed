// grp cat: entries' data to standard output, byte for byte.

#include "engine/operations.h"
#include "engine/selection.h"
#include "extract/entry_copy.h"

namespace engine {

status cat(const settings& set, const std::vector<const char*>& operands, const sink& io) {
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
    if (io.raw_out == nullptr || !io.raw_out->is_open()) {
        const int error = platform::last_error();
        say_error(io, error, "standard output cannot be written: %s", reason(error).c_str());
        return status::cannot_run;
    }
    // Whatever the C library holds must come first.
    if (!flush_results(io)) {
        return status::fell_short;
    }
    const platform::file& out = *io.raw_out;
    status s = report_unmatched(archive, patterns, chosen, io) ? status::fell_short : status::ok;
    extract::entry_source source{archive.file, buffer.get(), archive.entry_count, is_selected,
                                 &chosen};
    archive::directory dir{archive.file};
    archive::entry entry{};
    for (std::int32_t i : chosen.records) {
        // Whole when it was chosen: an archive cut short since.
        if (!archive::read_entry(dir, i, entry)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::fell_short;
        }
        switch (extract::copy_entry(source, out, i, entry)) {
            case extract::outcome::written:
                break;
            case extract::outcome::archive_short:
                report(io, problem::damaged, archive, entry.name,
                       "cut short: the archive ends before its data");
                s = status::fell_short;
                break;
            case extract::outcome::name_refused:
            case extract::outcome::cannot_create:
            case extract::outcome::cannot_write: {
                // A reader that went away, or a full disk: nothing more can go.
                output_failed(io, platform::last_error());
                return status::fell_short;
            }
        }
    }
    return s;
}

}  // namespace engine
