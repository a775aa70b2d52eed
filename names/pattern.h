// Names as users type them to choose entries.
#pragma once

namespace names {

// Whether name matches pattern: '*' stands for any run of bytes, '?' for one
// byte, and every other byte for itself, ASCII letters in either case. These
// are DOS-era 8.3 names, compared as the game's own system compared them.
bool matches_pattern(const char* pattern, const char* name);

}  // namespace names
