// Runs the built grp on archives made by the fixture code, each case in a
// fresh temporary folder, and checks its status, its two streams and the
// files it leaves.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/grp_e2e.h"

namespace {

// Checks both forms of list on five records, three of which have names equal apart from case. The
// short form is compared with a literal. For the long form the expected lines are rebuilt from the
// fixture's own offsets and sizes, so a wrong offset in grp cannot also be in the expectation. The
// sizes 8, 264, 3000, 5 and 5 give a total of 3,282.
TEST_F(grp_e2e, list_prints_every_record_in_order_and_long_lines_add_columns_and_totals) {
    archive a = three_entries();
    a.entries.push_back({"readme.txt", "again"});
    a.entries.push_back({"README.TXT", "later"});  // duplicates are listed too
    write_archive(a);
    fixture::process_result r = grp({"list", "A.GRP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "README.TXT\nTONE.WAV\nLEVEL1.MAP\nreadme.txt\nREADME.TXT\n");
    EXPECT_EQ(fixture::normalize_newlines(r.err), "");

    r = grp({"list", "-l", "A.GRP"});
    EXPECT_EQ(r.status, 0);
    std::string expected;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        char line[80];
        // The column widths are part of the check: two spaces between columns, offset and size
        // right-aligned in ten places. The first offset is 44 + 5 * 30 = 194, the second 194 + 8 =
        // 202.
        std::snprintf(line, sizeof line, "%zu  %10u  %10zu  %s\n", i + 1,
                      fixture::packed_offset(a, i), a.entries[i].data.size(),
                      a.entries[i].name.c_str());
        expected += line;
        total += a.entries[i].data.size();
    }
    expected += "5 entries, " + commas(total) + " bytes of data\n";
    EXPECT_EQ(fixture::normalize_newlines(r.out), expected);
}

// A name that holds control bytes must neither break the listing of one name a line nor reach the
// terminal as a command. Tab and newline become \t and \n; ESC (0x1B) becomes \033 and the C1 byte
// 0x9B becomes \233, in octal. A backslash is doubled so that it cannot be taken for the start of
// an escape, and 0xE9, above the C1 range, passes unchanged.
TEST_F(grp_e2e, names_are_shown_escaped_on_one_line) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "the escapes are shown on POSIX, where C1 bytes are escaped too; the "
                        "table for both platforms is the unit test shown_name";
    }
    archive a;
    // The last name is written as two literals because a hex escape takes in every hex digit that
    // follows: joined, \x9B1 would be a single escape too large for a char.
    a.entries = {{"A\tB\nC", "1"},
                 {"\x1B[2J", "2"},
                 {"BACK\\SL", "3"},
                 {"\x9B"
                  "1m\xE9",
                  "4"}};
    write_archive(a);
    fixture::process_result r = grp({"list", "A.GRP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A\\tB\\nC\n\\033[2J\nBACK\\\\SL\n\\2331m\xE9\n");
    r = grp({"cat", "A.GRP", "NONE"});
    EXPECT_EQ(fixture::normalize_newlines(r.err), "grp: A.GRP: NONE: no entry matches\n");
}

// The JSON must give the uninterpreted bytes as hex beside the decoded fields. The names cover a
// quote, a backslash, a control byte and bytes above 0x7F, which have to survive JSON quoting, and
// one name of exactly 12 bytes, which fills its field and has no NUL to end it.
TEST_F(grp_e2e, list_json_holds_every_byte_of_the_header_and_the_records) {
    archive a;
    a.entries = {{"README.TXT", "r"}, {"\xE9t\xE9\"\\\x01", "odd"}, {"TWELVECHARS1", "12"}};
    a.filler = '\x5A';
    std::string bytes = fixture::build(a);
    // Bytes after a name's first NUL and the unread ones, all different.
    for (std::size_t i = 0; i < bytes.size() && i < 44 + 90; ++i) {
        // Within a 30-byte record, bytes 0 to 11 are the name and 14 to 21 the offset and size.
        // What gets overwritten is therefore 12 to 13 and 22 to 29, plus header bytes 0 to 27 and
        // 32 to 43. As 7 is odd, i * 7 + 1 repeats no value modulo 256 within 256 positions, so a
        // swapped or shifted byte shows.
        bool name_or_fields =
            i >= 44 && ((i - 44) % 30 < 12 || ((i - 44) % 30 >= 14 && (i - 44) % 30 < 22));
        if (i < 28 || (i >= 32 && i < 44) || (!name_or_fields && i >= 44)) {
            bytes[i] = static_cast<char>(i * 7 + 1);
        }
    }
    // README.TXT has 10 bytes and its NUL is at index 10, so index 11 is the last byte of the
    // field. The JSON name must stop at the NUL while name_field must still show this X.
    bytes[44 + 11] = 'X';  // after README.TXT's terminator
    fixture::write_file(work / "A.GRP", bytes);
    fixture::process_result r = grp({"list", "--json", "A.GRP"});
    // An ASSERT, since parsing an error text as JSON could throw from std::stoll, and indexing the
    // document below throws for an absent key.
    ASSERT_EQ(r.status, 0) << r.err;
    json_reader reader{r.out};
    json doc = reader.value();
    ASSERT_TRUE(reader.ok) << r.out;
    EXPECT_EQ(doc["entry_count"].value, 3);
    // The count at bytes 28 to 31 is left out, so the unread part of the header is 28 + 12 = 40
    // bytes, or 80 hex digits.
    EXPECT_EQ(doc["header_unread"].text, hex(bytes.substr(0, 28) + bytes.substr(32, 12)));
    ASSERT_EQ(doc["entries"].items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const json& e = doc["entries"].items[i];
        const std::string record = bytes.substr(44 + 30 * i, 30);
        EXPECT_EQ(e["number"].value, static_cast<long long>(i + 1));
        EXPECT_EQ(e["name"].text, a.entries[i].name);
        EXPECT_EQ(e["name_field"].text, hex(record.substr(0, 12)));
        EXPECT_EQ(e["data_offset"].value, fixture::packed_offset(a, i));
        EXPECT_EQ(e["data_size"].value, static_cast<long long>(a.entries[i].data.size()));
        // The two unread runs are joined in file order with nothing to mark the seam: 2 bytes
        // before the data offset and 8 after the data size make 20 hex digits.
        EXPECT_EQ(e["unread"].text, hex(record.substr(12, 2) + record.substr(22, 8)));
    }
}

// Runs a table of command lines that must end with status 2, then the ways of asking for help or
// the version. The expected text is compared as a prefix, so a row can stop before the usage text
// that follows it or before the system's own wording of an error.
TEST_F(grp_e2e, statuses_for_bad_command_lines_and_archives_that_cannot_be_read) {
    write_archive(three_entries());
    // These 84 bytes hold record 1 whole and 10 bytes of record 2, short of the 22 it needs; the
    // 20 bytes of SHORT.GRP end before the entry count at 28. Record 1 of CUT.GRP is intact, yet
    // cat and extract must refuse the archive as a whole.
    std::string cut = fixture::build(three_entries()).substr(0, 44 + 30 + 10);
    fixture::write_file(work / "CUT.GRP", cut);
    fixture::write_file(work / "SHORT.GRP", std::string(20, '\0'));
    struct status_case {
        std::vector<std::string> args;
        int status;
        std::string err_starts;
    };
    const std::vector<status_case> cases = {
        {{}, 2, "usage:"},
        {{"frobnicate", "A.GRP"}, 2, "grp: no such verb: frobnicate; grp help lists them\n"},
        {{"lst", "A.GRP"}, 2, "grp: no such verb: lst (did you mean list?); grp help lists them\n"},
        {{"list"},
         2,
         "grp: no ARCHIVE\nusage: grp list [-l | --json [--sums]] ARCHIVE [NAME...]\n"},
        {{"list", "-x", "A.GRP"}, 2, "grp: unknown option -x\n"},
        {{"list", "-l", "--json", "A.GRP"}, 2, "grp: -l and --json go one at a time\n"},
        {{"list", "--sums", "-l", "A.GRP"}, 2, "grp: --sums goes with --json\n"},
        {{"cat", "A.GRP"}, 2, "grp: no NAME\n"},
        {{"extract", "-C"}, 2, "grp: option -C needs a FOLDER\n"},
        {{"extract", "-C", "a", "--directory=b", "A.GRP"}, 2, "grp: option -C given twice\n"},
        {{"update", "-o", "", "A.GRP"}, 2, "grp: option -o needs a NEW.GRP\n"},
        {{"list", "-"}, 2, "grp: an archive must be a file: name one\n"},
        {{"list", "--json=yes", "A.GRP"}, 2, "grp: option --json takes no value\n"},
        {{"help", "list", "extra"}, 2, "grp: help takes one VERB at most\nusage:"},
        {{"help", "frobnicate"}, 2, "grp: help: no such verb: frobnicate\nusage:"},
        {{"--version", "extra"}, 2, "grp: --version takes nothing after it\nusage:"},
        {{"list", "NONE.GRP"}, 2, "grp: NONE.GRP: cannot open"},
        {{"test", "SHORT.GRP"}, 2, "grp: SHORT.GRP: header cut short: 20 bytes"},
        {{"list", "CUT.GRP"}, 2, "grp: CUT.GRP: record 2 is cut short"},
        {{"cat", "CUT.GRP", "*"}, 2, "grp: CUT.GRP: record 2 is cut short"},
        {{"extract", "CUT.GRP"}, 2, "grp: CUT.GRP: record 2 is cut short"},
    };
    for (const status_case& c : cases) {
        fixture::process_result r = grp(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(fixture::normalize_newlines(r.err).substr(0, c.err_starts.size()), c.err_starts)
            << testing::PrintToString(c.args);
    }
    // This runs after the whole table, so one check covers the extract and update rows together: a
    // folder CUT, a or b left behind by a refused extract would appear in the list.
    EXPECT_EQ(tree(), (std::vector<std::string>{"A.GRP", "CUT.GRP", "SHORT.GRP"}))
        << "nothing is written before the directory is known whole";

    // Help that was asked for goes to standard output with status 0, whereas usage shown after a
    // mistake goes to standard error with 2. The 12 bytes compared are "usage:", a newline, two
    // spaces and "grp".
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"help"}, {"-h"}, {"help", "help"}}) {
        fixture::process_result r = grp(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixture::normalize_newlines(r.out).substr(0, 12), "usage:\n  grp");
        EXPECT_EQ(fixture::normalize_newlines(r.err), "");
    }
    // Every way of asking for a verb's help gives the same text.
    const std::string extract_help = grp({"help", "extract"}).out;
    EXPECT_EQ(fixture::normalize_newlines(extract_help).substr(0, 23), "usage: grp extract [-C ");
    std::vector<std::vector<std::string>> same = {
        {"extract", "--help"}, {"extract", "-h"}, {"--help", "extract"}, {"extract", "-vh"}};
    if (fixture::windows_build) {
        same.push_back({"extract", "/?"});
    }
    // The raw outputs are compared, without newline conversion, because both sides come from the
    // same program and carry the same line ends. The -vh row checks that h is found inside a group
    // of short options.
    for (const std::vector<std::string>& args : same) {
        fixture::process_result r = grp(args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(r.out, extract_help) << testing::PrintToString(args);
    }
    if (fixture::windows_build) {
        EXPECT_EQ(grp({"/?"}).out, grp({"--help"}).out);
    }
    EXPECT_EQ(fixture::normalize_newlines(grp({"--version"}).out), "grp " BRINDLOW_VERSION "\n");
}

