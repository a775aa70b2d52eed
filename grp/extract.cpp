// grp extract: chosen entries into a folder, going on past the ones that
// cannot be written.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Describes the extract command to grp and passes its work to the engine. Each option row points
// at the member of settings it fills: a switch uses the first pointer, an option with one value
// the second, and -i, which may be given again, the last. The handler refuses only a run without
// operands; otherwise operands and settings go on as they came.
const option options[] = {
    {'C', "directory", "FOLDER", nullptr, &settings::folder,
     "write into FOLDER instead, made with its levels when missing"},
    {'i', "index", "N", nullptr, nullptr,
     "also record N, as list -l numbers them (again for more): a duplicate, or a name no "
     "pattern reaches",
     &settings::indexes},
    {'k', "keep-old-files", nullptr, &settings::keep, nullptr,
     "keep an existing file of an entry's name as it is"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr, "print each name as it is written"},
};

status extract(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.empty()) {
        return usage_error(io, extract_verb, "no ARCHIVE");
    }
    // Qualified because a bare extract would name this very function.
    return engine::extract(set, operands, io.engine);
}

}  // namespace

const verb extract_verb = {
    "extract",
    extract,
    table_of(options),
    "ARCHIVE [NAME...]",
    "Writes the entries matching a NAME (every entry without NAME) into the\n"
    "folder brindlow would use for ARCHIVE, going on past an entry it cannot\n"
    "write.\n",
    "NAME matches stored names ignoring ASCII case; '*' matches any run of\n"
    "bytes and '?' one byte. Of two entries of the same name, the later is taken.\n"};

}  // namespace grp
