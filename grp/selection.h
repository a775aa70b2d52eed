// The records cat and extract take: those that match a NAME, and of two of
// the same stored name only the later, the one extraction replaces the
// other with.
#pragma once

#include <cstdint>
#include <vector>

#include "grp/command.h"

namespace grp_command {

struct selection {
    std::vector<std::int32_t> records;  // in directory order
    std::vector<bool> pattern_matched;  // one per NAME
};

// Reads the whole directory first, so a directory cut short is found before
// anything is written: then false, and it is reported. Without patterns
// every record matches.
bool select_records(const opened_archive& archive, const std::vector<const char*>& patterns,
                    const streams& io, selection& out);

// Opens the archive named first among operands and selects by the NAMEs
// after it; false, reported, when the archive cannot be read.
bool open_and_select(const std::vector<const char*>& operands, const streams& io,
                     opened_archive& archive, std::vector<const char*>& patterns,
                     selection& chosen);

// Reports each NAME that matched nothing; true when there was one.
bool report_unmatched(const opened_archive& archive, const std::vector<const char*>& patterns,
                      const selection& chosen, const streams& io);

// The entry_source's test of whether a record is taken; context is the
// selection.
bool is_selected(const grp::entry& entry, std::int32_t i, const void* context);

}  // namespace grp_command
