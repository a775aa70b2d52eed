// Hashes of entries' data through the one buffer, several in one reading.
#pragma once

#include <cstddef>
#include <string>

#include "archive/grp_reader.h"
#include "platform/hash.h"
#include "platform/platform.h"

namespace engine {

// out[k] receives the lower-case hex of kinds[k] over the entry's data,
// read once through the buffer; false when the archive ends before the
// data does (or the system lacks a hash).
bool hash_entry(const platform::file& archive, const archive::entry& e, unsigned char* buffer,
                const platform::hash_kind* kinds, std::size_t count, std::string* out);

// The hash of a name given on the command line: crc32, md5, sha1, sha256.
bool hash_named(const char* name, platform::hash_kind& kind);

}  // namespace engine
