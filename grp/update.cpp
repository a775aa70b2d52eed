// grp update: the data of existing entries replaced by files of their names,
// and nothing else changed.
#include <cstring>

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Turns away command lines that cannot be carried out, then passes settings and operands on to
// engine::update and returns its status. The checks run from the operand count to --as to the
// output name, and the first that fails is the one reported.
status update(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // An archive alone is refused too, and the message then points to grp compact.
    if (operands.size() < 2) {
        return usage_error(
            io, update_verb,
            operands.empty() ? "no ARCHIVE" : "no PATH (grp compact rewrites the layout)");
    }
    // Two operands are the archive and one PATH. With more, a single --as name would have to stand
    // for several files.
    if (set.as != nullptr && operands.size() != 2) {
        return usage_error(io, update_verb, "--as goes with one PATH");
    }
    // A null output means that none was named, and it must be ruled out before strcmp reads it.
    if (set.output != nullptr && std::strcmp(set.output, "-") == 0) {
        return usage_error(io, update_verb, "an archive must be a file: name one");
    }
    return engine::update(set, operands, io.engine);
}

}  // namespace

// The option table is shared, so a change to add_and_update_options reaches beyond this verb, into
// its synopsis and the documents tested against it.
const verb update_verb = {
    "update",
    update,
    table_of(add_and_update_options),
    "ARCHIVE PATH...",
    "Replaces the data of existing entries by files of their names, and changes\n"
    "nothing else: a file matches an entry by its exact bytes, else ignoring\n"
    "ASCII case; of several entries of one name the last, the one brindlow\n"
    "writes. New data goes where the old was when it fits and no other entry\n"
    "shares that span, else at the end; data equal to the entry's own leaves it\n"
    "as it is. A file that matches no entry is refused: add it with grp add.\n"
    "In place, the archive keeps its mode, owner and group, and a second writer\n"
    "is refused while it is written.\n",
    "Status 2, with the destination as it was, when anything is refused or\n"
    "fails.\n"};

}  // namespace grp
