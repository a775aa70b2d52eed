// grp diff: what differs between two archives, entry by entry, and in the
// bytes nobody has explained.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "archive/name_index.h"
#include "engine/compare.h"
#include "engine/json.h"
#include "engine/operations.h"

namespace engine {

namespace {

// An archive's records as diff needs them: every field, and its number.
struct side {
    opened_archive archive;
    // The length found when the archive was opened; it bounds both the gaps and the data an entry
    // can really hold.
    std::uint64_t size = 0;
    // Filled in step with names.names, so number i means the same record in both.
    std::vector<archive::record_fields> records;
    archive::name_index names;  // the records' names, to pair entries by name
};

// Loads the whole directory before anything is compared. One record cut short fails the side,
// since pairing by name needs them all.
bool read_side(const char* path, const sink& io, side& s) {
    if (!open_archive(path, io, s.archive)) {
        return false;
    }
    s.size = s.archive.status.size;
    const std::size_t held = records_held(s.archive);
    s.records.reserve(held);
    s.names.names.reserve(held);
    archive::directory dir{s.archive.file};
    for (std::int32_t i = 0; i < s.archive.entry_count; ++i) {
        archive::record_fields f{};
        if (archive::read_record_fields(dir, i, f) < archive::layout::record_needed) {
            report(io, problem::damaged, s.archive, nullptr,
                   "record %" PRId32 " is cut short: the directory ends early", i + 1);
            return false;
        }
        // One byte longer than the field and zeroed, so a name that fills the field still ends in
        // a NUL.
        std::array<char, archive::name_size + 1> name{};
        std::memcpy(name.data(), f.name_field, archive::name_size);
        s.records.push_back(f);
        s.names.names.push_back(name);
    }
    // Only once all names are in: last_named searches the sorted index.
    archive::sort_names(s.names);
    return true;
}

const char* name_of(const side& s, std::int32_t i) {
    return archive::name_of(s.names, i);
}

// The text starts with a comma, so it can only follow the kind that begin has written, or another
// field.
void json_name_field(const sink& io, const char* key, const char* name) {
    std::string text = std::string(", \"") + key + "\": ";
    json_bytes_string(text, name);
    tell_text(io, text);
}

// The differences, printed as lines or gathered as JSON objects.
struct differences {
    const sink& io;
    bool json;
    // Counts in both forms of output. It places the commas between JSON objects and decides "same"
    // and the status at the end.
    std::size_t count = 0;

