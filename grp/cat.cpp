// grp cat: entries' data to standard output, byte for byte.

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Lets grp cat pick entries by number as well as by name: run_verb parses the options by this
// table into settings::indexes, and cat checks that something was picked before engine::cat does
// the work.
const option options[] = {
    {'i', "index", "N", nullptr, nullptr,
     "also record N, as list -l numbers them (again for more): a duplicate, or a name no "
     "pattern reaches",
     &settings::indexes},
};

status cat(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // An index can stand in for NAME: ARCHIVE alone is refused, but with -i 3 it goes through.
    if (operands.empty() || (operands.size() < 2 && set.indexes.empty())) {
        return usage_error(io, cat_verb, operands.empty() ? "no ARCHIVE" : "no NAME");
    }
    return engine::cat(set, operands, io.engine);
}

}  // namespace

const verb cat_verb = {
    "cat",
    cat,
    table_of(options),
    "ARCHIVE NAME...",
    "Writes the data of each entry matching a NAME to standard output, byte for\n"
    "byte, in directory order.\n",
    "NAME matches stored names ignoring ASCII case; '*' matches any run of\n"
    "bytes and '?' one byte. Of two entries of the same name, the later is taken.\n"};

}  // namespace grp
