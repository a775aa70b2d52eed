// The records' names of an archive, sorted two ways, so that a name is found
// by halving however many records share it: by its exact bytes, and
// ignoring ASCII case, the rule of grp and of the library: of several, the
// last record, as brindlow writes the last.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "archive/grp_reader.h"

namespace archive {

struct name_index {
    std::vector<std::array<char, name_size + 1>> names;  // record by record
    std::vector<std::int32_t> exact;   // record numbers by name's bytes, then number
    std::vector<std::int32_t> folded;  // by name ignoring ASCII case, then number
};

// Reads the names of records 0 to count - 1; false when one is cut short.
[[nodiscard]] bool index_names(const platform::file& archive, std::int32_t count, name_index& x);

// Sorts the names x already holds into its two orders.
void sort_names(name_index& x);

const char* name_of(const name_index& x, std::int32_t record);

// The last record of exactly that name, else of that name ignoring ASCII
// case; -1 when none.
std::int32_t last_named(const name_index& x, const char* name);

// The records of exactly that name, in record order: positions [first,
// last) of x.exact.
struct record_range {
    std::size_t first, last;
};
record_range named_exactly(const name_index& x, const char* name);

// The records of that name ignoring ASCII case, in record order: positions
// [first, last) of x.folded.
record_range named_ignoring_case(const name_index& x, const char* name);

}  // namespace archive