// grp help lists what this system can do: on Windows no mount nor unmount,
// which say, however asked for, that mounting is for Linux.
TEST_F(grp_e2e, help_lists_only_the_verbs_this_system_can_do) {
    const std::string overview = fixture::normalize_newlines(grp({"help"}).out);
    for (const char* listed : {"\n  grp mount [-f] ", "\n  grp unmount FOLDER\n"}) {
        // Both sides are booleans: on Windows the line must be absent (true == true), elsewhere it
        // must be present (false == false).
        EXPECT_EQ(overview.find(listed) == std::string::npos, fixture::windows_build)
            << listed << " in " << overview;
    }
    // The suggestion for a mistyped verb must come from the verbs this system offers. Here mout
    // leads to mount, while the last check of the test expects no suggestion on Windows. The
    // return leaves the remaining checks to Windows.
    if (!fixture::windows_build) {
        EXPECT_EQ(fixture::normalize_newlines(grp({"mout", "A.GRP"}).err),
                  "grp: no such verb: mout (did you mean mount?); grp help lists them\n");
        return;
    }
    const std::string why =
        ": mounting an archive as a folder is for Linux; on Windows, unpack it with brindlow "
        "and write the folder back with grp sync\n";
    const std::vector<std::vector<std::string>> asked = {
        {"mount", "A.GRP", "m"}, {"mount"},       {"mount", "--help"}, {"help", "mount"},
        {"--help", "mount"},     {"mount", "/?"}, {"unmount", "m"},    {"help", "unmount"}};
    for (const std::vector<std::string>& args : asked) {
        fixture::process_result r = grp(args);
        // The verb is the first argument unless help or --help comes first: {"help", "mount"}
        // takes args[1] and {"mount"} takes args[0], so the case with one argument does not read
        // past its end.
        const std::string verb = args[0] == "mount" || args[0] == "unmount" ? args[0] : args[1];
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(fixture::normalize_newlines(r.err), "grp: " + verb + why)
            << testing::PrintToString(args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    }
    EXPECT_EQ(fixture::normalize_newlines(grp({"mout", "A.GRP"}).err),
              "grp: no such verb: mout; grp help lists them\n");
}

// An expected text that ends in a newline is compared whole. One without a newline is compared as
// a prefix, for messages whose last words come from the system and differ between platforms.
TEST_F(grp_e2e, messages_give_the_reason_and_show_what_they_name_escaped) {
    write_archive(three_entries());
    fixture::write_file(work / "afile", "a file, not a folder");
    struct message_case {
        std::vector<std::string> args;
        int status;
        std::string err;  // without its newline: the start, the system's words after
    };
    std::vector<message_case> cases = {
        {{"list", "NONE.GRP"}, 2, "grp: NONE.GRP: cannot open: "},
        {{"extract", "-C", "afile", "A.GRP"}, 2, "grp: afile"},
        // A pattern is shown whole, however long.
        {{"cat", "A.GRP", "SOUNDS_LONGER_THAN_12*"},
         1,
         "grp: A.GRP: SOUNDS_LONGER_THAN_12*: no entry matches\n"},
        {{"create", "/nonexistent/dir/x.grp", "afile"}, 2, "grp: /nonexistent/dir/x.grp: cannot "},
    };
    // The POSIX endings are added by position, so rows 0, 1 and 3 must keep their places in the
    // table; a row inserted before them would attach these words to the wrong command. The added
    // newline also turns each of them into a whole comparison. Row 2 needs no addition, as its
    // text is complete on both platforms.
    if (!fixture::windows_build) {
        cases[0].err += "No such file or directory\n";
        cases[1].err += ": not a folder: nothing is written\n";
        cases[3].err += "make a temporary file beside it: No such file or directory\n";
        // An escape in a file's name cannot hide what follows it.
        fixture::write_file(work / "\x1B[8mHIDDEN", "x");
        // The file exists, so the refusal is about its name and not its absence. The name rule of
        // Windows holds here although this branch runs on other systems, and the message shows
        // 0x1B as \033.
        cases.push_back({{"create", "N.GRP", "\x1B[8mHIDDEN"},
                         2,
                         "grp: \\033[8mHIDDEN: refused: Windows cannot create this name (one of "
                         "< > \" | ? * or a control byte)\n"});
        cases.push_back({{"list", "\x1B[8m.GRP"}, 2, "grp: \\033[8m.GRP: cannot open: No such"});
    }
    for (const message_case& c : cases) {
        fixture::process_result r = grp(c.args);
        const std::string err = fixture::normalize_newlines(r.err);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(c.err.back() == '\n' ? err : err.substr(0, c.err.size()), c.err)
            << testing::PrintToString(c.args);
    }
    EXPECT_EQ(fixture::read_file(work / "afile"), "a file, not a folder");

    // Another user's archive that this one may not read.
    if (fixture::running_as_root()) {
        // Root may read a file whatever its mode, so this case needs a root parent and a child
        // that runs as user 65534. The folders are opened to that user first; otherwise the child
        // would be stopped on the way in and the refusal would not be about the archive.
        // Owner-only permission on A.GRP then denies the read itself.
        fs::permissions(temp.path,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(work, fs::perms::all);
        fs::permissions(work / "A.GRP", fs::perms::owner_read | fs::perms::owner_write);
        fixture::process_result r = grp({"list", "A.GRP"}, {.user = 65534});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "grp: A.GRP: cannot open: Permission denied\n");
    }
}

// The count is true of the file, so grp cannot refuse it as damage: it has to run out of memory
// and say so with status 2. The cap on the child's address space makes an allocation fail instead
// of letting the machine's memory fill up.
TEST_F(grp_e2e, an_archive_of_two_billion_records_ends_in_a_message_not_a_signal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps more than the limit by itself";
#endif
    if (fixture::windows_build) {
        GTEST_SKIP() << "a memory limit on the child is POSIX";
    }
    // 4 KiB on the disk: every record of the count is there, all zeros.
    const std::int32_t count = 0x7FFFFFFF;
    archive a;
    a.entry_count = count;
    fixture::write_file(work / "HUGE.GRP", fixture::build(a));
    // Extending a file this way adds zeros without writing them where the file system supports
    // holes. The length is 44 + 30 * 2,147,483,647 = 64,424,509,454 bytes, so the product has to
    // be computed in 64 bits.
    fs::resize_file(work / "HUGE.GRP", 44 + 30ull * static_cast<std::uint64_t>(count));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"test", "HUGE.GRP"},
                                                 {"cat", "HUGE.GRP", "*"},
                                                 {"extract", "HUGE.GRP"}}) {
        // The cap is 2,000,000 KiB, or 2,048,000,000 bytes. That is less than one byte for each of
        // the 2,147,483,647 records, so no table of them can fit.
        fixture::process_result r = grp(args, {.address_space = 2000000ull << 10});
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(r.err, "grp: out of memory: the system gave no more\n")
            << testing::PrintToString(args);
    }
    // Without -C, extract writes into a folder named after the archive, here HUGE. Its absence
    // shows that memory ran out before the output folder was made.
    EXPECT_FALSE(fs::exists(work / "HUGE")) << "nothing is written";
}

