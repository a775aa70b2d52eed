#include "names/pattern.h"

#include "names/entry_name.h"

namespace names {

bool matches_pattern(const char* pattern, const char* name) {
    // On a mismatch, the last '*' takes one more byte and the match goes on
    // from there: linear in practice, never exponential.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern != '\0' &&
                   (*pattern == '?' || ascii_lower(*pattern) == ascii_lower(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

}  // namespace names
