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

void show_name(const char* name, bool c1_controls, char (&out)[shown_name_size]) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < 12 && name[i] != '\0'; ++i) {
        auto byte = static_cast<unsigned char>(name[i]);
        bool control = byte < 0x20 || byte == 0x7F || (c1_controls && byte >= 0x80 && byte <= 0x9F);
        char letter = letter_escape(byte);
        if (letter != '\0') {
            out[n++] = '\\';
            out[n++] = letter;
        } else if (control) {
            out[n++] = '\\';
            out[n++] = static_cast<char>('0' + (byte >> 6));
            out[n++] = static_cast<char>('0' + ((byte >> 3) & 7));
            out[n++] = static_cast<char>('0' + (byte & 7));
        } else {
            out[n++] = name[i];
        }
    }
    out[n] = '\0';
}

}  // namespace names
