/*
 * Runs the whole tool in-process on small archives written to temporary folders, and checks its
 * exit status, the files it leaves and how it handles its one buffer. Each test builds DATA.GRP
 * and calls run_on, which resets the shared counters, runs brindlow::run with a counting or a
 * failing allocator and a stopped clock, and hands back the status and the captured text. The
 * counters describe the latest run only, so they have to be read before run_on is called again.
 */
#include "brindlow/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/fixture.h"

namespace {

namespace fs = std::filesystem;

// At file scope because run_env takes plain function pointers, which cannot carry state of their
// own.
int allocations = 0;
int releases = 0;
void* counting_allocate(std::size_t size) {
    ++allocations;
    return std::malloc(size);
}
// Counts the request before refusing it, so that a test can tell one failed attempt from a retry.
void* failing_allocate(std::size_t) {
    ++allocations;
    return nullptr;
}
void counting_release(void* p) {
    ++releases;
    std::free(p);
}
std::int32_t still_clock() {
    return 0;
}

// Open descriptors of this process where the system lists them (Linux);
// 0 elsewhere. Under Wine the path reaches the host's /proc too, where
// Wine's own descriptors come and go, so Windows builds do not look.
std::size_t open_descriptors() {
    if (fixture::windows_build) {
        return 0;
    }
    std::error_code ec;
    std::size_t n = 0;
    // The error_code forms do not throw: where the folder cannot be opened the loop ends at once
    // and n stays 0. The descriptor this iteration holds is itself counted, so the result is good
    // for comparing two calls, not as an exact number.
    for (auto it = fs::directory_iterator("/proc/self/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

struct run_outcome {
    int status;
    std::string out;
};

run_outcome run_on(const fs::path& archive_path, void* (*allocate)(std::size_t),
                   const char* option = nullptr) {
    allocations = releases = 0;
    fixture::output_capture out;
    brindlow::run_env env{out.stream, allocate, counting_release, still_clock};
    std::string path = archive_path.string();
    // With a null option argc is 2, and argv simply ends one place earlier, at the option's own
    // null.
    const char* argv[] = {"brindlow", path.c_str(), option, nullptr};
    int status = brindlow::run(option ? 3 : 2, argv, env);
    return {status, out.take()};
}

TEST(run, allocation_failure_closes_the_archive_and_writes_nothing) {
    fixture::temp_dir dir;
    fixture::archive a;
    a.entries = {{"A.TXT", "a"}};
    fixture::write_file(dir.path / "DATA.GRP", fixture::build(a));
    const std::size_t descriptors = open_descriptors();
    run_outcome r = run_on(dir.path / "DATA.GRP", failing_allocate);
    EXPECT_EQ(open_descriptors(), descriptors) << "the archive is closed";
    EXPECT_EQ(r.status, 3);
    // Everything after the first blank line must be the closing message alone; the banner before
    // it is not checked.
    EXPECT_EQ(r.out.substr(r.out.find("\n\n") + 2), "Error - can't allocate memory!\n\n");
    EXPECT_EQ(allocations, 1);
    // The output folder is expected even though the buffer was refused.
    EXPECT_EQ(fixture::list_tree(dir.path), (std::vector<std::string>{"DATA.GRP", "DATA/"}));
    // And on Windows an archive left open could not be removed.
    EXPECT_TRUE(fs::remove(dir.path / "DATA.GRP"));
}

TEST(run, allocates_one_buffer_once_entry_0_is_read) {
    struct buffer_case {
        std::vector<std::string> names;
        std::int32_t count;
        const char* option;
        int allocations;
    };
    // A count of 0 or below means no entries, whatever records follow: the run succeeds and never
    // asks for a buffer.
    const buffer_case cases[] = {
        {{"A.TXT", "B.TXT", "C.TXT"}, 3, nullptr, 1},
        {{"A.TXT", "B.WAV"}, 2, "-sndonly", 1},  // entry 0 is skipped, still allocated
        {{"A.TXT"}, 0, nullptr, 0},
        {{"A.TXT"}, -5, nullptr, 0},
    };
    for (const buffer_case& c : cases) {
        fixture::temp_dir dir;
        fixture::archive a;
        for (const std::string& name : c.names) {
            a.entries.push_back({name, name});
        }
        a.entry_count = c.count;
        fixture::write_file(dir.path / "DATA.GRP", fixture::build(a));
        run_outcome r = run_on(dir.path / "DATA.GRP", counting_allocate, c.option);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(allocations, c.allocations) << c.names.size();
        EXPECT_EQ(releases, c.allocations);
    }
}

}  // namespace

namespace {

// Cuts a small archive at every length and checks the run against what
// the cut leaves whole: every read either whole or reported, no byte invented.
TEST(run, archive_cut_at_every_length) {
    fixture::archive a;
    a.entries = {{"A.TXT", "alpha"}, {"EMPTY", "", 0xFFFFFF00u, 0u}, {"C.BIN", "charlie"}};
    const std::string bytes = fixture::build(a);
    // Both ends are included: length 0 is an empty file, the last one the uncut archive.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        fixture::temp_dir dir;
        fixture::write_file(dir.path / "DATA.GRP", bytes.substr(0, length));
        run_outcome r = run_on(dir.path / "DATA.GRP", counting_allocate);

        using namespace fixture::layout;
        int expected_status = 0;
        std::vector<std::string> expected_tree{"DATA.GRP", "DATA/"};
        std::vector<std::string> contents;
        if (length < entry_count_at + 4) {
            expected_status = 6;
        }
        // Follows the directory in order and stops at the first fault. A record cut before
        // record_needed bytes gives no file; a record that is whole gives one even when its data
        // is missing.
        for (std::size_t i = 0; expected_status == 0 && i < a.entries.size(); ++i) {
            if (length < directory_at + record_size * i + record_needed) {
                expected_status = 6;
                break;
            }
            const fixture::entry& e = a.entries[i];
            std::size_t offset = e.data_offset.value_or(fixture::packed_offset(a, i));
            std::size_t size = e.data_size.value_or(static_cast<std::uint32_t>(e.data.size()));
            expected_tree.push_back("DATA/" + e.name);
            // Data bytes left by the cut: with two of A.TXT's five bytes left, have is 2, the file
            // holds "al" and the status is 6.
            std::size_t have = length > offset ? std::min(size, length - offset) : 0;
            // substr throws when its offset lies past the end of the string, so an entry of size 0
            // is answered without it, wherever its offset points.
            contents.push_back(size == 0 ? "" : bytes.substr(offset, have));
            if (have < size) {
                expected_status = 6;
            }
        }
        std::sort(expected_tree.begin(), expected_tree.end());
        ASSERT_EQ(r.status, expected_status) << "cut at " << length;
        ASSERT_EQ(fixture::list_tree(dir.path), expected_tree) << "cut at " << length;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            EXPECT_EQ(fixture::read_file(dir.path / "DATA" / a.entries[i].name), contents[i])
                << "cut at " << length;
        }
        EXPECT_EQ(allocations, releases);
    }
}

}  // namespace
