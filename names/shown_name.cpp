#include "names/shown_name.h"

namespace names {

namespace {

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

}  // namespace names
