// grp add: new entries after the last record, their data at the end of the
// body, and nothing else changed.
#include <cstring>

#include "grp/edit.h"
#include "grp/name_index.h"

namespace grp_command {

namespace {

status add(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.size() < 2) {
        return usage_error(io, add_verb, operands.empty() ? "no ARCHIVE" : "no PATH");
    }
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(add_verb, operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    if (!gather_for_edit(target, paths, io, inputs, true)) {
        return status::cannot_run;
    }
    // A name an entry has already, as Windows would take it too: each file
    // looked up in the index of the records' names, so that many records
    // of one name cost no more than as many names. The first record in
    // order that a file clashes with is the one named.
    name_index index;
    if (!index_names(archive, index, io)) {
        return status::cannot_run;
    }
    std::int32_t first_clash = archive.entry_count;
    const input* clashing = nullptr;
    for (const input& in : inputs) {
        const record_range same = named_ignoring_case(index, in.name);
        if (same.first != same.last && index.folded[same.first] < first_clash) {
            first_clash = index.folded[same.first];
            clashing = &in;
        }
    }
    if (clashing != nullptr) {
        std::string path;
        input_path(paths, *clashing, path);
        say(io, "%s: already in %s: replace it with grp update", shown_path(path.c_str()).c_str(),
            shown_path(archive.path).c_str());
        return status::cannot_run;
    }
    edit plan;
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        plan.added.push_back(k);
    }
    return apply_edit(target, paths, inputs, plan, set.dry_run, set.verbose, io);
}

}  // namespace

const verb add_verb = {"add",
                       add,
                       table_of(edit_options),
                       "ARCHIVE PATH...",
                       "Adds the PATHs' files as new entries after the last record, their data at\n"
                       "the end, and changes nothing else. A name an entry has already, ignoring\n"
                       "ASCII case, is refused: replace it with grp update.\n",
                       "A name must fit 12 bytes and be one brindlow writes on every platform;\n"
                       "Status 2, with the destination as it was, when anything is refused or\n"
                       "fails.\n"};

}  // namespace grp_command
