// Where the fields of a GRP archive sit, and their little-endian coding:
// what the reader and the writer share.
#pragma once

#include <cstdint>

namespace grp::layout {

// Offsets from the start of the archive.
inline constexpr std::uint32_t entry_count_at = 28;
inline constexpr std::uint32_t after_count_at = 32;
inline constexpr std::uint64_t directory_at = 44;

// Offsets from the start of a record (record_size and name_size are in
// grp_reader.h).
inline constexpr std::uint32_t name_at = 0;
inline constexpr std::uint32_t skipped_at = 12;  // 2 bytes after the name
inline constexpr std::uint32_t data_offset_at = 14;
inline constexpr std::uint32_t data_size_at = 18;
inline constexpr std::uint32_t trailing_at = 22;  // 8 bytes after the data size
// The trailing bytes are never read, so a last record may lack them.
inline constexpr std::uint32_t record_needed = trailing_at;

inline std::uint32_t decode_u32le(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void encode_u32le(std::uint32_t v, unsigned char* out) {
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

// Two's complement by arithmetic, not by reinterpreting memory.
inline std::int32_t as_signed(std::uint32_t u) {
    return u < 0x80000000u ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}

inline std::uint32_t as_unsigned(std::int32_t s) {
    return s >= 0 ? static_cast<std::uint32_t>(s) : ~static_cast<std::uint32_t>(-(s + 1));
}

}  // namespace grp::layout
