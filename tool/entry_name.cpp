/*
 * Judges NUL-terminated names byte by byte, keeping no state; the sound filter rests on the
 * caseless comparison.
 */
#include "tool/entry_name.h"

#include <cstring>

namespace tool {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equals_ignoring_ascii_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) {
            return false;
        }
    }
    // At least one string has ended here: "-sndonly2" against "-sndonly" compares '2' with NUL and
    // fails.
    return *a == *b;
}

bool passes_sound_filter(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot == nullptr || equals_ignoring_ascii_case(dot, ".WAV");
}

bool is_plain_file_name(const char* name) {
    return std::strpbrk(name, "/\\") == nullptr;
}

}  // namespace tool