// Checks four archives: a sound one, one with bad entries, one with a negative count and one cut
// inside its directory. The first ends with status 0 and the others with 1, not 2: problems found
// in an archive are a result of test, not a failure to run it.
TEST_F(grp_e2e, test_reports_each_problem_with_the_entry_it_concerns) {
    write_archive(three_entries());
    fixture::process_result r = grp({"test", "A.GRP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "3 entries, " + commas(8 + fixture::wav_tone(440, 20).size() + 3000) +
                  " bytes of data: all is well\n");

    archive bad;
    // The entries aim at different rules, and record numbers tie them to the output below. FAR.BIN
    // has no data but claims 5 bytes at 65,536, past the end. EMPTY.BIN claims 0 bytes at
    // 0xFFFFFFF0 and must draw no line, as an empty range reads nothing; a check of the offset
    // alone would report it.
    bad.entries = {{"GOOD.TXT", "good"},
                   {"", "empty"},
                   {"../UP", "up"},
                   {"NUL.WAV", "nul"},
                   {"A:B", "stream"},
                   {"GOOD.TXT", "again"},
                   {"Good.txt", "case"},
                   {"TRAIL.", "dot"},
                   {"FAR.BIN", "", 0x10000u, 5u},
                   {"EMPTY.BIN", "", 0xFFFFFFF0u, 0u},
                   {"A?B.TXT", "q"},
                   {"A\x01"
                    "B",
                    "c"},
                   {"ABCDEFGHI.TX", "long"},
                   {"ABCD~WLL.TX", "short"}};
    write_archive(bad, "BAD.GRP");
    r = grp({"test", "BAD.GRP"});
    EXPECT_EQ(r.status, 1);
    // The two repeated names come last, so 6 and 7 stand after 14. The byte total counts declared
    // sizes: the 43 bytes really written and the 5 that FAR.BIN claims make 48.
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "2 : name refused on every platform\n"
              "3 ../UP: name refused on every platform\n"
              "4 NUL.WAV: name refused on Windows (a device name or ':')\n"
              "5 A:B: name refused on Windows (a device name or ':')\n"
              "8 TRAIL.: Windows drops a trailing dot or blank: written under another name\n"
              "9 FAR.BIN: data ends past the end of the archive\n"
              "11 A?B.TXT: name Windows cannot create (one of < > \" | ? * or a control byte)\n"
              "12 A\\001B: name Windows cannot create (one of < > \" | ? * or a control byte)\n"
              "14 ABCD~WLL.TX: on Windows this may be the short name of entry 13 "
              "(ABCDEFGHI.TX)\n"
              "6 GOOD.TXT: same name as entry 1, which it replaces\n"
              "7 Good.txt: on Windows the same file as entry 6 (GOOD.TXT), which it replaces\n"
              "14 entries, 48 bytes of data: 11 problems\n");

    // The three records are still written, but a negative count leaves none of them to read, so
    // the summary says 0 entries and counts the bad count itself as the single problem.
    archive negative = three_entries();
    negative.entry_count = -3;
    write_archive(negative, "NEG.GRP");
    r = grp({"test", "NEG.GRP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "entry count -3 is negative: no entry is unpacked\n"
              "0 entries, 0 bytes of data: 1 problem\n");

    std::string cut = fixture::build(three_entries());
    // These 95 bytes leave record 2 with 21 of the 22 it needs, the closest miss. The record of
    // README.TXT is whole, but its data should start at 134, beyond the end, so both problems
    // appear, and its declared 8 bytes are still counted.
    fixture::write_file(work / "CUT.GRP", cut.substr(0, 44 + 30 + 21));
    r = grp({"test", "CUT.GRP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "1 README.TXT: data ends past the end of the archive\n"
              "2: record cut short: the directory ends early\n"
              "1 entry, 8 bytes of data: 2 problems\n");
}

TEST_F(grp_e2e, test_says_a_run_of_records_of_one_name_in_one_line_each_record_counted) {
    // Runs of one name back to back: each problem of the run in one line,
    // the records of a run repeated byte for byte too (as in a directory of
    // zeros), a run that the end of the directory cuts.
    archive a;
    // By number, CON is 1 to 3, A.TXT 4 and 5, FAR 6 to 9, LAST~1.TX 10 and 11, the long name 12
    // and the empty names 13 and 14. In the lines about repeated names the range starts one later,
    // as the first record of a run has none of its name before it: 2-3 for CON, 7-9 for FAR.
    a.entries = {{"CON", "", 0u, 0u},
                 {"CON", "", 0u, 0u},
                 {"CON", "", 0u, 0u},
                 {"A.TXT", "a"},
                 {"A.TXT", "b"},
                 {"FAR", "", 0x10000u, 4u},
                 {"FAR", "", 0x10000u, 4u},
                 {"FAR", "", 0x10000u, 4u},
                 {"FAR", "", 0x10000u, 4u},
                 {"LAST~1.TX", "", 0u, 0u},
                 {"LAST~1.TX", "", 0u, 0u},
                 {"LASTNAMES.TX", "l"},
                 {"", "", 0u, 0u},
                 {"", "", 0u, 0u}};
    // The count promises 16 records, but after the 14 written just 3 bytes of data (a, b and l)
    // remain, too few for the 22 that a fifteenth needs. Reading stops there, so record 16 is not
    // mentioned.
    a.entry_count = 16;
    write_archive(a);
    fixture::process_result r = grp({"test", "A.GRP"});
    EXPECT_EQ(r.status, 1);
    // A merged line still counts once for each of its records: CON 3 + 2, A.TXT 1, FAR 4 + 3,
    // LAST~1.TX 1 + 2, the empty names 2 + 1 and the cut record 1 make 20. The bytes are the 3
    // real ones and the 4 that each FAR record claims: 3 + 16 = 19.
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "1-3 CON: name refused on Windows (a device name or ':')\n"
              "2-3 CON: same name as the entry before each, which each replaces\n"
              "5 A.TXT: same name as entry 4, which it replaces\n"
              "6 FAR: data ends past the end of the archive\n"
              "7 FAR: data ends past the end of the archive\n"
              "8-9 FAR: data ends past the end of the archive\n"
              "7-9 FAR: same name as the entry before each, which each replaces\n"
              "11 LAST~1.TX: same name as entry 10, which it replaces\n"
              "13-14 : name refused on every platform\n"
              "14 : same name as entry 13, which it replaces\n"
              "15: record cut short: the directory ends early\n"
              "10-11 LAST~1.TX: on Windows this may be the short name of entry 12 "
              "(LASTNAMES.TX)\n"
              "14 entries, 19 bytes of data: 20 problems\n");
}

// Counts in the summaries as every message shows them: with commas, and
// one of a thing singular.
TEST_F(grp_e2e, summaries_count_with_commas_and_one_is_singular) {
    // One entry of one byte makes both nouns of the summary singular. MANY.GRP holds 1,000 empty
    // entries, the smallest count that needs a comma, and 0 bytes, which takes the plural.
    archive one;
    one.entries = {{"A.TXT", "a"}};
    write_archive(one, "ONE.GRP");
    EXPECT_EQ(fixture::normalize_newlines(grp({"test", "ONE.GRP"}).out),
              "1 entry, 1 byte of data: all is well\n");
    const std::string listed = fixture::normalize_newlines(grp({"list", "-l", "ONE.GRP"}).out);
    EXPECT_TRUE(listed.ends_with("\n1 entry, 1 byte of data\n")) << listed;
    archive many;
    for (int k = 0; k < 1000; ++k) {
        many.entries.push_back({"F" + std::to_string(k), ""});
    }
    write_archive(many, "MANY.GRP");
    EXPECT_EQ(fixture::normalize_newlines(grp({"test", "MANY.GRP"}).out),
              "1,000 entries, 0 bytes of data: all is well\n");

    // Every other count grp says, in the same style; offsets and record
    // numbers stay as list -l shows them.
    archive two;
    // TWO.GRP is 44 + 3 * 30 + 1 + 1000 + 1 = 1,136 bytes long. Removing A.TXT takes out its
    // 30-byte record and turns its one data byte into a zero, giving 1,106; compacting that drops
    // the byte and gives 1,105.
    two.entries = {{"A.TXT", "a"}, {"B.TXT", std::string(1000, 'b')}, {"B.TXT", "b"}};
    write_archive(two, "TWO.GRP");
    archive cut;
    cut.entries = {{"C.TXT", "cd"}};
    // The entry declares 2 bytes and the file ends after the first, so info has to say that 1 byte
    // is lacking.
    fixture::write_file(work / "CUT.GRP", fixture::build(cut).substr(0, 44 + 30 + 1));
    fixture::write_file(work / "H.GRP", std::string(1, '\0'));
    archive twice;
    twice.entries = {{"A.TXT", "a"}, {"A.TXT", "a"}};
    write_archive(twice, "TWICE.GRP");
    archive big;
    big.entries = {{"A.TXT", std::string(1000, 'x')}};
    write_archive(big, "BIG.GRP");
    // RM.GRP is made ahead because the compact row and the last diff row read it; without it they
    // would fail for want of a file, hence the ASSERT. The rm row below uses -n, which leaves
    // TWO.GRP whole for that diff.
    ASSERT_EQ(grp({"rm", "-o", "RM.GRP", "TWO.GRP", "A.TXT"}).status, 0);
    struct count_case {
        std::vector<std::string> args;
        std::string said;  // on standard output, else on standard error
    };
    const count_case cases[] = {
        {{"rm", "-n", "TWO.GRP", "A.TXT"},
         "removed A.TXT\n0 replaced, 0 added, 1 removed: the new archive holds 1,106 bytes; 1 "
         "byte left as zeros: grp compact gives them back\n"},
        {{"compact", "-n", "RM.GRP"}, "1 byte dropped: the new archive holds 1,105 bytes\n"},
        {{"diff", "ONE.GRP", "BIG.GRP"},
         "A.TXT: data differ from offset 0 (1 byte in ONE.GRP, 1,000 in BIG.GRP)\n"},
        {{"diff", "ONE.GRP", "TWICE.GRP"},
         "A.TXT: 1 record of the name in ONE.GRP, 2 in TWICE.GRP (the last compared)\n"},
        {{"diff", "TWO.GRP", "RM.GRP"},
         "only in TWO.GRP: A.TXT\nthe bytes no record covers differ (0 in TWO.GRP, 1 in "
         "RM.GRP)\n"},
        {{"info", "CUT.GRP"}, "C.TXT: text (the archive ends 1 byte before its data does)\n"},
        {{"test", "H.GRP"}, "grp: H.GRP: header cut short: 1 byte, the entry count needs 32\n"},
    };
    for (const count_case& c : cases) {
        const fixture::process_result r = grp(c.args);
        // The expected text picks its own stream: a message begins with "grp: " and is looked for
        // on standard error, a result on standard output. In this table the H.GRP row alone is a
        // message.
        EXPECT_EQ(fixture::normalize_newlines(c.said.starts_with("grp: ") ? r.err : r.out), c.said)
            << testing::PrintToString(c.args);
    }
}

// A directory of identical zero records, as many as the file's length allows, is tested under a
// memory cap that grows by 16 bytes a record. Each of these records is a problem in itself, and
// the cap leaves no room to keep a line of text for each, so a run has to be held as a range.
TEST_F(grp_e2e, test_of_a_sparse_directory_of_zeros_holds_16_bytes_a_record_at_most) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps more than the limit by itself";
#endif
    if (fixture::windows_build) {
        GTEST_SKIP() << "a memory limit on the child is POSIX";
    }
    // 256 MiB on paper, a few KiB on the disk: the count says 2^31 - 1, the
    // file holds 8,947,849 records of zeros.
    archive a;
    a.entry_count = 0x7FFFFFFF;
    fixture::write_file(work / "ZEROS.GRP", fixture::build(a));
    fs::resize_file(work / "ZEROS.GRP", 256ull << 20);
    // A record counts once its first 22 bytes are there, so the last one starts at least 22 bytes
    // before the end. (268,435,456 - 44 - 22) / 30 rounds down to 8,947,846 steps of 30 bytes, and
    // + 1 for the record at step 0 gives 8,947,847.
    const std::uint64_t held = ((256ull << 20) - 44 - 22) / 30 + 1;
    // The cap comes to 16 * 8,947,847 + 16 MiB = 159,942,768 bytes. The file has 268,435,456, so
    // loading or mapping it whole cannot succeed either.
    fixture::process_result r =
        grp({"test", "ZEROS.GRP"}, {.address_space = 16 * held + (16ull << 20)});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    // An empty name in each record gives held problems, each record after the first repeats the
    // name for held - 1 more, and the cut record adds 1: twice held, or 17,895,694.
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "1-" + std::to_string(held) + " : name refused on every platform\n" + "2-" +
                  std::to_string(held) +
                  " : same name as the entry before each, which each replaces\n" +
                  std::to_string(held + 1) + ": record cut short: the directory ends early\n" +
                  "8,947,847 entries, 0 bytes of data: 17,895,694 problems\n");
    // Pins the computed number to a literal, because the summary line above has its two totals
    // written out by hand and would not follow a change of the formula.
    EXPECT_EQ(held, 8947847u);
}

