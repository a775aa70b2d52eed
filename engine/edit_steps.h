// What sync and the written mount's commit change in an archive, found by
// comparing it with a folder: records removed and replaced by number, and
// files added. Planned as one edit and written once, by one pass of the
// buffer, under the archive's lock: the bytes are those of rm, update and
// add run in turn (each moves the body by the records it takes away or
// adds, and puts new data after it), with no file between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/name_index.h"
#include "engine/edit.h"
#include "engine/operations.h"

namespace engine {

struct edit_steps {
    std::vector<std::int32_t> removed_at;  // records by number, from 1
    std::vector<std::string> updated;      // the files that replace records
    // The record each of updated replaces, by number from 1.
    std::vector<std::int32_t> updated_at;
    std::vector<std::string> added;  // the files added, in order
};

bool nothing_to_do(const edit_steps& steps);

// The steps as one edit of target's archive, whose names index holds:
// the files gathered (paths then holds updated, then added) and checked as
// update and add check them. False, each file refused named, when one is.
bool edit_of_steps(const edit_target& target, const archive::name_index& index,
                   const edit_steps& steps, const sink& io, std::vector<const char*>& paths,
                   std::vector<input>& inputs, edit& e);

// Makes the steps' edit of the archive at path and writes it: in place
// when held is the archive opened to be written (its lock taken), else to
// output. Messages name path. The status to end with.
status run_edit_steps(const char* path, opened_archive* held, const char* output,
                      const edit_steps& steps, const sink& io);

}  // namespace engine
