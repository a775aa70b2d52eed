// grp update: the data of existing entries replaced by files of their names,
// and nothing else changed.
#include "engine/edit.h"
#include "engine/name_index.h"
#include "engine/selection.h"

namespace engine {

// Matches each gathered file to one existing record, then hands the whole plan to apply_edit. The
// first operand is the archive and the rest are the files' paths. A file's record comes from
// set.indexes when that gives any, else from the name index. Refusals are gathered over all the
// files, and one is enough to return before apply_edit is called, so no part of a refused plan is
// applied.
status update(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    const exclusions passed_over = exclusions_of(set.excludes);
    if (!gather_for_edit(target, paths, io, inputs, false, set.as,
                         set.names.empty() ? nullptr : &set.names, &passed_over)) {
        return status::cannot_run;
    }
    name_index index;
    if (!index_names(archive, index, io)) {
        return status::cannot_run;
    }
    // A caller that names the records (sync's steps) gives one a PATH.
    std::vector<std::int32_t> numbers;
    if (!record_numbers(archive, set.indexes, io, numbers)) {
        return status::cannot_run;
    }
    // Record numbers pair with inputs by position, so numbers[k] below is in range only because
    // the counts agree here.
    if (!numbers.empty() && numbers.size() != inputs.size()) {
        report(io, problem::argument, archive, nullptr, "one record a PATH: %s for %s",
               with_commas(numbers.size()).c_str(), with_commas(inputs.size()).c_str());
        return status::cannot_run;
    }
    edit e;
    // One slot a record, holding the index of the input that replaces it; no_input leaves the
    // record as it is.
    e.replace_with.assign(index.names.size(), no_input);
    std::string path;
    bool refused = false;
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        const char* name = inputs[k].name;
        // Negative when no entry has the name, which must be ruled out before i is used as an
        // index.
        const std::int32_t i = numbers.empty() ? last_named(index, name) : numbers[k];
        input_path(paths, inputs[k], path);
        if (i < 0 && file_name_of(path.c_str()) != name) {
            // Given a name of its own (--as), the file names that entry.
            say(io, problem::refused, "%s: %s is not in %s: add it with grp add",
                shown_path(path.c_str()).c_str(), shown_name(name).c_str(),
                shown_path(archive.path).c_str());
            refused = true;
            continue;
        }
        if (i < 0) {
            say(io, problem::refused, "%s: not in %s: add it with grp add",
                shown_path(path.c_str()).c_str(), shown_path(archive.path).c_str());
            refused = true;
            continue;
        }
        std::uint32_t& slot = e.replace_with[static_cast<std::size_t>(i)];
        // Two inputs can lead to one record, by a repeated name or a repeated number. The first
        // keeps the slot, and the message counts records from 1, so record 0 is shown as entry 1.
        if (slot != no_input) {
            std::string other;
            input_path(paths, inputs[slot], other);
            say(io, problem::refused, "%s and %s: refused: both would replace entry %d",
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
    if ((set.verbose || set.dry_run) && !tell_replacements(archive, index, paths, inputs, e, io)) {
        return status::cannot_run;
    }
    return apply_edit(target, paths, inputs, e, set.dry_run, set.verbose, io);
}

}  // namespace engine
