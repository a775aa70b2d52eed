/*
 * Appends quoted JSON strings to the caller's string, keeping what it already holds; both
 * functions take their hex digits from one table.
 */
#include "engine/json.h"

namespace engine {

namespace {

const char digits[] = "0123456789abcdef";

}  // namespace

void json_hex(std::string& out, const unsigned char* bytes, std::size_t n) {
    out += '"';
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    out += '"';
}

void json_bytes_string(std::string& out, const char* text) {
    out += '"';
    for (const char* c = text; *c != '\0'; ++c) {
        // Unsigned first: where char is signed, 0xE9 would be negative, and its shift would index
        // digits before the start.
        auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
}

}  // namespace engine
