// grp mv: one entry renamed, and nothing else changed.
#include <cstring>

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Only the shape of the command line is checked here, before any file is touched; the settings and
// operands then go to engine::mv unchanged.
status mv(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // With -i the record number stands for OLD: "-i 3 A.GRP NEW" has two operands, "A.GRP OLD NEW"
    // three.
    const std::size_t needed = set.indexes.empty() ? 3 : 2;
    if (set.indexes.size() > 1) {
        return usage_error(io, mv_verb, "one -i only");
    }
    if (operands.size() != needed) {
        return usage_error(
            io, mv_verb,
            operands.size() < needed
                ? (needed == 3 ? "ARCHIVE, OLD and NEW are needed" : "ARCHIVE and NEW are needed")
                : "one OLD and one NEW only");
    }
    // A null output means that -o was not given, and strcmp cannot take null, so that test comes
    // first.
    if (set.output != nullptr && std::strcmp(set.output, "-") == 0) {
        return usage_error(io, mv_verb, "an archive must be a file: name one");
    }
    return engine::mv(set, operands, io.engine);
}

}  // namespace

const verb mv_verb = {"mv",
                      mv,
                      table_of(edit_options_with_index),
                      "ARCHIVE [OLD] NEW",
                      "Renames the last entry named OLD (its exact bytes, else ignoring ASCII\n"
                      "case) to NEW, and changes nothing else; the rest of the name field is\n"
                      "zeroed. NEW must be a name brindlow writes on every platform and no other\n"
                      "entry's, ignoring ASCII case.\n",
                      nullptr};

}  // namespace grp
