/*
 * Runs matches_pattern over a table of patterns and names, covering empty strings, wildcards,
 * ASCII case and bytes outside ASCII.
 */
#include "names/pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(pattern, star_and_question_mark_ascii_case_ignored) {
    struct match_case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The rows with several stars need the matcher to go back: in A.B.WAV, "*.wav" first takes the
    // dot after A, fails on B against w, and must let the star grow to A.B. The row of twelve As
    // has no B to find, so each retry fails until the name runs out.
    const match_case cases[] = {
        {"TONE.WAV", "TONE.WAV", true},
        {"tone.wav", "TONE.WAV", true},
        {"TONE.WAV", "tone.wav", true},
        {"TONE.WA", "TONE.WAV", false},
        {"TONE.WAVE", "TONE.WAV", false},
        {"*.WAV", "TONE.WAV", true},
        {"*.wav", "A.B.WAV", true},
        {"*.WAV", "TONE.WAVE", false},
        {"*", "", true},
        {"*", "ANY.THING", true},
        {"", "", true},
        {"", "A", false},
        {"?", "", false},
        {"T?NE.*", "TONE.WAV", true},
        {"T?NE.*", "TNE.WAV", false},
        {"*O*E*", "TONE.WAV", true},
        {"**.WAV", "X.WAV", true},
        {"*A*A*A*A*A*B", "AAAAAAAAAAAA", false},
        {"[AB].WAV", "A.WAV", false},  // nothing else is special
        {"[AB].WAV", "[ab].wav", true},
        {"\xC9.WAV", "\xE9.WAV", false},  // Latin-1 letters are not folded
        {"?", "\xE9", true},
    };
    for (const match_case& c : cases) {
        EXPECT_EQ(names::matches_pattern(c.pattern, c.name), c.matches)
            << c.pattern << " " << c.name;
    }
}

}  // namespace
