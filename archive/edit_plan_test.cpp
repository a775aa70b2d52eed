#include "archive/edit_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using archive::body_span;
using archive::fate;
using archive::no_input;
using archive::planned_record;
using archive::refusal;

// Three records, the directory ending at 134: A at 134 (10 bytes), B at
// 144 (10), C at 154 (10); the file ends at 164.
std::vector<planned_record> three() {
    return {{134, 10, fate::kept}, {144, 10, fate::kept}, {154, 10, fate::kept}};
}

planned_record replaced(planned_record r, std::uint32_t input, std::uint32_t size) {
    r.what = fate::replaced_moved;
    r.input = input;
    r.new_size = size;
    return r;
}

struct expected_record {
    fate what;
    std::uint32_t new_offset;
    std::uint32_t new_size;
};

struct row {
    const char* what;
    std::vector<planned_record> records;
    std::vector<std::uint32_t> added;
    std::uint64_t file_size;
    refusal refused;
    std::int32_t refused_record;
    std::vector<expected_record> planned;  // for the records not removed
    std::vector<std::pair<std::uint64_t, std::uint64_t>> zeros;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writes;
    std::uint64_t end;
};

// The layout rules, case by case: what stays, what moves by how much,
// which spans become zeros and which take new data in place, and what is
// refused.
TEST(edit_plan, lays_out_each_edit_as_the_rules_say) {
    std::vector<planned_record> removed_b = three();
    removed_b[1].what = fate::removed;
    std::vector<planned_record> shared = three();
    shared[2] = {144, 10, fate::kept};  // C's data is B's
    std::vector<planned_record> in_head = three();
    in_head[0] = {124, 20, fate::kept};  // A starts in the last record, runs into B
    std::vector<planned_record> in_head_removed = in_head;
    in_head_removed[2].what = fate::removed;
    std::vector<planned_record> covers = {{0, 104, fate::kept}, {104, 10, fate::kept}};

    const std::vector<row> rows = {
        {"nothing asked",
         three(),
         {},
         164,
         refusal::none,
         -1,
         {{fate::kept, 134, 10}, {fate::kept, 144, 10}, {fate::kept, 154, 10}},
         {},
         {},
         164},
        {"a smaller replacement in place, its tail zeroed",
         {three()[0], replaced(three()[1], 7, 4), three()[2]},
         {},
         164,
         refusal::none,
         -1,
         {{fate::kept, 134, 10}, {fate::replaced_in_place, 144, 4}, {fate::kept, 154, 10}},
         {{148, 154}},
         {{144, 148}},
         164},
        {"a larger replacement moved to the end, its old span zeroed",
         {three()[0], replaced(three()[1], 7, 12), three()[2]},
         {},
         164,
         refusal::none,
         -1,
         {{fate::kept, 134, 10}, {fate::replaced_moved, 164, 12}, {fate::kept, 154, 10}},
         {{144, 154}},
         {},
         176},
        {"a removal shifts the body back by a record and zeroes what it alone used",
         removed_b,
         {},
         164,
         refusal::none,
         -1,
         {{fate::kept, 104, 10}, {fate::kept, 124, 10}},
         {{144, 154}},
         {},
         134},
        {"added data after the body, the body shifted forward",
         three(),
         {5, 6},
         164,
         refusal::none,
         -1,
         {{fate::kept, 194, 10}, {fate::kept, 204, 10}, {fate::kept, 214, 10}},
         {},
         {},
         235},
        {"shared data is never written over or zeroed",
         {shared[0], replaced(shared[1], 1, 4), shared[2]},
         {},
         164,
         refusal::none,
         -1,
         {{fate::kept, 134, 10}, {fate::replaced_moved, 164, 4}, {fate::kept, 144, 10}},
         {},
         {},
         168},
        {"data from the directory into the body keeps its body part",
         {in_head[0], replaced(in_head[1], 0, 12), in_head[2]},
         {},
         164,
         refusal::none,
         -1,
         {{fate::kept, 124, 20}, {fate::replaced_moved, 164, 12}, {fate::kept, 154, 10}},
         {{144, 154}},
         {},
         176},
        {"data from the directory, under a field the edit rewrites",
         {in_head[0], in_head[1], replaced(in_head[2], 0, 4)},
         {},
         164,
         refusal::changes_the_directory,
         0,
         {},
         {},
         {},
         0},
        {"data in the directory, which a removal moves",
         in_head_removed,
         {},
         164,
         refusal::moves_the_directory,
         0,
         {},
         {},
         {},
         0},
        {"data covering the header: an update of the same size passes",
         {covers[0], replaced(covers[1], 0, 10)},
         {},
         114,
         refusal::none,
         -1,
         {{fate::kept, 0, 104}, {fate::replaced_in_place, 104, 10}},
         {},
         {{104, 114}},
         114},
        {"data covering the header: a new size rewrites it",
         {covers[0], replaced(covers[1], 0, 3)},
         {},
         114,
         refusal::changes_the_directory,
         0,
         {},
         {},
         {},
         0},
        {"past 4 GiB - 1", three(), {0xFFFFFFF0u}, 164, refusal::past_4_gib, -1, {}, {}, {}, 0},
        // The body shifted by a record (194), then data to end at 4 GiB - 1
        // exactly, or a byte past it.
        {"added data ending at 4 GiB - 1",
         three(),
         {0xFFFFFFFFu - 194},
         164,
         refusal::none,
         -1,
         {{fate::kept, 164, 10}, {fate::kept, 174, 10}, {fate::kept, 184, 10}},
         {},
         {},
         0xFFFFFFFFu},
        {"added data ending a byte past 4 GiB - 1",
         three(),
         {0xFFFFFFFFu - 193},
         164,
         refusal::past_4_gib,
         -1,
         {},
         {},
         {},
         0},
        {"a replacement moved to end a byte past 4 GiB - 1",
         {three()[0], replaced(three()[1], 0, 0xFFFFFFFFu - 163), three()[2]},
         {},
         164,
         refusal::past_4_gib,
         -1,
         {},
         {},
         {},
         0},
        {"a replacement moved to end at 4 GiB - 1, after an addition",
         {three()[0], replaced(three()[1], 0, 0xFFFFFFFFu - 195), three()[2]},
         {1},
         164,
         refusal::none,
         -1,
         {{fate::kept, 164, 10},
          {fate::replaced_moved, 194, 0xFFFFFFFFu - 195},
          {fate::kept, 184, 10}},
         {{144, 154}},
         {},
         0xFFFFFFFFu},
        // A file that ends inside its directory (its last record without
        // its unread bytes, its data in the header) and the record's data
        // replaced by none: update, in turn, leaves the file as short, its
        // record after it, where add does not move it.
        {"no data in place of data in the header, of a file cut in its directory",
         {replaced({0, 5, fate::kept}, 0, 0)},
         {100},
         69,
         refusal::none,
         -1,
         {{fate::replaced_moved, 74, 0}},
         {},
         {},
         204},
        // A record of no data at the last offset a field holds, which
        // the body's shift would carry past it.
        {"a record of no data that a shift would carry past 4 GiB - 1",
         {{134, 10, fate::kept}, {0xFFFFFFF0u, 0, fate::kept}},
         {1},
         0xFFFFFFF0u,
         refusal::past_4_gib,
         -1,
         {},
         {},
         {},
         0},
    };
    for (const row& c : rows) {
        archive::edit_plan p;
        p.records = c.records;
        p.added = c.added;
        p.file_size = c.file_size;
        const bool planned = archive::plan_edit(p);
        EXPECT_EQ(planned, c.refused == refusal::none) << c.what;
        EXPECT_EQ(p.refused, c.refused) << c.what;
        if (!planned) {
            EXPECT_EQ(p.refused_record, c.refused_record) << c.what;
            continue;
        }
        std::vector<expected_record> got;
        for (const planned_record& r : p.records) {
            if (r.what != fate::removed) {
                got.push_back({r.what, r.new_offset, r.new_size});
            }
        }
        ASSERT_EQ(got.size(), c.planned.size()) << c.what;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].what, c.planned[k].what) << c.what << ", record " << k;
            EXPECT_EQ(got[k].new_offset, c.planned[k].new_offset) << c.what << ", record " << k;
            EXPECT_EQ(got[k].new_size, c.planned[k].new_size) << c.what << ", record " << k;
        }
        auto spans = [](const std::vector<body_span>& s) {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
            for (const body_span& b : s) {
                out.emplace_back(b.start, b.end);
            }
            return out;
        };
        EXPECT_EQ(spans(p.zeros), c.zeros) << c.what;
        EXPECT_EQ(spans(p.writes), c.writes) << c.what;
        EXPECT_EQ(p.end, c.end) << c.what;
    }
}

