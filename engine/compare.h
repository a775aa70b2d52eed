// Two runs of bytes compared through the one buffer: what diff, and an
// update that finds a file equal to its entry, share.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace engine {

// The first offset at which size bytes of a at at_a and of b at at_b
// differ, or size when they do not: each byte read once, through the two
// halves of the buffer. False when either file ends first.
bool first_difference(const platform::file& a, std::uint64_t at_a, const platform::file& b,
                      std::uint64_t at_b, std::uint64_t size, unsigned char* buffer,
                      std::uint64_t& found);

}  // namespace engine
