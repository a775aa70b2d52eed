// grp list: the directory, record by record, streamed.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

const option options[] = {
    {'l', "long", nullptr, &settings::long_lines, nullptr,
     "also each entry's number, data offset and data size, and totals"},
    {'\0', "json", nullptr, &settings::json, nullptr,
     "one JSON document: the entry count, the header's unread bytes, and each record's "
     "fields, whole name field and unread bytes"},
    {'\0', "sums", nullptr, &settings::sums, nullptr,
     "with --json: each entry's CRC-32, MD5, SHA-1 and SHA-256 too"},
};

status list(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (set.long_lines && set.json) {
        return usage_error(io, list_verb, "-l and --json go one at a time");
    }
    if (set.sums && !set.json) {
        return usage_error(io, list_verb, "--sums goes with --json");
    }
    if (operands.empty()) {
        return usage_error(io, list_verb, "no ARCHIVE");
    }
    return engine::list(set, operands, io.engine);
}

}  // namespace

const verb list_verb = {"list",
                        list,
                        table_of(options),
                        "ARCHIVE [NAME...]",
                        "Prints every record of ARCHIVE in directory order, one name per line;\n"
                        "with NAMEs only the records they match (as cat matches them), duplicates\n"
                        "included. A NAME that matches nothing is named: status 1.\n",
                        nullptr};

}  // namespace grp
