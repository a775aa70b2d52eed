// grp update: the data of existing entries replaced by files of their names,
// and nothing else changed.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/edit.h"
#include "engine/media_kind.h"
#include "engine/name_index.h"

namespace engine {

status update(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    if (!gather_for_edit(target, paths, io, inputs, false, set.as)) {
        return status::cannot_run;
    }
    name_index index;
    if (!index_names(archive, index, io)) {
        return status::cannot_run;
    }
    edit e;
    e.replace_with.assign(index.names.size(), no_input);
    std::string path;
    bool refused = false;
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        const char* name = inputs[k].name;
        const std::int32_t i = last_named(index, name);
        input_path(paths, inputs[k], path);
        if (i < 0) {
            say(io, "%s: not in %s: add it with grp add", shown_path(path.c_str()).c_str(),
                shown_path(archive.path).c_str());
            refused = true;
            continue;
        }
        std::uint32_t& slot = e.replace_with[static_cast<std::size_t>(i)];
        if (slot != no_input) {
            std::string other;
            input_path(paths, inputs[slot], other);
            say(io, "%s and %s: refused: both would replace entry %d",
                shown_path(other.c_str()).c_str(), shown_path(path.c_str()).c_str(), i + 1);
            refused = true;
            continue;
        }
        slot = k;
    }
    // Every file refused is named before the answer.
    if (refused) {
        return status::cannot_run;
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
                    tell(io, "kept %s (entry %zu): only the last of its name is replaced\n",
                         shown_name(index.names[j].data()).c_str(), j + 1);
                }
            }
        }
    }
    // A replacement of another kind, or a sound of another format, said.
    if (set.verbose || set.dry_run) {
        std::vector<unsigned char> head(media_head_size);
        for (std::size_t i = 0; i < e.replace_with.size(); ++i) {
            if (e.replace_with[i] == no_input) {
                continue;
            }
            const input& in = inputs[e.replace_with[i]];
            grp::directory dir{archive.file};
            grp::entry old{};
            platform::file f;
            if (!grp::read_entry(dir, static_cast<std::int32_t>(i), old) ||
                !open_input(paths, in, path, f, io)) {
                return status::cannot_run;
            }
            const std::string was =
                format_of(describe_at(archive.file, old.data_offset, old.data_size, head.data()));
            const std::string now = format_of(describe_at(f, 0, in.size, head.data()));
            if (was != now) {
                tell(io, "%s: was %s, now %s\n", shown_name(old.name).c_str(), was.c_str(),
                     now.c_str());
            }
        }
    }
    return apply_edit(target, paths, inputs, e, set.dry_run, set.verbose, io);
}

}  // namespace engine
