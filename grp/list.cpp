// grp list: the directory, record by record, streamed.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Describes the list command and passes its work to the engine, refusing only a run without
// operands. Each option row points at a flag in settings. Rows without a short letter name their
// fields, and instead_of and goes_with refer to another option by its long name: json is tied to
// long, sums to json. These ties are data here; the handler does not check them.
const option options[] = {
    {'l', "long", nullptr, &settings::long_lines, nullptr,
     "also each entry's number, data offset and data size, and totals"},
    {.long_name = "json",
     .flag = &settings::json,
     .help = "one JSON document: the entry count, the header's unread bytes, and each record's "
             "fields, whole name field and unread bytes",
     .instead_of = "long"},
    {.long_name = "sums",
     .flag = &settings::sums,
     .help = "each entry's CRC-32, MD5, SHA-1 and SHA-256 too",
     .goes_with = "json"},
};

status list(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.empty()) {
        return usage_error(io, list_verb, "no ARCHIVE");
    }
    return engine::list(set, operands, io.engine);
}

}  // namespace

// The closing nullptr stands where extract and info pass a second help text.
const verb list_verb = {"list",
                        list,
                        table_of(options),
                        "ARCHIVE [NAME...]",
                        "Prints every record of ARCHIVE in directory order, one name per line;\n"
                        "with NAMEs only the records they match (as cat matches them), duplicates\n"
                        "included. A NAME that matches nothing is named: status 1.\n",
                        nullptr};

}  // namespace grp
