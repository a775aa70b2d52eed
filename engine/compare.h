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

// A folder's file against the entry it stands for, as sync and the written
// mount's commit compare them: by size, then byte for byte.
enum class file_against_entry { same, differs, file_unreadable, entry_cut_short };
// The file at path, of file_size bytes by its look, against the size bytes
// the archive holds at offset; error gets the system's code when the file
// cannot be opened.
file_against_entry compare_with_entry(const char* path, std::uint64_t file_size,
                                      const platform::file& archive, std::uint64_t offset,
                                      std::uint64_t size, unsigned char* buffer, int& error);

}  // namespace engine
