// The progress line: which entry was last written, rewritten in place.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tool {

struct progress {
    std::FILE* out;
    std::int32_t (*clock)();
    std::int32_t last_print;
    bool masks_c1;  // bytes 0x80 to 0x9F are shown as '?' too
};

// A line ready for its first report, its wait counted from now. Called once,
// after the entry count is read and before the first entry.
progress progress_start(std::FILE* out, std::int32_t (*clock)());

// Called for entry i after its output file is closed.
void progress_report(progress& p, std::int32_t i, std::int32_t entry_count, const char* name);

}  // namespace tool
