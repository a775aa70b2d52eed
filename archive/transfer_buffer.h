// The one buffer an archive's bytes pass through, reading entries out and
// writing archives alike.
#pragma once

#include <cstdint>
#include <memory>

namespace archive {

// Its size, and the largest single read and write.
inline constexpr std::uint32_t transfer_buffer_size = 1048576;

// Owns the buffer and releases it on every exit, with the release of the
// allocator it came from.
using buffer_owner = std::unique_ptr<unsigned char, void (*)(void*)>;

}  // namespace archive
