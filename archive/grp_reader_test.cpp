/*
 * Builds small archives with the fixture, writes them to disk and checks what the reader makes of
 * them. open_bytes puts the bytes in a temporary folder and opens them; read_all then walks the
 * records in order through one directory, so its window carries over from record to record. The
 * cases cover extreme numbers, unread bytes, a directory longer than the window, a file cut at
 * every length and runs of repeated records. Inside the unnamed namespace plain archive is the
 * fixture's type, so the reader is called as ::archive there.
 */
#include "archive/grp_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/fixture.h"

namespace {

using fixture::archive;

// Members are destroyed in reverse order, so file goes before the folder it was opened from; keep
// dir first.
struct opened {
    fixture::temp_dir dir;
    platform::file file;
};

// Writes bytes to a file and opens it as an archive.
void open_bytes(opened& o, const std::string& bytes) {
    fixture::write_file(o.dir.path / "T.GRP", bytes);
    o.file = platform::open_for_reading((o.dir.path / "T.GRP").string().c_str());
    // A failed ASSERT returns from this helper only, and the calling test goes on. It also needs a
    // void function, which is why the result comes back through o.
    ASSERT_TRUE(o.file.is_open());
}

std::vector<::archive::entry> read_all(const platform::file& file, std::int32_t count) {
    std::vector<::archive::entry> entries;
    ::archive::directory dir{file};
    for (std::int32_t i = 0; i < count; ++i) {
        ::archive::entry e{};
        // EXPECT, as ASSERT cannot be used in a function that returns a value. A record that fails
        // is still pushed, so that entries[i] stays record i.
        EXPECT_TRUE(::archive::read_entry(dir, i, e)) << i;
        entries.push_back(e);
    }
    return entries;
}

TEST(grp_reader, decodes_little_endian_counts_offsets_and_sizes) {
    // The negative counts must come back signed, and 0x12345678 has four different bytes, so a
    // wrong byte order would show.
    for (std::int32_t count : {0, 3, -1, INT32_MIN, 0x12345678}) {
        archive a;
        a.entry_count = count;
        opened o;
        open_bytes(o, fixture::build(a));
        std::int32_t read = 0;
        ASSERT_TRUE(::archive::read_entry_count(o.file, read));
        EXPECT_EQ(read, count);
    }
    archive a;
    // Offsets and sizes with the top bit set must stay unsigned. They also point far past the end
    // of this small file, which read_entry does not hold against a record.
    a.entries = {{"A", "", 0x12345678u, 0xFFFFFFFFu}, {"B", "", 0x80000000u, 0x00C0FFEEu}};
    opened o;
    open_bytes(o, fixture::build(a));
    std::vector<::archive::entry> e = read_all(o.file, 2);
    EXPECT_EQ(e[0].data_offset, 0x12345678u);
    EXPECT_EQ(e[0].data_size, 0xFFFFFFFFu);
    EXPECT_EQ(e[1].data_offset, 0x80000000u);
    EXPECT_EQ(e[1].data_size, 0x00C0FFEEu);
}

TEST(grp_reader, walks_the_directory_ignoring_unread_bytes) {
    // Three fillers, so that an unread byte leaking into a name, an offset or a size shows with at
    // least one of them.
    for (char filler : {'\0', '\xFF', 'Z'}) {
        archive a;
        a.filler = filler;
        // The first name fills all 12 bytes and leaves no room for a stored NUL, so the reader has
        // to add it. The second record gives an offset and a size of its own, unrelated to its
        // empty data.
        a.entries = {{"TWELVECHARS1", "abc"}, {"", "", 7u, 0xFFFFFFFFu}, {"A.WAV", "wave"}};
        opened o;
        open_bytes(o, fixture::build(a));
        std::vector<::archive::entry> e = read_all(o.file, 3);
        EXPECT_STREQ(e[0].name, "TWELVECHARS1");
        EXPECT_STREQ(e[1].name, "");
        EXPECT_STREQ(e[2].name, "A.WAV");
        EXPECT_EQ(e[1].data_offset, 7u);
        EXPECT_EQ(e[1].data_size, 0xFFFFFFFFu);
        EXPECT_EQ(e[2].data_offset, fixture::packed_offset(a, 2));
        EXPECT_EQ(e[2].data_size, 4u);
    }
}

// Directories longer than the reader's window, read in order, out of order
// and again: every record comes out whole wherever the window stands.
TEST(grp_reader, reads_any_record_of_a_long_directory) {
    archive a;
    // 3 * 128 + 7 = 391 records: more than three windows, with a last one only partly filled.
    const std::int32_t count = 3 * ::archive::window_records + 7;
    for (std::int32_t i = 0; i < count; ++i) {
        // Data of 0 to 4 bytes, so that neighbouring records differ in size and offsets are
        // unevenly spaced; a record taken from the wrong place is noticed.
        a.entries.push_back({"E" + std::to_string(i), std::string(i % 5, 'x')});
    }
    opened o;
    open_bytes(o, fixture::build(a));
    std::vector<::archive::entry> e = read_all(o.file, count);
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(e[i].name, "E" + std::to_string(i));
        EXPECT_EQ(e[i].data_offset, fixture::packed_offset(a, i));
    }
    ::archive::directory dir{o.file};
    // One directory serves all these reads, so the window has to move backwards as well as
    // forwards: from record 390 to 0, around 200 in single steps, to the end again and back to 5.
    for (std::int32_t i : {count - 1, 0, 200, 199, 201, count - 1, 5}) {
        ::archive::entry one{};
        ASSERT_TRUE(::archive::read_entry(dir, i, one));
        EXPECT_EQ(one.name, "E" + std::to_string(i));
        EXPECT_EQ(one.data_size, static_cast<std::uint32_t>(i % 5));
    }
}

