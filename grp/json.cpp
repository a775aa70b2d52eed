/*
 * Writes JSON string literals straight to a stdio stream, quotes included, as hex digits or as
 * text in which each byte outside printable ASCII is escaped on its own.
 */
#include "grp/json.h"

namespace grp_command {

void json_hex(std::FILE* out, const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::fputc('"', out);
    for (std::size_t i = 0; i < n; ++i) {
        std::fputc(digits[bytes[i] >> 4], out);
        std::fputc(digits[bytes[i] & 15], out);
    }
    std::fputc('"', out);
}

void json_bytes_string(std::FILE* out, const char* text) {
    std::fputc('"', out);
    for (const char* c = text; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            std::fputc('\\', out);
            std::fputc(byte, out);
        } else if (byte < 0x20 || byte >= 0x7F) {
            std::fprintf(out, "\\u%04x", byte);
        } else {
            std::fputc(byte, out);
        }
    }
    std::fputc('"', out);
}

}  // namespace grp_command
