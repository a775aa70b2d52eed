// grp test: whether brindlow would unpack every entry of an archive, whole
// and under its own name, on Linux and on Windows. It reads the directory and
// the archive's size, never the entries' data.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "grp/command.h"
#include "names/entry_name.h"
#include "names/shown_name.h"
#include "names/windows_name.h"

namespace grp_command {

namespace {

struct named_record {
    char name[grp::name_size + 1];
    // The name as Windows would take it: no trailing dots or blanks, ASCII
    // letters in lower case.
    char folded[grp::name_size + 1];
    std::int32_t i;
};

void fold_for_windows(const char* name, char (&out)[grp::name_size + 1]) {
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
    std::FILE* out;
    bool c1;
    std::uint32_t problems = 0;
};

void problem(report_context& r, std::int32_t i, const char* name, const char* what) {
    char shown[names::shown_name_size];
    names::show_name(name, r.c1, shown);
    std::fprintf(r.out, "%" PRId32 " %s: %s\n", i + 1, shown, what);
    ++r.problems;
}

// Problems of one record's name, by itself.
void check_name(report_context& r, std::int32_t i, const char* name) {
    if (!names::can_name_a_file(name) || !names::is_plain_file_name(name, platform::posix_paths)) {
        problem(r, i, name, "name refused on every platform");
        return;
    }
    if (!names::is_plain_file_name(name, platform::windows_paths)) {
        problem(r, i, name, "name refused on Windows (a device name or ':')");
        return;
    }
    if (names::has_character_windows_refuses(name)) {
        problem(r, i, name, "name Windows cannot create (one of < > \" | ? * or a control byte)");
        return;
    }
    if (names::ends_in_dot_or_blank(name)) {
        problem(r, i, name, "Windows drops a trailing dot or blank: written under another name");
    }
}

// A name shaped like a short name Windows makes, beside a long name that
// Windows may have given it: on Windows the two may be one file.
void check_short_names(report_context& r, const std::vector<named_record>& records) {
    struct short_entry {
        names::short_name_key key;
        std::uint32_t record;
        bool reported;
    };
    std::vector<short_entry> shorts;
    for (std::uint32_t k = 0; k < records.size(); ++k) {
        short_entry s{};
        if (names::looks_like_short_name(records[k].name, s.key)) {
            s.record = k;
            shorts.push_back(s);
        }
    }
    if (shorts.empty()) {
        return;
    }
    auto before = [](const names::short_name_key& a, const names::short_name_key& b) {
        int c = std::strcmp(a.extension, b.extension);
        return c != 0 ? c < 0 : std::strcmp(a.stem, b.stem) < 0;
    };
    std::sort(shorts.begin(), shorts.end(), [&](const short_entry& a, const short_entry& b) {
        return before(a.key, b.key) || (!before(b.key, a.key) && a.record < b.record);
    });
    for (const named_record& l : records) {
        names::short_name_key long_key{};
        if (!names::has_own_short_name(l.name, long_key)) {
            continue;
        }
        // Each start of the long name's stem is a stem a short name may keep.
        names::short_name_key probe = long_key;
        for (std::size_t n = std::strlen(long_key.stem); n >= 1; --n) {
            probe.stem[n] = '\0';
            auto range = std::equal_range(
                shorts.begin(), shorts.end(), short_entry{probe, 0, false},
                [&](const short_entry& a, const short_entry& b) { return before(a.key, b.key); });
            for (auto s = range.first; s != range.second; ++s) {
                if (s->reported) {
                    continue;
                }
                s->reported = true;
                const named_record& shortened = records[s->record];
                char shown[names::shown_name_size];
                names::show_name(l.name, r.c1, shown);
                char what[160];
                std::snprintf(what, sizeof what,
                              "on Windows this may be the short name of entry %" PRId32 " (%s)",
                              l.i + 1, shown);
                problem(r, shortened.i, shortened.name, what);
            }
        }
    }
}

// Pairs of names that land on one file: exactly the same everywhere, or the
// same once Windows has folded them.
void check_pairs(report_context& r, std::vector<named_record>& records) {
    std::sort(records.begin(), records.end(), [](const named_record& a, const named_record& b) {
        int c = std::strcmp(a.folded, b.folded);
        return c != 0 ? c < 0 : a.i < b.i;
    });
    for (std::size_t k = 1; k < records.size(); ++k) {
        const named_record& earlier = records[k - 1];
        const named_record& later = records[k];
        if (std::strcmp(earlier.folded, later.folded) != 0) {
            continue;
        }
        char what[160];
        char shown[names::shown_name_size];
        names::show_name(earlier.name, r.c1, shown);
        if (std::strcmp(earlier.name, later.name) == 0) {
            std::snprintf(what, sizeof what, "same name as entry %" PRId32 ", which it replaces",
                          earlier.i + 1);
        } else {
            std::snprintf(what, sizeof what,
                          "on Windows the same file as entry %" PRId32 " (%s), which it replaces",
                          earlier.i + 1, shown);
        }
        problem(r, later.i, later.name, what);
    }
}

status test(const settings&, const std::vector<const char*>& operands, const streams& io) {
    if (operands.size() != 1) {
        return usage_error(io, test_verb, operands.empty() ? "no ARCHIVE" : "one ARCHIVE only");
    }
    opened_archive archive;
    if (!open_archive(operands[0], io, archive)) {
        return status::cannot_run;
    }
    report_context r{io.out, platform::c1_bytes_are_controls()};
    const std::uint64_t archive_size = platform::size_of(archive.file);
    if (archive.entry_count < 0) {
        std::fprintf(io.out, "entry count %" PRId32 " is negative: no entry is unpacked\n",
                     archive.entry_count);
        ++r.problems;
    }
    std::vector<named_record> records;
    grp::directory dir{archive.file};
    grp::entry entry{};
    std::uint64_t total = 0;
    std::int32_t whole = 0;
    for (std::int32_t i = 0; i < archive.entry_count; ++i, ++whole) {
        if (!grp::read_entry(dir, i, entry)) {
            std::fprintf(io.out, "%" PRId32 ": record cut short: the directory ends early\n",
                         i + 1);
            ++r.problems;
            break;
        }
        total += entry.data_size;
        if (entry.data_size != 0 &&
            std::uint64_t{entry.data_offset} + entry.data_size > archive_size) {
            problem(r, i, entry.name, "data ends past the end of the archive");
        }
        check_name(r, i, entry.name);
        named_record n{};
        std::memcpy(n.name, entry.name, sizeof n.name);
        fold_for_windows(entry.name, n.folded);
        n.i = i;
        records.push_back(n);
    }
    check_short_names(r, records);
    check_pairs(r, records);
    std::fprintf(io.out, "%" PRId32 " %s, %" PRIu64 " bytes of data: ", whole,
                 whole == 1 ? "entry" : "entries", total);
    if (r.problems == 0) {
        std::fputs("all is well\n", io.out);
        return status::ok;
    }
    std::fprintf(io.out, "%" PRIu32 " %s\n", r.problems, r.problems == 1 ? "problem" : "problems");
    return status::fell_short;
}

}  // namespace

const verb test_verb = {
    "test",
    test,
    {},
    "ARCHIVE",
    "Reports whatever would keep brindlow from unpacking every entry of\n"
    "ARCHIVE, whole and under its own name, on Linux and on Windows: records\n"
    "or data cut short, refused names, names that would land on the same file.\n"
    "Reads the directory only. Status 0 when all is well, 1 when not.\n",
    nullptr};

}  // namespace grp_command
