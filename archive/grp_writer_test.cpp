/*
 * Checks the encoders by reading their output back with the reader. Headers go through a real
 * file, because the reader takes an open archive; records are decoded straight from memory. Some
 * bytes are also checked at their places in the fixture's own layout, since a round trip alone
 * would pass if encoder and decoder shared a mistake.
 */
#include "archive/grp_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fixture.h"

namespace {

// What the writer encodes, the reader and the tests' own layout read back,
// unread bytes and all.
TEST(grp_writer, headers_and_records_read_back_byte_for_byte) {
    for (std::int32_t count : {0, 1, 1000, INT32_MAX, -1, INT32_MIN}) {
        unsigned char unread[::archive::header_unread_size];
        for (unsigned k = 0; k < sizeof unread; ++k) {
            // The 40 values all differ, so a byte moved, dropped or written twice makes the
            // comparison fail.
            unread[k] = static_cast<unsigned char>(k * 37 + 5);
        }
        unsigned char header[::archive::header_size];
        ::archive::encode_header(count, unread, header);
        fixture::temp_dir dir;
        fixture::write_file(dir.path / "H.GRP",
                            std::string(reinterpret_cast<char*>(header), sizeof header));
        platform::file f = platform::open_for_reading((dir.path / "H.GRP").string().c_str());
        std::int32_t read_count = 0;
        ASSERT_TRUE(::archive::read_entry_count(f, read_count));
        EXPECT_EQ(read_count, count);
        unsigned char back[::archive::header_unread_size];
        ::archive::header_unread(::archive::read_header(f), back);
        EXPECT_EQ(std::memcmp(back, unread, sizeof back), 0) << count;
    }

    ::archive::record_fields fields{};
    // The literal is exactly 12 characters before its own closing NUL: a name, a NUL and six bytes
    // after it that must survive.
    std::memcpy(fields.name_field, "A.WAV\0junk!!", ::archive::name_size);
    for (unsigned k = 0; k < ::archive::record_unread_size; ++k) {
        // Gives 0xF0 to 0xF9 in order: 0xF0 and 0xF1 belong after the name, 0xF2 to 0xF9 at the
        // record's end.
        fields.unread[k] = static_cast<unsigned char>(0xF0 + k);
    }
    fields.data_offset = 0xFFFFFFF0u;
    fields.data_size = 0x01020304u;
    unsigned char record[::archive::record_size];
    ::archive::encode_record(fields, record);
    ::archive::record_fields back = ::archive::decode_record(record);
    EXPECT_EQ(std::memcmp(&back, &fields, sizeof back), 0);
    using namespace fixture::layout;
    // Low byte first: 0xFFFFFFF0 starts with 0xF0, and 0x01020304 ends with 0x01.
    EXPECT_EQ(record[data_offset_at], 0xF0);
    EXPECT_EQ(record[data_size_at + 3], 0x01);
    EXPECT_EQ(record[12], 0xF0) << "the two bytes after the name";
    EXPECT_EQ(record[record_size - 1], 0xF9) << "the eight trailing bytes";
}

TEST(grp_writer, a_new_record_pads_its_name_and_zeroes_the_unread_bytes) {
    ::archive::record_fields f = ::archive::new_record("TWELVECHARS1", 44, 7);
    EXPECT_EQ(std::memcmp(f.name_field, "TWELVECHARS1", 12), 0);
    f = ::archive::new_record("A", 1, 2);
    // The other eleven bytes are zero by initialization, so this checks the padding too.
    const unsigned char expected[12] = {'A'};
    EXPECT_EQ(std::memcmp(f.name_field, expected, 12), 0);
    const unsigned char zeros[::archive::record_unread_size] = {};
    EXPECT_EQ(std::memcmp(f.unread, zeros, sizeof zeros), 0);

    ::archive::header cut{};
    // All 44 bytes are set although length says 30, so the zeros expected below can only come from
    // heeding length. unread[27] is header byte 27; unread[28] is header byte 32, past the cut.
    std::memset(cut.bytes, 0xAB, sizeof cut.bytes);
    cut.length = 30;
    unsigned char unread[::archive::header_unread_size];
    ::archive::header_unread(cut, unread);
    EXPECT_EQ(unread[27], 0xAB);
    EXPECT_EQ(unread[28], 0x00) << "what a cut header lacks is 0";
}

}  // namespace
