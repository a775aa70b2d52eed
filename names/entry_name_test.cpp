/*
 * Checks the decisions on entry names: a table runs each name through the POSIX and the Windows
 * rules, and single assertions pin down how case is treated in equality, order and hashing. The
 * path styles are passed as arguments, so both sets of rules are tested on one machine. Bytes
 * above 0x7F appear throughout, since they show whether folding stays within ASCII and whether
 * bytes are compared unsigned.
 */
#include "names/entry_name.h"

#include <gtest/gtest.h>

namespace {

TEST(entry_name, plain_names_follow_the_rules_of_each_platform) {
    struct name_case {
        const char* name;
        bool posix;
        bool windows;
    };
    // The two flags are the expected results of is_plain_file_name under each style. A row with
    // true and false is a name that only the Windows rules refuse, by a character or as a device.
    const name_case cases[] = {
        {"A.TXT", true, true},
        {"", true, true},  // the system refuses to create these three
        {".", true, true},
        {"..", true, true},
        {"TWELVECHARS1", true, true},
        {"a b", true, true},
        {"../x", false, false},
        {"..\\x", false, false},
        {"/abs", false, false},
        {"\\abs", false, false},
        {"SUB/F", false, false},
        {"SUB\\F", false, false},
        {"X/", false, false},
        // A stream of another file on Windows.
        {"A:B", true, false},
        {"C:X", true, false},
        // Devices, with any extension and trailing blanks before it.
        {"NUL", true, false},
        {"nul.wav", true, false},
        {"NUL.TAR.GZ", true, false},
        {"Nul .Txt", true, false},
        {"NUL ", true, false},
        {"CON", true, false},
        {"prn", true, false},
        {"AUX", true, false},
        {"com1", true, false},
        {"COM0", true, false},
        {"COM9.X", true, false},
        {"LPT1.DAT", true, false},
        {"COM\xB9", true, false},
        {"lpt\xB2.TXT", true, false},
        {"LPT\xB3", true, false},
        {"CONIN$", true, false},
        {"conout$.x", true, false},
        // Names that only look like devices.
        {"NULL", true, true},
        {"CONFIG.SYS", true, true},
        {"COM10", true, true},
        {"COM", true, true},
        {"LPT\xB4", true, true},
        {"AUXDATA.WAV", true, true},
        {"A.NUL", true, true},
        {" NUL", true, true},
        {"CONOUT", true, true},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(names::is_plain_file_name(c.name, platform::posix_paths), c.posix) << c.name;
        EXPECT_EQ(names::is_plain_file_name(c.name, platform::windows_paths), c.windows) << c.name;
    }
}

TEST(entry_name, case_is_ignored_for_ascii_letters_only) {
    EXPECT_TRUE(names::equals_ignoring_ascii_case("-SndOnly", "-sndonly"));
    // One string is a prefix of the other here and in the next check, so the difference in length
    // alone must decide.
    EXPECT_FALSE(names::equals_ignoring_ascii_case("-sndonly2", "-sndonly"));
    EXPECT_FALSE(names::equals_ignoring_ascii_case("-sndonl", "-sndonly"));
    EXPECT_FALSE(names::equals_ignoring_ascii_case("\xC0", "\xE0"))
        << "Latin-1 letters are not folded";
    // '[' is 0x5B and '{' is 0x7B, 0x20 apart just as 'A' and 'a' are; folding by that bit without
    // a check for letters would make them equal.
    EXPECT_FALSE(names::equals_ignoring_ascii_case("[", "{"));
    EXPECT_EQ(names::compare_ignoring_ascii_case("a.TXT", "A.txt"), 0);
    EXPECT_LT(names::compare_ignoring_ascii_case("A", "b"), 0);
    // 'Z' folds to 0x7A, which is below 0xE0; read as a signed char, 0xE0 would be negative and
    // the order would turn round.
    EXPECT_LT(names::compare_ignoring_ascii_case("Z", "\xE0"), 0) << "bytes are unsigned";
    EXPECT_GT(names::compare_ignoring_ascii_case("AB", "a"), 0);
    EXPECT_EQ(names::name_hash_ignoring_ascii_case("ReadMe.TXT"),
              names::name_hash_ignoring_ascii_case("readme.txt"));
    // A name already in lower case is unchanged by folding, so both functions must hash the same
    // bytes.
    EXPECT_EQ(names::name_hash_ignoring_ascii_case("readme.txt"), names::name_hash("readme.txt"));
    // Two names of one differing byte cannot collide: the multiplier is odd, so distinct values
    // stay distinct modulo 2 to the 64.
    EXPECT_NE(names::name_hash_ignoring_ascii_case("\xC0"),
              names::name_hash_ignoring_ascii_case("\xE0"));
}

}  // namespace
