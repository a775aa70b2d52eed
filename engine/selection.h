// The records cat and extract take: those that match a NAME, and of two of
// the same stored name only the later, the one extraction replaces the
// other with.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/operations.h"

namespace engine {

struct selection {
    std::vector<std::int32_t> records;  // in directory order
    std::vector<bool> pattern_matched;  // one per NAME
};

// Reads the whole directory first, so a directory cut short is found before
// anything is written: then false, and it is reported. Without patterns
// every record matches.
// Records given by number (-i N, from 1 as list -l numbers them) are taken
// as well, duplicates too; with numbers, no patterns takes those alone.
bool select_records(const opened_archive& archive, const std::vector<const char*>& patterns,
                    const std::vector<std::int32_t>& numbers, const sink& io, selection& out);

// The records -i names, from 0; false, reported, for one the archive lacks.
bool record_numbers(const opened_archive& archive, const std::vector<const char*>& given,
                    const sink& io, std::vector<std::int32_t>& out);

// Opens the archive named first among operands and selects by the NAMEs
// after it; false, reported, when the archive cannot be read.
bool open_and_select(const std::vector<const char*>& operands,
                     const std::vector<const char*>& indexes, const sink& io,
                     opened_archive& archive, std::vector<const char*>& patterns,
                     selection& chosen);

// Reports each NAME that matched nothing; true when there was one.
bool report_unmatched(const opened_archive& archive, const std::vector<const char*>& patterns,
                      const selection& chosen, const sink& io);

// The entry_source's test of whether a record is taken; context is the
// selection.
bool is_selected(const archive::entry& entry, std::int32_t i, const void* context);

}  // namespace engine
