// The folder that receives an archive's entries, and its creation.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace extract {

// The archive path without its extension, or followed by "_data" when its
// last component has none, ending in a separator: DATA.GRP gives DATA/.
// Only the last component is searched, and leading dots there do not start
// an extension, so a dotted folder or a hidden file never names a parent.
std::string output_dir_for(std::string_view archive_path, const platform::path_style& style);

// Creates every level of path from the outermost inward, each with the full
// path up to it, passing over levels that exist or fail. Returns 1 when no
// path is given, 0 otherwise; the result says nothing of what was created.
int make_dir_path(const char* path, const platform::path_style& style,
                  void (*make_directory)(const char*) = platform::make_directory);

}  // namespace extract