TEST(grp_reader, name_ends_at_its_first_nul_and_is_kept_as_stored) {
    archive a;
    // The length 5 is given because a string made from the literal alone would stop at the NUL.
    // The second name holds a parent step, a backslash and mixed case, all of which the reader
    // must leave alone.
    a.entries = {{std::string("AB\0CD", 5), ""}, {"../x\\Y.wAv", ""}};
    opened o;
    open_bytes(o, fixture::build(a));
    std::vector<::archive::entry> e = read_all(o.file, 2);
    EXPECT_STREQ(e[0].name, "AB");
    EXPECT_STREQ(e[1].name, "../x\\Y.wAv");
}

TEST(grp_reader, reports_fields_cut_off_by_the_end_of_the_file) {
    using namespace fixture::layout;
    archive a;
    a.entries = {{"ONE", ""}, {"TWO", ""}};
    const std::string bytes = fixture::build(a);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        opened o;
        open_bytes(o, bytes.substr(0, length));
        std::int32_t count = 0;
        // The count needs 28 + 4 = 32 bytes, not the whole 44-byte header.
        ASSERT_EQ(::archive::read_entry_count(o.file, count), length >= entry_count_at + 4)
            << length;
        // Each record needs its first bytes up to the data size only.
        ::archive::directory dir{o.file};
        for (std::int32_t i = 0; i < 2; ++i) {
            ::archive::entry e{};
            // Record 0 can be read from 44 + 22 = 66 bytes on, record 1 from 44 + 30 + 22 = 96.
            // The reads are tried even where the count was cut off, since read_entry does not
            // depend on it.
            EXPECT_EQ(::archive::read_entry(dir, i, e),
                      length >= directory_at + record_size * i + record_needed)
                << length << " " << i;
        }
    }
}

}  // namespace

TEST(grp_reader, counts_the_records_repeating_one_byte_for_byte) {
    fixture::archive a;
    // Records 0 to 3 are the same; 4 and 5 equal each other and differ from the rest in the data
    // size alone.
    a.entries = {{"A", "", 0u, 0u}, {"A", "", 0u, 0u}, {"A", "", 0u, 0u},
                 {"A", "", 0u, 0u}, {"A", "", 0u, 1u}, {"A", "", 0u, 1u}};
    const std::string bytes = fixture::build(a);
    opened o;
    open_bytes(o, bytes.substr(0, 44 + 30 * 5 + 29));  // the last record not whole
    // Through buffers of one record and of many: the same counts.
    for (std::uint32_t size : {30u, 31u, 64u, 4096u}) {
        // Sizes 31 and 64 are no multiple of a 30-byte record, leaving 1 and 4 bytes over; 4096
        // has room for the whole directory.
        std::vector<unsigned char> buffer(size);
        // From record 0 the run is 1, 2 and 3, or just 2 records when the limit says so. Record 4
        // gets 0 because its twin, record 5, lacks a byte, and record 5 gets 0 because it is
        // itself not whole.
        const struct {
            std::int32_t i, limit, same;
        } cases[] = {{0, 5, 3}, {0, 2, 2}, {1, 5, 2}, {3, 5, 0}, {4, 5, 0}, {5, 5, 0}, {0, 0, 0}};
        for (const auto& c : cases) {
            EXPECT_EQ(::archive::records_repeating(o.file, c.i, c.limit, buffer.data(), size),
                      c.same)
                << c.i << " " << c.limit << " " << size;
        }
    }
}
