#include "grp/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture.h"

namespace {

// Which records cat and extract take, and which NAMEs matched nothing.
TEST(selection, the_later_of_two_names_and_every_match_in_directory_order) {
    fixture::temp_dir temp;
    fixture::archive a;
    a.entries = {{"A.TXT", "1"}, {"TONE.WAV", "2"}, {"a.txt", "3"}, {"A.TXT", "4"},
                 {"B.WAV", "5"}, {"TONE.WAV", "6"}, {"C.MAP", "7"}};
    const std::string path = (temp.path / "S.GRP").string();
    fixture::write_file(path, fixture::build(a));
    struct select_case {
        std::vector<const char*> patterns;
        std::vector<std::int32_t> records;
        std::vector<bool> matched;
    };
    const select_case cases[] = {
        // Every record, but of two of one stored name only the later.
        {{}, {2, 3, 4, 5, 6}, {}},
        // Case is ignored in matching; the spelling stored decides duplicates.
        {{"a.txt"}, {2, 3}, {true}},
        {{"*.WAV", "NONE", "?.MAP"}, {4, 5, 6}, {true, false, true}},
        {{"TONE.WAV", "tone.wav"}, {5}, {true, true}},
    };
    fixture::output_capture err;
    // take() opens the stream anew: the streams are made after it each time.
    grp_command::streams io{err.stream, err.stream};
    for (const select_case& c : cases) {
        grp_command::opened_archive archive;
        ASSERT_TRUE(grp_command::open_archive(path.c_str(), io, archive));
        grp_command::selection chosen;
        ASSERT_TRUE(grp_command::select_records(archive, c.patterns, {}, io, chosen));
        EXPECT_EQ(chosen.records, c.records) << testing::PrintToString(c.patterns);
        EXPECT_EQ(chosen.pattern_matched, c.matched) << testing::PrintToString(c.patterns);
    }
    EXPECT_EQ(err.take(), "");
    io = {err.stream, err.stream};

    // A directory cut short is found before anything is chosen.
    fixture::write_file(path, fixture::build(a).substr(0, 44 + 30 * 3 + 5));
    grp_command::opened_archive archive;
    ASSERT_TRUE(grp_command::open_archive(path.c_str(), io, archive));
    grp_command::selection chosen;
    EXPECT_FALSE(grp_command::select_records(archive, {}, {}, io, chosen));
    EXPECT_EQ(fixture::normalize_newlines(err.take()).substr(0, 5), "grp: ");
}

}  // namespace
