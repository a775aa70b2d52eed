// grp mv: one entry renamed, and nothing else changed.
#include <cstring>

#include "engine/edit.h"
#include "engine/name_index.h"
#include "engine/selection.h"
#include "names/entry_name.h"

namespace engine {

status mv(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    // The operands are archive, old name and new name, or just archive and new name when an index
    // picks the entry; the new name is thus operands[2] or operands[1].
    const std::size_t needed = set.indexes.empty() ? 3 : 2;
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    const char* new_name = operands[needed - 1];
    std::int32_t renamed = -1;
    if (set.indexes.empty()) {
        name_index index;
        if (!index_names(archive, index, io)) {
            return status::cannot_run;
        }
        renamed = last_named(index, operands[1]);
        if (renamed < 0) {
            report(io, problem::argument, archive, operands[1], "no entry of that name");
            return status::cannot_run;
        }
    } else {
        std::vector<std::int32_t> numbers;
        if (!record_numbers(archive, set.indexes, io, numbers)) {
            return status::cannot_run;
        }
        renamed = numbers[0];
    }
    // Must come before the memcpy below, which copies by the name's own length and checks no
    // bound.
    if (const char* fault = new_name_fault(new_name)) {
        say(io, problem::refused, "%s: %s", shown_name(new_name).c_str(), fault);
        return status::cannot_run;
    }
    archive::directory dir{archive.file};
    archive::entry e{};
    for (std::int32_t i = 0; i < archive.entry_count && archive::read_entry(dir, i, e); ++i) {
        // The entry's own record is passed over, so a rename that changes only case, such as
        // door.wav to DOOR.WAV, goes through.
        if (i != renamed && names::equals_ignoring_ascii_case(e.name, new_name)) {
            // Records count from 0 here and from 1 in messages: record 4 is reported as entry 5.
            report(io, problem::refused, archive, new_name,
                   "refused: entry %d has that name already", i + 1);
            return status::cannot_run;
        }
    }
    edit plan;
    // The empty braces zero new_name, so the copy, which leaves out the terminator, is still
    // followed by a zero byte.
    plan.renamed.push_back({renamed, {}});
    std::memcpy(plan.renamed.back().new_name, new_name, std::strlen(new_name));
    return apply_edit(target, {}, {}, plan, set.dry_run, set.verbose, io);
}

}  // namespace engine
