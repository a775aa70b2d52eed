#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/fixture.h"

namespace {

// Field reads through the read-ahead window and plain reads must give the
// same bytes and counts as the file holds, wherever they start and end.
TEST(platform, field_reads_and_reads_match_the_file_at_every_position) {
    fixture::temp_dir dir;
    const std::string bytes = fixture::pattern(700, 9);
    const std::string path = (dir.path / "F.BIN").string();
    fixture::write_file(dir.path / "F.BIN", bytes);
    platform::file f = platform::open_for_reading(path.c_str());
    ASSERT_TRUE(f.is_open());
    for (std::uint64_t at = 0; at <= bytes.size() + 4; at += 7) {
        for (std::uint32_t size : {1u, 4u, 12u, 255u, 256u, 300u}) {
            const std::size_t have =
                at < bytes.size() ? std::min<std::size_t>(size, bytes.size() - at) : 0;
            const std::string expected = have ? bytes.substr(at, have) : "";
            for (bool field : {true, false}) {
                char out[300];
                ASSERT_TRUE(platform::seek_to(f, at));
                std::uint32_t got =
                    field ? platform::read_field(f, out, size) : platform::read(f, out, size);
                ASSERT_EQ(std::string(out, got), expected) << at << " " << size << " " << field;
            }
            // Reads go on from where the last one stopped.
            char first[4], next[4];
            ASSERT_TRUE(platform::seek_to(f, at));
            std::uint32_t a = platform::read_field(f, first, 2);
            ASSERT_TRUE(platform::seek_by(f, 2));
            std::uint32_t b = platform::read_field(f, next, 4);
            EXPECT_EQ(std::string(first, a), at < bytes.size() ? bytes.substr(at, 2) : "");
            EXPECT_EQ(std::string(next, b), at + 4 < bytes.size() ? bytes.substr(at + 4, 4) : "");
        }
    }
}

TEST(platform, moved_files_keep_their_position_and_close_once) {
    fixture::temp_dir dir;
    fixture::write_file(dir.path / "F.BIN", "0123456789");
    platform::file a = platform::open_for_reading((dir.path / "F.BIN").string().c_str());
    char c[3];
    ASSERT_EQ(platform::read_field(a, c, 3), 3u);
    platform::file b = std::move(a);
    EXPECT_FALSE(a.is_open());
    ASSERT_EQ(platform::read_field(b, c, 3), 3u);
    EXPECT_EQ(std::string(c, 3), "345");
    platform::close(b);
    EXPECT_FALSE(b.is_open());
}

}  // namespace
