// Reader of GRP archives: a 44-byte header whose 32-bit entry count sits at
// offset 28, then a directory of 30-byte records, then the entries' data.
// The reader owns nothing; it works on the archive the caller opened.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace grp {

inline constexpr std::uint32_t header_size = 44;
inline constexpr std::uint32_t entry_count_offset = 28;
inline constexpr std::uint32_t entry_record_size = 30;
inline constexpr std::uint32_t name_field_size = 12;

struct grp_entry {
    char name[name_field_size + 1];  // NUL-terminated, even for a 12-character name
    std::uint32_t data_offset;
    std::uint32_t data_size;
};

std::uint32_t decode_u32le(const unsigned char* bytes);
std::int32_t decode_i32le(const unsigned char* bytes);

platform::file open_archive(const char* path);

// Each call below returns false when the archive ends before the field does
// (or the position cannot be set); what it was to fill is then not to be used.
bool read_entry_count(platform::file& archive, std::int32_t& entry_count);
bool seek_directory(platform::file& archive);

// Reads the first 22 bytes of the record at the current position: the name,
// two skipped bytes, the data offset and the data size.
bool read_entry(platform::file& archive, grp_entry& entry);

// Absolute seek to the record after entry i: reading an entry's data moves
// the position away from the directory.
bool seek_next_entry(platform::file& archive, std::int32_t i);

bool seek_entry_data(platform::file& archive, const grp_entry& entry);

// Reads up to size bytes at the current position and returns the count read.
std::uint32_t read_chunk(platform::file& archive, void* buffer, std::uint32_t size);

}  // namespace grp
