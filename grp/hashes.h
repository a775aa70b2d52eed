// What grp reads of entries' data through the one buffer: hashes, several
// in one reading, and the comparison of two runs of bytes.
#pragma once

#include <cstddef>
#include <string>

#include "archive/grp_reader.h"
#include "platform/platform.h"

namespace grp_command {

// out[k] receives the lower-case hex of kinds[k] over the entry's data,
// read once through the buffer; false when the archive ends before the
// data does (or the system lacks a hash).
bool hash_entry(const platform::file& archive, const grp::entry& e, unsigned char* buffer,
                const platform::hash_kind* kinds, std::size_t count, std::string* out);

// The first offset at which size bytes of a at at_a and of b at at_b
// differ, or size when they do not: each byte read once, through the two
// halves of the buffer. False when either file ends first.
bool first_difference(const platform::file& a, std::uint64_t at_a, const platform::file& b,
                      std::uint64_t at_b, std::uint64_t size, unsigned char* buffer,
                      std::uint64_t& found);

}  // namespace grp_command
