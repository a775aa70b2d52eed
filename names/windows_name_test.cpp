#include "names/windows_name.h"

#include <gtest/gtest.h>

namespace {

TEST(windows_name, characters_windows_refuses_and_trailing_dots_and_blanks) {
    for (const char* refused :
         {"A?B.TXT", "A*B.TXT", "A<B.TXT", "A>B", "A|B.TXT", "A\"B.TXT", "A:B",
          "A\x01"
          "B",
          "TAB\tX", "\x1F"}) {
        EXPECT_TRUE(names::has_character_windows_refuses(refused)) << refused;
    }
    for (const char* fine : {"A.TXT", "A B.TXT", "A~1.TXT", "[X].WAV", "\x7F", "\xE9T\xE9.WAV"}) {
        EXPECT_FALSE(names::has_character_windows_refuses(fine)) << fine;
    }
    EXPECT_TRUE(names::ends_in_dot_or_blank("TRAIL."));
    EXPECT_TRUE(names::ends_in_dot_or_blank("TRAIL "));
    EXPECT_FALSE(names::ends_in_dot_or_blank("A.B"));
    EXPECT_FALSE(names::ends_in_dot_or_blank(""));
}

// Which pairs of names Windows may put on one file through a short name.
TEST(windows_name, a_short_looking_name_beside_the_long_name_it_may_stand_for) {
    struct pair_case {
        const char* short_name;
        const char* long_name;
        bool may_be;
    };
    const pair_case cases[] = {
        {"ABCD~WLL.TX", "ABCDEFGHI.TX", true},  // what Wine makes
        {"ABCDEF~1.TXT", "abcdefghij.txt", true},
        {"ABCDEF~1.TEX", "ABCDEFGHIJ.TEXT", true},  // the extension's first three
        {"ABCDEF~1", "ABCDEFGHIJ", true},
        {"MY~1.WAV", "MY MUSIC.WAV", true},  // a blank makes it long
        {"AB~12.TXT", "AB.C.TXT", true},     // so does a second dot
        {"ABCD~WLL.TX", "ABCDEFGHI.TXT", false},
        {"ABCD~WLL.TX", "XBCDEFGHI.TX", false},
        {"ABCD~1.TX", "ABCD.TX", false},  // an 8.3 name has no short name of its own
    };
    for (const pair_case& c : cases) {
        names::short_name_key s{}, l{};
        ASSERT_TRUE(names::looks_like_short_name(c.short_name, s)) << c.short_name;
        bool may = names::has_own_short_name(c.long_name, l) && names::may_be_short_name_of(s, l);
        EXPECT_EQ(may, c.may_be) << c.short_name << " " << c.long_name;
    }
    names::short_name_key k{};
    for (const char* not_short :
         {"ABC.TXT", "~1.TXT", "ABCDEFGH~1.T", "ABC~.TXT", "AB~1.TEXT", "AB~-1.TXT", "AB~1.T.X"}) {
        EXPECT_FALSE(names::looks_like_short_name(not_short, k)) << not_short;
    }
}

}  // namespace
