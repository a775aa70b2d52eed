// Reader of GRP archives: a 44-byte header whose 32-bit entry count sits at
// offset 28, then a directory of 30-byte records, then the entries' data.
// The reader owns nothing; it reads the archive the caller opened, at
// positions it works out itself.
#pragma once

#include <cstdint>

#include "archive/grp_layout.h"
#include "platform/platform.h"

namespace archive {

struct entry {
    char name[name_size + 1];  // NUL-terminated, even for a 12-character name
    std::uint32_t data_offset;
    std::uint32_t data_size;
};

// Records come from a window of many, so a directory costs one read per
// window, not one per record.
inline constexpr std::uint32_t window_records = 128;

struct directory {
    const platform::file& archive;
    std::uint64_t window_offset = 0;
    std::uint32_t window_length = 0;
    unsigned char window[window_records * record_size] = {};
};

// The header as stored: the bytes the archive holds of its first 44.
struct header {
    unsigned char bytes[header_size];
    std::uint32_t length;
};
header read_header(const platform::file& archive);

// Each call returns false when the archive ends before the field does; what
// it was to fill is then not to be used.
[[nodiscard]] bool read_entry_count(const platform::file& archive, std::int32_t& entry_count);

// How many records an archive of that count and file size holds as the
// reader reads them: its count, or fewer where the file ends before a
// record's first 22 bytes; 0 for a negative count.
std::uint32_t records_held(std::int32_t entry_count, std::uint64_t file_size);

// Decodes record i; only its first 22 bytes (name, two skipped bytes, data
// offset and data size) need to be in the archive.
[[nodiscard]] bool read_entry(directory& dir, std::int32_t i, entry& out);

// Record i's 30 bytes as stored, unread ones included; returns how many of
// them the archive holds.
[[nodiscard]] std::uint32_t read_record(directory& dir, std::int32_t i,
                                        unsigned char (&out)[record_size]);

// A record whole: every byte it stores, as list --json shows it and update
// writes it back.
struct record_fields {
    unsigned char name_field[name_size];  // the whole field, bytes after the first NUL too
    unsigned char unread[record_unread_size];
    std::uint32_t data_offset;
    std::uint32_t data_size;
};

// The fields of a record's 30 stored bytes.
record_fields decode_record(const unsigned char (&bytes)[record_size]);

// Record i whole; the trailing unread bytes of a last record that the
// archive lacks are taken as 0. Returns how many bytes the archive holds,
// as read_record does.
std::uint32_t read_record_fields(directory& dir, std::int32_t i, record_fields& out);

// How many of the records after record i, up to limit of them, are byte
// for byte the same as record i, read whole through buffer (size bytes, at
// least a record's) in reads as long as it: a directory of one record
// repeated (zeros, in a sparse or zeroed file) goes at the speed of reading
// and comparing its bytes, not of decoding each record. Counts whole
// records only; 0 when record i is not whole in the archive.
std::int32_t records_repeating(const platform::file& archive, std::int32_t i, std::int32_t limit,
                               unsigned char* buffer, std::uint32_t size);

// The unread bytes of a header as stored; a header cut short gives zeros for
// what it lacks.
void header_unread(const header& h, unsigned char (&out)[header_unread_size]);

}  // namespace archive
