// grp update: the data of existing entries replaced by files of their names,
// and nothing else changed.
#include <algorithm>
#include <array>
#include <cstring>

#include "grp/edit.h"
#include "grp/name_index.h"

namespace grp_command {

namespace {

status update(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.size() < 2) {
        return usage_error(
            io, update_verb,
            operands.empty() ? "no ARCHIVE" : "no PATH (grp compact rewrites the layout)");
    }
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(update_verb, operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    if (!gather_for_edit(target, paths, io, inputs, false)) {
        return status::cannot_run;
    }
    name_index index;
    if (!index_names(archive, index, io)) {
        return status::cannot_run;
    }
    edit e;
    e.replace_with.assign(index.names.size(), no_input);
    std::string path;
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        const char* name = inputs[k].name;
        const std::int32_t i = last_named(index, name);
        input_path(paths, inputs[k], path);
        if (i < 0) {
            say(io, "%s: not in %s: add it with grp add", shown_path(path.c_str()).c_str(),
                shown_path(archive.path).c_str());
            return status::cannot_run;
        }
        std::uint32_t& slot = e.replace_with[static_cast<std::size_t>(i)];
        if (slot != no_input) {
            std::string other;
            input_path(paths, inputs[slot], other);
            say(io, "%s and %s: refused: both would replace entry %d",
                shown_path(other.c_str()).c_str(), shown_path(path.c_str()).c_str(), i + 1);
            return status::cannot_run;
        }
        slot = k;
    }
    // Earlier records of a replaced name stay as they were: said, with -v.
    // They lie together in the index ignoring case, in record order.
    if (set.verbose || set.dry_run) {
        for (std::size_t i = 0; i < e.replace_with.size(); ++i) {
            if (e.replace_with[i] == no_input) {
                continue;
            }
            const record_range same = named_ignoring_case(index, index.names[i].data());
            for (std::size_t r = same.first; r < same.last; ++r) {
                const auto j = static_cast<std::size_t>(index.folded[r]);
                if (j >= i) {
                    break;
                }
                if (e.replace_with[j] == no_input) {
                    std::fprintf(io.out,
                                 "kept %s (entry %zu): only the last of its name is replaced\n",
                                 shown_name(index.names[j].data()).c_str(), j + 1);
                }
            }
        }
    }
    return apply_edit(target, paths, inputs, e, set.dry_run, set.verbose, io);
}

}  // namespace

const verb update_verb = {
    "update",
    update,
    table_of(edit_options),
    "ARCHIVE PATH...",
    "Replaces the data of existing entries by files of their names, and changes\n"
    "nothing else: a file matches an entry by its exact bytes, else ignoring\n"
    "ASCII case; of several entries of one name the last, the one brindlow\n"
    "writes. New data goes where the old was when it fits and no other entry\n"
    "shares that span, else at the end; data equal to the entry's own leaves it\n"
    "as it is. A file that matches no entry is refused: add it with grp add.\n"
    "In place, the archive keeps its mode, owner and group, and a second writer\n"
    "is refused while it is written.\n",
    "Status 2, with the destination as it was, when anything is refused or\n"
    "fails.\n"};

}  // namespace grp_command
