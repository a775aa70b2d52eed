/*
 * Lays the fields of a header or a record out as stored bytes in an array the caller provides. The
 * undecoded bytes arrive closed up in one unread array and are split again around the fields.
 * new_record fills in the fields that encode_record then takes.
 */
#include "archive/grp_writer.h"

#include <cstring>

#include "archive/grp_layout.h"

namespace archive {

using namespace layout;

void encode_header(std::int32_t entry_count, const unsigned char (&unread)[header_unread_size],
                   unsigned char (&out)[header_size]) {
    std::memcpy(out, unread, entry_count_at);
    encode_u32le(as_unsigned(entry_count), out + entry_count_at);
    // unread holds 40 bytes: the first 28 go before the count, the other 12 after it.
    std::memcpy(out + after_count_at, unread + entry_count_at, header_size - after_count_at);
}

record_fields new_record(const char* name, std::uint32_t data_offset, std::uint32_t data_size) {
    record_fields f{};
    // A 12-character name gets no NUL, and a longer one is cut to 12.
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
    encode_u32le(fields.data_offset, out + data_offset_at);
    encode_u32le(fields.data_size, out + data_size_at);
    // The first two unread bytes went after the name; these are the remaining eight.
    std::memcpy(out + trailing_at, fields.unread + 2, record_size - trailing_at);
}

}  // namespace archive
