#include "engine/selection.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "names/entry_name.h"
#include "names/pattern.h"

namespace engine {

namespace {

// A matched record in 16 bytes, whatever the entry count: a hash of its
// name and its number. Names are read again where two hashes meet.
struct keyed_record {
    std::uint64_t name_hash;
    std::int32_t i;
};

bool by_hash_then_number(const keyed_record& a, const keyed_record& b) {
    return a.name_hash != b.name_hash ? a.name_hash < b.name_hash : a.i < b.i;
}

// Whether a later record of the same name replaces record k when both are
// written: among the records of k's hash after it, one of k's name.
bool replaced_later(const std::vector<keyed_record>& matched, std::size_t k,
                    archive::directory& dir) {
    archive::entry mine{}, other{};
    bool read = false;
    for (std::size_t n = k + 1; n < matched.size() && matched[n].name_hash == matched[k].name_hash;
         ++n) {
        if (!read) {
            read = true;
            if (!archive::read_entry(dir, matched[k].i, mine)) {
                return false;
            }
        }
        if (archive::read_entry(dir, matched[n].i, other) &&
            std::strcmp(mine.name, other.name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool record_numbers(const opened_archive& archive, const std::vector<const char*>& given,
                    const sink& io, std::vector<std::int32_t>& out) {
    const std::int32_t count = archive.entry_count > 0 ? archive.entry_count : 0;
    for (const char* text : given) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || n < 1 || n > count) {
            report(io, problem::argument, archive, nullptr,
                   "-i %s: no such record: they are numbered 1 to %" PRId32,
                   shown_name(text).c_str(), count);
            return false;
        }
        out.push_back(static_cast<std::int32_t>(n - 1));
    }
    return true;
}

bool select_records(const opened_archive& archive, const std::vector<const char*>& patterns,
                    const std::vector<std::int32_t>& numbers, const sink& io, selection& out) {
    out.pattern_matched.assign(patterns.size(), false);
    std::vector<keyed_record> matched;
    // Room for every record at once: pages no record fills are never
    // touched, and growing by doubling would hold twice as much.
    matched.reserve(records_held(archive));
    archive::directory dir{archive.file};
    archive::entry entry{};
    for (std::int32_t i = 0; i < archive.entry_count; ++i) {
        if (!archive::read_entry(dir, i, entry)) {
            report(io, problem::damaged, archive, nullptr,
                   "record %" PRId32 " is cut short: the directory ends early", i + 1);
            return false;
        }
        bool taken = patterns.empty() && numbers.empty();
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            if (names::matches_pattern(patterns[p], entry.name)) {
                out.pattern_matched[p] = true;
                taken = true;
            }
        }
        if (taken) {
            matched.push_back({names::name_hash(entry.name), i});
        }
    }
    std::sort(matched.begin(), matched.end(), by_hash_then_number);
    archive::directory names_again{archive.file};
    // The records taken go where their keys were, then into a list of
    // exactly their number.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < matched.size(); ++k) {
        if (!replaced_later(matched, k, names_again)) {
            matched[kept++].i = matched[k].i;
        }
    }
    out.records.reserve(kept + numbers.size());
    for (std::size_t k = 0; k < kept; ++k) {
        out.records.push_back(matched[k].i);
    }
    // A record chosen by its number is taken, duplicate or not.
    out.records.insert(out.records.end(), numbers.begin(), numbers.end());
    std::sort(out.records.begin(), out.records.end());
    out.records.erase(std::unique(out.records.begin(), out.records.end()), out.records.end());
    return true;
}

bool open_and_select(const std::vector<const char*>& operands,
                     const std::vector<const char*>& indexes, const sink& io,
                     opened_archive& archive, std::vector<const char*>& patterns,
                     selection& chosen) {
    if (!open_archive(operands[0], io, archive)) {
        return false;
    }
    patterns.assign(operands.begin() + 1, operands.end());
    std::vector<std::int32_t> numbers;
    return record_numbers(archive, indexes, io, numbers) &&
           select_records(archive, patterns, numbers, io, chosen);
}

bool report_unmatched(const opened_archive& archive, const std::vector<const char*>& patterns,
                      const selection& chosen, const sink& io) {
    bool any = false;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        if (!chosen.pattern_matched[p]) {
            report(io, problem::argument, archive, patterns[p], "no entry matches");
            any = true;
        }
    }
    return any;
}

bool is_selected(const archive::entry&, std::int32_t i, const void* context) {
    const auto& records = static_cast<const selection*>(context)->records;
    return std::binary_search(records.begin(), records.end(), i);
}

}  // namespace engine
