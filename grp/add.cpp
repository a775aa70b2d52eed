// grp add: new entries after the last record, their data at the end of the
// body, and nothing else changed.
#include <cstring>

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Checks what the option parser cannot, how operands and options go together, then leaves the work
// and the status to engine::add. run_verb calls it through add_verb, and each refusal here returns
// cannot_run before the engine is called.
status add(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.size() < 2) {
        return usage_error(io, add_verb, operands.empty() ? "no ARCHIVE" : "no PATH");
    }
    // One name cannot serve two files: ARCHIVE A B makes three operands and is refused.
    if (set.as != nullptr && operands.size() != 2) {
        return usage_error(io, add_verb, "--as goes with one PATH");
    }
    // run_verb refuses "-" only as the first operand, so the value of the output option is checked
    // here.
    if (set.output != nullptr && std::strcmp(set.output, "-") == 0) {
        return usage_error(io, add_verb, "an archive must be a file: name one");
    }
    return engine::add(set, operands, io.engine);
}

}  // namespace

const verb add_verb = {"add",
                       add,
                       table_of(add_and_update_options),
                       "ARCHIVE PATH...",
                       "Adds the PATHs' files as new entries after the last record, their data at\n"
                       "the end, and changes nothing else. A name an entry has already, ignoring\n"
                       "ASCII case, is refused: replace it with grp update.\n",
                       "A name must fit 12 bytes and be one brindlow writes on every platform.\n"
                       "Status 2, with the destination as it was, when anything is refused or\n"
                       "fails.\n"};

}  // namespace grp
