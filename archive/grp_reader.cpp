#include "archive/grp_reader.h"

#include <cstring>

namespace grp {

namespace {

// The layout, as offsets from the start of the archive or of a record
// (record_size and name_size are in the header).
constexpr std::uint64_t entry_count_at = 28;
constexpr std::uint64_t directory_at = 44;
constexpr std::uint32_t name_at = 0;
constexpr std::uint32_t data_offset_at = 14;
constexpr std::uint32_t data_size_at = 18;
// The 8 bytes after the data size are never read, so a last record may lack
// them.
constexpr std::uint32_t record_needed = 22;

std::uint32_t decode_u32le(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Two's complement by arithmetic, not by reinterpreting memory.
std::int32_t as_signed(std::uint32_t u) {
    return u < 0x80000000u ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}

// The first bytes of record i from the window, refilled from that record
// when it does not hold them; null when the archive ends first.
const unsigned char* record_bytes(directory& dir, std::int32_t i) {
    std::uint64_t at = directory_at + std::uint64_t{record_size} * static_cast<std::uint32_t>(i);
    if (at < dir.window_offset || at + record_needed > dir.window_offset + dir.window_length) {
        dir.window_offset = at;
        dir.window_length = platform::read_at(dir.archive, at, dir.window, sizeof dir.window);
        if (dir.window_length < record_needed) {
            return nullptr;
        }
    }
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
    entry_count = as_signed(decode_u32le(bytes));
    return true;
}

bool read_entry(directory& dir, std::int32_t i, entry& out) {
    const unsigned char* record = record_bytes(dir, i);
    if (record == nullptr) {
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

std::uint32_t read_record(directory& dir, std::int32_t i, unsigned char (&out)[record_size]) {
    std::uint64_t at = directory_at + std::uint64_t{record_size} * static_cast<std::uint32_t>(i);
    if (at < dir.window_offset || at + record_size > dir.window_offset + dir.window_length) {
        dir.window_offset = at;
        dir.window_length = platform::read_at(dir.archive, at, dir.window, sizeof dir.window);
    }
    std::uint64_t have =
        dir.window_offset + dir.window_length > at ? dir.window_offset + dir.window_length - at : 0;
    auto n = static_cast<std::uint32_t>(have < record_size ? have : record_size);
    std::memcpy(out, dir.window + (at - dir.window_offset), n);
    return n;
}

}  // namespace grp
