// The index of the records' names (archive/name_index.h), read for a verb.
#pragma once

#include "archive/name_index.h"
#include "engine/operations.h"

namespace engine {

using archive::last_named;
using archive::name_index;
using archive::named_ignoring_case;
using archive::record_range;

// Reads every record's name; false, said, when a record cannot be read.
inline bool index_names(const opened_archive& archive, name_index& x, const sink& io) {
    if (archive::index_names(archive.file, archive.entry_count, x)) {
        return true;
    }
    report(io, problem::changed, archive, nullptr, "changed while it was read");
    return false;
}

}  // namespace engine
