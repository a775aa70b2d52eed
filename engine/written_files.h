// The files brindlow writes for an archive on this platform, as it writes
// them: records in order, a later record of a name (as the file system
// here tells names apart) in the place of the earlier's file, and nothing
// from a name it refuses on, nor after an entry the archive cuts short,
// whose file holds the bytes the archive has. What the mount serves and
// the page offers to save.
#pragma once

#include <cstdint>
#include <string>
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

struct edit_steps;

// A folder (or the mount's view) against what brindlow writes: what grp
// status, grp sync and the mount's commit share. file_of gives, for each
// record, the file brindlow writes from it (the last of its name before
// the stop), else -1.

// The first record brindlow never writes: the one after the last it
// writes, the name it stops at when the archive holds one.
std::int32_t written_end(const std::vector<std::int32_t>& file_of);

// The record of the file brindlow writes under name, matched as update
// matches a name but only among the records brindlow writes (those before
// end): the last of the name exactly, else ignoring ASCII case; -1 when
// none.
std::int32_t written_record_named(const archive::name_index& index,
                                  const std::vector<std::int32_t>& file_of, std::int32_t end,
                                  const char* name);

// Removes, by number, the records brindlow writes into the file of record
// (every one before end of its name, as the file system here tells names
// apart), and none past the stop.
void remove_written_records(const archive::name_index& index, std::int32_t end, std::int32_t record,
                            edit_steps& steps);

// Why a file of name added to the archive would never be written by
// brindlow (it stops at a name before the end, where additions go);
// empty when nothing stops it.
std::string unwritten_addition(const archive::name_index& index, std::int32_t end,
                               const char* name);

}  // namespace engine
