// Where the fields of a GRP archive sit, and their little-endian coding:
// what the reader and the writer share.
#pragma once

#include <cstdint>

namespace archive {

// The sizes of the format, each written down once: a 44-byte header, then
// 30-byte records whose names take 12 bytes. The header's 40 bytes around
// the count and a record's 10 besides its name and two fields are read by
// nobody: stored as read, written back as they were.
inline constexpr std::uint32_t header_size = 44;
inline constexpr std::uint32_t record_size = 30;
inline constexpr std::uint32_t name_size = 12;
inline constexpr std::uint32_t header_unread_size = 40;
inline constexpr std::uint32_t record_unread_size = 10;

}  // namespace archive

namespace archive::layout {

// Offsets from the start of the archive; the directory follows the header.
inline constexpr std::uint32_t entry_count_at = 28;
inline constexpr std::uint32_t after_count_at = 32;

// Offsets from the start of a record.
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

}  // namespace archive::layout
