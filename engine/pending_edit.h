// An edit asked for change by change, as the library and Python make one:
// each change checked when it is asked, against the archive as the changes
// before it leave it, and taking effect in the order asked (an entry added
// and then removed is gone; one removed and then added is a new entry).
// Written once, by commit_edit: one plan of the records removed, renamed
// and replaced and the entries added, whose bytes are those of rm, mv,
// update and add run in turn; nothing between.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/edit.h"
#include "engine/inputs.h"

namespace engine {

// What a change asked for came to; what went wrong is said through the
// sink besides.
enum class asked { done, no_entry, taken, refused, failed };

struct pending_edit {
    std::string path;  // the archive, as given
    std::string output;
    edit_target target{};
    archive::name_index index;  // of the archive as opened
    edit changes;
    std::vector<std::array<char, archive::name_size + 1>> name_now;  // a record's name now
    std::vector<bool> renamed;                                       // a record's
    std::vector<input> inputs;
    std::deque<std::string> path_store;  // the inputs' paths, which stay where they are
    std::vector<const char*> paths;
    // The entries there are now by name ignoring ASCII case: records by
    // number, entries added as the record count plus their input.
    std::unordered_map<std::string, std::vector<std::uint32_t>> live;
    bool usable = false;  // begun, not yet committed

    pending_edit() = default;
    pending_edit(const pending_edit&) = delete;  // target.archive.path points into path
    pending_edit& operator=(const pending_edit&) = delete;
};

// Opens the archive for the edit (in place when output is null: its
// writer's lock taken and held to the end), whole, its names indexed.
status begin_edit(pending_edit& p, const char* path, const char* output, const sink& io);

// Every entry the pattern matches (grp rm's patterns) removed.
asked remove_entries(pending_edit& p, const char* pattern, const sink& io);
// The entry of old_name (grp's rule: the last of exactly it, else the
// last ignoring case) named new_name.
asked rename_entry(pending_edit& p, const char* old_name, const char* new_name, const sink& io);
// The entry of the name gets the data of the file at path, or the size
// bytes at data (the caller keeps them until the commit). A null name:
// the file's own.
asked update_entry(pending_edit& p, const char* name, const char* path, const void* data,
                   std::uint64_t size, const sink& io);
// A new entry after the last, under the name (null: the file's own).
asked add_entry(pending_edit& p, const char* name, const char* path, const void* data,
                std::uint64_t size, const sink& io);

// Writes the edit, unless it asks for nothing; the edit is over.
status commit_edit(pending_edit& p, const sink& io);

}  // namespace engine