    // Each begin needs its end, with only further fields between them in JSON. For lines it does
    // no more than count.
    void begin(const char* kind) {
        if (json) {
            tell(io, "%s\n    {\"kind\": \"%s\"", count == 0 ? "" : ",", kind);
        }
        ++count;
    }
    void end() {
        if (json) {
            tell_char(io, '}');
        }
    }
    // A difference that concerns an entry and nothing more: its name in
    // JSON, line as the line.
    void of_entry(const char* kind, const char* name, const std::string& line) {
        begin(kind);
        if (json) {
            json_name_field(io, "name", name);
        } else {
            tell_text(io, line.c_str());
        }
        end();
    }
};

// The body's bytes that no record's data covers, in order, as ranges.
std::vector<std::pair<std::uint64_t, std::uint64_t>> uncovered(const side& s) {
    // Covered ranges are sorted by start and swept once. With the body at 100, a size of 200 and
    // data at [110,150), [120,130) and [160,250), the gaps are [100,110) and [150,160); at then
    // stands at 250, so no tail is added.
    const std::uint64_t body =
        archive::header_size + std::uint64_t{archive::record_size} * s.records.size();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const archive::record_fields& f : s.records) {
        // An entry without data covers nothing, wherever its offset points.
        if (f.data_size != 0) {
            spans.emplace_back(f.data_offset, std::uint64_t{f.data_offset} + f.data_size);
        }
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    std::uint64_t at = body;
    for (const auto& [start, end] : spans) {
        // Data that starts past the end of the file cannot stretch a gap beyond it: the gap is cut
        // at s.size.
        if (start > at && at < s.size) {
            gaps.emplace_back(at, std::min(start, s.size));
        }
        // The furthest end so far, not the latest: a range lying inside an earlier one must not
        // pull the sweep back.
        at = std::max(at, end);
    }
    if (at < s.size) {
        gaps.emplace_back(at, s.size);
    }
    return gaps;
}

// Whether the uncovered bytes of A and B, each taken in order as one run,
// are the same bytes.
bool same_uncovered(const side& a, const side& b, unsigned char* buffer, bool& failed,
                    std::uint64_t& bytes_a, std::uint64_t& bytes_b) {
    // False means different or unreadable, and only failed tells which, so the caller has to look
    // at it. The two totals are set before any return, for the caller's message.
    auto ga = uncovered(a), gb = uncovered(b);
    bytes_a = bytes_b = 0;
    for (const auto& g : ga) {
        bytes_a += g.second - g.first;
    }
    for (const auto& g : gb) {
        bytes_b += g.second - g.first;
    }
    if (bytes_a != bytes_b) {
        return false;
    }
    std::size_t ia = 0, ib = 0;
    std::uint64_t oa = 0, ob = 0;  // into the current gap of each
    while (ia < ga.size() && ib < gb.size()) {
        // Steps by the shorter rest of the two current gaps, as the gaps need not line up. With
        // gaps of 10 and 6 bytes in A and one of 16 in B, it compares 10, then 6. No gap is empty,
        // so every step moves on.
        std::uint64_t n =
            std::min(ga[ia].second - ga[ia].first - oa, gb[ib].second - gb[ib].first - ob);
        std::uint64_t found = 0;
        if (!first_difference(a.archive.file, ga[ia].first + oa, b.archive.file, gb[ib].first + ob,
                              n, buffer, found)) {
            failed = true;
            return false;
        }
        if (found != n) {
            return false;
        }
        oa += n;
        ob += n;
        if (oa == ga[ia].second - ga[ia].first) {
            ++ia;
            oa = 0;
        }
        if (ob == gb[ib].second - gb[ib].first) {
            ++ib;
            ob = 0;
        }
    }
    // The totals are equal, so both lists run out together and nothing is left uncompared.
    return true;
}

// The last record of name in s, and how many records have it.
std::int32_t last_named(const side& s, const char* name, std::size_t& how_many) {
    // Relies on the index keeping records of one name in record order, so that the range's last is
    // the highest number. Without a match the result is -1 and how_many is 0.
    const archive::record_range same = archive::named_exactly(s.names, name);
    how_many = same.last - same.first;
    return how_many == 0 ? -1 : s.names.exact[same.last - 1];
}

}  // namespace

// Differences are told as they are found: header, entries in A's order, names only in B, order,
// uncovered bytes. A read failure ends the run with cannot_run, apart from fell_short, which means
// the archives differ.
status diff(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    side a, b;
    if (!read_side(operands[0], io, a) || !read_side(operands[1], io, b)) {
        return status::cannot_run;
    }
    archive::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    differences d{io, set.json};
    if (set.json) {
        // Leaves the array open: each difference below adds an object to it, and the end of the
        // function closes it.
        tell_text(io, "{\n  \"differences\": [");
    }
    const std::string shown_a = shown_path(a.archive.path), shown_b = shown_path(b.archive.path);

    // The header's bytes around the count.
    unsigned char ua[archive::header_unread_size], ub[archive::header_unread_size];
    archive::header_unread(a.archive.header, ua);
    archive::header_unread(b.archive.header, ub);
    for (std::uint32_t k = 0; k < archive::header_unread_size; ++k) {
        if (ua[k] != ub[k]) {
            // The unread bytes leave out the 4-byte count, so an index at or past entry_count_at
            // lies four bytes further on in the file.
            const std::uint32_t at = k < archive::layout::entry_count_at ? k : k + 4;
            d.begin("header");
            if (set.json) {
                tell(io, ", \"offset\": %" PRIu32 ", \"a\": %u, \"b\": %u", at, ua[k], ub[k]);
            } else {
                tell(io, "header: at offset %" PRIu32 " is 0x%02x in %s, 0x%02x in %s\n", at, ua[k],
                     shown_a.c_str(), ub[k], shown_b.c_str());
            }
            d.end();
            // One differing byte is enough: the first is told and the rest are not.
            break;
        }
    }

    // Entries by name: the last record of a name is the one compared.
    std::vector<std::int32_t> common_a;  // A's numbers of names both hold, in A's order
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        const char* name = name_of(a, static_cast<std::int32_t>(i));
        std::size_t in_a = 0, in_b = 0;
        // Each name is handled once. With the name in records 0 and 3, i = 0 finds 3 and is passed
        // over, and i = 3 does the work.
        if (last_named(a, name, in_a) != static_cast<std::int32_t>(i)) {
            continue;  // an earlier record of a name: counted with the last
        }
        const std::int32_t j = last_named(b, name, in_b);
        const std::string shown = shown_name(name);
        // Duplicates are a difference where the two hold them differently.
        if (j >= 0 && in_a != in_b && (in_a > 1 || in_b > 1)) {
            d.begin("duplicates");
            if (set.json) {
                json_name_field(io, "name", name);
                tell(io, ", \"in_a\": %zu, \"in_b\": %zu", in_a, in_b);
            } else {
                tell(io, "%s: %s of the name in %s, %s in %s (the last compared)\n", shown.c_str(),
                     counted(in_a, "record", "records").c_str(), shown_a.c_str(),
                     with_commas(in_b).c_str(), shown_b.c_str());
            }
            d.end();
        }
        if (j < 0) {
            d.of_entry("only_in_a", name, "only in " + shown_a + ": " + shown + "\n");
            continue;
        }
        common_a.push_back(static_cast<std::int32_t>(i));
        const archive::record_fields& fa = a.records[i];
        const archive::record_fields& fb = b.records[static_cast<std::size_t>(j)];
        // Data a damaged archive cuts short is compared as far as it goes.
        auto held = [](const side& s, const archive::record_fields& f) {
            // The first test also keeps the subtraction from wrapping. In a file of 1000 bytes, an
            // entry at 900 that claims 300 holds 100.
            return f.data_offset >= s.size
                       ? std::uint64_t{0}
                       : std::min<std::uint64_t>(f.data_size, s.size - f.data_offset);
        };
        const std::uint64_t held_a = held(a, fa), held_b = held(b, fb);
        std::uint64_t found = 0;
        const std::uint64_t shorter = std::min(held_a, held_b);
        if (!first_difference(a.archive.file, fa.data_offset, b.archive.file, fb.data_offset,
                              shorter, buffer.get(), found)) {
            // Taken before the message is built, as later calls may change the last error.
            const int error = platform::last_error();
            say_error(io, error, "%s and %s: cannot be read: %s", shown_a.c_str(), shown_b.c_str(),
                      reason(error).c_str());
            return status::cannot_run;
        }
        // Equal bytes over the shorter length are not enough: the sizes claimed and the bytes
        // really held must agree too. Where 80 bytes match the start of 100, found is 80, and that
        // is the offset told.
        if (found != shorter || fa.data_size != fb.data_size || held_a != held_b) {
            d.begin("data");
            if (set.json) {
                json_name_field(io, "name", name);
                tell(io,
                     ", \"first_difference\": %" PRIu64 ", \"size_a\": %" PRIu32
                     ", \"size_b\": %" PRIu32,
                     found, fa.data_size, fb.data_size);
            } else {
                tell(io, "%s: data differ from offset %" PRIu64 " (%s in %s, %s in %s)\n",
                     shown.c_str(), found, counted(fa.data_size, "byte", "bytes").c_str(),
                     shown_a.c_str(), with_commas(fb.data_size).c_str(), shown_b.c_str());
            }
            d.end();
        }
        // The names matched as strings, so only bytes after the NUL can differ here. This and the
        // next test stand apart from the data's, so one entry can give several differences.
        if (std::memcmp(fa.name_field, fb.name_field, archive::name_size) != 0) {
            d.of_entry("name_field", name,
                       shown + ": the name field's bytes after its NUL differ\n");
        }
        if (std::memcmp(fa.unread, fb.unread, archive::record_unread_size) != 0) {
            d.of_entry("record", name, shown + ": the record's unread bytes differ\n");
        }
    }
    // The second pass goes through B for names A lacks. Names in both were compared above and are
    // only listed here, in B's order.
    std::vector<std::int32_t> common_b;
    for (std::size_t j = 0; j < b.records.size(); ++j) {
        const char* name = name_of(b, static_cast<std::int32_t>(j));
        std::size_t in_a = 0, in_b = 0;
        if (last_named(b, name, in_b) != static_cast<std::int32_t>(j)) {
            continue;
        }
        if (last_named(a, name, in_a) < 0) {
            d.of_entry("only_in_b", name, "only in " + shown_b + ": " + shown_name(name) + "\n");
        } else {
            common_b.push_back(static_cast<std::int32_t>(j));
        }
    }
    // The names both hold, in the same order or not.
    bool same_order = common_a.size() == common_b.size();
    // Positions among the shared names are compared, not record numbers, so an entry only one side
    // holds does not count as a change of order. A with x, y and B with y, z, x differ at the
    // first name.
    for (std::size_t k = 0; same_order && k < common_a.size(); ++k) {
        same_order = std::strcmp(name_of(a, common_a[k]), name_of(b, common_b[k])) == 0;
    }
    if (!same_order) {
        d.begin("order");
        if (!set.json) {
            tell_text(io, "order: the entries both hold stand in another order\n");
        }
        d.end();
    }
    bool failed = false;
    std::uint64_t bytes_a = 0, bytes_b = 0;
    if (!same_uncovered(a, b, buffer.get(), failed, bytes_a, bytes_b)) {
        // The failed case must come first, or an unreadable file would be told as a difference.
        if (failed) {
            const int error = platform::last_error();
            say_error(io, error, "%s and %s: cannot be read: %s", shown_a.c_str(), shown_b.c_str(),
                      reason(error).c_str());
            return status::cannot_run;
        }
        d.begin("uncovered");
        if (set.json) {
            tell(io, ", \"bytes_a\": %" PRIu64 ", \"bytes_b\": %" PRIu64, bytes_a, bytes_b);
        } else {
            tell(io, "the bytes no record covers differ (%s in %s, %s in %s)\n",
                 with_commas(bytes_a).c_str(), shown_a.c_str(), with_commas(bytes_b).c_str(),
                 shown_b.c_str());
        }
        d.end();
    }
    if (set.json) {
        // With no differences the bracket closes on the same line as it opened; otherwise on a
        // line of its own.
        tell(io, "%s],\n  \"same\": %s\n}\n", d.count == 0 ? "" : "\n  ",
             d.count == 0 ? "true" : "false");
    }
    // Status 1 says they differ: differences not written are trouble, as
    // for cmp and diff.
    if (!flush_results(io)) {
        return status::cannot_run;
    }
    return d.count == 0 ? status::ok : status::fell_short;
}

}  // namespace engine
