// grp list: the directory, record by record, streamed.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/hashes.h"
#include "engine/json.h"
#include "engine/operations.h"
#include "names/pattern.h"
#include "names/shown_name.h"
#include "platform/console.h"
#include "platform/hash.h"

namespace engine {

namespace {

// Picked once at the top of list. The two text formats gather lines in a local buffer, while json
// hands each record to the sink as a string of its own.
enum class list_format { names, long_lines, json };

// n right-aligned in width columns (as many as its digits at least), at
// out; returns the end. Two digits a step: this is most of a long line.
char* right_aligned(char* out, std::uint32_t n, int width) {
    // The two digits of a value v below 100 stand at 2 * v, leading zero included: 7 finds "07" at
    // 14.
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Ten digits hold the largest 32-bit value, 4294967295. They are filled from the end
    // backwards.
    char digits[10];
    char* p = digits + sizeof digits;
    // 12345 gives "45" and leaves 123, then gives "23" and leaves 1, which the single-digit branch
    // below writes.
    while (n >= 100) {
        const std::uint32_t two = n % 100;
        n /= 100;
        p -= 2;
        std::memcpy(p, pairs + 2 * two, 2);
    }
    // A lone last digit is written by itself, since the table would put a zero before it. This
    // branch is also what makes 0 come out as "0".
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, pairs + 2 * n, 2);
    } else {
        *--p = static_cast<char>('0' + n);
    }
    const auto count = static_cast<int>(digits + sizeof digits - p);
    // A number wider than its column is written whole and pushes the line out. Without the test,
    // the negative difference would become a huge size for memset.
    if (width > count) {
        std::memset(out, ' ', static_cast<std::size_t>(width - count));
        out += width - count;
    }
    std::memcpy(out, p, static_cast<std::size_t>(count));
    return out + count;
}

// Counts at least one digit, so 0 gives 1 and 100 gives 3.
int digits_of(std::int64_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The four hashes of an entry's data in one reading, as JSON fields; null
// for data the archive cuts short.
void print_sums(std::string& out, const opened_archive& archive, const archive::entry& e,
                unsigned char* buffer) {
    // Kinds, keys and digests go by the same index, so a new hash needs its place in all three and
    // in the counts of 4.
    const platform::hash_kind kinds[] = {platform::hash_kind::crc32, platform::hash_kind::md5,
                                         platform::hash_kind::sha1, platform::hash_kind::sha256};
    const char* keys[] = {"crc32", "md5", "sha1", "sha256"};
    std::string digests[4];
    // One result covers all four hashes: when it is false every key gets null, whatever digests
    // holds.
    const bool whole = hash_entry(archive.file, e, buffer, kinds, 4, digests);
    for (int k = 0; k < 4; ++k) {
        out += ", \"";
        out += keys[k];
        out += whole ? "\": \"" + digests[k] + '"' : std::string("\": null");
    }
}

}  // namespace

