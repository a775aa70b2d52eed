// grp status: what differs between an archive and its folder, one line a
// difference, with git's letters.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp_command {

namespace {

const option options[] = {
    {'\0', "json", nullptr, &settings::json, nullptr,
     "one JSON document: each difference's letter and name, and whether they hold the same"},
};

status folder_status(const settings& set, const std::vector<const char*>& operands,
                     const streams& io) {
    if (operands.empty() || operands.size() > 2) {
        return usage_error(io, status_verb,
                           operands.empty() ? "no ARCHIVE" : "one ARCHIVE and one FOLDER only");
    }
    return engine::show_status(set, operands, io.engine);
}

}  // namespace

const verb status_verb = {
    "status",
    folder_status,
    table_of(options),
    "ARCHIVE [FOLDER]",
    "Says what differs between the entries brindlow writes here (the last record\n"
    "of each name) and FOLDER's regular files, FOLDER by default the one\n"
    "brindlow unpacks ARCHIVE into: M NAME where both hold it and the data\n"
    "differ, A NAME for a file no entry has (sync would add it), D NAME for an\n"
    "entry with no file. A file matches an entry as update matches it: its exact\n"
    "bytes, else ignoring ASCII case. Prints nothing when they hold the same.\n",
    "Status 0 when they hold the same, 1 when they differ, 2 for trouble (a\n"
    "missing archive or folder, a damaged archive), as diff and cmp.\n"};

}  // namespace grp_command
