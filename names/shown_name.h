// An entry name as it is printed: on one line, unable to drive a terminal,
// and readable back byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace names {

// Room for a shown name of up to 12 stored bytes: 4 characters each at most,
// and the terminator.
inline constexpr std::size_t shown_name_size = 12 * 4 + 1;

// Writes name into out as a C string: bytes 0x01 to 0x1F and 0x7F, and '\',
// become C escapes (\t, \n, \\; three octal digits where no letter escape
// exists, \033); with c1_controls, so do 0x80 to 0x9F. Other bytes stay as
// they are. The name is at most 12 bytes. Returns the length written.
std::size_t show_name(const char* name, bool c1_controls, char (&out)[shown_name_size]);

// The same escapes for a text of any length, whole: a path, a pattern as
// typed. With backslash_plain, '\' stays as it is (a Windows path's
// separator).
std::string show_text(const char* text, bool c1_controls, bool backslash_plain);

// The bytes a text shown as show_text shows it (backslashes escaped) stand
// for: the letter escapes and three octal digits made bytes again. False,
// out unspecified, for a backslash that starts no such escape.
bool unshow_text(std::string_view shown, std::string& out);

}  // namespace names
