// What Windows makes of a name beyond brindlow's own rules: characters it
// will not create a file under, and the short (8.3) names it gives a long
// one, under which a second entry may land on the first's file.
#pragma once

#include <cstddef>

namespace names {

// A character no Windows file name may hold: < > : " | ? * or a byte from
// 0x01 to 0x1F.
bool has_character_windows_refuses(const char* name);

// A trailing dot or blank, which Windows drops: the file gets another name.
bool ends_in_dot_or_blank(const char* name);

// The parts of a name that decide which short names it matches, in upper
// case: the part before '~' of a short name (ABCD of ABCD~WLL.TX), or the
// start of a long name's base that a short name may keep (ABCDEFGH of
// ABCDEFGHI.TX, blanks and dots left out); and the extension's first three.
struct short_name_key {
    char stem[9];
    char extension[4];
};

// A name shaped like a short name Windows makes: at most 8 bytes, '~' and
// one or more letters or digits, then at most a dot and 3 bytes.
bool looks_like_short_name(const char* name, short_name_key& key);

// A name that is no 8.3 name itself, so Windows gives it a short one too.
bool has_own_short_name(const char* name, short_name_key& key);

// Whether the short-looking name may be a short name Windows gave the long
// one: its stem starts the long one's, and the extensions agree.
bool may_be_short_name_of(const short_name_key& short_name, const short_name_key& long_name);

}  // namespace names
