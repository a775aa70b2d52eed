#include "archive/grp_writer.h"

#include <cstring>

namespace grp {

namespace {

// Where the fields sit, as the reader knows them.
constexpr std::uint32_t count_at = 28;
constexpr std::uint32_t after_count = 32;
constexpr std::uint32_t skipped_at = 12;  // 2 bytes after the name
constexpr std::uint32_t offset_at = 14;
constexpr std::uint32_t size_at = 18;
constexpr std::uint32_t trailing_at = 22;  // 8 bytes after the data size

void encode_u32le(std::uint32_t v, unsigned char* out) {
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t decode_u32le(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

void encode_header(std::int32_t entry_count, const unsigned char (&unread)[header_unread_size],
                   unsigned char (&out)[header_size]) {
    std::memcpy(out, unread, count_at);
    // Two's complement by arithmetic, not by reinterpreting memory.
    encode_u32le(entry_count >= 0 ? static_cast<std::uint32_t>(entry_count)
                                  : ~static_cast<std::uint32_t>(-(entry_count + 1)),
                 out + count_at);
    std::memcpy(out + after_count, unread + count_at, header_size - after_count);
}

void header_unread(const header& h, unsigned char (&out)[header_unread_size]) {
    unsigned char whole[header_size] = {};
    std::memcpy(whole, h.bytes, h.length);
    std::memcpy(out, whole, count_at);
    std::memcpy(out + count_at, whole + after_count, header_size - after_count);
}

record_fields decode_record(const unsigned char (&bytes)[record_size]) {
    record_fields f{};
    std::memcpy(f.name_field, bytes, name_size);
    std::memcpy(f.unread, bytes + skipped_at, 2);
    std::memcpy(f.unread + 2, bytes + trailing_at, record_size - trailing_at);
    f.data_offset = decode_u32le(bytes + offset_at);
    f.data_size = decode_u32le(bytes + size_at);
    return f;
}

record_fields new_record(const char* name, std::uint32_t data_offset, std::uint32_t data_size) {
    record_fields f{};
    for (std::uint32_t i = 0; i < name_size && name[i] != '\0'; ++i) {
        f.name_field[i] = static_cast<unsigned char>(name[i]);
    }
    f.data_offset = data_offset;
    f.data_size = data_size;
    return f;
}

void encode_record(const record_fields& fields, unsigned char (&out)[record_size]) {
    std::memcpy(out, fields.name_field, name_size);
    std::memcpy(out + skipped_at, fields.unread, 2);
    encode_u32le(fields.data_offset, out + offset_at);
    encode_u32le(fields.data_size, out + size_at);
    std::memcpy(out + trailing_at, fields.unread + 2, record_size - trailing_at);
}

}  // namespace grp
