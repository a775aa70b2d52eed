#include "engine/hashes.h"

#include <algorithm>
#include <cstring>

#include "archive/transfer_buffer.h"
#include "platform/hash.h"

namespace engine {

bool hash_entry(const platform::file& archive, const archive::entry& e, unsigned char* buffer,
                const platform::hash_kind* kinds, std::size_t count, std::string* out) {
    platform::hash_state h[4];
    if (count > 4) {
        return false;
    }
    bool ok = true;
    bool begun[4] = {};
    for (std::size_t k = 0; k < count; ++k) {
        begun[k] = platform::hash_begin(h[k], kinds[k]);
        ok = begun[k] && ok;
    }
    for (std::uint32_t done = 0; ok && done < e.data_size;) {
        std::uint32_t n = std::min(archive::transfer_buffer_size, e.data_size - done);
        std::uint32_t got =
            platform::read_at(archive, std::uint64_t{e.data_offset} + done, buffer, n);
        for (std::size_t k = 0; k < count; ++k) {
            platform::hash_update(h[k], buffer, got);
        }
        ok = got == n;
        done += n;
    }
    // Every state begun is ended, so that the system's handles are let go;
    // one the system would not begin holds none to end.
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = begun[k] ? platform::hash_end(h[k]) : std::string();
    }
    return ok;
}

}  // namespace engine