// Entries are joined with nothing between them, so each expected output is a plain concatenation.
// The names given choose what appears, and the directory decides in which order.
TEST_F(grp_e2e, cat_writes_matching_entries_byte_for_byte_in_directory_order) {
    archive a;
    // The length 10 is given because the data holds a NUL, at which a plain literal would end. LF,
    // CR LF and 0x1A are there because a text-mode stream on Windows would change them or take the
    // last for the end of the file. The literal is split so that \x1A does not take in the d after
    // it.
    const std::string binary = std::string(
                                   "a\nb\r\nc\x1A"
                                   "d\0e",
                                   10) +
                               fixture::pattern(2000, 4);
    a.entries = {{"BIN.DAT", binary},  {"ONE.TXT", "one"},  {"two.txt", "two"},
                 {"ONE.TXT", "later"}, {"SKIP.WAV", "wav"}, {"ZERO.TXT", ""}};
    write_archive(a);
    struct cat_case {
        std::vector<std::string> names;
        int status;
        std::string out;
        std::string err;
    };
    // Matching ignores case: bin.dat finds BIN.DAT and *.txt finds two.txt. It also covers
    // ZERO.TXT, which adds nothing to the output. A name that matches no entry costs a message and
    // status 1 but does not hold back what the other names found, as the last row shows.
    const std::vector<cat_case> cases = {
        {{"bin.dat"}, 0, binary, ""},
        // Directory order whatever the order of NAMEs; the later ONE.TXT only.
        {{"*.txt", "bin.dat"}, 0, binary + "twolater", ""},
        {{"?NE.TXT", "one.txt"}, 0, "later", ""},
        {{"T?O.TXT", "NOPE", "*.MAP"},
         1,
         "two",
         "grp: A.GRP: NOPE: no entry matches\ngrp: A.GRP: *.MAP: no entry matches\n"},
    };
    for (const cat_case& c : cases) {
        std::vector<std::string> args{"cat", "A.GRP"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        fixture::process_result r = grp(args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.names);
        // The comparison sits inside EXPECT_TRUE so that a failure prints the names asked for
        // rather than more than 2,000 bytes of binary data.
        EXPECT_TRUE(r.out == c.out) << testing::PrintToString(c.names);
        EXPECT_EQ(fixture::normalize_newlines(r.err), c.err);
    }
}

// Standard output fails in two ways here, a pipe whose reader has gone and a device that is full.
// Both must end in an ordinary exit status, and which one depends on the verb: cat and test give
// 1, list and diff give 2.
TEST_F(grp_e2e, a_standard_output_that_cannot_be_written_is_a_failure_never_a_signal) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "/dev/full and SIGPIPE are POSIX";
    }
    archive a;
    // Three MiB is far more than an output buffer normally holds, so cat meets the failure in the
    // middle of an entry with another still to come. The short output of list may meet it as late
    // as the final flush.
    a.entries = {{"BIG.BIN", fixture::pattern(3 << 20, 2)}, {"LAST.TXT", "x"}};
    write_archive(a);
    // A reader that went away ends the verb quietly, as ls and tar end.
    fixture::process_result r = grp({"cat", "A.GRP", "*"}, {.stdout_reader_gone = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    r = grp({"list", "A.GRP"}, {.stdout_reader_gone = true});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    // A full disk is said, whatever the verb's own status. Where 1 says that
    // two differ, results not written are trouble, as for cmp and diff.
    archive b = a;
    // One byte of difference means that diff would end with 1 if it could print. The 2 expected
    // below shows that the lost output takes precedence over the result.
    b.entries[1].data = "y";
    fixture::write_file(work / "B.GRP", fixture::build(b));
    ASSERT_EQ(grp({"dat", "-o", "A.DAT", "A.GRP"}).status, 0);
    fs::create_directory(work / "A");
    struct full_case {
        std::vector<std::string> args;
        int status;
    };
    const full_case cases[] = {
        {{"cat", "A.GRP", "*"}, 1},
        {{"cat", "A.GRP", "*", "NONE"}, 1},
        {{"list", "-l", "A.GRP"}, 2},
        {{"test", "A.GRP"}, 1},
        {{"diff", "A.GRP", "B.GRP"}, 2},
        {{"diff", "--json", "A.GRP", "A.GRP"}, 2},
        {{"status", "A.GRP"}, 2},
        {{"status", "--json", "A.GRP"}, 2},
        {{"verify", "--dat", "A.DAT", "A.GRP", "B.GRP"}, 2},
        {{"--help"}, 1},  // help is a listing too
    };
    for (const full_case& c : cases) {
        r = grp(c.args, {.stdout_to = "/dev/full"});
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        const std::string said =
            "grp: standard output cannot be written: No space left on device\n";
        // Compares the end of the text, since the row with NONE has a message of its own besides
        // this one. The min keeps the start position from wrapping below zero when standard error
        // is shorter than the expected line.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), said.size())), said)
            << testing::PrintToString(c.args);
    }
}

// A failure on one entry does not stop the others: the folder at TAKEN and the refused ../UP each
// cost a message and together make the status 1, while the remaining names are written. A choice
// by NAME and the -k option follow on the same archive.
TEST_F(grp_e2e, extract_writes_the_chosen_entries_and_goes_on_past_those_it_cannot) {
    archive a;
    a.entries = {{"A.TXT", "a"}, {"TAKEN", "b"},  {"C.WAV", "c"}, {"A.TXT", "later a"},
                 {"D.WAV", "d"}, {"../UP", "up"}, {"E.TXT", "e"}};
    write_archive(a);
    fs::create_directories(work / "A" / "TAKEN");  // a folder where a file should go
    fixture::process_result r = grp({"extract", "-v", "A.GRP"});
    EXPECT_EQ(r.status, 1);
    // Of the two A.TXT records the later is written, at its own place in the directory, which is
    // why A.TXT comes after C.WAV. Had the first been written and then replaced, the name would be
    // printed twice.
    EXPECT_EQ(fixture::normalize_newlines(r.out), "C.WAV\nA.TXT\nD.WAV\nE.TXT\n");
    // The system's own words for what is in the way end the first line.
    const std::string err = fixture::normalize_newlines(r.err);
    const std::string first = "grp: A.GRP: TAKEN: not written: the file cannot be created: ";
    const std::string second =
        "grp: A.GRP: ../UP: not written: the name is refused on this system\n";
    EXPECT_EQ(err.substr(0, first.size()), first);
    if (!fixture::windows_build) {
        // On POSIX the system's words are known, so the two messages must be the entire text.
        // Elsewhere just the start and the end of the text are checked.
        EXPECT_EQ(err, first + "Is a directory\n" + second);
    }
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), second.size())), second);
    // The list is sorted by bytes, and '.' (0x2E) comes before '/' (0x2F), so A.GRP precedes the
    // folder A/. TAKEN still ends in a slash: it was not replaced by a file.
    EXPECT_EQ(tree(), (std::vector<std::string>{"A.GRP", "A/", "A/A.TXT", "A/C.WAV", "A/D.WAV",
                                                "A/E.TXT", "A/TAKEN/"}));
    EXPECT_EQ(fixture::read_file(work / "A" / "A.TXT"), "later a");
    EXPECT_FALSE(fs::exists(temp.path / "UP"));

    // Chosen by NAME, a name given twice taken once, into a new deep folder.
    r = grp({"extract", "-C", "new/deep", "A.GRP", "*.wav", "c.wav", "NONE"});
    // NONE alone causes this status; both WAV files are written in spite of it. *.wav and c.wav
    // choose C.WAV twice, and neither new nor new/deep existed before the run.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "silent without -v";
    EXPECT_EQ(fixture::normalize_newlines(r.err), "grp: A.GRP: NONE: no entry matches\n");
    EXPECT_EQ(fixture::list_tree(work / "new"),
              (std::vector<std::string>{"deep/", "deep/C.WAV", "deep/D.WAV"}));

    // -k keeps what is there; the others are written.
    fixture::write_file(work / "new" / "deep" / "C.WAV", "mine");
    // With D.WAV removed and C.WAV holding other text, one run shows both sides of -k. Keeping a
    // file is not a failure, so the status is 0. The folder is given joined to its option this
    // time, as -Cnew/deep.
    fs::remove(work / "new" / "deep" / "D.WAV");
    r = grp({"extract", "-k", "-v", "-Cnew/deep", "A.GRP", "*.WAV"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "kept C.WAV: a file of this name is there\nD.WAV\n");
    EXPECT_EQ(fixture::read_file(work / "new" / "deep" / "C.WAV"), "mine");
}

