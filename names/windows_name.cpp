/*
 * Predicts from the text of names alone which ones Windows would refuse, rename or put on one
 * file. For the last, looks_like_short_name and has_own_short_name each fill a short_name_key, and
 * may_be_short_name_of compares the two. The keys count only when both functions returned true,
 * and the short name's key goes first, because the stem comparison is a prefix test.
 */
#include "names/windows_name.h"

#include <cstring>

#include "names/entry_name.h"

namespace names {

namespace {

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_letter_or_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Up to n bytes of from, in upper case, as a string.
void copy_upper(const char* from, std::size_t n, char* to) {
    for (std::size_t k = 0; k < n; ++k) {
        to[k] = ascii_upper(from[k]);
    }
    to[n] = '\0';
}

}  // namespace

bool has_character_windows_refuses(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || std::strchr("<>:\"|?*", *c) != nullptr) {
            return true;
        }
    }
    return false;
}

bool ends_in_dot_or_blank(const char* name) {
    std::size_t n = std::strlen(name);
    return n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ');
}

bool looks_like_short_name(const char* name, short_name_key& key) {
    const char* dot = std::strchr(name, '.');
    const std::size_t base =
        dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    // The search stops at the end of the base, so a '~' in the extension does not count.
    const char* tilde = static_cast<const char*>(std::memchr(name, '~', base));
    if (base > 8 || tilde == nullptr || tilde == name || tilde + 1 == name + base ||
        (dot != nullptr && (std::strlen(dot + 1) > 3 || std::strchr(dot + 1, '.') != nullptr))) {
        return false;
    }
    for (const char* c = tilde + 1; c != name + base; ++c) {
        if (!is_letter_or_digit(*c)) {
            return false;
        }
    }
    // With a base of at most 8 and at least one byte after the '~', the stem has at most 6 bytes
    // here and fits the key.
    copy_upper(name, static_cast<std::size_t>(tilde - name), key.stem);
    copy_upper(dot != nullptr ? dot + 1 : "", dot != nullptr ? std::strlen(dot + 1) : 0,
               key.extension);
    return true;
}

bool has_own_short_name(const char* name, short_name_key& key) {
    // The extension starts at the last dot: AB.C.TXT has the base AB.C and the extension TXT, and
    // its stem becomes ABC.
    const char* dot = std::strrchr(name, '.');
    const std::size_t base =
        dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    const std::size_t extension = dot != nullptr ? std::strlen(dot + 1) : 0;
    // The first and the last dot must be the same one, or both absent, for the name to count as
    // 8.3.
    const bool eight_three = base >= 1 && base <= 8 && extension <= 3 &&
                             std::strchr(name, '.') == dot &&
                             std::strpbrk(name, " +,;=[]") == nullptr;
    if (eight_three) {
        return false;
    }
    std::size_t n = 0;
    for (std::size_t k = 0; k < base && n < 8; ++k) {
        if (name[k] != ' ' && name[k] != '.') {
            key.stem[n++] = ascii_upper(name[k]);
        }
    }
    key.stem[n] = '\0';
    copy_upper(dot != nullptr ? dot + 1 : "", extension < 3 ? extension : 3, key.extension);
    // A base of nothing but blanks and dots, or an empty one as in .TXT, leaves no stem to
    // compare.
    return n != 0;
}

bool may_be_short_name_of(const short_name_key& short_name, const short_name_key& long_name) {
    // MY from MY~1.WAV starts MYMUSIC from MY MUSIC.WAV, so the two may meet; the bytes after the
    // '~' play no part.
    return std::strcmp(short_name.extension, long_name.extension) == 0 &&
           std::strncmp(short_name.stem, long_name.stem, std::strlen(short_name.stem)) == 0;
}

}  // namespace names
