// grp sync: the archive made to hold its folder, as rm, update and add
// would make it, written once.
#include <cstring>

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Checks the operands and the output name, then has engine::sync do the comparing and writing. The
// table mixes options of its own with three entries copied by position from edit_options, so
// reordering or shortening that shared array changes what sync offers. The values arrive in
// settings, which is passed on untouched together with the operands.
const option options[] = {
    {'\0', "delete", nullptr, &settings::delete_missing, nullptr,
     "remove the entries that have no file"},
    edit_options[0],
    edit_options[1],
    edit_options[2],
    {'\0', "exclude", "PATTERN", nullptr, nullptr,
     "pass over the new files whose names match PATTERN, as a line of .grpignore does (again "
     "for more)",
     &settings::excludes},
};

status sync(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // ARCHIVE alone is accepted, with FOLDER then left to its default. The list must not be empty
    // when it reaches the engine, as its first operand is the archive.
    if (operands.empty() || operands.size() > 2) {
        return usage_error(io, sync_verb,
                           operands.empty() ? "no ARCHIVE" : "one ARCHIVE and one FOLDER only");
    }
    // The null test has to come first, as strcmp may not be given a null pointer. Just the exact
    // text "-" is refused: "./-" compares unequal and passes as a file name.
    if (set.output != nullptr && std::strcmp(set.output, "-") == 0) {
        return usage_error(io, sync_verb, "an archive must be a file: name one");
    }
    return engine::sync(set, operands, io.engine);
}

}  // namespace

// Options added to the table show up in the synopsis, so the README, the man page and the
// completion have to change with it.
const verb sync_verb = {
    "sync",
    sync,
    table_of(options),
    "ARCHIVE [FOLDER]",
    "Makes ARCHIVE hold FOLDER (by default the one brindlow unpacks it into),\n"
    "as grp status compares them: the changed entries replaced, the new files\n"
    "added at the end in the byte order of their names, and with --delete the\n"
    "entries without a file removed. The bytes are those of grp rm of the\n"
    "missing names (with --delete), then grp update of the changed files, then\n"
    "grp add of the new ones, written once, under one lock. With nothing to do\n"
    "the archive is not written at all. Every file the archive cannot take (a\n"
    "link, a FIFO, a socket, a device, a name it cannot hold) is named before\n"
    "anything is written, and so is the plan that -n and -v print. What\n"
    "grp status passes over (--exclude, FOLDER's .grpignore) is passed over\n"
    "without a word.\n",
    "Status 2, with the destination as it was, when anything is refused or\n"
    "fails.\n"};

}  // namespace grp
