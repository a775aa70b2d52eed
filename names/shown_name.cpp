/*
 * Turns names and texts into printable form and back. Both directions to text go byte by byte
 * through show_byte, which picks a letter escape, three octal digits or the byte itself; show_name
 * writes to a fixed buffer and show_text to a growing string. unshow_text reverses the form in
 * which backslashes are escaped, so text made with backslash_plain is not meant for it.
 */
#include "names/shown_name.h"

#include <cstring>

namespace names {

namespace {

// A zero result means there is no letter escape; it cannot be confused with a shown byte, as the
// callers stop at the terminator.
char letter_escape(unsigned char byte) {
    switch (byte) {
        case '\a':
            return 'a';
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\v':
            return 'v';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        case '\\':
            return '\\';
        default:
            return '\0';
    }
}

}  // namespace

namespace {

// Appends one byte as it is shown; returns the count of characters written
// (at most 4).
std::size_t show_byte(char c, bool c1_controls, bool backslash_plain, char* out) {
    auto byte = static_cast<unsigned char>(c);
    // Most names are printable ASCII: one test for the whole of it.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
        out[0] = c;
        return 1;
    }
    bool control = byte < 0x20 || byte == 0x7F || (c1_controls && byte >= 0x80 && byte <= 0x9F);
    char letter = backslash_plain && c == '\\' ? '\0' : letter_escape(byte);
    if (letter != '\0') {
        out[0] = '\\';
        out[1] = letter;
        return 2;
    }
    if (control) {
        out[0] = '\\';
        // The byte is split into 2, 3 and 3 bits: 0x1B gives 0, 3 and 3, shown as \033. The width
        // is fixed, so a digit that follows in the name is not read as part of the escape.
        out[1] = static_cast<char>('0' + (byte >> 6));
        out[2] = static_cast<char>('0' + ((byte >> 3) & 7));
        out[3] = static_cast<char>('0' + (byte & 7));
        return 4;
    }
    out[0] = c;
    return 1;
}

}  // namespace

std::size_t show_name(const char* name, bool c1_controls, char (&out)[shown_name_size]) {
    std::size_t n = 0;
    // The limit of 12 bytes keeps the output within shown_name_size; a longer name is cut here.
    for (std::size_t i = 0; i < 12 && name[i] != '\0'; ++i) {
        n += show_byte(name[i], c1_controls, false, out + n);
    }
    out[n] = '\0';
    return n;
}

std::string show_text(const char* text, bool c1_controls, bool backslash_plain) {
    std::string shown;
    char one[4];
    for (const char* c = text; *c != '\0'; ++c) {
        shown.append(one, show_byte(*c, c1_controls, backslash_plain, one));
    }
    return shown;
}

bool unshow_text(std::string_view shown, std::string& out) {
    // The two arrays run in parallel: the position of a letter in the first is that of its byte in
    // the second, so they must change together.
    static const char letters[] = "abtnvfr\\";
    static const char bytes[] = "\a\b\t\n\v\f\r\\";
    out.clear();
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (shown[k] != '\\') {
            out += shown[k];
            continue;
        }
        if (++k == shown.size()) {
            return false;
        }
        const char c = shown[k];
        // A first digit above 3 would not fit in a byte, so \400 falls through to the letter
        // lookup and is refused, as is \40 with a digit missing.
        if (c >= '0' && c <= '3' && k + 2 < shown.size() && shown[k + 1] >= '0' &&
            shown[k + 1] <= '7' && shown[k + 2] >= '0' && shown[k + 2] <= '7') {
            out += static_cast<char>((c - '0') << 6 | (shown[k + 1] - '0') << 3 |
                                     (shown[k + 2] - '0'));
            k += 2;
            continue;
        }
        // strchr also finds the terminator of letters, so a zero byte after a backslash has to be
        // kept out.
        const char* letter = c != '\0' ? std::strchr(letters, c) : nullptr;
        if (letter == nullptr) {
            return false;
        }
        out += bytes[letter - letters];
    }
    return true;
}

}  // namespace names
