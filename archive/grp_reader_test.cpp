#include "archive/grp_reader.h"

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace {

using fixture::archive;

struct opened {
    fixture::temp_dir dir;
    platform::file file;
};

// Writes bytes to a file and opens it as an archive.
void open_bytes(opened& o, const std::string& bytes) {
    fixture::write_file(o.dir.path / "T.GRP", bytes);
    o.file = grp::open_archive((o.dir.path / "T.GRP").string().c_str());
    ASSERT_TRUE(o.file.is_open());
}

TEST(grp_reader, decodes_little_endian_fields) {
    const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80};
    EXPECT_EQ(grp::decode_u32le(bytes), 0x12345678u);
    EXPECT_EQ(grp::decode_u32le(bytes + 4), 0xFFFFFFFFu);
    EXPECT_EQ(grp::decode_i32le(bytes), 0x12345678);
    EXPECT_EQ(grp::decode_i32le(bytes + 4), -1);
    EXPECT_EQ(grp::decode_i32le(bytes + 8), INT32_MIN);
}

TEST(grp_reader, walks_the_directory_ignoring_unread_bytes) {
    for (char filler : {'\0', '\xFF', 'Z'}) {
        archive a;
        a.filler = filler;
        a.entries = {{"TWELVECHARS1", "abc"}, {"", "", 7u, 0xFFFFFFFFu}, {"A.WAV", "wave"}};
        opened o;
        open_bytes(o, fixture::build(a));
        std::int32_t count = 0;
        ASSERT_TRUE(grp::read_entry_count(o.file, count));
        EXPECT_EQ(count, 3);
        ASSERT_TRUE(grp::seek_directory(o.file));
        grp::grp_entry e{};
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(grp::read_entry(o.file, e));
            names.push_back(e.name);
            if (i == 1) {
                EXPECT_EQ(e.data_offset, 7u);
                EXPECT_EQ(e.data_size, 0xFFFFFFFFu);
            }
            ASSERT_TRUE(grp::seek_next_entry(o.file, i));
        }
        EXPECT_EQ(names, (std::vector<std::string>{"TWELVECHARS1", "", "A.WAV"}));
        EXPECT_EQ(e.data_offset, fixture::packed_offset(a, 2));
        EXPECT_EQ(e.data_size, 4u);
        char data[4];
        ASSERT_TRUE(grp::seek_entry_data(o.file, e));
        ASSERT_EQ(grp::read_chunk(o.file, data, 4), 4u);
        EXPECT_EQ(std::string(data, 4), "wave");
    }
}

TEST(grp_reader, name_ends_at_its_first_nul_and_is_kept_as_stored) {
    archive a;
    a.entries = {{std::string("AB\0CD", 5), ""}, {"../x\\Y.wAv", ""}};
    opened o;
    open_bytes(o, fixture::build(a));
    std::int32_t count = 0;
    ASSERT_TRUE(grp::read_entry_count(o.file, count));
    ASSERT_TRUE(grp::seek_directory(o.file));
    grp::grp_entry e{};
    ASSERT_TRUE(grp::read_entry(o.file, e));
    EXPECT_STREQ(e.name, "AB");
    ASSERT_TRUE(grp::seek_next_entry(o.file, 0));
    ASSERT_TRUE(grp::read_entry(o.file, e));
    EXPECT_STREQ(e.name, "../x\\Y.wAv");
}

TEST(grp_reader, reports_fields_cut_off_by_the_end_of_the_file) {
    archive a;
    a.entries = {{"ONE", ""}};
    const std::string bytes = fixture::build(a);
    for (std::size_t length : {0, 28, 31}) {
        opened o;
        open_bytes(o, bytes.substr(0, length));
        std::int32_t count = 0;
        EXPECT_FALSE(grp::read_entry_count(o.file, count)) << length;
    }
    // The record needs its first 22 bytes only.
    for (std::size_t length = 32; length <= bytes.size(); ++length) {
        opened o;
        open_bytes(o, bytes.substr(0, length));
        std::int32_t count = 0;
        ASSERT_TRUE(grp::read_entry_count(o.file, count));
        ASSERT_TRUE(grp::seek_directory(o.file));
        grp::grp_entry e{};
        EXPECT_EQ(grp::read_entry(o.file, e), length >= 44 + 22) << length;
    }
}

TEST(grp_reader, open_fails_for_a_missing_file_or_a_folder) {
    fixture::temp_dir dir;
    EXPECT_FALSE(grp::open_archive((dir.path / "NONE.GRP").string().c_str()).is_open());
    EXPECT_FALSE(grp::open_archive(dir.path.string().c_str()).is_open());
}

}  // namespace
