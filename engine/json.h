// The two kinds of JSON string list --json writes: bytes as hex, and a name
// with each byte as the character of the same number.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// "0a1b...": two lower-case hex digits a byte, quoted, appended to out.
void json_hex(std::string& out, const unsigned char* bytes, std::size_t n);

// The bytes of text, each as the character of the same number, quoted:
// '"' and '\' escaped, and every byte outside printable ASCII as \u00XX,
// so the document is valid JSON, lossless, and safe on a terminal.
void json_bytes_string(std::string& out, const char* text);

}  // namespace engine
