#include "engine/compare.h"

#include <algorithm>
#include <cstring>

#include "archive/transfer_buffer.h"

namespace engine {

bool first_difference(const platform::file& a, std::uint64_t at_a, const platform::file& b,
                      std::uint64_t at_b, std::uint64_t size, unsigned char* buffer,
                      std::uint64_t& found) {
    constexpr std::uint32_t half = archive::transfer_buffer_size / 2;
    for (std::uint64_t done = 0; done < size;) {
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(half, size - done));
        if (platform::read_at(a, at_a + done, buffer, n) != n ||
            platform::read_at(b, at_b + done, buffer + half, n) != n) {
            return false;
        }
        if (std::memcmp(buffer, buffer + half, n) != 0) {
            std::uint32_t k = 0;
            while (buffer[k] == buffer[half + k]) {
                ++k;
            }
            found = done + k;
            return true;
        }
        done += n;
    }
    found = size;
    return true;
}

}  // namespace engine
