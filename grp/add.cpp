// grp add: new entries after the last record, their data at the end of the
// body, and nothing else changed.
#include <algorithm>
#include <cstring>

#include "grp/edit.h"
#include "names/entry_name.h"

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
    // A name an entry has already, as Windows would take it too: each
    // record looked up among the inputs sorted ignoring case, so that many
    // records of one name cost no more than as many names.
    std::vector<std::uint32_t> by_name(inputs.size());
    for (std::uint32_t k = 0; k < by_name.size(); ++k) {
        by_name[k] = k;
    }
    std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = names::compare_ignoring_ascii_case(inputs[a].name, inputs[b].name);
        return c != 0 ? c < 0 : a < b;
    });
    grp::directory dir{archive.file};
    grp::entry e{};
    std::string path;
    for (std::int32_t i = 0; i < archive.entry_count && grp::read_entry(dir, i, e); ++i) {
        auto found = std::lower_bound(
            by_name.begin(), by_name.end(), e.name, [&](std::uint32_t k, const char* name) {
                return names::compare_ignoring_ascii_case(inputs[k].name, name) < 0;
            });
        if (found != by_name.end() &&
            names::compare_ignoring_ascii_case(inputs[*found].name, e.name) == 0) {
            input_path(paths, inputs[*found], path);
            say(io, "%s: already in %s: replace it with grp update",
                shown_path(path.c_str()).c_str(), shown_path(archive.path).c_str());
            return status::cannot_run;
        }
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
