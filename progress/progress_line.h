// The progress line: which entry was last done, rewritten in place. brindlow
// shows it from the first entry on; grp's long runs show it on a terminal
// once they have lasted a while.
#pragma once

#include <cstdint>
#include <cstdio>

namespace progress {

struct line {
    std::FILE* out;
    std::int32_t (*clock)();
    std::int32_t last_print;
    bool masks_c1;  // bytes 0x80 to 0x9F are shown as '?' too
    // grp's: nothing until this many milliseconds from the start, and only
    // the pacing then (no first and last entry of their own); -1 for
    // brindlow's line.
    std::int32_t quiet_for = -1;
    std::int32_t started = 0;
    bool shown = false;
};

// A line ready for its first report, its wait counted from now. Called once,
// after the entry count is read and before the first entry.
line start(std::FILE* out, std::int32_t (*clock)());

// A line that stays quiet for the first quiet_ms milliseconds, and for
// good unless watched (out is a terminal: platform::is_terminal).
line start_quiet(std::FILE* out, std::int32_t (*clock)(), std::int32_t quiet_ms, bool watched);

// Called for entry i after its output file is closed.
void report(line& p, std::int32_t i, std::int32_t entry_count, const char* name);

// Clears a quiet line that was shown, so the terminal is as it was.
void finish(line& p);

}  // namespace progress
