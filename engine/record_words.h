// The words grp prints for each record the engine hands (engine/sink.h),
// in one place, so that grp, the library and the page say the same: each a
// line without its newline, names escaped as list shows them.
#pragma once

#include <string>

#include "engine/sink.h"

namespace engine {

// "M NAME"
std::string words_of(const folder_difference& d);
// "3 NAME: same name as entry 1, which it replaces"
std::string words_of(const test_problem& p);
// "2 entries, 13 bytes of data: all is well"
std::string words_of(const test_summary& s);
// "1 replaced, 0 added, 2 removed: the new archive holds 1,234 bytes"
std::string words_of(const edit_summary& s);

}  // namespace engine
