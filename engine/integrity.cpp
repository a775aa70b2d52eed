// grp test: whether brindlow would unpack every entry of an archive, whole
// and under its own name, on Linux and on Windows. It reads the directory and
// the archive's size, never the entries' data.
#include <algorithm>
#include <cstring>

#include "archive/transfer_buffer.h"
#include "engine/operations.h"
#include "names/entry_name.h"
#include "names/windows_name.h"
#include "platform/console.h"

namespace engine {

namespace {

// Records as test keeps them, in 16 bytes whatever the entry count: a run
// of records of one name back to back (most often one record alone; a
// directory of zeros is one run), the hash of that name as Windows folds
// it, and the run's first and last numbers. Names are read again from the
// directory where two hashes meet.
struct keyed_record {
    std::uint64_t folded_hash;
    std::int32_t first;
    std::int32_t last;
};

using name_buffer = char[archive::name_size + 1];

void fold_for_windows(const char* name, name_buffer& out) {
    std::size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) {
        --n;
    }
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = names::ascii_lower(name[k]);
    }
    out[n] = '\0';
}

struct report_context {
    const sink& io;
    std::uint64_t problems = 0;
};

// One problem of records first to last, each of which counts.
void found(report_context& r, finding what, std::int32_t first, std::int32_t last, const char* name,
           std::int32_t other = -1, const char* other_name = nullptr) {
    hand(r.io, test_problem{what, first, last, name, other, other_name, 0});
    r.problems += static_cast<std::uint32_t>(last - first) + 1;
}

// Problems of a name by itself, for each record of a run of it.
void check_name(report_context& r, std::int32_t first, std::int32_t last, const char* name) {
    if (!names::can_name_a_file(name) || !names::is_plain_file_name(name, platform::posix_paths)) {
        found(r, finding::name_refused, first, last, name);
        return;
    }
    if (!names::is_plain_file_name(name, platform::windows_paths)) {
        found(r, finding::name_refused_on_windows, first, last, name);
        return;
    }
    if (names::has_character_windows_refuses(name)) {
        found(r, finding::name_windows_cannot_create, first, last, name);
        return;
    }
    if (names::ends_in_dot_or_blank(name)) {
        found(r, finding::name_changed_on_windows, first, last, name);
    }
}

// A name shaped like a short name, kept for the long names read later.
struct short_entry {
    names::short_name_key key;
    std::int32_t first;
    std::int32_t last;
    bool reported;
};

// A run of records of one name, back to back, as the directory is read:
// checked and kept once, however long.
struct name_run {
    name_buffer name;
    std::int32_t first = -1;
    std::int32_t last = -1;
};

void end_run(report_context& r, const name_run& run, std::vector<keyed_record>& records,
             std::vector<short_entry>& shorts) {
    if (run.first < 0) {
        return;
    }
    check_name(r, run.first, run.last, run.name);
    // Each record of the run replaces the one before it.
    if (run.last > run.first) {
        found(r, finding::replaces, run.first + 1, run.last, run.name, run.first);
    }
    name_buffer folded;
    fold_for_windows(run.name, folded);
    records.push_back({names::name_hash(folded), run.first, run.last});
    short_entry s{};
    if (names::looks_like_short_name(run.name, s.key)) {
        s.first = run.first;
        s.last = run.last;
        shorts.push_back(s);
    }
}

// A name shaped like a short name Windows makes, beside a long name that
// Windows may have given it: on Windows the two may be one file. Short
// shapes are rare; only they are kept, and the directory is read again for
// the long names only when there are some.
void check_short_names(report_context& r, archive::directory& dir, std::int32_t whole,
                       std::vector<short_entry>& shorts) {
    if (shorts.empty()) {
        return;
    }
    archive::entry e{};
    auto before = [](const names::short_name_key& a, const names::short_name_key& b) {
        int c = std::strcmp(a.extension, b.extension);
        return c != 0 ? c < 0 : std::strcmp(a.stem, b.stem) < 0;
    };
    std::sort(shorts.begin(), shorts.end(), [&](const short_entry& a, const short_entry& b) {
        return before(a.key, b.key) || (!before(b.key, a.key) && a.first < b.first);
    });
    archive::directory again{dir.archive};
    archive::entry shortened{};
    for (std::int32_t i = 0; i < whole && archive::read_entry(dir, i, e); ++i) {
        names::short_name_key long_key{};
        if (!names::has_own_short_name(e.name, long_key)) {
            continue;
        }
        // Each start of the long name's stem is a stem a short name may keep.
        names::short_name_key probe = long_key;
        for (std::size_t n = std::strlen(long_key.stem); n >= 1; --n) {
            probe.stem[n] = '\0';
            auto range = std::equal_range(
                shorts.begin(), shorts.end(), short_entry{probe, 0, 0, false},
                [&](const short_entry& a, const short_entry& b) { return before(a.key, b.key); });
            for (auto s = range.first; s != range.second; ++s) {
                if (s->reported || !archive::read_entry(again, s->first, shortened)) {
                    continue;
                }
                s->reported = true;
                found(r, finding::short_name_of, s->first, s->last, shortened.name, i, e.name);
            }
        }
    }
}

void report_pair(report_context& r, std::int32_t earlier_i, const char* earlier_name,
                 std::int32_t later_i, const char* later_name) {
    if (std::strcmp(earlier_name, later_name) == 0) {
        found(r, finding::replaces, later_i, later_i, later_name, earlier_i);
    } else {
        found(r, finding::same_file_on_windows, later_i, later_i, later_name, earlier_i,
              earlier_name);
    }
}

