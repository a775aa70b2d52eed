#include "archive/grp_reader.h"

#include <cstring>

namespace grp {

std::uint32_t decode_u32le(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

namespace {

// Two's complement by arithmetic, not by reinterpreting memory.
std::int32_t as_signed(std::uint32_t u) {
    return u < 0x80000000u ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}

bool read_u32(platform::file& archive, std::uint32_t& value) {
    unsigned char bytes[4];
    if (platform::read_field(archive, bytes, sizeof bytes) != sizeof bytes) {
        return false;
    }
    value = decode_u32le(bytes);
    return true;
}

}  // namespace

std::int32_t decode_i32le(const unsigned char* bytes) {
    return as_signed(decode_u32le(bytes));
}

platform::file open_archive(const char* path) {
    return platform::open_for_reading(path);
}

bool read_entry_count(platform::file& archive, std::int32_t& entry_count) {
    std::uint32_t raw = 0;
    if (!platform::seek_to(archive, entry_count_offset) || !read_u32(archive, raw)) {
        return false;
    }
    entry_count = as_signed(raw);
    return true;
}

bool seek_directory(platform::file& archive) {
    return platform::seek_to(archive, header_size);
}

bool read_entry(platform::file& archive, grp_entry& entry) {
    std::memset(entry.name, 0, sizeof entry.name);
    return platform::read_field(archive, entry.name, name_field_size) == name_field_size &&
           platform::seek_by(archive, 2) && read_u32(archive, entry.data_offset) &&
           read_u32(archive, entry.data_size);
}

bool seek_next_entry(platform::file& archive, std::int32_t i) {
    std::uint64_t next = static_cast<std::uint64_t>(i) + 1;
    return platform::seek_to(archive, header_size + entry_record_size * next);
}

bool seek_entry_data(platform::file& archive, const grp_entry& entry) {
    return platform::seek_to(archive, entry.data_offset);
}

std::uint32_t read_chunk(platform::file& archive, void* buffer, std::uint32_t size) {
    return platform::read(archive, buffer, size);
}

}  // namespace grp
