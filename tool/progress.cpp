#include "tool/progress.h"

namespace tool {

progress progress_start(std::FILE* out, std::int32_t (*clock)()) {
    return progress{out, clock, clock()};
}

void progress_report(progress& p, std::int32_t i, std::int32_t entry_count, const char* name) {
    std::int32_t now = p.clock();
    // Unsigned subtraction keeps the difference right across a wrap of the
    // 32-bit counter.
    auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                             static_cast<std::uint32_t>(p.last_print));
    if (i != 0 && i != entry_count - 1 && elapsed <= 500) {
        return;
    }
    std::fprintf(p.out, "%4d/%4d - ", static_cast<int>(i + 1), static_cast<int>(entry_count));
    // Control bytes in a name would drive the user's terminal (ESC retitles
    // or clears it): they are shown as '?', the file keeps its stored name.
    int width = 0;
    for (const char* c = name; *c != '\0'; ++c, ++width) {
        bool control = (*c >= '\x01' && *c <= '\x1F') || *c == '\x7F';
        std::fputc(control ? '?' : *c, p.out);
    }
    std::fprintf(p.out, "%*s  \r", width < 12 ? 12 - width : 0, "");
    // A line ending in '\r' is never flushed by line buffering.
    std::fflush(p.out);
    p.last_print = now;
}

}  // namespace tool
