// grp rm: the records matching a NAME removed, and nothing else changed.
#include <cstring>

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

status rm(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // A NAME is needed only while set.indexes is empty: an ARCHIVE alone passes when indexes were
    // given, but without them is refused as "no NAME". With no operands at all the message is "no
    // ARCHIVE", whatever the indexes.
    if (operands.empty() || (operands.size() < 2 && set.indexes.empty())) {
        return usage_error(io, rm_verb, operands.empty() ? "no ARCHIVE" : "no NAME");
    }
    // The null test comes first because strcmp must not be given a null pointer; no output set is
    // accepted here.
    if (set.output != nullptr && std::strcmp(set.output, "-") == 0) {
        return usage_error(io, rm_verb, "an archive must be a file: name one");
    }
    return engine::rm(set, operands, io.engine);
}

}  // namespace

const verb rm_verb = {"rm",
                      rm,
                      table_of(edit_options_with_index),
                      "ARCHIVE NAME...",
                      "Removes every record matching a NAME, and changes nothing else; the data\n"
                      "only they used is zeroed. A NAME that matches nothing is refused before\n"
                      "anything is written.\n",
                      "NAME matches stored names ignoring ASCII case; '*' matches any run of\n"
                      "bytes and '?' one byte.\n"};

}  // namespace grp
