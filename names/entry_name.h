// Decisions taken on an entry's stored name.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace names {

// False for a name that would not land as a file of that name in the output
// folder: one holding a character the rules refuse ('/' or '\' would reach
// outside the folder or into a sub-folder: ../x, ..\x, /abs), or, where the
// rules say so, a device name (NUL, nul.wav, Con .Txt, COM1).
bool is_plain_file_name(const char* name, const platform::path_style& style);

// False for the names no file can have: the empty name, "." and "..".
bool can_name_a_file(const char* name);

// The letter in lower case when it is an ASCII capital, whatever the locale
// says; every other byte as it is.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares two strings ignoring the case of ASCII letters only, whatever the
// locale says.
bool equals_ignoring_ascii_case(const char* a, const char* b);

// A 64-bit hash of the name's bytes (FNV-1a), to find equal names among
// many without keeping them.
std::uint64_t name_hash(const char* name);
// The same with ASCII letters in lower case: one hash for names that
// compare_ignoring_ascii_case finds equal.
std::uint64_t name_hash_ignoring_ascii_case(const char* name);

// The order of two strings with ASCII letters in lower case, bytes unsigned:
// negative, zero or positive, as strcmp.
int compare_ignoring_ascii_case(const char* a, const char* b);

}  // namespace names
