/*
 * Reads a GRP archive's header, count and directory records into plain values, and measures how
 * much of the directory the file really has. Single records, whether decoded or raw, come through
 * record_bytes and the window kept in the directory object, so neighbouring records can share one
 * file read and a call may replace what the window held. The header, the count and the search for
 * repeated records read the file directly and leave that window alone. Short reads show up as
 * false, a byte count or a smaller number of records.
 */
#include "archive/grp_reader.h"

#include <algorithm>
#include <cstring>

#include "archive/grp_layout.h"

namespace archive {

namespace {

using namespace layout;

// Record i from the window, refilled from that record when it does not hold
// the record's first needed bytes; held tells how many of the record's
// bytes the window holds, at most record_size.
const unsigned char* record_bytes(directory& dir, std::int32_t i, std::uint32_t needed,
                                  std::uint32_t& held) {
    // Widened before multiplying: 30 bytes times a large index does not fit 32 bits.
    std::uint64_t at = header_size + std::uint64_t{record_size} * static_cast<std::uint32_t>(i);
    // With 22 bytes needed, a window over 44 to 84 serves record 0, which needs up to 66, but not
    // record 1, which needs 74 to 96.
    if (at < dir.window_offset || at + needed > dir.window_offset + dir.window_length) {
        dir.window_offset = at;
        dir.window_length = platform::read_at(dir.archive, at, dir.window, sizeof dir.window);
    }
    std::uint64_t end = dir.window_offset + dir.window_length;
    // Even a fresh window can end early at the end of the file, so the caller must check held
    // before using the bytes.
    held = end <= at                ? 0
           : end - at < record_size ? static_cast<std::uint32_t>(end - at)
                                    : record_size;
    // Points into the window, so it holds only until the next refill; callers copy out at once.
    return dir.window + (at - dir.window_offset);
}

}  // namespace

header read_header(const platform::file& archive) {
    header h{};
    h.length = platform::read_at(archive, 0, h.bytes, header_size);
    return h;
}

bool read_entry_count(const platform::file& archive, std::int32_t& entry_count) {
    unsigned char bytes[4];
    if (platform::read_at(archive, entry_count_at, bytes, sizeof bytes) != sizeof bytes) {
        return false;
    }
    // A stored count of 0x80000000 or more comes out negative, which records_held takes as no
    // records.
    entry_count = as_signed(decode_u32le(bytes));
    return true;
}

bool read_entry(directory& dir, std::int32_t i, entry& out) {
    std::uint32_t held = 0;
    const unsigned char* record = record_bytes(dir, i, record_needed, held);
    // A last record without its 8 trailing bytes still passes; on failure out is left untouched.
    if (held < record_needed) {
        return false;
    }
    // As a string the name is the field up to its first NUL, or all 12
    // bytes before the terminator.
    std::memcpy(out.name, record + name_at, name_size);
    out.name[name_size] = '\0';
    out.data_offset = decode_u32le(record + data_offset_at);
    out.data_size = decode_u32le(record + data_size_at);
    return true;
}

// Bytes of out past the returned count keep what they held before.
std::uint32_t read_record(directory& dir, std::int32_t i, unsigned char (&out)[record_size]) {
    std::uint32_t held = 0;
    const unsigned char* record = record_bytes(dir, i, record_size, held);
    std::memcpy(out, record, held);
    return held;
}

void header_unread(const header& h, unsigned char (&out)[header_unread_size]) {
    // Zeroed first, so the bytes a short header lacks come out as zeros.
    unsigned char whole[header_size] = {};
    std::memcpy(whole, h.bytes, h.length);
    std::memcpy(out, whole, entry_count_at);
    // The 28 bytes before the count, then the 12 after it, make up the 40.
    std::memcpy(out + entry_count_at, whole + after_count_at, header_size - after_count_at);
}

record_fields decode_record(const unsigned char (&bytes)[record_size]) {
    record_fields f{};
    std::memcpy(f.name_field, bytes, name_size);
    std::memcpy(f.unread, bytes + skipped_at, 2);
    std::memcpy(f.unread + 2, bytes + trailing_at, record_size - trailing_at);
    f.data_offset = decode_u32le(bytes + data_offset_at);
    f.data_size = decode_u32le(bytes + data_size_at);
    return f;
}

std::uint32_t read_record_fields(directory& dir, std::int32_t i, record_fields& out) {
    // Fields cut off by the file's end decode as zero; the returned count tells them from stored
    // zeros.
    unsigned char raw[record_size] = {};
    std::uint32_t held = read_record(dir, i, raw);
    out = decode_record(raw);
    return held;
}

std::int32_t records_repeating(const platform::file& archive, std::int32_t i, std::int32_t limit,
                               unsigned char* buffer, std::uint32_t size) {
    const std::uint64_t first_at =
        header_size + std::uint64_t{record_size} * static_cast<std::uint32_t>(i);
    unsigned char record[record_size];
    if (limit <= 0 || platform::read_at(archive, first_at, record, record_size) != record_size) {
        return 0;
    }
    // The buffer must hold at least one record, or the loop below would never advance.
    const std::uint32_t per_read = size / record_size;
    std::int32_t same = 0;
    while (same < limit) {
        const auto want = static_cast<std::uint32_t>(
            std::min<std::int64_t>(per_read, std::int64_t{limit} - same));
        const std::uint32_t got =
            platform::read_at(archive, first_at + std::uint64_t{record_size} * (1u + same), buffer,
                              want * record_size) /
            record_size;
        // The first against record i, then each against the one before it:
        // one comparison of the whole span with itself a record further on.
        std::uint32_t k = 0;
        if (got != 0 && std::memcmp(buffer, record, record_size) == 0) {
            // Equal to itself one record on, the span repeats its first record throughout;
            // otherwise the loop counts the leading matches, 3 for A A A B.
            k = std::memcmp(buffer, buffer + record_size, (got - 1) * record_size) == 0 ? got : 1;
            while (k < got && std::memcmp(buffer + k * record_size, record, record_size) == 0) {
                ++k;
            }
        }
        same += static_cast<std::int32_t>(k);
        // A mismatch or a short read ends the run.
        if (k != want) {
            break;
        }
    }
    return same;
}

std::uint32_t records_held(std::int32_t entry_count, std::uint64_t file_size) {
    if (entry_count <= 0) {
        return 0;
    }
    const std::uint64_t first_needed = std::uint64_t{header_size} + layout::record_needed;
    // The first record needs 66 bytes of file and each further one 30 more: 95 bytes hold one, 96
    // hold two.
    const std::uint64_t room =
        file_size < first_needed ? 0 : (file_size - first_needed) / record_size + 1;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(room, static_cast<std::uint64_t>(entry_count)));
}

}  // namespace archive
