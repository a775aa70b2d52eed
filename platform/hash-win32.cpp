// The hashes on Windows: the system's CNG (bcrypt.dll) and ntdll's CRC-32,
// so the .exe needs nothing it does not ship with. A library of its own,
// so that brindlow.exe, which needs none, links neither.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/hash.h"

namespace platform {

// Each CNG hash holds two system handles, which hash_begin opens, hash_update uses and hash_end
// closes; between calls they lie as copied bytes in the state's buffer. CRC-32 opens nothing and
// keeps its running value in crc. A CNG state begun with success must therefore reach hash_end,
// and just once, or its handles stay open or are closed twice.
extern "C" DWORD NTAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace {

struct cng_hash {
    BCRYPT_ALG_HANDLE algorithm;
    BCRYPT_HASH_HANDLE hash;
};

cng_hash handles_of(const hash_state& h) {
    // Copies the handle values out of the raw bytes; the handles themselves are not duplicated.
    cng_hash c{};
    std::memcpy(&c, h.context, sizeof c);
    return c;
}

}  // namespace

bool hash_begin(hash_state& h, hash_kind kind) {
    h.kind = kind;
    h.crc = 0;
    if (kind == hash_kind::crc32) {
        return true;
    }
    const wchar_t* name = kind == hash_kind::md5    ? BCRYPT_MD5_ALGORITHM
                          : kind == hash_kind::sha1 ? BCRYPT_SHA1_ALGORITHM
                                                    : BCRYPT_SHA256_ALGORITHM;
    cng_hash c{};
    // An NTSTATUS below zero is a failure.
    if (BCryptOpenAlgorithmProvider(&c.algorithm, name, nullptr, 0) < 0) {
        return false;
    }
    // The system holds the hash object itself (Windows 7 and later).
    if (BCryptCreateHash(c.algorithm, &c.hash, nullptr, 0, nullptr, 0, 0) < 0) {
        // The context is not filled in yet, so the provider must be closed here; after false there
        // is nothing for hash_end to finish.
        BCryptCloseAlgorithmProvider(c.algorithm, 0);
        return false;
    }
    std::memcpy(h.context, &c, sizeof c);
    return true;
}

void hash_update(hash_state& h, const void* bytes, std::size_t size) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t done = 0; done < size;) {
        // 1 GiB at most fits both the ULONG and the signed INT below; 3 GiB takes three rounds.
        auto n = static_cast<ULONG>(std::min<std::size_t>(size - done, 1u << 30));
        if (h.kind == hash_kind::crc32) {
            h.crc = RtlComputeCrc32(h.crc, data + done, static_cast<INT>(n));
        } else {
            BCryptHashData(handles_of(h).hash, const_cast<PUCHAR>(data + done), n, 0);
        }
        done += n;
    }
}

std::string hash_end(hash_state& h) {
    char text[9];
    if (h.kind == hash_kind::crc32) {
        std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(h.crc));
        return text;
    }
    cng_hash c = handles_of(h);
    unsigned char digest[32] = {};
    // Digest sizes in bytes; the hex text is twice as long, 40 characters for SHA-1.
    const ULONG n = h.kind == hash_kind::md5 ? 16 : h.kind == hash_kind::sha1 ? 20 : 32;
    BCryptFinishHash(c.hash, digest, n, 0);
    // The hash object goes before the provider it was made from.
    BCryptDestroyHash(c.hash);
    BCryptCloseAlgorithmProvider(c.algorithm, 0);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (ULONG k = 0; k < n; ++k) {
        hex += digits[digest[k] >> 4];
        hex += digits[digest[k] & 15];
    }
    return hex;
}

}  // namespace platform
