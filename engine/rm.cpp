// grp rm: the records matching a NAME removed, and nothing else changed.
#include <cstring>

#include "engine/edit.h"
#include "engine/selection.h"
#include "names/pattern.h"

namespace engine {

// Builds one removal flag per record, in directory order, and hands the flags to apply_edit with
// no inputs to add. The first operand is the archive, so there must be at least one. Every pattern
// is tried on every record, even after one has matched, because each NAME needs its own mark in
// matched. Numbers from -i are checked before the directory is read and set their flags
// afterwards, so a record chosen both ways is still removed once. Failed reads and unmatched NAMEs
// return before apply_edit is called; with numbers alone, no NAME can be unmatched.
status rm(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    const std::vector<const char*> patterns(operands.begin() + 1, operands.end());
    std::vector<bool> matched(patterns.size(), false);
    std::vector<std::int32_t> numbers;
    if (!record_numbers(archive, set.indexes, io, numbers)) {
        return status::cannot_run;
    }
    edit e;
    archive::directory dir{archive.file};
    archive::entry entry{};
    for (std::int32_t i = 0; i < archive.entry_count; ++i) {
        if (!archive::read_entry(dir, i, entry)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        bool taken = false;
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            if (names::matches_pattern(patterns[p], entry.name)) {
                matched[p] = true;
                taken = true;
            }
        }
        e.removed.push_back(taken);
    }
    for (std::int32_t i : numbers) {
        if (static_cast<std::size_t>(i) >= e.removed.size()) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        e.removed[static_cast<std::size_t>(i)] = true;
    }
    // As git rm: a NAME that matches nothing stops everything.
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        if (!matched[p]) {
            report(io, problem::argument, archive, patterns[p],
                   "no entry matches: nothing is removed");
            return status::cannot_run;
        }
    }
    return apply_edit(target, {}, {}, e, set.dry_run, set.verbose, io);
}

}  // namespace engine