status list(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    // Long lines win when both settings are on.
    const list_format format = set.long_lines ? list_format::long_lines
                               : set.json     ? list_format::json
                                              : list_format::names;
    opened_archive archive;
    if (!open_archive(operands[0], io, archive)) {
        return status::cannot_run;
    }
    // Stays null unless sums are asked for, and print_sums is called only under the same setting.
    archive::buffer_owner buffer{nullptr, platform::release_aligned};
    if (set.sums && (buffer = transfer_buffer(io)) == nullptr) {
        return status::cannot_run;
    }
    const bool c1 = platform::c1_bytes_are_controls();
    // The count is signed, so a negative one is taken as 0. The width comes from the whole
    // directory, not from the matches, because an entry keeps its directory number when NAMEs
    // narrow the list.
    const int number_width = digits_of(archive.entry_count > 0 ? archive.entry_count : 0);
    if (format == list_format::json) {
        // This is the archive's own count, written before any record is read. It can exceed the
        // number of entries listed below it.
        tell(io, "{\n  \"entry_count\": %" PRId32 ",\n  \"header_unread\": ", archive.entry_count);
        const archive::header& h = archive.header;
        // The 40 bytes around the count that nothing reads, as far as the
        // archive holds them: a header is whole once it holds the count.
        unsigned char unread[archive::header_unread_size];
        archive::header_unread(h, unread);
        std::string text;
        json_hex(text, unread, h.length - (archive::header_size - archive::header_unread_size));
        text += ",\n  \"entries\": [";
        tell_text(io, text);
    }

    // Lines are made here, numbers by hand, and written a buffer at a time:
    // printf's parsing was most of a long listing's time.
    char lines[65536];
    std::size_t filled = 0;
    archive::directory dir{archive.file};
    archive::entry entry{};
    std::uint64_t total = 0;
    std::int32_t i = 0;
    bool whole = true;
    bool delivering = true;
    std::string record_text;
    // With NAMEs, only the records they match, as cat and extract match
    // them, duplicates too.
    const std::vector<const char*> patterns(operands.begin() + 1, operands.end());
    std::vector<bool> matched(patterns.size(), false);
    std::int32_t shown_count = 0;
    // i outlives the loop because the report of a cut record needs it. A failed write ends the
    // loop too, but leaves whole true.
    for (; i < archive.entry_count && delivering; ++i) {
        if (!archive::read_entry(dir, i, entry)) {
            whole = false;
            break;
        }
        if (!patterns.empty()) {
            bool any = false;
            // No early exit at the first match: a later pattern that also fits this entry must be
            // marked, or it would be reported as matching nothing.
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                if (names::matches_pattern(patterns[p], entry.name)) {
                    matched[p] = true;
                    any = true;
                }
            }
            if (!any) {
                continue;
            }
        }
        total += entry.data_size;
        // The comma goes before every record but the first one shown, so skipped entries can't
        // leave a stray one.
        const bool first = shown_count++ == 0;
        if (format == list_format::json) {
            archive::record_fields record{};
            // n is how many bytes of the record were there: three short of record_size makes the
            // unread field three bytes shorter.
            const std::uint32_t n = archive::read_record_fields(dir, i, record);
            record_text = first ? "\n    {\"number\": " : ",\n    {\"number\": ";
            record_text += std::to_string(i + 1);
            record_text += ", \"name\": ";
            json_bytes_string(record_text, entry.name);
            record_text += ", \"name_field\": ";
            json_hex(record_text, record.name_field, archive::name_size);
            record_text += ", \"data_offset\": " + std::to_string(entry.data_offset);
            record_text += ", \"data_size\": " + std::to_string(entry.data_size);
            record_text += ", \"unread\": ";
            // As far as the archive holds them: a last record may lack some
            // of its trailing bytes.
            json_hex(record_text, record.unread,
                     archive::record_unread_size - (archive::record_size - n));
            if (set.sums) {
                print_sums(record_text, archive, entry, buffer.get());
            }
            record_text += '}';
            delivering = tell_text(io, record_text);
            continue;
        }
        // A line takes at most 10 + 2 + 10 + 2 + 10 + 2 + 48 + 1 bytes.
        if (sizeof lines - filled < 128) {
            delivering = tell_text(io, std::string_view(lines, filled));
            filled = 0;
        }
        char* at = lines + filled;
        if (format == list_format::long_lines) {
            at = right_aligned(at, static_cast<std::uint32_t>(i + 1), number_width);
            // Width 12 is ten digits and two blanks, so even the largest offset stands clear of
            // the number before it.
            at = right_aligned(at, entry.data_offset, 12);
            at = right_aligned(at, entry.data_size, 12);
            *at++ = ' ';
            *at++ = ' ';
        }
        char shown[names::shown_name_size];
        const std::size_t length = names::show_name(entry.name, c1, shown);
        std::memcpy(at, shown, length);
        at += length;
        *at++ = '\n';
        filled = static_cast<std::size_t>(at - lines);
    }
    // What the loop left in the buffer goes out before the closing text, after an early end as
    // well. For json the buffer is empty.
    tell_text(io, std::string_view(lines, filled));
    if (format == list_format::json) {
        tell_text(io, shown_count == 0 ? "]\n}\n" : "\n  ]\n}\n");
    } else if (format == list_format::long_lines) {
        tell(io, "%s %s, %s %s of data\n",
             with_commas(static_cast<std::uint64_t>(shown_count)).c_str(),
             shown_count == 1 ? "entry" : "entries", with_commas(total).c_str(),
             total == 1 ? "byte" : "bytes");
    }
    // Results are flushed before anything is reported about the archive, and a failure here
    // outranks both outcomes below.
    if (!flush_results(io)) {
        return status::cannot_run;
    }
    // Returns before the patterns are looked at, so a NAME is not called unmatched when its record
    // may lie past the cut.
    if (!whole) {
        report(io, problem::damaged, archive, nullptr,
               "record %" PRId32 " is cut short: the directory ends early", i + 1);
        return status::cannot_run;
    }
    bool unmatched = false;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        if (!matched[p]) {
            report(io, problem::argument, archive, patterns[p], "no entry matches");
            unmatched = true;
        }
    }
    return unmatched ? status::fell_short : status::ok;
}

}  // namespace engine
