// grp test: whether brindlow would unpack every entry of an archive, whole
// and under its own name, on Linux and on Windows. It reads the directory and
// the archive's size, never the entries' data.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

status test(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.size() != 1) {
        return usage_error(io, test_verb, operands.empty() ? "no ARCHIVE" : "one ARCHIVE only");
    }
    return engine::test(set, operands, io.engine);
}

}  // namespace

const verb test_verb = {
    "test",
    test,
    {},
    "ARCHIVE",
    "Reports whatever would keep brindlow from unpacking every entry of\n"
    "ARCHIVE, whole and under its own name, on Linux and on Windows: records\n"
    "or data cut short, refused names, names that would land on the same file.\n"
    "Reads the directory only. Status 0 when all is well, 1 when not.\n",
    nullptr};

}  // namespace grp
