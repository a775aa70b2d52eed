// The files brindlow writes for an archive on this platform, as it writes
// them: records in order, a later record of a name (as the file system
// here tells names apart) in the place of the earlier's file, and nothing
// from a name it refuses on, nor after an entry the archive cuts short,
// whose file holds the bytes the archive has. What the mount serves and
// the page offers to save.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/name_index.h"
#include "engine/operations.h"

namespace engine {

struct written_file {
    std::uint32_t offset;
    std::uint32_t size;  // what the archive holds of the entry's data
    std::int32_t record;
};

struct written_files {
    std::vector<written_file> files;  // in the order each name is first written
    std::int32_t refused = -1;        // the record whose name stops brindlow, or -1
    std::int32_t cut_short = -1;      // the record the archive cuts short, or -1
};

// index holds the names of the records the archive holds; false when a
// record cannot be read (the archive changed while it was read).
bool find_written_files(const opened_archive& archive, const archive::name_index& index,
                        written_files& out);

}  // namespace engine
