// Reader of GRP archives: a 44-byte header whose 32-bit entry count sits at
// offset 28, then a directory of 30-byte records, then the entries' data.
// The reader owns nothing; it reads the archive the caller opened, at
// positions it works out itself.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace grp {

inline constexpr std::uint32_t name_size = 12;
inline constexpr std::uint32_t record_size = 30;

struct entry {
    char name[name_size + 1];  // NUL-terminated, even for a 12-character name
    std::uint32_t data_offset;
    std::uint32_t data_size;
};

// Records come from a window of many, so a directory costs one read per
// window, not one per record.
inline constexpr std::uint32_t window_records = 128;

struct directory {
    const platform::file& archive;
    std::uint64_t window_offset = 0;
    std::uint32_t window_length = 0;
    unsigned char window[window_records * record_size] = {};
};

inline constexpr std::uint32_t header_size = 44;

// The header as stored: the bytes the archive holds of its first 44.
struct header {
    unsigned char bytes[header_size];
    std::uint32_t length;
};
header read_header(const platform::file& archive);

// Each call returns false when the archive ends before the field does; what
// it was to fill is then not to be used.
[[nodiscard]] bool read_entry_count(const platform::file& archive, std::int32_t& entry_count);

// Decodes record i; only its first 22 bytes (name, two skipped bytes, data
// offset and data size) need to be in the archive.
[[nodiscard]] bool read_entry(directory& dir, std::int32_t i, entry& out);

// Record i's 30 bytes as stored, unread ones included; returns how many of
// them the archive holds.
[[nodiscard]] std::uint32_t read_record(directory& dir, std::int32_t i,
                                        unsigned char (&out)[record_size]);

}  // namespace grp
