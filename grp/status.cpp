// grp status: what differs between an archive and its folder, one line a
// difference, with git's letters.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Checks how many operands were given and leaves the comparison to engine::show_status, whose
// status is returned unchanged. The options table ties its flags to members of settings and,
// through table_of, also becomes part of status_verb. The function names status_verb in its usage
// errors although the verb is defined further down, so an included header has to declare it first.
const option options[] = {
    {'\0', "json", nullptr, &settings::json, nullptr,
     "one JSON document: each difference's letter and name, and whether they hold the same"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr,
     "also name what is passed over, I NAME: the .grpignore and what a pattern matches"},
    {'\0', "exclude", "PATTERN", nullptr, nullptr,
     "pass over the new files whose names match PATTERN, as a line of .grpignore does (again "
     "for more)",
     &settings::excludes},
};

// Not called status like its verb, because that name is already the type it returns.
status folder_status(const settings& set, const std::vector<const char*>& operands,
                     const streams& io) {
    // One operand is enough, since FOLDER may be left out. None gives "no ARCHIVE", three or more
    // the other message.
    if (operands.empty() || operands.size() > 2) {
        return usage_error(io, status_verb,
                           operands.empty() ? "no ARCHIVE" : "one ARCHIVE and one FOLDER only");
    }
    // The list goes on whole, so its length is what tells the engine whether a FOLDER was named.
    return engine::show_status(set, operands, io.engine);
}

}  // namespace

// The synopsis made from this verb must appear in the README and the man page, and its options in
// the bash completion, or the verb_docs tests fail.
const verb status_verb = {
    "status",
    folder_status,
    table_of(options),
    "ARCHIVE [FOLDER]",
    "Says what differs between the entries brindlow writes here (the last record\n"
    "of each name, and none after a name it stops at) and FOLDER's files, FOLDER\n"
    "by default the one brindlow unpacks ARCHIVE into: M NAME where both hold it\n"
    "and the data differ, A NAME for a file no entry has (sync would add it),\n"
    "D NAME for an entry with no file, T NAME for what no archive takes (a\n"
    "symbolic link, even to a file, a FIFO, a socket, a device), which sync\n"
    "refuses. A file matches an entry as update matches it: its exact bytes,\n"
    "else ignoring ASCII case, among the records brindlow writes. Past a name\n"
    "brindlow stops at no file added is ever written: such a file is named on\n"
    "standard error in sync's words, which refuses it. Prints nothing when they\n"
    "hold the same.\n"
    "A file no entry has is passed over, without a word, when its name matches\n"
    "a pattern: of --exclude, or a line of FOLDER's .grpignore ('#' for a\n"
    "comment). The .grpignore itself is never an entry's file. -v names them\n"
    "after the differences, I NAME.\n",
    "Status 0 when they hold the same, 1 when they differ, 2 for trouble (a\n"
    "missing archive or folder, a damaged archive), as diff and cmp.\n"};

}  // namespace grp