// A rename rewrites the name field alone: data under it is refused, data
// under the offset and size fields is not.
TEST(edit_plan, a_rename_rewrites_its_name_field_alone) {
    // Record 1's name field lies at 74 to 86; its offset at 88.
    for (const auto& [offset, refused] : {std::pair{80u, true}, std::pair{88u, false}}) {
        archive::edit_plan p;
        p.records = {{offset, 4, fate::kept}, {104, 10, fate::kept}};
        p.file_size = 114;
        p.records[1].name_changes = true;
        EXPECT_EQ(archive::plan_edit(p), !refused) << offset;
        // The same name written again changes no byte.
        p.refused = refusal::none;
        p.records = {{offset, 4, fate::kept}, {104, 10, fate::kept}};
        EXPECT_TRUE(archive::plan_edit(p)) << offset;
    }
}

// A record removed and one added keep the count, and the body, where they
// are, but the records after the removed one move up the directory: data
// lying there is refused, data before it is not.
TEST(edit_plan, a_removal_with_as_many_added_rewrites_the_directory_after_it) {
    // Record 1 lies at 74 to 104, the directory ends at 134.
    for (const auto& [offset, refused] : {std::pair{80u, true}, std::pair{50u, false},
                                          std::pair{20u, false}, std::pair{134u, false}}) {
        archive::edit_plan p;
        p.records = {{offset, 10, fate::kept}, {134, 10, fate::removed}, {144, 10, fate::kept}};
        p.added = {5};
        p.file_size = 154;
        EXPECT_EQ(archive::plan_edit(p), !refused) << offset;
        if (refused) {
            EXPECT_EQ(p.refused, refusal::changes_the_directory) << offset;
        }
    }
}

}  // namespace
