// grp create: a new archive from files, laid out as the format allows at
// its plainest: header, directory, then the data back to back.

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Takes a destination and at least one PATH from the parsed command line and passes them, in that
// order and with the settings, to engine::create, whose status becomes the verb's own. A bad
// operand count ends in usage_error before the engine is reached.
const option options[] = {
    {'v', "verbose", nullptr, &settings::verbose, nullptr, "print each name as it is added"},
    {'\0', "exclude", "PATTERN", nullptr, nullptr,
     "leave out the files whose names match PATTERN, as grp cat's NAMEs (again for more)",
     &settings::excludes},
};

status create(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // The first operand is the new archive and the rest are its sources, so a lone NEW.GRP is
    // reported as "no PATH".
    if (operands.size() < 2) {
        return usage_error(io, create_verb, operands.empty() ? "no NEW.GRP" : "no PATH");
    }
    return engine::create(set, operands, io.engine);
}

}  // namespace

// The extern declaration in grp/command.h gives this const external linkage and lets create name
// it above.
const verb create_verb = {
    "create",
    create,
    table_of(options),
    "NEW.GRP PATH...",
    "Writes a new archive from PATHs: a file, or a folder whose regular files\n"
    "are all taken (not recursing), sorted by the bytes of their names. Each\n"
    "entry is named by its file's name. The header, the directory, then the\n"
    "data back to back; every byte nobody has explained is 0. --exclude leaves\n"
    "out a file named, or a folder's file, whose name matches PATTERN.\n",
    "A name must fit 12 bytes and be one brindlow writes on every platform;\n"
    "no two may differ only in case. Status 2, with the destination as it was,\n"
    "when anything is refused or fails.\n"};

}  // namespace grp
