/*
 * Runs the whole tool on archives built in temporary folders, with its allocator and clock
 * replaced, to see when the transfer buffer is taken and given back. run_on zeroes the shared
 * counters and returns the status with the captured output, so a test must read the counters
 * before its next run_on.
 */
#include "tool/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/fixture.h"

namespace {

namespace fs = std::filesystem;

// Kept outside the functions because run_env holds plain function pointers, which cannot carry
// state.
int allocations = 0;
int releases = 0;
void* counting_allocate(std::size_t size) {
    ++allocations;
    return std::malloc(size);
}
void* failing_allocate(std::size_t) {
    ++allocations;
    return nullptr;
}
void counting_release(void* p) {
    ++releases;
    std::free(p);
}
// No time passes, so only the first and last entries can print a progress line.
std::int32_t still_clock() {
    return 0;
}

struct run_outcome {
    int status;
    std::string out;
};

run_outcome run_on(const fs::path& archive_path, void* (*allocate)(std::size_t),
                   const char* option = nullptr) {
    allocations = releases = 0;
    std::FILE* out = std::tmpfile();
    tool::run_env env{out, allocate, counting_release, still_clock};
    std::string path = archive_path.string();
    const char* argv[] = {"brindlow", path.c_str(), option, nullptr};
    int status = tool::run(option ? 3 : 2, argv, env);
    std::string text;
    // A stream just written to must be repositioned before it is read.
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(out);
    return {status, text};
}

TEST(run, allocation_failure_closes_the_archive_and_writes_nothing) {
    fixture::temp_dir dir;
    fixture::archive a;
    a.entries = {{"A.TXT", "a"}};
    fixture::write_file(dir.path / "DATA.GRP", fixture::build(a));
    run_outcome r = run_on(dir.path / "DATA.GRP", failing_allocate);
    EXPECT_EQ(r.status, 3);
    // The first "\n\n" is the end of the version line plus the newline printed before extraction,
    // so the closing message follows it.
    EXPECT_EQ(r.out.substr(r.out.find("\n\n") + 2), "Error - can't allocate memory!\n\n");
    EXPECT_EQ(allocations, 1);
    // The empty DATA/ is expected: the output folder is made before the buffer is requested.
    EXPECT_EQ(fixture::list_tree(dir.path), (std::vector<std::string>{"DATA.GRP", "DATA/"}));
    // An archive left open could not be removed on Windows.
    EXPECT_TRUE(fs::remove(dir.path / "DATA.GRP"));
}

TEST(run, allocates_one_buffer_once_entry_0_is_read) {
    struct buffer_case {
        std::vector<std::string> names;
        std::int32_t count;
        const char* option;
        int allocations;
    };
    // A count of 0 or -5 never enters the entry loop, so nothing is allocated.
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
