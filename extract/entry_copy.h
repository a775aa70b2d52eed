// Writing one entry out: the file it becomes and the copy of its data, for
// every command that unpacks.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/grp_reader.h"
#include "archive/transfer_buffer.h"
#include "platform/platform.h"

namespace extract {

// What became of one entry.
enum class outcome {
    written,
    name_refused,   // the name would not land as a file of that name in the folder
    cannot_create,  // the file cannot be created
    cannot_write,   // the file cannot be written in full; it keeps what was
    archive_short,  // the archive ends before the data; the file keeps what was read
};

// Whether the caller writes record i: the run of records that one read
// serves stops at the first one it does not.
using wanted_fn = bool (*)(const archive::entry& entry, std::int32_t i, const void* context);

// Entry data read through the transfer buffer. When records' data lie back
// to back, one read of up to the whole buffer serves all of them; it never
// reaches past the data of the records it serves, so a scattered layout
// costs one read of its own size per entry.
struct entry_source {
    const platform::file& archive;
    unsigned char* buffer;  // archive::transfer_buffer_size bytes
    std::int32_t entry_count;
    wanted_fn wanted;
    const void* context;
    // The records after the current one, looked at through a window of its
    // own, so the caller's directory stays where it is.
    archive::directory ahead{archive};
    std::uint64_t held_at = 0;  // the archive offset of buffer[0]
    std::uint32_t held = 0;     // how many bytes of the buffer hold archive data
};

// Copies record i's data into output, byte for byte.
outcome copy_entry(entry_source& source, const platform::file& output, std::int32_t i,
                   const archive::entry& entry);

// Checks record i's name against the platform's rules, creates the file in
// the folder and copies the data into it.
outcome write_entry(entry_source& source, platform::folder& folder, std::int32_t i,
                    const archive::entry& entry);

}  // namespace extract
