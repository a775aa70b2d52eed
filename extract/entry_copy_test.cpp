/*
 * Builds small archives, unpacks them entry by entry through one shared entry_source, and compares
 * each file with the archive's own bytes. The first test also counts reads from outside, by
 * watching whether held_at or held changed across a write_entry call. The second cuts the
 * archive's end off and checks both the outcome and the bytes kept. Records must be visited in
 * order, as a caller would, for the sharing to show.
 */
#include "extract/entry_copy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/fixture.h"

namespace {

bool every_record(const archive::entry&, std::int32_t, const void*) {
    return true;
}

// Given to the source and also applied by the loop, so both agree on which records are left out.
bool not_skipped(const archive::entry& entry, std::int32_t, const void*) {
    return entry.name[0] != 'S';
}

struct copy_case {
    const char* what;
    fixture::archive archive;
    extract::wanted_fn wanted;
    // The archive reads the copies need: back-to-back data shares one.
    int data_reads;
};

// Each entry's file holds its data exactly, however the reads were shared,
// and the reads never reach past the data of the records they serve.
TEST(entry_copy, back_to_back_entries_share_one_read_and_scattered_ones_do_not) {
    const std::uint32_t mib = archive::transfer_buffer_size;
    // The pattern's second argument differs for each entry, to tell their data apart.
    auto packed = [](int n, std::size_t size) {
        fixture::archive a;
        for (int i = 0; i < n; ++i) {
            a.entries.push_back({"F" + std::to_string(i), fixture::pattern(size, i + 1)});
        }
        return a;
    };
    // Each record points at the data of another, last first.
    fixture::archive scattered = packed(4, 100);
    // Entry 0 takes the data of entry 3, entry 1 that of entry 2 and so on; no record's data
    // starts where the previous one's ends, so no read can be extended.
    for (std::size_t i = 0; i < 4; ++i) {
        scattered.entries[i].data_offset = fixture::packed_offset(scattered, 3 - i);
    }
    fixture::archive skipping = packed(4, 100);
    skipping.entries[1].name = "SKIPPED";
    fixture::archive overlapping = packed(3, 100);
    // Offset 0 is a placeholder, replaced in the loop below.
    overlapping.entries.push_back({"AGAIN", "", 0u, 300u});
    fixture::archive empty_between = packed(3, 100);
    // The offset 5 matches no neighbour's data, which shows that a record of size 0 is passed over
    // before its offset is looked at.
    empty_between.entries.insert(empty_between.entries.begin() + 1, {"EMPTY", "", 5u, 0u});

    // Half-buffer entries fit two to a read, so five take 2 + 2 + 1. With SKIPPED at position 1,
    // F0 is read alone and F2 with F3. An entry of one byte more than the buffer really takes two
    // reads, but the count below rises at most once per entry, hence 2 for two entries.
    const copy_case cases[] = {
        {"20 entries of 1 KiB", packed(20, 1024), every_record, 1},
        {"entries of half the buffer", packed(5, mib / 2), every_record, 3},
        // Chunks of its own, never shared.
        {"entries larger than the buffer", packed(2, mib + 1), every_record, 2},
        {"scattered data", scattered, every_record, 4},
        {"a record not wanted ends the run", skipping, not_skipped, 2},
        {"a record of no data does not", empty_between, every_record, 1},
        {"data already read is not read again", overlapping, every_record, 1},
    };
    for (copy_case c : cases) {
        fixture::temp_dir dir;
        if (c.archive.entries.back().name == "AGAIN") {
            // AGAIN now covers the 300 bytes of the three entries before it, which the first read
            // left in the buffer.
            c.archive.entries.back().data_offset = fixture::packed_offset(c.archive, 0);
        }
        const std::string bytes = fixture::build(c.archive);
        fixture::write_file(dir.path / "A.GRP", bytes);
        // The entries are unpacked into the folder that holds A.GRP, so no case uses that name.
        platform::file archive = platform::open_for_reading((dir.path / "A.GRP").string().c_str());
        ASSERT_TRUE(archive.is_open());
        auto buffer = std::make_unique<unsigned char[]>(mib);
        const auto count = static_cast<std::int32_t>(c.archive.entries.size());
        extract::entry_source source{archive, buffer.get(), count, c.wanted, nullptr};
        archive::directory records{archive};
        platform::folder out = platform::open_folder(dir.path.string() + "/");
        int reads = 0;
        // No data starts at this offset, so the first entry counts as a read.
        std::uint64_t last_held_at = ~0ull;
        for (std::int32_t i = 0; i < count; ++i) {
            archive::entry e{};
            ASSERT_TRUE(archive::read_entry(records, i, e));
            if (!c.wanted(e, i, nullptr)) {
                continue;
            }
            std::uint32_t held_before = source.held;
            ASSERT_EQ(extract::write_entry(source, out, i, e), extract::outcome::written) << c.what;
            if (source.held_at != last_held_at || source.held != held_before) {
                ++reads;
                last_held_at = source.held_at;
            }
            EXPECT_LE(source.held_at + source.held, bytes.size());
            const std::string& data = fixture::read_file(dir.path / e.name);
            // The expected bytes come from the record's offset and size, not from the fixture's
            // data, so redirected and overlapping records are checked the same way.
            EXPECT_EQ(data, bytes.substr(e.data_offset, e.data_size)) << c.what << " " << e.name;
        }
        EXPECT_EQ(reads, c.data_reads) << c.what;
    }
}

// A record whose data the archive does not hold in full gets what there is.
TEST(entry_copy, keeps_what_a_cut_archive_holds) {
    fixture::temp_dir dir;
    fixture::archive a;
    a.entries = {{"ONE", "0123456789"}, {"TWO", "abcdefghij"}};
    const std::string bytes = fixture::build(a);
    // Losing 15 of the 20 data bytes leaves five of ONE and none of TWO. The shared read for ONE
    // asks for 20 bytes and gets 5; TWO is then not held, so it is tried again at its own offset
    // and yields nothing, yet its file is still created, empty.
    fixture::write_file(dir.path / "A.GRP", bytes.substr(0, bytes.size() - 15));
    platform::file archive = platform::open_for_reading((dir.path / "A.GRP").string().c_str());
    auto buffer = std::make_unique<unsigned char[]>(archive::transfer_buffer_size);
    extract::entry_source source{archive, buffer.get(), 2, every_record, nullptr};
    archive::directory records{archive};
    platform::folder out = platform::open_folder(dir.path.string() + "/");
    const extract::outcome expected[] = {extract::outcome::archive_short,
                                         extract::outcome::archive_short};
    const char* kept[] = {"01234", ""};
    for (std::int32_t i = 0; i < 2; ++i) {
        archive::entry e{};
        ASSERT_TRUE(archive::read_entry(records, i, e));
        EXPECT_EQ(extract::write_entry(source, out, i, e), expected[i]);
        EXPECT_EQ(fixture::read_file(dir.path / e.name), kept[i]);
    }
}

}  // namespace
