// grp compact: the archive written again in create's layout (header,
// directory, then the data back to back in directory order), keeping the
// header's unread bytes, every record's whole name field and unread bytes,
// and every entry's data; what lies outside the entries' data is dropped.
#include <cstring>

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

const option options[] = {
    {'n', "dry-run", nullptr, &settings::dry_run, nullptr,
     "say how many bytes it would drop, and write nothing"},
    {'o', "output", "NEW.GRP", nullptr, &settings::output, "write NEW.GRP and leave ARCHIVE alone"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr, "say how many bytes it drops"},
};

status compact(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.size() != 1) {
        return usage_error(io, compact_verb, operands.empty() ? "no ARCHIVE" : "one ARCHIVE only");
    }
    if (set.output != nullptr && std::strcmp(set.output, "-") == 0) {
        return usage_error(io, compact_verb, "an archive must be a file: name one");
    }
    return engine::compact(set, operands, io.engine);
}

}  // namespace

const verb compact_verb = {
    "compact",
    compact,
    table_of(options),
    "ARCHIVE",
    "Writes ARCHIVE again in create's layout: the header, the directory, then\n"
    "each entry's data back to back in directory order. The header's unread\n"
    "bytes and every record's name field and unread bytes are kept; padding,\n"
    "gaps and bytes after the last entry are dropped, and shared data is\n"
    "written once for each record. It rewrites what the editing verbs refuse to\n"
    "move: data lying inside the header or the directory.\n",
    nullptr};

}  // namespace grp
