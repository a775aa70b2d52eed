/*
 * Checks the filter against a table of names, each with its expected answer.
 */
#include "brindlow/sound_filter.h"

#include <gtest/gtest.h>

namespace {

TEST(sound_filter, sound_filter_takes_the_extension_from_the_first_dot) {
    struct filter_case {
        const char* name;
        bool passes;
    };
    // "X." has a dot, so "." is compared with ".WAV" and fails; the empty name has none and
    // passes.
    const filter_case cases[] = {
        {"MUSIC.WAV", true}, {"music.wav", true}, {"Mu.wAv", true},   {"README", true},
        {"", true},          {".WAV", true},      {"A.B.WAV", false}, {"X.WAVE", false},
        {"X.WA", false},     {"X.", false},       {"X.TXT", false},   {"\xC9.WAV", true},
    };
    for (const filter_case& c : cases) {
        EXPECT_EQ(brindlow::passes_sound_filter(c.name), c.passes) << c.name;
    }
}

}  // namespace
