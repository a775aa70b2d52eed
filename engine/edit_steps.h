// Edits of several verbs as one: the removals, then each rename, then the
// updates, then the additions, each step the verb's own operation over the
// archive the step before made, so that the bytes are exactly those of the
// verbs run one after the other; the steps between are private files, and
// the archive is written once, at the end.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "archive/name_index.h"
#include "engine/operations.h"

namespace engine {

struct edit_steps {
    std::vector<std::string> removed;                          // rm's NAMEs
    std::vector<std::int32_t> removed_at;                      // and records by number, from 1
    std::vector<std::pair<std::string, std::string>> renamed;  // mv's, in order
    std::vector<std::string> updated;                          // update's PATHs
    // The record each of updated replaces, by number from 1 in the archive
    // the steps start from; empty: each replaces the record of its name.
    std::vector<std::int32_t> updated_at;
    std::vector<std::string> added;  // add's PATHs, in order
};

bool nothing_to_do(const edit_steps& steps);

// Runs the steps over the archive at path. In place, held is the archive
// opened to be written (its lock taken) and the last step's archive is
// put in its place; else the last step writes output. The files between
// go in work_folder, or, when it is null, beside the destination under
// the temporary files' names, each held open, and so locked, from its
// making until it is removed: another writer's sweep in that folder takes
// none of them, and a run killed half-way leaves them for the next writer
// there to sweep. The steps print nothing of their plans. Messages name
// path, never a file between.
status run_edit_steps(const char* path, opened_archive* held, const char* output,
                      const edit_steps& steps, const char* work_folder, const sink& io);

}  // namespace engine