// Pairs of names that land on one file: exactly the same everywhere, or the
// same once Windows has folded them; a run's own records were paired as
// it was read, and its last stands for it after. The runs of one hash are
// read again in turn: those of the first one's folded name are paired as
// they come, so a million records of one name cost nothing more; only
// names that share the hash by chance are held, and sorted.
void check_pairs(report_context& r, archive::directory& dir, std::vector<keyed_record>& records) {
    std::sort(records.begin(), records.end(), [](const keyed_record& a, const keyed_record& b) {
        return a.folded_hash != b.folded_hash ? a.folded_hash < b.folded_hash : a.first < b.first;
    });
    struct held_record {
        name_buffer name;
        name_buffer folded;
        std::int32_t first;
        std::int32_t last;
    };
    std::vector<held_record> others;
    archive::entry e{};
    for (std::size_t start = 0; start < records.size();) {
        std::size_t end = start + 1;
        while (end < records.size() && records[end].folded_hash == records[start].folded_hash) {
            ++end;
        }
        if (end - start > 1) {
            others.clear();
            held_record first{}, previous{};
            for (std::size_t k = start; k < end; ++k) {
                held_record one{};
                if (archive::read_entry(dir, records[k].first, e)) {
                    std::memcpy(one.name, e.name, sizeof one.name);
                    fold_for_windows(e.name, one.folded);
                }
                one.first = records[k].first;
                one.last = records[k].last;
                if (k == start) {
                    first = previous = one;
                } else if (std::strcmp(one.folded, first.folded) == 0) {
                    report_pair(r, previous.last, previous.name, one.first, one.name);
                    previous = one;
                } else {
                    others.push_back(one);
                }
            }
            std::stable_sort(others.begin(), others.end(),
                             [](const held_record& a, const held_record& b) {
                                 return std::strcmp(a.folded, b.folded) < 0;
                             });
            for (std::size_t k = 1; k < others.size(); ++k) {
                if (std::strcmp(others[k - 1].folded, others[k].folded) == 0) {
                    report_pair(r, others[k - 1].last, others[k - 1].name, others[k].first,
                                others[k].name);
                }
            }
        }
        start = end;
    }
}

}  // namespace

status test(const settings&, const std::vector<const char*>& operands, const sink& io) {
    opened_archive archive;
    if (!open_archive(operands[0], io, archive)) {
        return status::cannot_run;
    }
    report_context r{io};
    const std::uint64_t archive_size = archive.status.size;
    if (archive.entry_count < 0) {
        hand(io, test_problem{finding::negative_count, -1, -1, nullptr, -1, nullptr,
                              archive.entry_count});
        ++r.problems;
    }
    // At most one kept a record, and room for no more than the file holds.
    std::vector<keyed_record> records;
    records.reserve(records_held(archive));
    std::vector<short_entry> shorts;
    archive::directory dir{archive.file};
    archive::entry entry{};
    std::uint64_t total = 0;
    std::int32_t whole = 0;
    name_run run;
    // A record the same as the one before starts a walk of the records
    // after it by their bytes alone (most often a directory of zeros).
    unsigned char raw[archive::record_size] = {};
    unsigned char previous[archive::record_size] = {};
    bool previous_whole = false;
    std::vector<unsigned char> repeats;
    // The bytes of the directory read, of those the file holds.
    const std::uint64_t directory = std::uint64_t{archive::record_size} * records_held(archive);
    byte_progress moved = byte_progress_of(io, directory);
    for (std::int32_t i = 0; i < archive.entry_count; ++i, ++whole) {
        if (!bytes_done(moved,
                        std::uint64_t{archive::record_size} * static_cast<std::uint32_t>(i))) {
            report(io, problem::cancelled, archive, nullptr, "cancelled");
            return status::cannot_run;
        }
        if (!archive::read_entry(dir, i, entry)) {
            end_run(r, run, records, shorts);
            run.first = -1;
            hand(io, test_problem{finding::record_cut_short, i, i, nullptr, -1, nullptr, 0});
            ++r.problems;
            break;
        }
        // The run before ends before this record's own problems are said.
        if (run.first >= 0 && std::strcmp(run.name, entry.name) == 0) {
            run.last = i;
        } else {
            end_run(r, run, records, shorts);
            std::memcpy(run.name, entry.name, sizeof run.name);
            run.first = run.last = i;
        }
        total += entry.data_size;
        const bool past_end = entry.data_size != 0 &&
                              std::uint64_t{entry.data_offset} + entry.data_size > archive_size;
        if (past_end) {
            found(r, finding::data_past_end, i, i, entry.name);
        }
        const bool whole_record = archive::read_record(dir, i, raw) == archive::record_size;
        const bool repeated =
            whole_record && previous_whole && std::memcmp(raw, previous, sizeof raw) == 0;
        std::memcpy(previous, raw, sizeof raw);
        previous_whole = whole_record;
        if (!repeated) {
            continue;
        }
        repeats.resize(archive::transfer_buffer_size);
        const std::int32_t same =
            archive::records_repeating(archive.file, i, archive.entry_count - 1 - i, repeats.data(),
                                       static_cast<std::uint32_t>(repeats.size()));
        if (same == 0) {
            continue;
        }
        // Each of them is the record i is: the same name, the same data.
        if (past_end) {
            found(r, finding::data_past_end, i + 1, i + same, entry.name);
        }
        total += std::uint64_t{entry.data_size} * static_cast<std::uint32_t>(same);
        run.last = i + same;
        i += same;
        whole += same;
    }
    end_run(r, run, records, shorts);
    check_short_names(r, dir, whole, shorts);
    check_pairs(r, dir, records);
    if (!bytes_done(moved, directory)) {
        report(io, problem::cancelled, archive, nullptr, "cancelled");
        return status::cannot_run;
    }
    hand(io, test_summary{static_cast<std::uint64_t>(whole), total, r.problems});
    return r.problems == 0 ? status::ok : status::fell_short;
}

}  // namespace engine
