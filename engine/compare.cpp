/*
 * Compares stretches of two files piece by piece, so that neither has to fit in memory.
 * compare_with_entry settles what it can by size alone, and only then opens the file and leaves
 * the bytes to first_difference.
 */
#include "engine/compare.h"

#include <algorithm>
#include <cstring>

#include "archive/transfer_buffer.h"

namespace engine {

bool first_difference(const platform::file& a, std::uint64_t at_a, const platform::file& b,
                      std::uint64_t at_b, std::uint64_t size, unsigned char* buffer,
                      std::uint64_t& found) {
    // The buffer must hold transfer_buffer_size bytes: a's piece goes in the first half, b's in
    // the second.
    constexpr std::uint32_t half = archive::transfer_buffer_size / 2;
    for (std::uint64_t done = 0; done < size;) {
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(half, size - done));
        if (platform::read_at(a, at_a + done, buffer, n) != n ||
            platform::read_at(b, at_b + done, buffer + half, n) != n) {
            return false;
        }
        if (std::memcmp(buffer, buffer + half, n) != 0) {
            std::uint32_t k = 0;
            // Needs no bound: memcmp has just found a difference within these n bytes.
            while (buffer[k] == buffer[half + k]) {
                ++k;
            }
            found = done + k;
            return true;
        }
        done += n;
    }
    // Cannot be mistaken for a difference, whose offset is always below size.
    found = size;
    return true;
}

file_against_entry compare_with_entry(const char* path, std::uint64_t file_size,
                                      const platform::file& archive, std::uint64_t offset,
                                      std::uint64_t size, unsigned char* buffer, int& error) {
    if (file_size != size) {
        return file_against_entry::differs;
    }
    // Two empty runs are equal without the file being opened or the offset used.
    if (size == 0) {
        return file_against_entry::same;
    }
    platform::file_status now;
    const platform::file f = platform::open_for_reading(path, now);
    if (!f.is_open()) {
        error = now.error;
        return file_against_entry::file_unreadable;
    }
    std::uint64_t first = 0;
    if (!first_difference(f, 0, archive, offset, size, buffer, first)) {
        return file_against_entry::entry_cut_short;
    }
    return first == size ? file_against_entry::same : file_against_entry::differs;
}

}  // namespace engine
