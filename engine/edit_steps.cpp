#include "engine/edit_steps.h"

#include <algorithm>

#include "engine/inputs.h"
#include "engine/name_index.h"

namespace engine {

bool nothing_to_do(const edit_steps& steps) {
    return steps.removed_at.empty() && steps.updated.empty() && steps.added.empty();
}

bool edit_of_steps(const edit_target& target, const archive::name_index& index,
                   const edit_steps& steps, const sink& io, std::vector<const char*>& paths,
                   std::vector<input>& inputs, edit& e) {
    std::vector<const char*> updated, added;
    for (const std::string& p : steps.updated) {
        updated.push_back(p.c_str());
    }
    for (const std::string& p : steps.added) {
        added.push_back(p.c_str());
    }
    std::vector<input> new_inputs;
    inputs.clear();
    bool ok = gather_for_edit(target, updated, io, inputs, false) &&
              gather_for_edit(target, added, io, new_inputs, true);
    paths = updated;
    paths.insert(paths.end(), added.begin(), added.end());
    const std::size_t n = index.names.size();
    e = edit{};
    e.removed.assign(n, false);
    e.replace_with.assign(n, no_input);
    for (const std::int32_t r : steps.removed_at) {
        if (r >= 1 && static_cast<std::size_t>(r) <= n) {
            e.removed[static_cast<std::size_t>(r - 1)] = true;
        }
    }
    std::string path;
    const std::string shown_archive = shown_path(target.archive.path);
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        const std::int32_t at = inputs[k].path_index < steps.updated_at.size()
                                    ? steps.updated_at[inputs[k].path_index]
                                    : 0;
        input_path(paths, inputs[k], path);
        if (at < 1 || static_cast<std::size_t>(at) > n) {
            say(io, problem::refused, "%s: not in %s: add it with grp add",
                shown_path(path.c_str()).c_str(), shown_archive.c_str());
            ok = false;
            continue;
        }
        std::uint32_t& slot = e.replace_with[static_cast<std::size_t>(at - 1)];
        if (slot != no_input) {
            std::string other;
            input_path(paths, inputs[slot], other);
            say(io, problem::refused, "%s and %s: refused: both would replace entry %d",
                shown_path(other.c_str()).c_str(), shown_path(path.c_str()).c_str(), at);
            ok = false;
            continue;
        }
        slot = k;
    }
    // An added file's name may be one the removals free, never one that
    // stays: add compares names ignoring case.
    for (input& in : new_inputs) {
        in.path_index += static_cast<std::uint32_t>(updated.size());
        const archive::record_range same = archive::named_ignoring_case(index, in.name);
        for (std::size_t r = same.first; r < same.last; ++r) {
            if (!e.removed[static_cast<std::size_t>(index.folded[r])]) {
                input_path(paths, in, path);
                say(io, problem::refused, "%s: already in %s: replace it with grp update",
                    shown_path(path.c_str()).c_str(), shown_archive.c_str());
                ok = false;
                break;
            }
        }
        e.added.push_back(static_cast<std::uint32_t>(inputs.size()));
        inputs.push_back(in);
    }
    return ok;
}

status run_edit_steps(const char* path, opened_archive* held, const char* output,
                      const edit_steps& steps, const sink& io) {
    if (nothing_to_do(steps)) {
        return status::ok;
    }
    edit_target target;
    target.in_place = held != nullptr;
    if (target.in_place) {
        target.archive = std::move(*held);
    } else if (!open_archive(path, io, target.archive)) {
        return status::cannot_run;
    }
    target.dest = target.in_place ? target.archive.path : output;
    name_index index;
    std::vector<const char*> paths;
    std::vector<input> inputs;
    edit e;
    status s = status::cannot_run;
    if (archive_whole(target.archive, io) && index_names(target.archive, index, io) &&
        edit_of_steps(target, index, steps, io, paths, inputs, e)) {
        s = apply_edit(target, paths, inputs, e, false, false, io);
    }
    if (target.in_place) {
        *held = std::move(target.archive);
    }
    return s;
}

}  // namespace engine
