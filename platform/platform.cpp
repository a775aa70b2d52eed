// What the platform layer does the same way on every platform.
#include "platform/platform.h"

#include <cstdio>

namespace platform {

next_step step_for(found_at_path found, bool replaces_files) {
    switch (found) {
        case found_at_path::regular_file:
            return replaces_files ? next_step::replace : next_step::overwrite;
        case found_at_path::link:
        case found_at_path::special_file:
            return next_step::replace;
        case found_at_path::folder:
        case found_at_path::archive:
            return next_step::refuse;
    }
    return next_step::refuse;
}

std::string next_temporary_name(const char* dest, const path_style& style, std::uint64_t& state) {
    std::string path = dest;
    std::size_t cut = path.find_last_of(style.separators);
    if (style.drive_colon) {
        std::size_t colon = path.find_last_of(':');
        if (colon != std::string::npos && (cut == std::string::npos || colon > cut)) {
            cut = colon;
        }
    }
    std::size_t name_at = cut == std::string::npos ? 0 : cut + 1;
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(state >> 16));
    return path.insert(name_at, ".") + suffix;
}

bool waits_before_exit(const console_facts& facts) {
    return facts.processes_on_console == 1 && facts.input_is_console && facts.output_is_console;
}

void hold_console_window(std::FILE* out) {
    if (!waits_before_exit(read_console_facts())) {
        return;
    }
    std::fputs("\nPress Enter to close this window.\n", out);
    std::fflush(out);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

}  // namespace platform
