/*
 * Walks the directory once, testing each stored name against the patterns, and collects the
 * records that match. Sorting them by name brings equal names together so that one of each is
 * kept; a second sort restores directory order. is_selected relies on that last sort, and
 * report_unmatched on the flags set during the walk.
 */
#include "grp/selection.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "names/pattern.h"

namespace grp_command {

namespace {

struct named_record {
    char name[grp::name_size + 1];
    std::int32_t i;
};

// strcmp tells case apart, so A.TXT and a.txt stay different names. Equal names go by record
// number, which puts the latest last.
bool by_name_then_number(const named_record& a, const named_record& b) {
    int c = std::strcmp(a.name, b.name);
    return c != 0 ? c < 0 : a.i < b.i;
}

}  // namespace

bool select_records(const opened_archive& archive, const std::vector<const char*>& patterns,
                    const streams& io, selection& out) {
    // The flags are reset here but records is only appended to, so it must come in empty.
    out.pattern_matched.assign(patterns.size(), false);
    std::vector<named_record> matched;
    grp::directory dir{archive.file};
    grp::entry entry{};
    for (std::int32_t i = 0; i < archive.entry_count; ++i) {
        if (!grp::read_entry(dir, i, entry)) {
            report(io, archive, nullptr,
                   "record %" PRId32 " is cut short: the directory ends early", i + 1);
            return false;
        }
        bool taken = patterns.empty();
        // No early exit: a record already taken must still mark every other pattern it matches, or
        // that NAME would be reported as unmatched.
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            if (names::matches_pattern(patterns[p], entry.name)) {
                out.pattern_matched[p] = true;
                taken = true;
            }
        }
        if (taken) {
            named_record r{};
            std::memcpy(r.name, entry.name, sizeof r.name);
            r.i = i;
            matched.push_back(r);
        }
    }
    std::sort(matched.begin(), matched.end(), by_name_then_number);
    for (std::size_t k = 0; k < matched.size(); ++k) {
        // With A.TXT at 0 and 3, record 0 is dropped for its equal neighbour and 3 is kept.
        bool replaced_later =
            k + 1 < matched.size() && std::strcmp(matched[k].name, matched[k + 1].name) == 0;
        if (!replaced_later) {
            out.records.push_back(matched[k].i);
        }
    }
    std::sort(out.records.begin(), out.records.end());
    return true;
}

bool open_and_select(const std::vector<const char*>& operands, const streams& io,
                     opened_archive& archive, std::vector<const char*>& patterns,
                     selection& chosen) {
    // operands must not be empty: its first element is read unchecked.
    if (!open_archive(operands[0], io, archive)) {
        return false;
    }
    patterns.assign(operands.begin() + 1, operands.end());
    return select_records(archive, patterns, io, chosen);
}

bool report_unmatched(const opened_archive& archive, const std::vector<const char*>& patterns,
                      const selection& chosen, const streams& io) {
    bool any = false;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        if (!chosen.pattern_matched[p]) {
            report(io, archive, patterns[p], "no entry matches");
            any = true;
        }
    }
    return any;
}

bool is_selected(const grp::entry&, std::int32_t i, const void* context) {
    const auto& records = static_cast<const selection*>(context)->records;
    return std::binary_search(records.begin(), records.end(), i);
}

}  // namespace grp_command
