// The records' names of an archive, sorted two ways, so that a name is found
// by halving however many records share it: by its exact bytes, and
// ignoring ASCII case (as Windows and update match names).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "grp/command.h"

namespace grp_command {

struct name_index {
    std::vector<std::array<char, grp::name_size + 1>> names;  // record by record
    std::vector<std::int32_t> exact;   // record numbers by name's bytes, then number
    std::vector<std::int32_t> folded;  // by name ignoring ASCII case, then number
};

// Reads every record's name; false, said, when a record cannot be read.
bool index_names(const opened_archive& archive, name_index& x, const streams& io);

const char* name_of(const name_index& x, std::int32_t record);

// The last record of exactly that name, else of that name ignoring ASCII
// case; -1 when none.
std::int32_t last_named(const name_index& x, const char* name);

// The records of that name ignoring ASCII case, in record order: positions
// [first, last) of x.folded.
struct record_range {
    std::size_t first, last;
};
record_range named_ignoring_case(const name_index& x, const char* name);

}  // namespace grp_command
