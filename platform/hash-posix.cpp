// The hashes on POSIX systems: nettle's MD5, SHA-1 and SHA-256, zlib's
// CRC-32. A library of their own, so that brindlow, which needs none,
// loads neither.
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/hash.h"

namespace platform {

// A hash is worked out over three calls that share one hash_state: begin records the kind and
// starts afresh, update feeds bytes in order, end turns the result into hex. The later calls pick
// their branch by the recorded kind, so begin must come first. CRC-32 runs in the crc field; the
// others build nettle's context inside the state's byte buffer, with nothing to free, and the
// build stops here should one outgrow it.
static_assert(sizeof(md5_ctx) <= sizeof(hash_state::context));
static_assert(sizeof(sha1_ctx) <= sizeof(hash_state::context));
static_assert(sizeof(sha256_ctx) <= sizeof(hash_state::context));

bool hash_begin(hash_state& h, hash_kind kind) {
    h.kind = kind;
    switch (kind) {
        case hash_kind::crc32:
            h.crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
            break;
        case hash_kind::md5:
            md5_init(new (h.context) md5_ctx);
            break;
        case hash_kind::sha1:
            sha1_init(new (h.context) sha1_ctx);
            break;
        case hash_kind::sha256:
            sha256_init(new (h.context) sha256_ctx);
            break;
    }
    return true;
}

void hash_update(hash_state& h, const void* bytes, std::size_t size) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    switch (h.kind) {
        case hash_kind::crc32:
            // zlib takes at most a uInt at a time.
            for (std::size_t done = 0; done < size;) {
                // Pieces of at most 1 GiB fit a uInt: 2.5 GiB goes in as 1, 1 and 0.5, each
                // carrying on from the last CRC. Size 0 leaves the CRC as it was.
                auto n = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
                h.crc = static_cast<std::uint32_t>(::crc32(h.crc, data + done, n));
                done += n;
            }
            break;
        case hash_kind::md5:
            // The buffer is declared as plain bytes; launder gives a valid pointer to the context
            // hash_begin built there.
            md5_update(std::launder(reinterpret_cast<md5_ctx*>(h.context)), size, data);
            break;
        case hash_kind::sha1:
            sha1_update(std::launder(reinterpret_cast<sha1_ctx*>(h.context)), size, data);
            break;
        case hash_kind::sha256:
            sha256_update(std::launder(reinterpret_cast<sha256_ctx*>(h.context)), size, data);
            break;
    }
}

std::string hash_end(hash_state& h) {
    std::uint8_t digest[SHA256_DIGEST_SIZE] = {};
    std::size_t n = 0;
    switch (h.kind) {
        case hash_kind::crc32: {
            // Eight digits and the closing null.
            char text[9];
            std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(h.crc));
            return text;
        }
        case hash_kind::md5:
            n = MD5_DIGEST_SIZE;
            md5_digest(std::launder(reinterpret_cast<md5_ctx*>(h.context)), n, digest);
            break;
        case hash_kind::sha1:
            n = SHA1_DIGEST_SIZE;
            sha1_digest(std::launder(reinterpret_cast<sha1_ctx*>(h.context)), n, digest);
            break;
        case hash_kind::sha256:
            n = SHA256_DIGEST_SIZE;
            sha256_digest(std::launder(reinterpret_cast<sha256_ctx*>(h.context)), n, digest);
            break;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t k = 0; k < n; ++k) {
        // High half first: byte 0x0a gives "0a", so leading zeros stay and MD5 is always 32
        // characters.
        hex += digits[digest[k] >> 4];
        hex += digits[digest[k] & 15];
    }
    return hex;
}

}  // namespace platform
