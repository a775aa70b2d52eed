// What the platform layer does the same way on every platform.
#include "platform/platform.h"

#include "platform/console.h"
#include "platform/replace.h"

#include <cstdio>
#include <cstring>

namespace platform {

// Makes the choices that need no system call: what to do about a taken name, where a path's last
// component begins, how temporary files are named and recognised. Path rules and generator state
// come from the caller, so nothing is kept between calls. next_temporary_name and
// is_temporary_name must agree on one name shape, so change them together. Only
// hold_console_window does console work, and only once waits_before_exit agrees.
next_step step_for(found_at_path found, bool replaces_files) {
    switch (found) {
        case found_at_path::regular_file:
            return replaces_files ? next_step::replace : next_step::overwrite;
        case found_at_path::link:
        case found_at_path::special_file:
            return next_step::replace;
        case found_at_path::folder:
        case found_at_path::archive:
        case found_at_path::not_a_disk_file:
            return next_step::refuse;
    }
    return next_step::refuse;
}

namespace {

constexpr char temporary_prefix[] = ".grp-";
constexpr char temporary_suffix[] = ".tmp";
// Must match the %012llx and the 48-bit mask in next_temporary_name: 48 bits make 12 hex digits.
constexpr std::size_t temporary_digits = 12;

}  // namespace

std::size_t last_component_at(std::string_view path, const path_style& style) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // strchr finds the terminator too, so '\0' is ruled out first.
        const bool separator = path[i] != '\0' && std::strchr(style.separators, path[i]) != nullptr;
        if (separator || (style.drive_colon && path[i] == ':')) {
            // The last match wins: C:\GAMES/x\DATA.GRP under windows_paths moves at through 2, 3,
            // 9 and 11. A trailing separator gives path.size(), an empty component.
            at = i + 1;
        }
    }
    return at;
}

std::string next_temporary_name(const char* dest, const path_style& style, std::uint64_t& state) {
    std::string path = dest;
    path.resize(last_component_at(path, style));
    // Advances the caller's state modulo 2^64, so a retry gets another name. The low 16 bits,
    // which repeat soonest in such a generator, are dropped below.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    char name[32];
    std::snprintf(name, sizeof name, "%s%012llx%s", temporary_prefix,
                  static_cast<unsigned long long>(state >> 16) & 0xFFFFFFFFFFFFull,
                  temporary_suffix);
    return path + name;
}

bool is_temporary_name(const char* name) {
    const std::size_t prefix = sizeof temporary_prefix - 1;
    // The length, 5 + 12 + 4 = 21, is tested first, so the later reads at fixed offsets stay
    // inside name.
    if (std::strlen(name) != prefix + temporary_digits + sizeof temporary_suffix - 1 ||
        std::strncmp(name, temporary_prefix, prefix) != 0 ||
        std::strcmp(name + prefix + temporary_digits, temporary_suffix) != 0) {
        return false;
    }
    for (std::size_t k = prefix; k < prefix + temporary_digits; ++k) {
        if (std::strchr("0123456789abcdef", name[k]) == nullptr || name[k] == '\0') {
            return false;
        }
    }
    return true;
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
    // Discards the whole line typed; testing EOF keeps a closed input from looping forever.
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

}  // namespace platform
