// grp add: new entries after the last record, their data at the end of the
// body, and nothing else changed.
#include <cstring>

#include "engine/edit.h"
#include "engine/name_index.h"

namespace engine {

status add(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    const exclusions passed_over = exclusions_of(set.excludes);
    if (!gather_for_edit(target, paths, io, inputs, true, set.as,
                         set.names.empty() ? nullptr : &set.names, &passed_over)) {
        return status::cannot_run;
    }
    // A name an entry has already, as Windows would take it too: each file
    // looked up in the index of the records' names, so that many records
    // of one name cost no more than as many names. Every such file is
    // named, in the order of the files.
    name_index index;
    if (!index_names(archive, index, io)) {
        return status::cannot_run;
    }
    bool clashed = false;
    std::string path;
    for (const input& in : inputs) {
        const record_range same = named_ignoring_case(index, in.name);
        if (same.first != same.last) {
            input_path(paths, in, path);
            say(io, problem::refused, "%s: already in %s: replace it with grp update",
                shown_path(path.c_str()).c_str(), shown_path(archive.path).c_str());
            clashed = true;
        }
    }
    if (clashed) {
        return status::cannot_run;
    }
    edit plan;
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        plan.added.push_back(k);
    }
    return apply_edit(target, paths, inputs, plan, set.dry_run, set.verbose, io);
}

}  // namespace engine
