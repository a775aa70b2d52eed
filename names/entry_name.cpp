/*
 * Answers whether a stored name can become a file and whether two names are equal, by walking the
 * bytes without the locale or the file system. Case folding goes through ascii_lower throughout,
 * so equality, order and the folded hash agree on which names are the same. The platform's rules
 * come in as a path_style argument, and the device test runs only when that style asks for it.
 */
#include "names/entry_name.h"

#include <cstring>
#include <string_view>

namespace names {

namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Windows takes the part before the first '.', without trailing blanks, as
// the device's name; COM and LPT also go with the digits and superscripts
// 1 to 3 of the Latin-1 code page.
bool names_a_device(const char* name) {
    // strcspn gives the whole length when there is no dot, so the stem of NUL is NUL, and that of
    // NUL.TAR.GZ is NUL too.
    std::string_view stem(name, std::strcspn(name, "."));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (same_ignoring_ascii_case(stem, device)) {
            return true;
        }
    }
    // The length is tested first, so substr and stem[3] stay in range; COM10 has five bytes and is
    // no device here.
    if (stem.size() != 4 || !(same_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
                              same_ignoring_ascii_case(stem.substr(0, 3), "LPT"))) {
        return false;
    }
    char port = stem[3];
    return (port >= '0' && port <= '9') || port == '\xB9' || port == '\xB2' || port == '\xB3';
}

}  // namespace

int compare_ignoring_ascii_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(ascii_lower(*a));
        auto y = static_cast<unsigned char>(ascii_lower(*b));
        // Equal bytes that are zero end both strings at once. When one string is a prefix of the
        // other, its terminator is the smaller byte, so the shorter sorts first.
        if (x != y || x == 0) {
            return x < y ? -1 : x > y ? 1 : 0;
        }
    }
}

std::uint64_t name_hash(const char* name) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char* c = name; *c != '\0'; ++c) {
        // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and
        // change the upper bits of the hash.
        h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    }
    return h;
}

std::uint64_t name_hash_ignoring_ascii_case(const char* name) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char* c = name; *c != '\0'; ++c) {
        h = (h ^ static_cast<unsigned char>(ascii_lower(*c))) * 1099511628211ull;
    }
    return h;
}

bool can_name_a_file(const char* name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool equals_ignoring_ascii_case(const char* a, const char* b) {
    return same_ignoring_ascii_case(a, b);
}

bool is_plain_file_name(const char* name, const platform::path_style& style) {
    return std::strpbrk(name, style.refused_in_names) == nullptr &&
           !(style.device_names && names_a_device(name));
}

}  // namespace names