// CUT.BIN is last in the file, so cutting 40 bytes off the end leaves it 60 of its 100. The part
// that exists is still written, the message names the file as incomplete, and the entry before it
// is not affected.
TEST_F(grp_e2e, extract_names_a_file_that_a_damaged_archive_cuts_short) {
    archive a;
    a.entries = {{"WHOLE.TXT", "whole"}, {"CUT.BIN", fixture::pattern(100, 3)}};
    std::string bytes = fixture::build(a);
    fixture::write_file(work / "A.GRP", bytes.substr(0, bytes.size() - 40));
    fixture::process_result r = grp({"extract", "A.GRP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.err),
              "grp: A.GRP: CUT.BIN: cut short: the archive ends before its data\n");
    EXPECT_EQ(fixture::read_file(work / "A" / "WHOLE.TXT"), "whole");
    EXPECT_EQ(fixture::read_file(work / "A" / "CUT.BIN"), a.entries[1].data.substr(0, 60));
}

// What stands at an entry's path is replaced, not written through: the link's target keeps its
// text, and the FIFO gives way to a file. The exception is the archive itself, which must keep its
// bytes because the data is being read from it.
TEST_F(grp_e2e, extract_follows_the_rules_of_brindlow_for_what_stands_in_the_folder) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "links and FIFOs at an entry's path are a POSIX case";
    }
    fixture::write_file(work / "victim", "victim");
    fs::create_directory(work / "A");
    // The target is relative to the link's own folder, so ../victim is work/victim. Opening LINK
    // for writing would follow it and overwrite that file.
    fs::create_symlink("../victim", work / "A" / "LINK");
    ASSERT_TRUE(fixture::make_fifo(work / "A" / "FIFO"));
    archive a;
    a.entries = {{"LINK", "link"}, {"FIFO", "fifo"}, {"A.GRP", "the archive"}};
    write_archive(a);
    // The archive itself is among the entries when its folder is the output.
    fs::create_hard_link(work / "A.GRP", work / "A" / "A.GRP");
    fixture::process_result r = grp({"extract", "A.GRP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.err),
              "grp: A.GRP: A.GRP: not written: the file cannot be created\n")
        << "the archive itself: no reason of the system's";
    EXPECT_EQ(fixture::read_file(work / "victim"), "victim");
    EXPECT_EQ(fixture::read_file(work / "A" / "LINK"), "link");
    // This read ends at once only because the FIFO has been replaced; opening one that has no
    // writer would block.
    EXPECT_EQ(fixture::read_file(work / "A" / "FIFO"), "fifo");
    // A hard link is the same file under a second name, so anything written through A/A.GRP would
    // show here as a changed archive.
    EXPECT_EQ(fixture::read_file(work / "A.GRP"), fixture::build(a));
}

// Gives both programs a pattern that also matches a file in the working folder. grp must match it
// against entry names and print both entries; brindlow must take it as the literal name of an
// archive, which does not exist.
TEST_F(grp_e2e, wildcards_reach_the_programs_as_typed) {
    archive a;
    a.entries = {{"A.TXT", "a"}, {"B.TXT", "b"}};
    write_archive(a);
    // Were the runtime to expand them, *.TXT would become ZZZ.TXT and *.GRP
    // would become A.GRP.
    fixture::write_file(work / "ZZZ.TXT", "not in the archive");
    fixture::process_result r = grp({"cat", "A.GRP", "*.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ab");
    r = fixture::run_process(fixture::own_directory() / BRINDLOW_EXE_NAME, {"*.GRP"}, work,
                             temp.path);
    EXPECT_EQ(r.status, 2) << "no archive is named *.GRP";
}

// The bytes of a folder's files, by name, for comparing two unpackings.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        files[e.path().filename().string()] = fixture::read_file(e.path());
    }
    return files;
}

