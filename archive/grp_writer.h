// Writing GRP archives: the header and the directory records, encoded from
// their fields. Every byte whose meaning nobody knows is the caller's to
// give, so that a rewritten archive keeps it.
#pragma once

#include <cstdint>

#include "archive/grp_reader.h"

namespace grp {

// The 40 bytes of the header around the entry count, and the 10 bytes of a
// record besides its name field, data offset and data size: stored as read,
// written back as they were.
inline constexpr std::uint32_t header_unread_size = 40;
inline constexpr std::uint32_t record_unread_size = 10;

// out receives the 44 bytes of a header.
void encode_header(std::int32_t entry_count, const unsigned char (&unread)[header_unread_size],
                   unsigned char (&out)[header_size]);

// The unread bytes of a header as stored; a header cut short gives zeros for
// what it lacks.
void header_unread(const header& h, unsigned char (&out)[header_unread_size]);

struct record_fields {
    unsigned char name_field[name_size];  // the whole field, bytes after the first NUL too
    unsigned char unread[record_unread_size];
    std::uint32_t data_offset;
    std::uint32_t data_size;
};

// The fields of a record's 30 stored bytes.
record_fields decode_record(const unsigned char (&bytes)[record_size]);

// A record for a new entry: the name NUL-padded, every unread byte 0.
record_fields new_record(const char* name, std::uint32_t data_offset, std::uint32_t data_size);

void encode_record(const record_fields& fields, unsigned char (&out)[record_size]);

}  // namespace grp
