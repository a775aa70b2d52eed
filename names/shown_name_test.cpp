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
    }
}

}  // namespace
