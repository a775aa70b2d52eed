// grp diff: what differs between two archives, entry by entry, and in the
// bytes nobody has explained.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Passes exactly two archives to the engine's comparison and returns its status as it comes, so a
// difference reaches the caller as a result and not as a usage error. The order of the operands is
// kept, since the output says which archive holds what.
const option options[] = {
    {'\0', "json", nullptr, &settings::json, nullptr,
     "one JSON document: the differences as a list, same or not"},
};

status diff(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // One operand gives "two ARCHIVEs are needed", three give "two ARCHIVEs only"; neither gets as
    // far as opening a file.
    if (operands.size() != 2) {
        return usage_error(io, diff_verb,
                           operands.size() < 2 ? "two ARCHIVEs are needed" : "two ARCHIVEs only");
    }
    return engine::diff(set, operands, io.engine);
}

}  // namespace

const verb diff_verb = {
    "diff",
    diff,
    table_of(options),
    "A B",
    "Compares two archives: entries paired by name (the last record of a name,\n"
    "as brindlow writes it), one line for each difference, saying which archive\n"
    "holds what: entries only in one, data that differ (from which byte), name\n"
    "fields' bytes after the NUL, records' unread bytes, the header's, another\n"
    "order, and the bytes no record covers. Status 0 the same, 1 different, 2\n"
    "trouble, as cmp and diff.\n",
    nullptr};

}  // namespace grp
