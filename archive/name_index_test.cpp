#include "archive/name_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture.h"

namespace {

// Names found by halving, however many records share one: the last of
// exactly the name, else of the name ignoring case, and every record of
// the name ignoring case in record order.
TEST(name_index, finds_the_records_of_a_name_however_many_share_it) {
    fixture::archive a;
    const std::vector<std::string> names = {"b.txt", "A.TXT", "B.TXT", "a.txt", "B.TXT", "C"};
    for (const std::string& n : names) {
        a.entries.push_back({n, "x"});
    }
    fixture::temp_dir dir;
    const std::filesystem::path path = dir.path / "N.GRP";
    fixture::write_file(path, fixture::build(a));
    platform::file f = platform::open_for_reading(path.string().c_str());
    std::int32_t count = 0;
    ASSERT_TRUE(archive::read_entry_count(f, count));
    archive::name_index x;
    ASSERT_TRUE(archive::index_names(f, count, x));
    // A count past the records the file holds: a record cut short.
    archive::name_index cut;
    EXPECT_FALSE(archive::index_names(f, count + 1, cut));

    EXPECT_EQ(archive::last_named(x, "B.TXT"), 4);
    EXPECT_EQ(archive::last_named(x, "b.txt"), 0);
    EXPECT_EQ(archive::last_named(x, "B.txt"), 4);  // none exactly: the last ignoring case
    EXPECT_EQ(archive::last_named(x, "a.TXT"), 3);
    EXPECT_EQ(archive::last_named(x, "D"), -1);

    const archive::record_range bs = archive::named_ignoring_case(x, "b.Txt");
    std::vector<std::int32_t> found(x.folded.begin() + static_cast<std::ptrdiff_t>(bs.first),
                                    x.folded.begin() + static_cast<std::ptrdiff_t>(bs.last));
    EXPECT_EQ(found, (std::vector<std::int32_t>{0, 2, 4}));
    const archive::record_range none = archive::named_ignoring_case(x, "BB");
    EXPECT_EQ(none.first, none.last);
}

}  // namespace
