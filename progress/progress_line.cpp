#include "progress/progress_line.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/platform.h"

namespace progress {

namespace {

// Unsigned subtraction keeps the difference right across a wrap of the
// 32-bit counter.
std::int32_t since(std::int32_t now, std::int32_t then) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                     static_cast<std::uint32_t>(then));
}

}  // namespace

line start(std::FILE* out, std::int32_t (*clock)()) {
    return line{out, clock, clock(), platform::c1_bytes_are_controls()};
}

line start_quiet(std::FILE* out, std::int32_t (*clock)(), std::int32_t quiet_ms, bool watched) {
    line p = start(out, clock);
    // Off for good where nobody watches: a pipe, a file, a log.
    p.quiet_for = watched ? quiet_ms : INT32_MAX;
    p.started = p.last_print;
    return p;
}

void report(line& p, std::int32_t i, std::int32_t entry_count, const char* name) {
    if (p.quiet_for == INT32_MAX) {
        return;  // not even a look at the clock, once an entry
    }
    std::int32_t now = p.clock();
    const std::int32_t elapsed = since(now, p.last_print);
    if (p.quiet_for >= 0) {
        if (p.quiet_for == INT32_MAX || since(now, p.started) <= p.quiet_for ||
            (p.shown && elapsed <= 500)) {
            return;
        }
    } else if (i != 0 && i != entry_count - 1 && elapsed <= 500) {
        return;
    }
    std::fprintf(p.out, "%4d/%4d - ", static_cast<int>(i + 1), static_cast<int>(entry_count));
    // Control bytes in a name would drive the user's terminal (ESC retitles
    // or clears it, 0x9B starts a command where C1 codes count): they are
    // shown as '?', the file keeps its stored name.
    int width = 0;
    for (const char* c = name; *c != '\0'; ++c, ++width) {
        auto byte = static_cast<unsigned char>(*c);
        bool control = (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F ||
                       (p.masks_c1 && byte >= 0x80 && byte <= 0x9F);
        std::fputc(control ? '?' : *c, p.out);
    }
    std::fprintf(p.out, "%*s  \r", width < 12 ? 12 - width : 0, "");
    // A line ending in '\r' is never flushed by line buffering.
    std::fflush(p.out);
    p.last_print = now;
    p.shown = true;
}

void finish(line& p) {
    if (p.shown) {
        // Wide enough for "NNNN/NNNN - " and the longest shown name.
        std::fprintf(p.out, "%*s\r", 40, "");
        std::fflush(p.out);
        p.shown = false;
    }
}

}  // namespace progress
