// The progress line: which entry was last written, rewritten in place.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tool {

struct progress {
    std::FILE* out;
    std::int32_t (*clock)();
    std::int32_t last_print;
};

// Called once, after the entry count is read and before the first entry.
void progress_start(progress& p);

// Called for entry i after its output file is closed.
void progress_report(progress& p, std::int32_t i, std::int32_t entry_count, const char* name);

}  // namespace tool