// Checks create in two ways: its bytes against what the fixture builds, and by a round trip in
// which brindlow's output is packed and unpacked again. A folder given as an argument puts its
// files in the argument's place, sorted among themselves, so b.wav comes before LAST.BIN although
// it would sort after it.
TEST_F(grp_e2e, create_lays_out_header_directory_and_data_and_unpacks_to_the_same_files) {
    fs::create_directory(work / "in");
    // Sorted by the bytes of the names: upper case before lower.
    fixture::write_file(work / "in" / "b.wav", "bee");
    fixture::write_file(work / "in" / "A.TXT", "a");
    fixture::write_file(work / "in" / "EMPTY", "");
    fixture::write_file(work / "LAST.BIN", fixture::pattern(3000, 9));
    fixture::process_result r = grp({"create", "-v", "NEW.GRP", "in", "LAST.BIN"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(r.out), "A.TXT\nEMPTY\nb.wav\nLAST.BIN\n");
    archive expected;
    expected.entries = {
        {"A.TXT", "a"}, {"EMPTY", ""}, {"b.wav", "bee"}, {"LAST.BIN", fixture::pattern(3000, 9)}};
    expected.filler = '\0';  // every unexplained byte is 0
    // Comparing the whole file covers count, offsets, sizes and filler at once. The first data
    // offset is 44 + 4 * 30 = 164; EMPTY and b.wav share offset 165, because an empty entry takes
    // no room.
    EXPECT_TRUE(fixture::read_file(work / "NEW.GRP") == fixture::build(expected));
    EXPECT_TRUE(hidden_files(work).empty());

    // The way back for brindlow's output.
    r = fixture::run_process(fixture::own_directory() / BRINDLOW_EXE_NAME, {"NEW.GRP"}, work,
                             temp.path);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(grp({"create", "AGAIN.GRP", "NEW"}).status, 0);
    // brindlow unpacks NEW.GRP into a folder NEW. The first result is moved away and the second
    // archive takes over the name, so that the next run fills a new folder and the comparison
    // cannot be met by files left from the first.
    fs::rename(work / "NEW", work / "FIRST");
    fs::rename(work / "AGAIN.GRP", work / "NEW.GRP");
    ASSERT_EQ(fixture::run_process(fixture::own_directory() / BRINDLOW_EXE_NAME, {"NEW.GRP"}, work,
                                   temp.path)
                  .status,
              0);
    EXPECT_EQ(files_of(work / "NEW"), files_of(work / "FIRST"));
}

// An archive laid out as create lays one out, its unexplained bytes random.
std::string odd_archive() {
    archive a;
    a.entries = {{"README.TXT", "read me"},
                 {"TONE.WAV", fixture::wav_tone(300, 10)},
                 {"tone.wav", "same name, other case"},
                 {"MAP.DAT", fixture::pattern(5000, 3)}};
    std::string bytes = fixture::build(a);
    std::string noise = fixture::pattern(bytes.size(), 77);
    using namespace fixture::layout;
    for (std::size_t i = 0; i < directory_at + record_size * a.entries.size(); ++i) {
        bool count = i >= entry_count_at && i < entry_count_at + 4;
        // Below 44 the subtraction wraps, so in_record means nothing there. Both conditions that
        // use it test i >= directory_at first, and the name test also relies on that before it
        // picks an entry.
        std::size_t in_record = (i - directory_at) % record_size;
        bool fields = i >= directory_at && in_record >= data_offset_at && in_record < record_needed;
        // The NUL after the name is kept along with it, hence the + 1: README.TXT keeps bytes 0 to
        // 10 and index 11 gets noise. With the NUL overwritten, the name would run on into the
        // noise.
        bool name = i >= directory_at && in_record < name_size &&
                    in_record < a.entries[(i - directory_at) / record_size].name.size() + 1;
        if (!count && !fields && !name) {
            bytes[i] = noise[i];
        }
    }
    return bytes;
}

// Runs brindlow on one archive in work and returns the result unchecked, so callers must test its
// status before they use the output folder. They find that folder under the archive's name without
// its extension: X.GRP gives X.
fixture::process_result unpack(const fs::path& work, const fs::path& capture,
                               const std::string& archive) {
    return fixture::run_process(fixture::own_directory() / BRINDLOW_EXE_NAME, {archive}, work,
                                capture);
}

// Whatever packer made it, an archive that brindlow unpacks comes back from
// update over that output byte for byte, in place and with -o.
TEST_F(grp_e2e, update_over_what_brindlow_unpacks_gives_the_archive_back_byte_for_byte) {
    const std::string body = fixture::pattern(600, 5);
    struct layout_case {
        const char* what;
        std::vector<body_record> records;
        std::string body;
        bool posix_only = false;
    };
    // Positions count from the start of the body, so in the first row A.TXT takes bytes 0 to 99,
    // padding follows to 149, B.WAV ends at 199 and 100 bytes trail. laid_out also fills the
    // unexplained header and record bytes with a pattern, so equality in the end means that update
    // kept these as well as gaps, sharing and data order.
    const std::vector<layout_case> cases = {
        {"padding between entries", {{"A.TXT", 0, 100}, {"B.WAV", 150, 50}}, body.substr(0, 300)},
        {"data in another order", {{"A.TXT", 200, 100}, {"B.WAV", 0, 150}}, body.substr(0, 300)},
        {"two records sharing data", {{"A.TXT", 0, 100}, {"B.WAV", 0, 100}}, body.substr(0, 100)},
        {"bytes after the last entry", {{"A.TXT", 0, 100}}, body.substr(0, 400)},
        {"an empty entry before the body",
         {{"E.TXT", 0, 0}, {"A.TXT", 10, 90}},
         body.substr(0, 100)},
        // Apart on Linux, one file on Windows.
        {"a.txt and A.TXT", {{"a.txt", 0, 100}, {"A.TXT", 100, 100}}, body.substr(0, 200), true},
        {"a device name", {{"CON", 0, 100}, {"AUX.WAV", 100, 10}}, body.substr(0, 110), true},
    };
    for (const layout_case& c : cases) {
        // The names in these rows are merged or reserved on Windows, so there the unpacked folder
        // cannot stand for the archive and there is nothing faithful to update from.
        if (c.posix_only && fixture::windows_build) {
            continue;
        }
        const std::string original = laid_out(c.records, c.body);
        // Each case starts from an empty folder. A B.WAV left in X by an earlier case would have
        // no entry in the archive of the fourth row, and update refuses a file the archive does
        // not hold.
        fs::remove_all(work);
        fs::create_directory(work);
        fixture::write_file(work / "X.GRP", original);
        ASSERT_EQ(unpack(work, temp.path, "X.GRP").status, 0) << c.what;
        // The -o run comes first because it leaves X.GRP as it is; the run in place then starts
        // from the same original.
        fixture::process_result r = grp({"update", "-o", "Y.GRP", "X.GRP", "X"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(fixture::read_file(work / "Y.GRP") == original) << c.what << ", -o";
        r = grp({"update", "X.GRP", "X"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(fixture::read_file(work / "X.GRP") == original) << c.what << ", in place";
    }
}

// Each expected archive is made from the original by changing just the bytes the edit may touch,
// and whole files are compared, so a stray write anywhere fails. The rules behind it: shorter data
// stays in its span, longer data moves to the end, and a span that another record shares is left
// alone.
TEST_F(grp_e2e, an_edit_changes_only_what_it_must) {
    using namespace fixture::layout;
    const std::string body = fixture::pattern(500, 6);
    // B.WAV sits in a padded span; C.MAP shares A.TXT's; 100 bytes trail.
    const std::vector<body_record> records = {
        {"A.TXT", 0, 100}, {"B.WAV", 150, 100}, {"C.MAP", 0, 100}};
    // A.TXT and C.MAP share bytes 0 to 99 of the body, B.WAV has 150 to 249, and the rest is
    // covered by no record. The file is 134 + 350 = 484 bytes long, which becomes the offset of
    // data put at the end.
    const std::string original = laid_out(records, body.substr(0, 350));
    const std::size_t body_at = directory_at + record_size * 3;
    // Reads a 32-bit field stored low byte first by starting from its highest byte. record counts
    // from 0, unlike the numbers grp prints, and at is the position within the record.
    auto field = [](const std::string& bytes, std::size_t record, std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) {
            v = v << 8 |
                static_cast<unsigned char>(bytes[directory_at + record_size * record + at + k]);
        }
        return v;
    };
    struct edit_case {
        const char* what;
        std::vector<std::string> args;
        std::string file;  // B.WAV's new bytes, or none
        std::function<std::string(std::string)> expected;
    };
    const std::vector<edit_case> cases = {
        {"shorter data in its own span",
         {"update", "X.GRP", "B.WAV"},
         "short",
         [&](std::string x) {
             // The span keeps its 100 bytes, 5 of new data and 95 zeros, so nothing behind it
             // moves and the offset stays. Setting one byte of the size is enough, because 100 and
             // 5 both fit in the lowest byte and the others are zero.
             x.replace(body_at + 150, 100, "short" + std::string(95, '\0'));
             x[directory_at + record_size + data_size_at] = 5;
             return x;
         }},
        {"longer data at the end, its old span zeroed",
         {"update", "X.GRP", "B.WAV"},
         std::string(120, 'L'),
         [&](std::string x) {
             x.replace(body_at + 150, 100, std::string(100, '\0'));
             // The end is taken before the new bytes are appended, 484, and goes into all four
             // bytes of the offset. With the 120 new bytes the file is 604 long; the old span
             // remains as zeros.
             const auto end = static_cast<std::uint32_t>(x.size());
             for (int k = 0; k < 4; ++k) {
                 x[directory_at + record_size + data_offset_at + k] =
                     static_cast<char>(end >> (8 * k));
             }
             x[directory_at + record_size + data_size_at] = 120;
             return x + std::string(120, 'L');
         }},
        {"a renamed entry: its name field, nothing more",
         {"mv", "X.GRP", "b.wav", "NEW.OGG"},
         "",
         [&](std::string x) {
             // Seven characters and five NULs fill the whole 12-byte field, so nothing of the old
             // name's tail remains behind the new one. Offset, size and unread bytes are expected
             // as they were, and b.wav must find B.WAV despite its case.
             x.replace(directory_at + record_size, name_size,
                       std::string("NEW.OGG") + std::string(5, '\0'));
             return x;
         }},
    };
    for (const edit_case& c : cases) {
        fixture::write_file(work / "X.GRP", original);
        if (!c.file.empty()) {
            fixture::write_file(work / "B.WAV", c.file);
        }
        fixture::process_result r = grp(c.args);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        // Both sides are turned into hex so that a mismatch in binary data can be read in the
        // failure text.
        EXPECT_EQ(hex(fixture::read_file(work / "X.GRP")), hex(c.expected(original))) << c.what;
    }

    // Shared data stays where it is: a replacement moves to the end, and
    // the span, still A.TXT's, is not zeroed.
    fixture::write_file(work / "X.GRP", original);
    fixture::write_file(work / "C.MAP", "new c");
    ASSERT_EQ(grp({"update", "X.GRP", "C.MAP"}).status, 0);
    std::string shared = fixture::read_file(work / "X.GRP");
    EXPECT_EQ(shared.substr(body_at, 100), original.substr(body_at, 100));
    // Record 2, counted from 0, is C.MAP. Its 5 new bytes would fit in the old 100, but writing
    // them there would change A.TXT, so they go to offset 484.
    EXPECT_EQ(field(shared, 2, data_offset_at), original.size());
    EXPECT_EQ(shared.substr(original.size()), "new c");

    // Adding a record moves the body by 30 bytes, and every offset with it;
    // removing one moves it back, its own data zeroed, shared data kept.
    fixture::write_file(work / "X.GRP", original);
    fixture::write_file(work / "D.TXT", "dee");
    ASSERT_EQ(grp({"add", "X.GRP", "D.TXT"}).status, 0);
    std::string added = fixture::read_file(work / "X.GRP");
    // With a fourth record the body starts at 164, and the 3 bytes of D.TXT follow everything that
    // was there, trailing bytes included: 484 + 30 + 3 = 517 in all.
    EXPECT_EQ(added.substr(body_at + record_size), original.substr(body_at) + "dee");
    EXPECT_EQ(added.substr(0, 28), original.substr(0, 28));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(field(added, i, data_offset_at), field(original, i, data_offset_at) + 30) << i;
        // data_size_at + 4 is 22, where the 8 unread bytes of a record begin. They must move with
        // their record even though grp gives them no meaning.
        EXPECT_EQ(added.substr(directory_at + record_size * i + data_size_at + 4, 8),
                  original.substr(directory_at + record_size * i + data_size_at + 4, 8));
    }
    EXPECT_EQ(field(added, 3, data_offset_at), original.size() + record_size);
    // Going from four records to two ends the directory at 104, which is 30 before the original
    // body start. That is why the checks below subtract one record size from body_at.
    ASSERT_EQ(grp({"rm", "X.GRP", "D.TXT", "b.wav"}).status, 0);
    std::string removed = fixture::read_file(work / "X.GRP");
    ASSERT_EQ(fixture::whole_records(removed).size(), 2u);
    EXPECT_EQ(removed.substr(body_at - record_size, 150), original.substr(body_at, 150));
    EXPECT_EQ(removed.substr(body_at - record_size + 150, 100), std::string(100, '\0'));
    // The file shrinks by its records, not by its data: after the 100 trailing bytes the 3 of
    // D.TXT remain as zeros, so the length is 104 + 350 + 3 = 457.
    EXPECT_EQ(removed.substr(body_at - record_size + 250),
              original.substr(body_at + 250) + std::string(3, '\0'));
}

// A command is refused as a whole: rm with TONE.WAV and NONE* removes neither, although the first
// name does match. expect_refused compares X.GRP with before after each row, so a partial edit
// would be caught at the row that made it.
TEST_F(grp_e2e, editing_verbs_refuse_before_anything_is_written) {
    archive a;
    a.entries = {{"README.TXT", "old"}, {"TONE.WAV", "tone"}, {"readme.txt", "older"}};
    write_archive(a, "X.GRP");
    const std::string before = fixture::read_file(work / "X.GRP");
    fixture::write_file(work / "READMEE.TXT", "typo");
    fixture::write_file(work / "TONE.WAV", "new tone");
    fixture::write_file(work / "tone.wav", "other tone");
    // Data inside the directory, which adding a record would move.
    const std::string inside = laid_out({{"IN.DIR", static_cast<std::uint32_t>(-30), 10}}, "");
    fixture::write_file(work / "IN.GRP", inside);
    // Names clash without regard to case, so Readme.Txt is taken by entry 1, README.TXT. The last
    // row is refused because a further record moves the body by 30 bytes, while data inside the
    // directory would not move along with it.
    const std::vector<refusal> cases = {
        {{"update", "X.GRP", "READMEE.TXT"},
         "grp: READMEE.TXT: not in X.GRP: add it with grp add\n"},
        {{"update", "X.GRP"}, "grp: no PATH (grp compact rewrites the layout)\n"},
        {{"add", "X.GRP", "TONE.WAV"},
         "grp: TONE.WAV: already in X.GRP: replace it with grp update\n"},
        {{"rm", "X.GRP", "TONE.WAV", "NONE*"},
         "grp: X.GRP: NONE*: no entry matches: nothing is removed\n"},
        {{"mv", "X.GRP", "NONE", "X.TXT"}, "grp: X.GRP: NONE: no entry of that name\n"},
        {{"mv", "X.GRP", "TONE.WAV", "Readme.Txt"},
         "grp: X.GRP: Readme.Txt: refused: entry 1 has that name already\n"},
        {{"mv", "X.GRP", "TONE.WAV", "A:B"},
         "grp: A:B: refused: brindlow would not write this name on every platform\n"},
        {{"add", "IN.GRP", "READMEE.TXT"},
         "grp: IN.GRP: IN.DIR: refused: its data lies inside the header or the directory, which "
         "this edit moves: grp compact rewrites the archive\n"},
    };
    expect_refused(cases, before, false);  // a usage error adds the synopsis
    // expect_refused watches X.GRP alone, so the archive of the last row is compared here.
    EXPECT_TRUE(fixture::read_file(work / "IN.GRP") == inside);
    // compact rewrites what the others refuse to move, and gives back an
    // archive laid out as create lays one out, every unexplained byte kept.
    EXPECT_EQ(grp({"compact", "-o", "OUT.GRP", "IN.GRP"}).status, 0);
    const std::string odd = odd_archive();
    fixture::write_file(work / "ODD.GRP", odd);
    // odd_archive is packed in record order already, without gaps or shared data, so compact has
    // nothing to move. A difference would mean that it lost one of the noise bytes in the header
    // or the records.
    EXPECT_EQ(grp({"compact", "-o", "SAME.GRP", "ODD.GRP"}).status, 0);
    EXPECT_TRUE(fixture::read_file(work / "SAME.GRP") == odd);
}

// x with the byte at at flipped in its lowest bit.
std::string flipped(std::string x, std::size_t at) {
    x.replace(at, 1, 1, static_cast<char>(x[at] ^ 1));
    return x;
}

// B.GRP is the base with one change, and both the text and the JSON must name that change. The
// status is 0 for equal archives, 1 for different ones and 2 when one of them cannot be read.
TEST_F(grp_e2e, diff_says_what_differs_and_which_archive_holds_what) {
    using namespace fixture::layout;
    const std::string body = fixture::pattern(400, 8);
    // The records cover bytes 0 to 199 and 250 to 299 of the body. What is left, 200 to 249 and
    // 300 to 349, makes up the 100 uncovered bytes in the messages; the row for such a byte flips
    // number 220.
    const std::string base =
        laid_out({{"A.TXT", 0, 100}, {"B.WAV", 100, 100}, {"C.MAP", 250, 50}}, body.substr(0, 350));
    const std::size_t body_at = directory_at + record_size * 3;
    struct diff_case {
        const char* what;
        std::function<std::string(std::string)> change;
        int status;
        std::string out;
        std::string kind;  // of the one JSON difference
    };
    const std::vector<diff_case> cases = {
        {"the same", [](std::string x) { return x; }, 0, "", ""},
        {"one entry's data", [&](std::string x) { return flipped(x, body_at + 100 + 42); }, 1,
         "B.WAV: data differ from offset 42 (100 bytes in A.GRP, 100 in B.GRP)\n", "data"},
        {"a header byte", [](std::string x) { return flipped(x, 5); }, 1,
         "header: at offset 5 is 0x", "header"},
        {"a name field's tail", [](std::string x) { return flipped(x, directory_at + 10); }, 1,
         "A.TXT: the name field's bytes after its NUL differ\n", "name_field"},
        {"a record's unread bytes",
         [](std::string x) { return flipped(x, directory_at + record_size + 25); }, 1,
         "B.WAV: the record's unread bytes differ\n", "record"},
        {"a byte no record covers", [&](std::string x) { return flipped(x, body_at + 220); }, 1,
         "the bytes no record covers differ (100 in A.GRP, 100 in B.GRP)\n", "uncovered"},
        {"another order",
         [&](std::string) {
             // Body and offsets stay as in the base and just the first two records trade places,
             // so each name still leads to the same data.
             return laid_out({{"B.WAV", 100, 100}, {"A.TXT", 0, 100}, {"C.MAP", 250, 50}},
                             body.substr(0, 350));
         },
         1, "order: the entries both hold stand in another order\n", "order"},
        {"one added",
         [&](std::string) {
             // D.TXT covers the last 50 bytes, which no record had before, and its record pushes
             // the whole body 30 bytes on. A comparison by file position would find differences in
             // data that is the same.
             return laid_out(
                 {{"A.TXT", 0, 100}, {"B.WAV", 100, 100}, {"C.MAP", 250, 50}, {"D.TXT", 300, 50}},
                 body.substr(0, 350));
         },
         1, "only in B.GRP: D.TXT\n", "only_in_b"},
    };
    for (const diff_case& c : cases) {
        fixture::write_file(work / "A.GRP", base);
        fixture::write_file(work / "B.GRP", c.change(base));
        fixture::process_result r = grp({"diff", "A.GRP", "B.GRP"});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        // Records moved to other places carry other unread bytes too.
        const std::string out = fixture::normalize_newlines(r.out);
        // With no expected text the output must be empty: the inner choice gives 0 for empty
        // output and npos for anything else, and npos fails. With an expected text it is enough
        // that the output contains it, as other lines may stand beside it.
        EXPECT_NE(c.out.empty() ? (out.empty() ? 0 : std::string::npos) : out.find(c.out),
                  std::string::npos)
            << c.what << ": " << out;
        r = grp({"diff", "--json", "A.GRP", "B.GRP"});
        EXPECT_EQ(r.status, c.status) << c.what;
        json_reader reader{r.out};
        json doc = reader.value();
        ASSERT_TRUE(reader.ok) << c.what << ": " << r.out;
        EXPECT_EQ(doc["same"].value, c.kind.empty() ? 1 : 0) << c.what;
        bool found = c.kind.empty();
        for (const json& item : doc["differences"].items) {
            // One item of the right kind is enough, because a change can bring others with it:
            // adding D.TXT also alters which bytes are uncovered. When no difference is expected,
            // found starts out true and the check of "same" decides.
            found = found || item["kind"].text == c.kind;
        }
        EXPECT_TRUE(found) << c.what << ": " << r.out;
    }
    // These 54 bytes end inside record 1. A damaged archive and a missing one are trouble rather
    // than a difference, so a script can tell 2 from 1.
    fixture::write_file(work / "CUT.GRP", base.substr(0, directory_at + 10));
    EXPECT_EQ(grp({"diff", "A.GRP", "CUT.GRP"}).status, 2);
    EXPECT_EQ(grp({"diff", "A.GRP", "NONE.GRP"}).status, 2);
}

// The digests of "abc" and of empty input are well known, so they can stand here as literals.
// After that the coreutils tools read grp's lines and check the files that brindlow wrote.
TEST_F(grp_e2e, sum_lines_check_brindlows_output_as_coreutils_reads_them) {
    archive a;
    // DUP.TXT is there twice with different data. sum has to give the digest of the later one,
    // which brindlow leaves in the folder, or the coreutils check at the end would fail.
    a.entries = {{"ABC.TXT", "abc"}, {"DUP.TXT", "first"}, {"EMPTY", ""}, {"DUP.TXT", "second"}};
    if (!fixture::windows_build) {
        a.entries.push_back({"A\nB.TXT", "a newline in the name"});
    }
    write_archive(a, "X.GRP");
    fixture::process_result r = grp({"sum", "X.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Data, not text: no CRLF on Windows either.
    std::string expected =
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  ABC.TXT\n"
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  EMPTY\n";
    // Compares just the first two lines. EMPTY directly follows ABC.TXT because DUP.TXT is listed
    // at the place of its later record.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(grp({"sum", "-a", "md5", "X.GRP", "abc.txt"}).out,
              "900150983cd24fb0d6963f7d28e17f72  ABC.TXT\n");
    EXPECT_EQ(grp({"sum", "--algorithm=crc32", "X.GRP", "EMPTY"}).out, "00000000  EMPTY\n");
    EXPECT_EQ(grp({"sum", "-a", "sha512", "X.GRP"}).status, 2);
    // list --json --sums: all four, for every record, duplicates too.
    fixture::process_result listed = grp({"list", "--json", "--sums", "X.GRP"});
    json_reader reader{listed.out};
    json doc = reader.value();
    ASSERT_TRUE(reader.ok) << listed.out;
    const json& abc = doc["entries"].items[0];
    EXPECT_EQ(abc["crc32"].text, "352441c2");
    EXPECT_EQ(abc["md5"].text, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(abc["sha1"].text, "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(abc["sha256"].text,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(doc["entries"].items.size(), a.entries.size());
    // Where sha256sum cannot be run, std::system gives a status other than 0, and the test ends
    // with what it has checked so far instead of failing. On Windows the first condition ends it
    // before the shell is asked.
    if (fixture::windows_build || std::system("sha256sum --version > /dev/null 2>&1") != 0) {
        return;
    }
    // What coreutils reads back, in the folder brindlow writes.
    EXPECT_NE(r.out.find("\\"), std::string::npos) << "the escaped line: " << r.out;
    // The lines are written as they came. A name with a newline is escaped, and a backslash in
    // front of its line tells the coreutils tools to undo that.
    fixture::write_file(work / "X.sha256", r.out);
    fixture::write_file(work / "X.md5", grp({"sum", "-a", "md5", "X.GRP"}).out);
    fixture::write_file(work / "X.sha1", grp({"sum", "-a", "sha1", "X.GRP"}).out);
    ASSERT_EQ(unpack(work, temp.path, "X.GRP").status, 0);
    // The lines hold bare file names, so each check runs inside X. The sum files lie one level up,
    // outside the folder that is being checked.
    const std::string in_folder = "cd '" + (work / "X").string() + "' && ";
    EXPECT_EQ(std::system((in_folder + "sha256sum --quiet -c ../X.sha256").c_str()), 0);
    EXPECT_EQ(std::system((in_folder + "md5sum --quiet -c ../X.md5").c_str()), 0);
    EXPECT_EQ(std::system((in_folder + "sha1sum --quiet -c ../X.sha1").c_str()), 0);
}

// The DAT is read first against the archives it came from, then against a changed one. A DAT in
// the style of other tools and one that breaks off follow.
TEST_F(grp_e2e, a_dat_written_by_dat_is_read_back_by_verify) {
    archive a;
    a.entries = {{"README.TXT", "read me"}, {"\xE9T\xE9.WAV", "summer"}, {"A&B.TXT", "and"}};
    write_archive(a, "ONE.GRP");
    archive b;
    b.entries = {{"TWO.TXT", "two"}};
    write_archive(b, "TWO.GRP");
    fixture::process_result r = grp({"dat", "-o", "SET.DAT", "ONE.GRP", "TWO.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string dat = fixture::read_file(work / "SET.DAT");
    // The byte 0xE9 is written as the character reference 233, and & as an entity. The OK from
    // verify below then also shows that both are turned back into the bytes of the entry names.
    EXPECT_NE(dat.find("<rom name=\"&#233;T&#233;.WAV\" size=\"6\""), std::string::npos) << dat;
    EXPECT_NE(dat.find("name=\"A&amp;B.TXT\""), std::string::npos);
    r = grp({"verify", "--dat", "SET.DAT", "ONE.GRP", "TWO.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(r.out), "ONE.GRP: OK\nTWO.GRP: OK\n");

    // A damaged entry, an extra one, and a missing one.
    archive changed = a;
    // SET.DAT stays as it was while ONE.GRP is rewritten. README.TXT grows from 7 bytes to 8, so
    // its size is wrong along with its sums. Renaming A&B.TXT to C.TXT counts twice, as one entry
    // missing and one extra.
    changed.entries[0].data = "read me!";
    changed.entries[2].name = "C.TXT";
    write_archive(changed, "ONE.GRP");
    r = grp({"verify", "--dat=SET.DAT", "ONE.GRP", "TWO.GRP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "ONE.GRP: README.TXT: wrong size, crc, md5, sha1\n"
              "ONE.GRP: 1 missing, 1 extra, 1 wrong\n"
              "TWO.GRP: OK\n");
    r = grp({"verify", "--dat", "SET.DAT", "NONE.GRP"});
    EXPECT_EQ(r.status, 2);

    // As other tools write them: a DOCTYPE, a clrmamepro header, comments,
    // only crc and size, attributes in another order.
    fixture::write_file(work / "HAND.DAT",
                        "<?xml version=\"1.0\"?>\n"
                        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
                        "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
                        "<!-- by hand -->\n<datafile>\n"
                        "  <header><name>T</name><clrmamepro/></header>\n"
                        "  <game name=\"two\">\n"
                        "    <rom crc=\"" +
                            std::string("11CA8A66") +
                            "\" size=\"3\" name=\"TWO.TXT\"/>\n"
                            "  </game>\n</datafile>\n");
    // With neither md5 nor sha1 in the DAT, an entry is OK when size and crc agree, and the crc
    // may be in upper case. The game is called two, yet it has to be found for TWO.GRP. -v adds
    // the line for the entry itself.
    r = grp({"verify", "-v", "--dat", "HAND.DAT", "TWO.GRP"});
    EXPECT_EQ(fixture::normalize_newlines(r.out), "TWO.GRP: TWO.TXT: OK\nTWO.GRP: OK\n") << r.err;
    EXPECT_EQ(r.status, 0);
    // Neither game nor datafile is closed. Such a DAT has to be refused with status 2 rather than
    // used as far as it goes, since the entries lost at its end would go unnoticed.
    fixture::write_file(work / "BAD.DAT", "<datafile><game name=\"x\">");
    r = grp({"verify", "--dat", "BAD.DAT", "TWO.GRP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(fixture::normalize_newlines(r.err),
              "grp: BAD.DAT: not a DAT grp reads: elements left open at the end\n");
}

// -i reaches the records a name cannot: the earlier of two of one name.
TEST_F(grp_e2e, records_chosen_by_number) {
    archive a;
    // The two DUP.TXT records hold different data, so the output tells which one was taken.
    a.entries = {{"DUP.TXT", "first"}, {"B.TXT", "bee"}, {"DUP.TXT", "second"}};
    write_archive(a, "X.GRP");
    fixture::process_result r = grp({"cat", "-i", "1", "X.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first");
    // Numbers and NAMEs add up to one choice, and the output follows the directory: record 2,
    // chosen by name, comes between 1 and 3.
    r = grp({"cat", "-i", "1", "--index=3", "X.GRP", "B.TXT"});
    EXPECT_EQ(r.out, "firstbeesecond");
    r = grp({"extract", "-C", "out", "-i", "1", "X.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::read_file(work / "out" / "DUP.TXT"), "first");
    EXPECT_FALSE(fs::exists(work / "out" / "B.TXT"));
    // 0 and 4 are the nearest numbers outside 1 to 3. 1x begins with a valid number, so reading
    // its digits and dropping the rest would print record 1 instead of refusing.
    for (const char* bad : {"0", "4", "x", "1x"}) {
        r = grp({"cat", "-i", bad, "X.GRP"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(
            fixture::normalize_newlines(r.err),
            "grp: X.GRP: -i " + std::string(bad) + ": no such record: they are numbered 1 to 3\n");
    }
    // With -i, mv takes just the new name. A rename leaves the numbering as it is, so 2 still
    // means B.TXT for the rm that follows, and the second DUP.TXT moves up to take its place.
    EXPECT_EQ(grp({"mv", "-i", "1", "X.GRP", "OLD.TXT"}).status, 0);
    EXPECT_EQ(grp({"rm", "-i", "2", "X.GRP"}).status, 0);
    std::vector<fixture::record> records =
        fixture::whole_records(fixture::read_file(work / "X.GRP"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "OLD.TXT");
    EXPECT_EQ(records[1].name, "DUP.TXT");
}

// What -n prints has to be what update -v prints when it does the work, and -n must leave the
// archive as it was. The three files cover data that grows, data that shrinks and data that stays
// the same.
TEST_F(grp_e2e, a_dry_run_says_what_the_run_does_and_writes_nothing) {
    archive a;
    a.entries = {
        {"README.TXT", "old"}, {"TONE.WAV", "tone"}, {"readme.txt", "older"}, {"SAME.TXT", "same"}};
    write_archive(a, "X.GRP");
    const std::string before = fixture::read_file(work / "X.GRP");
    fixture::write_file(work / "README.TXT", "new readme, longer");
    fixture::write_file(work / "TONE.WAV", "ton");
    fixture::write_file(work / "SAME.TXT", "same");
    const std::vector<std::string> files = {"README.TXT", "TONE.WAV", "SAME.TXT"};
    std::vector<std::string> dry = {"update", "-n", "X.GRP"};
    dry.insert(dry.end(), files.begin(), files.end());
    fixture::process_result planned = grp(dry);
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_TRUE(fixture::read_file(work / "X.GRP") == before);
    // The exact spelling first: README.TXT is entry 1; readme.txt is kept.
    EXPECT_EQ(fixture::normalize_newlines(planned.out),
              "replaced README.TXT, moved to the end\n"
              "replaced TONE.WAV\n"
              "unchanged SAME.TXT: the same bytes\n"
              "2 replaced, 0 added, 0 removed: the new archive holds " +
                  commas(before.size() + 18) +
                  " bytes; 4 bytes left as zeros: grp compact gives them back\n");
    std::vector<std::string> run = {"update", "-v", "X.GRP"};
    run.insert(run.end(), files.begin(), files.end());
    fixture::process_result done = grp(run);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, planned.out);
    const std::string after = fixture::read_file(work / "X.GRP");
    EXPECT_EQ(after.size(), before.size() + 18);
    std::vector<fixture::record> records = fixture::whole_records(after);
    ASSERT_EQ(records.size(), 4u);
    // The data is found through the offsets and sizes now in the directory, so a record left
    // pointing at the old place would give zeros here. Record 2 is readme.txt, which differs from
    // the updated name in case alone and must keep its data.
    EXPECT_EQ(after.substr(records[0].data_offset, records[0].data_size), "new readme, longer");
    EXPECT_EQ(after.substr(records[1].data_offset, records[1].data_size), "ton");
    EXPECT_EQ(after.substr(records[2].data_offset, records[2].data_size), "older");
}

}  // namespace
