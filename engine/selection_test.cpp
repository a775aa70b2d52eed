#include "engine/selection.h"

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
    engine::collected said;
    const engine::sink io = engine::collecting_sink(said);
    for (const select_case& c : cases) {
        engine::opened_archive archive;
        ASSERT_TRUE(engine::open_archive(path.c_str(), io, archive));
        engine::selection chosen;
        ASSERT_TRUE(engine::select_records(archive, c.patterns, {}, io, chosen));
        EXPECT_EQ(chosen.records, c.records) << testing::PrintToString(c.patterns);
        EXPECT_EQ(chosen.pattern_matched, c.matched) << testing::PrintToString(c.patterns);
    }
    EXPECT_TRUE(said.diagnostics.empty());

    // A directory cut short is found before anything is chosen.
    fixture::write_file(path, fixture::build(a).substr(0, 44 + 30 * 3 + 5));
    engine::opened_archive archive;
    ASSERT_TRUE(engine::open_archive(path.c_str(), io, archive));
    engine::selection chosen;
    EXPECT_FALSE(engine::select_records(archive, {}, {}, io, chosen));
    ASSERT_EQ(said.diagnostics.size(), 1U);
    EXPECT_NE(said.diagnostics[0].find("S.GRP: "), std::string::npos) << said.diagnostics[0];
}

}  // namespace
