// Checksums of entries' data, for grp alone (its hash library: nettle and
// zlib on Linux, CNG and ntdll on Windows); brindlow never sees them.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Checksums of entries' data, from well-kept code of the system's: nettle
// and zlib on Linux, CNG (bcrypt) and ntdll on Windows.
enum class hash_kind { crc32, md5, sha1, sha256 };
struct hash_state {
    hash_kind kind = hash_kind::sha256;
    std::uint32_t crc = 0;
    alignas(16) unsigned char context[256] = {};  // the backend's
};
// False when the system cannot give this hash.
[[nodiscard]] bool hash_begin(hash_state& h, hash_kind kind);
void hash_update(hash_state& h, const void* bytes, std::size_t size);
// The digest in lower-case hex (CRC-32 as 8 digits); the state is done with.
std::string hash_end(hash_state& h);

}  // namespace platform
