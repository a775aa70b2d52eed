/*
 * Drives the progress line with a clock set by hand and compares the bytes it prints with what
 * each step should show. The tests set now_ms, test_clock hands it to the line, and a capture
 * collects the output. The wait is counted from when the line is made, so now_ms has to be set
 * before that and again before each report whose pacing matters.
 */
#include "progress/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture.h"

namespace {

std::int32_t now_ms = 0;
// The line takes a plain function pointer, which can carry no state, so the time lives in a global
// the tests share.
std::int32_t test_clock() {
    return now_ms;
}

struct report {
    std::int32_t i;
    std::int32_t at_ms;
    bool shown;
};

struct throttle_case {
    const char* what;
    std::int32_t start_ms;
    std::int32_t entry_count;
    std::vector<report> reports;
};

TEST(progress, shows_first_last_and_lines_more_than_500_ms_apart) {
    // The counter wraps 201 ms after this start: INT32_MIN + 400 is 601 ms after it and is shown,
    // and INT32_MIN + 901 comes 501 ms after that line.
    const std::int32_t near_wrap = INT32_MAX - 200;
    const throttle_case cases[] = {
        {"one entry", 0, 1, {{0, 0, true}}},
        {"quick entries",
         0,
         5,
         {{0, 1, true}, {1, 2, false}, {2, 3, false}, {3, 4, false}, {4, 5, true}}},
        {"500 ms is not enough, 501 is",
         0,
         9,
         {{0, 0, true}, {1, 500, false}, {2, 501, true}, {3, 1001, false}, {4, 1002, true}}},
        {"the clock starts the wait, not the first line",
         1000,
         9,
         {{1, 1400, false}, {2, 1501, true}, {3, 1600, false}}},
        {"skipped first and last entries",
         0,
         6,
         {{1, 10, false}, {2, 600, true}, {3, 700, false}, {4, 800, false}}},
        {"a long run of quick entries",
         0,
         100,
         {{0, 0, true},
          {1, 200, false},
          {2, 400, false},
          {3, 600, true},
          {4, 800, false},
          {5, 1000, false},
          {6, 1102, true}}},
        {"the counter wraps",
         near_wrap,
         9,
         {{1, near_wrap + 100, false},
          {2, INT32_MIN + 400, true},
          {3, INT32_MIN + 500, false},
          {4, INT32_MIN + 901, true}}},
    };
    for (const throttle_case& c : cases) {
        fixture::output_capture out;
        now_ms = c.start_ms;
        progress::line p = progress::start(out.stream, test_clock);
        for (const report& r : c.reports) {
            now_ms = r.at_ms;
            progress::report(p, r.i, c.entry_count, "A.TXT");
            // Output is taken after each report, so a line too many or too few is blamed on its
            // own entry; the line is then given out.stream anew.
            EXPECT_EQ(!out.take().empty(), r.shown) << c.what << ", entry " << r.i;
            p.out = out.stream;
        }
    }
}

TEST(progress, pads_short_names_and_widens_for_long_numbers) {
    struct format_case {
        std::int32_t i;
        std::int32_t entry_count;
        const char* name;
        const char* line;
        bool masks_c1 = true;
    };
    // Each row is a first or last entry, so it is shown whatever time an earlier test left in
    // now_ms. A name is padded to 12 bytes and two spaces follow: A.WAV has 5, so 7 + 2 = 9
    // spaces.
    const format_case cases[] = {
        {0, 1, "A.WAV", "   1/   1 - A.WAV         \r"},
        {41, 42, "TWELVECHARS1", "  42/  42 - TWELVECHARS1  \r"},
        {0, 3, "", "   1/   3 -               \r"},
        {99998, 99999, "B", "99999/99999 - B             \r"},
        {0, 123456, "C.TXT", "   1/123456 - C.TXT         \r"},
        // Control bytes are shown as '?', in the same columns; others as they are.
        {0, 1, "\x1B]0;X\x07.TXT", "   1/   1 - ?]0;X?.TXT    \r"},
        {0, 1, "\x01\x1F\x7F\x20\x80\xFF", "   1/   1 - ??? \x80\xFF        \r", false},
        // Where C1 codes are controls (POSIX terminals), 0x80 to 0x9F too,
        // whether alone (0x9B, CSI) or as UTF-8 (0xC2 0x9D, OSC).
        {0, 1, "\x7F\x80\x9B\xC2\x9D\x9F\xA0\xFF", "   1/   1 - ???\xC2??\xA0\xFF      \r"},
    };
    for (const format_case& c : cases) {
        fixture::output_capture out;
        progress::line p = progress::start(out.stream, test_clock);
        p.masks_c1 = c.masks_c1;
        progress::report(p, c.i, c.entry_count, c.name);
        EXPECT_EQ(out.take(), c.line);
    }
}

// grp's line: nothing in the first second, then paced as brindlow's, and
// cleared at the end; never where nobody watches.
TEST(progress, a_quiet_line_waits_a_second_and_clears_itself) {
    fixture::output_capture out;
    now_ms = 0;
    progress::line p = progress::start_quiet(out.stream, test_clock, 1000, true);
    // At exactly 1000 ms the wait is not over yet, and even entry 0 gets no line of its own.
    for (std::int32_t at : {0, 400, 1000}) {
        now_ms = at;
        progress::report(p, 0, 9, "EARLY.TXT");
    }
    EXPECT_EQ(out.take(), "") << "a run of a second shows nothing";
    p.out = out.stream;
    now_ms = 1001;
    progress::report(p, 3, 9, "A.TXT");
    now_ms = 1200;
    progress::report(p, 4, 9, "B.TXT");  // within 500 ms of the last
    now_ms = 1502;
    progress::report(p, 5, 9, "C\x1b.TXT");
    progress::finish(p);
    EXPECT_EQ(out.take(), "   4/   9 - A.TXT         \r   6/   9 - C?.TXT        \r" +
                              std::string(40, ' ') + "\r");

    // Entry 8 of 9 is the last and the wait is long past, yet an unwatched line returns before
    // reading the clock, and finish has nothing to clear.
    p = progress::start_quiet(out.stream, test_clock, 1000, false);
    now_ms = 99999;
    progress::report(p, 8, 9, "LATE.TXT");
    progress::finish(p);
    EXPECT_EQ(out.take(), "") << "not a terminal";
}

}  // namespace
