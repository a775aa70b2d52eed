#include "names/shown_name.h"

#include <gtest/gtest.h>

namespace {

TEST(shown_name, escapes_what_would_break_a_line_or_drive_a_terminal) {
    struct show_case {
        const char* name;
        const char* posix;    // C1 codes escaped too
        const char* windows;  // a console shows them as letters
    };
    const show_case cases[] = {
        {"README.TXT", "README.TXT", "README.TXT"},
        {"", "", ""},
        {"A\tB\nC\rD", "A\\tB\\nC\\rD", "A\\tB\\nC\\rD"},
        {"\a\b\v\f", "\\a\\b\\v\\f", "\\a\\b\\v\\f"},
        {"\x1B[2J", "\\033[2J", "\\033[2J"},
        {"\x01\x1F\x7F", "\\001\\037\\177", "\\001\\037\\177"},
        {"BACK\\SLASH", "BACK\\\\SLASH", "BACK\\\\SLASH"},
        {"\x80\x9B\xC2\x9D", "\\200\\233\xC2\\235", "\x80\x9B\xC2\x9D"},
        {"\xA0\xE9\xFF", "\xA0\xE9\xFF", "\xA0\xE9\xFF"},
        // The longest: twelve bytes of four characters each.
        {"\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B",
         "\\033\\033\\033\\033\\033\\033\\033\\033\\033\\033\\033\\033",
         "\\033\\033\\033\\033\\033\\033\\033\\033\\033\\033\\033\\033"},
    };
    for (const show_case& c : cases) {
        char out[names::shown_name_size];
        names::show_name(c.name, true, out);
        EXPECT_STREQ(out, c.posix) << c.name;
        names::show_name(c.name, false, out);
        EXPECT_STREQ(out, c.windows) << c.name;
        EXPECT_EQ(names::show_text(c.name, true, false), c.posix) << c.name;
    }
}

// A path or a pattern is shown whole, however long; a Windows path keeps
// its backslashes.
TEST(shown_name, texts_of_any_length_are_shown_whole) {
    const std::string long_pattern = "SOUNDS_LONGER_THAN_TWELVE*";
    EXPECT_EQ(names::show_text(long_pattern.c_str(), true, false), long_pattern);
    EXPECT_EQ(names::show_text("in/\x1B[8mHIDDEN", true, false), "in/\\033[8mHIDDEN");
    EXPECT_EQ(names::show_text("C:\\GAMES\\\x1B.GRP", false, true), "C:\\GAMES\\\\033.GRP");
    EXPECT_EQ(names::show_text("a\\b", true, false), "a\\\\b");
}

// What is shown escaped reads back as the bytes; a backslash that starts
// no escape is not a shown text.
TEST(shown_name, a_shown_text_reads_back_as_its_bytes) {
    std::string every;
    for (int byte = 1; byte < 256; ++byte) {
        every += static_cast<char>(byte);
    }
    for (const bool c1 : {true, false}) {
        std::string back;
        ASSERT_TRUE(names::unshow_text(names::show_text(every.c_str(), c1, false), back));
        EXPECT_EQ(back, every);
    }
    std::string out;
    for (const char* bad : {"\\", "A\\", "\\q", "\\8", "\\40", "\\400"}) {
        EXPECT_FALSE(names::unshow_text(bad, out)) << bad;
    }
}

}  // namespace
