// grp list: the directory, record by record, streamed.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grp/command.h"
#include "grp/hashes.h"
#include "grp/json.h"
#include "names/shown_name.h"
#include "platform/console.h"
#include "platform/hash.h"

namespace grp_command {

namespace {

enum class list_format { names, long_lines, json };

// n right-aligned in width columns (as many as its digits at least), at
// out; returns the end. Two digits a step: this is most of a long line.
char* right_aligned(char* out, std::uint32_t n, int width) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[10];
    char* p = digits + sizeof digits;
    while (n >= 100) {
        const std::uint32_t two = n % 100;
        n /= 100;
        p -= 2;
        std::memcpy(p, pairs + 2 * two, 2);
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, pairs + 2 * n, 2);
    } else {
        *--p = static_cast<char>('0' + n);
    }
    const auto count = static_cast<int>(digits + sizeof digits - p);
    if (width > count) {
        std::memset(out, ' ', static_cast<std::size_t>(width - count));
        out += width - count;
    }
    std::memcpy(out, p, static_cast<std::size_t>(count));
    return out + count;
}

int digits_of(std::int64_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

const option options[] = {
    {'l', "long", nullptr, &settings::long_lines, nullptr,
     "also each entry's number, data offset and data size, and totals"},
    {'\0', "json", nullptr, &settings::json, nullptr,
     "one JSON document: the entry count, the header's unread bytes, and each record's "
     "fields, whole name field and unread bytes"},
    {'\0', "sums", nullptr, &settings::sums, nullptr,
     "with --json: each entry's CRC-32, MD5, SHA-1 and SHA-256 too"},
};

// The four hashes of an entry's data in one reading, as JSON fields; null
// for data the archive cuts short.
void print_sums(std::FILE* out, const opened_archive& archive, const grp::entry& e,
                unsigned char* buffer) {
    const platform::hash_kind kinds[] = {platform::hash_kind::crc32, platform::hash_kind::md5,
                                         platform::hash_kind::sha1, platform::hash_kind::sha256};
    const char* keys[] = {"crc32", "md5", "sha1", "sha256"};
    std::string digests[4];
    const bool whole = hash_entry(archive.file, e, buffer, kinds, 4, digests);
    for (int k = 0; k < 4; ++k) {
        if (whole) {
            std::fprintf(out, ", \"%s\": \"%s\"", keys[k], digests[k].c_str());
        } else {
            std::fprintf(out, ", \"%s\": null", keys[k]);
        }
    }
}

status list(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (set.long_lines && set.json) {
        return usage_error(io, list_verb, "-l and --json go one at a time");
    }
    if (set.sums && !set.json) {
        return usage_error(io, list_verb, "--sums goes with --json");
    }
    const list_format format = set.long_lines ? list_format::long_lines
                               : set.json     ? list_format::json
                                              : list_format::names;
    if (operands.size() != 1) {
        return usage_error(io, list_verb, operands.empty() ? "no ARCHIVE" : "one ARCHIVE only");
    }
    opened_archive archive;
    if (!open_archive(operands[0], io, archive)) {
        return status::cannot_run;
    }
    grp::buffer_owner buffer{nullptr, platform::release_aligned};
    if (set.sums && (buffer = transfer_buffer(io)) == nullptr) {
        return status::cannot_run;
    }
    std::FILE* out = io.out;
    const bool c1 = platform::c1_bytes_are_controls();
    const int number_width = digits_of(archive.entry_count > 0 ? archive.entry_count : 0);
    if (format == list_format::json) {
        std::fprintf(
            out, "{\n  \"entry_count\": %" PRId32 ",\n  \"header_unread\": ", archive.entry_count);
        const grp::header& h = archive.header;
        // The 40 bytes around the count that nothing reads, as far as the
        // archive holds them: a header is whole once it holds the count.
        unsigned char unread[grp::header_unread_size];
        grp::header_unread(h, unread);
        json_hex(out, unread, h.length - (grp::header_size - grp::header_unread_size));
        std::fputs(",\n  \"entries\": [", out);
    }

    // Lines are made here, numbers by hand, and written a buffer at a time:
    // printf's parsing was most of a long listing's time.
    char lines[65536];
    std::size_t filled = 0;
    grp::directory dir{archive.file};
    grp::entry entry{};
    std::uint64_t total = 0;
    std::int32_t i = 0;
    bool whole = true;
    for (; i < archive.entry_count && !std::ferror(out); ++i) {
        if (!grp::read_entry(dir, i, entry)) {
            whole = false;
            break;
        }
        total += entry.data_size;
        if (format == list_format::json) {
            grp::record_fields record{};
            const std::uint32_t n = grp::read_record_fields(dir, i, record);
            std::fprintf(out, "%s\n    {\"number\": %" PRId32 ", \"name\": ", i == 0 ? "" : ",",
                         i + 1);
            json_bytes_string(out, entry.name);
            std::fputs(", \"name_field\": ", out);
            json_hex(out, record.name_field, grp::name_size);
            std::fprintf(out,
                         ", \"data_offset\": %" PRIu32 ", \"data_size\": %" PRIu32 ", \"unread\": ",
                         entry.data_offset, entry.data_size);
            // As far as the archive holds them: a last record may lack some
            // of its trailing bytes.
            json_hex(out, record.unread, grp::record_unread_size - (grp::record_size - n));
            if (set.sums) {
                print_sums(out, archive, entry, buffer.get());
            }
            std::fputc('}', out);
            continue;
        }
        // A line takes at most 10 + 2 + 10 + 2 + 10 + 2 + 48 + 1 bytes.
        if (sizeof lines - filled < 128) {
            std::fwrite(lines, 1, filled, out);
            filled = 0;
        }
        char* at = lines + filled;
        if (format == list_format::long_lines) {
            at = right_aligned(at, static_cast<std::uint32_t>(i + 1), number_width);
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
    std::fwrite(lines, 1, filled, out);
    if (format == list_format::json) {
        std::fputs(i == 0 ? "]\n}\n" : "\n  ]\n}\n", out);
    } else if (format == list_format::long_lines) {
        std::fprintf(out, "%" PRId32 " %s, %" PRIu64 " bytes of data\n", i,
                     i == 1 ? "entry" : "entries", total);
    }
    if (!output_written(io)) {
        return status::cannot_run;
    }
    if (!whole) {
        report(io, archive, nullptr, "record %" PRId32 " is cut short: the directory ends early",
               i + 1);
        return status::cannot_run;
    }
    return status::ok;
}

}  // namespace

const verb list_verb = {"list",
                        list,
                        table_of(options),
                        "ARCHIVE",
                        "Prints every record of ARCHIVE in directory order, one name per line.\n",
                        nullptr};

}  // namespace grp_command
