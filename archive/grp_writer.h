// Writing GRP archives: the header and the directory records, encoded from
// their fields. Every byte whose meaning nobody knows is the caller's to
// give, so that a rewritten archive keeps it.
#pragma once

#include <cstdint>

#include "archive/grp_reader.h"

namespace archive {

// out receives the 44 bytes of a header.
void encode_header(std::int32_t entry_count, const unsigned char (&unread)[header_unread_size],
                   unsigned char (&out)[header_size]);

// A record for a new entry: the name NUL-padded, every unread byte 0.
record_fields new_record(const char* name, std::uint32_t data_offset, std::uint32_t data_size);

void encode_record(const record_fields& fields, unsigned char (&out)[record_size]);

}  // namespace archive
