// grp cat: entries' data to standard output, byte for byte.

#include "extract/entry_copy.h"
#include "grp/command.h"
#include "grp/selection.h"

namespace grp_command {

namespace {

const option options[] = {
    {'i', "index", "N", nullptr, nullptr,
     "also record N, as list -l numbers them (again for more): a duplicate, or a name no "
     "pattern reaches",
     &settings::indexes},
};

status cat(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.empty() || (operands.size() < 2 && set.indexes.empty())) {
        return usage_error(io, cat_verb, operands.empty() ? "no ARCHIVE" : "no NAME");
    }
    opened_archive archive;
    std::vector<const char*> patterns;
    selection chosen;
    if (!open_and_select(operands, set.indexes, io, archive, patterns, chosen)) {
        return status::cannot_run;
    }
    grp::buffer_owner buffer = transfer_buffer(io);
    platform::file out = platform::standard_output();
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    if (!out.is_open()) {
        say(io, "standard output cannot be written: %s", reason().c_str());
        return status::cannot_run;
    }
    // Whatever the C library holds must come first.
    std::fflush(io.out);
    status s = report_unmatched(archive, patterns, chosen, io) ? status::fell_short : status::ok;
    extract::entry_source source{archive.file, buffer.get(), archive.entry_count, is_selected,
                                 &chosen};
    grp::directory dir{archive.file};
    grp::entry entry{};
    for (std::int32_t i : chosen.records) {
        // Whole when it was chosen: an archive cut short since.
        if (!grp::read_entry(dir, i, entry)) {
            report(io, archive, nullptr, "changed while it was read");
            return status::fell_short;
        }
        switch (extract::copy_entry(source, out, i, entry)) {
            case extract::outcome::written:
                break;
            case extract::outcome::archive_short:
                report(io, archive, entry.name, "cut short: the archive ends before its data");
                s = status::fell_short;
                break;
            case extract::outcome::name_refused:
            case extract::outcome::cannot_create:
            case extract::outcome::cannot_write: {
                // A reader that went away, or a full disk: nothing more can go.
                standard_output_failed(io, platform::last_error());
                return status::fell_short;
            }
        }
    }
    return s;
}

}  // namespace

const verb cat_verb = {
    "cat",
    cat,
    table_of(options),
    "ARCHIVE [NAME...]",
    "Writes the data of each entry matching a NAME to standard output, byte for\n"
    "byte, in directory order.\n",
    "NAME matches stored names ignoring ASCII case; '*' matches any run of\n"
    "bytes and '?' one byte. Of two entries of the same name, the later is taken.\n"};

}  // namespace grp_command
