/*
 * Checks the three name decisions on literal strings, setting boundary cases beside ordinary ones.
 */
#include "tool/entry_name.h"

#include <gtest/gtest.h>

namespace {

TEST(entry_name, sound_filter_takes_the_extension_from_the_first_dot) {
    struct filter_case {
        const char* name;
        bool passes;
    };
    // "X." fails because a lone dot is not ".WAV", while "" has no dot and passes. The byte \xC9
    // stands before the dot, so it is never compared.
    const filter_case cases[] = {
        {"MUSIC.WAV", true}, {"music.wav", true}, {"Mu.wAv", true},   {"README", true},
        {"", true},          {".WAV", true},      {"A.B.WAV", false}, {"X.WAVE", false},
        {"X.WA", false},     {"X.", false},       {"X.TXT", false},   {"\xC9.WAV", true},
    };
    for (const filter_case& c : cases) {
        EXPECT_EQ(tool::passes_sound_filter(c.name), c.passes) << c.name;
    }
}

TEST(entry_name, plain_names_hold_no_separator) {
    // Dots, a colon and a blank pass, since only the two slashes are looked for.
    for (const char* name : {"A.TXT", "", ".", "..", "TWELVECHARS1", "C:X", "a b"}) {
        EXPECT_TRUE(tool::is_plain_file_name(name)) << name;
    }
    for (const char* name : {"../x", "..\\x", "/abs", "\\abs", "SUB/F", "SUB\\F", "X/"}) {
        EXPECT_FALSE(tool::is_plain_file_name(name)) << name;
    }
}

TEST(entry_name, case_is_ignored_for_ascii_letters_only) {
    EXPECT_TRUE(tool::equals_ignoring_ascii_case("-SndOnly", "-sndonly"));
    EXPECT_FALSE(tool::equals_ignoring_ascii_case("-sndonly2", "-sndonly"));
    EXPECT_FALSE(tool::equals_ignoring_ascii_case("-sndonl", "-sndonly"));
    EXPECT_FALSE(tool::equals_ignoring_ascii_case("\xC0", "\xE0"))
        << "Latin-1 letters are not folded";
    // '[' and '{' lie 32 apart, just as 'A' and 'a' do, so folding without the range check would
    // match them.
    EXPECT_FALSE(tool::equals_ignoring_ascii_case("[", "{"));
}

}  // namespace
