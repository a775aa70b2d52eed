// The C interface against archives made by the fixture code: what it finds,
// what it reads, and what it says when it cannot.
#include "lib/brindlow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture.h"

namespace {

namespace fs = std::filesystem;

std::string last_error(const brindlow_archive* a) {
    char why[256];
    brindlow_last_error(a, why, sizeof why);
    return why;
}

struct opened {
    brindlow_archive* archive = nullptr;
    brindlow_status status = BRINDLOW_OK;
    explicit opened(const fs::path& path) {
        status = brindlow_open(path.string().c_str(), &archive);
    }
    opened(const opened&) = delete;
    opened& operator=(const opened&) = delete;
    ~opened() { brindlow_close(archive); }
};

class library : public ::testing::Test {
  protected:
    fixture::temp_dir temp;
    fs::path write(const fixture::archive& a, const std::string& name = "A.GRP") {
        fixture::write_file(temp.path / name, fixture::build(a));
        return temp.path / name;
    }
};

// The header's version is the library's, and every status has words.
TEST(library_words, the_version_and_a_text_for_every_status) {
    EXPECT_STREQ(brindlow_version(), BRINDLOW_VERSION_STRING);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(BRINDLOW_VERSION_STRING, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(BRINDLOW_VERSION_NUMBER, major * 1000000 + minor * 1000 + patch);
    // Words for every status, each its own; any other value has some too.
    std::set<std::string> texts;
    for (int s = BRINDLOW_OK; s <= BRINDLOW_FELL_SHORT; ++s) {
        texts.insert(brindlow_status_text(static_cast<brindlow_status>(s)));
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(BRINDLOW_FELL_SHORT + 1));
    EXPECT_STREQ(brindlow_status_text(BRINDLOW_LOCKED), "another writer holds the archive");
    EXPECT_STREQ(brindlow_status_text(static_cast<brindlow_status>(99)), "an unknown status");
}

TEST_F(library, entries_and_names_as_grp_finds_them) {
    fixture::archive a;
    a.entries = {{"README.TXT", "read me"},  {"tone.wav", "lower"},
                 {"TONE.WAV", "upper"},      {"README.TXT", "the later one"},
                 {"TWELVECHARS1", "twelve"}, {std::string("A\0TAIL", 6), "tail"}};
    opened o(write(a));
    ASSERT_EQ(o.status, BRINDLOW_OK) << last_error(o.archive);
    EXPECT_STREQ(brindlow_version(), BRINDLOW_VERSION);
    ASSERT_EQ(brindlow_entry_count(o.archive), 6u);

    brindlow_entry e{};
    ASSERT_EQ(brindlow_entry_at(o.archive, 4, &e), BRINDLOW_OK);
    EXPECT_EQ(e.index, 4u);
    EXPECT_STREQ(e.name, "TWELVECHARS1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.raw_name), 12), "TWELVECHARS1");
    EXPECT_EQ(e.size, 6u);
    EXPECT_EQ(e.offset, fixture::packed_offset(a, 4));
    // The name up to its NUL, the field whole beside it.
    ASSERT_EQ(brindlow_entry_at(o.archive, 5, &e), BRINDLOW_OK);
    EXPECT_EQ(std::string(e.name, sizeof e.name), std::string("A\0\0\0\0\0\0\0\0\0\0\0\0", 13));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.raw_name), 12),
              std::string("A\0TAIL\0\0\0\0\0\0", 12));
    EXPECT_EQ(brindlow_entry_at(o.archive, 6, &e), BRINDLOW_NO_ENTRY);
    EXPECT_EQ(last_error(o.archive),
              (temp.path / "A.GRP").string() + ": no record 7: they are numbered 1 to 6");

    // The last of exactly the name, else the last ignoring ASCII case.
    const struct {
        const char* name;
        std::uint32_t index;
    } finds[] = {
        {"README.TXT", 3}, {"readme.txt", 3}, {"tone.wav", 1}, {"TONE.WAV", 2}, {"Tone.Wav", 2}};
    for (const auto& f : finds) {
        std::uint32_t index = 99;
        EXPECT_EQ(brindlow_find(o.archive, f.name, &index), BRINDLOW_OK) << f.name;
        EXPECT_EQ(index, f.index) << f.name;
    }
    std::uint32_t index = 0;
    EXPECT_EQ(brindlow_find(o.archive, "NONE", &index), BRINDLOW_NO_ENTRY);
}

TEST_F(library, reads_at_positions_into_the_callers_buffer) {
    fixture::archive a;
    const std::string data = fixture::pattern(100000, 3);
    a.entries = {{"A.BIN", data}, {"EMPTY", ""}};
    opened o(write(a));
    ASSERT_EQ(o.status, BRINDLOW_OK);
    std::string buffer(70000, '\0');
    std::size_t got = 0;
    ASSERT_EQ(brindlow_read(o.archive, 0, 40000, buffer.data(), buffer.size(), &got), BRINDLOW_OK);
    EXPECT_EQ(got, 60000u);
    EXPECT_TRUE(buffer.substr(0, got) == data.substr(40000));
    EXPECT_EQ(brindlow_read(o.archive, 0, 100000, buffer.data(), 10, &got), BRINDLOW_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(brindlow_read(o.archive, 0, 100001, buffer.data(), 10, &got), BRINDLOW_ARGUMENT);
    EXPECT_EQ(brindlow_read(o.archive, 1, 0, buffer.data(), 10, &got), BRINDLOW_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(brindlow_read(o.archive, 0, 0, nullptr, 10, &got), BRINDLOW_ARGUMENT);

    // Several threads reading one archive get each their own bytes.
    std::vector<std::thread> readers;
    // One byte a thread: a std::vector<bool> packs them into a word that
    // all eight would write at once.
    std::vector<char> right(8, 0);
    for (std::size_t t = 0; t < right.size(); ++t) {
        readers.emplace_back([&, t] {
            bool all = true;
            for (std::uint64_t at = t * 997; at < data.size(); at += 8191) {
                char chunk[500];
                std::size_t n = 0;
                all = all &&
                      brindlow_read(o.archive, 0, at, chunk, sizeof chunk, &n) == BRINDLOW_OK &&
                      std::string(chunk, n) == data.substr(at, n) &&
                      n == std::min<std::size_t>(sizeof chunk, data.size() - at);
            }
            right[t] = all ? 1 : 0;
        });
    }
    for (std::thread& t : readers) {
        t.join();
    }
    for (std::size_t t = 0; t < right.size(); ++t) {
        EXPECT_TRUE(right[t]) << t;
    }

    // Onto a file descriptor, whole.
    if (!fixture::windows_build) {
        const fs::path out = temp.path / "out.bin";
        std::FILE* f = std::fopen(out.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(brindlow_write_to(o.archive, 0, fileno(f)), BRINDLOW_OK);
        std::fclose(f);
        EXPECT_TRUE(fixture::read_file(out) == data);
    }
}

// The directory at once as arrays, the archive's own file to read at
// positions, and an archive opened on a file another holds open, which
// outlives the other's close.
TEST_F(library, records_as_arrays_and_the_file_to_read_them_from) {
    fixture::archive a;
    a.entries = {{"ONE.TXT", "first"}, {std::string("B\0TAIL", 6), "tail"}, {"THREE", ""}};
    const fs::path path = write(a);
    opened o(path);
    ASSERT_EQ(o.status, BRINDLOW_OK);
    std::uint32_t offsets[3] = {}, sizes[3] = {};
    std::uint8_t names[36] = {};
    ASSERT_EQ(brindlow_records(o.archive, 0, 3, offsets, sizes, names), BRINDLOW_OK);
    for (std::uint32_t i = 0; i < 3; ++i) {
        brindlow_entry e{};
        ASSERT_EQ(brindlow_entry_at(o.archive, i, &e), BRINDLOW_OK);
        EXPECT_EQ(offsets[i], e.offset);
        EXPECT_EQ(sizes[i], e.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(names + 12 * i), 12),
                  std::string(reinterpret_cast<const char*>(e.raw_name), 12));
    }
    EXPECT_EQ(brindlow_records(o.archive, 2, 1, nullptr, sizes, nullptr), BRINDLOW_OK);
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(brindlow_records(o.archive, 2, 2, offsets, sizes, names), BRINDLOW_NO_ENTRY);
    EXPECT_EQ(last_error(o.archive),
              path.string() + ": no records 3 to 4: they are numbered 1 to 3");
    EXPECT_EQ(brindlow_records(o.archive, 3, 0, nullptr, nullptr, nullptr), BRINDLOW_OK);

    std::uint64_t size = 0;
    const std::intptr_t own = brindlow_descriptor(o.archive, &size);
    ASSERT_NE(own, -1);
    EXPECT_EQ(size, fs::file_size(path));
    EXPECT_EQ(brindlow_descriptor(nullptr, &size), -1);

    brindlow_archive* again = nullptr;
    ASSERT_EQ(brindlow_open_descriptor(own, "again.grp", &again), BRINDLOW_OK);
    brindlow_close(o.archive);
    o.archive = nullptr;
    ASSERT_EQ(brindlow_entry_count(again), 3u);
    char buffer[8] = {};
    std::size_t got = 0;
    ASSERT_EQ(brindlow_read(again, 0, 0, buffer, sizeof buffer, &got), BRINDLOW_OK);
    EXPECT_EQ(std::string(buffer, got), "first");
    EXPECT_NE(brindlow_descriptor(again, nullptr), -1);
    brindlow_close(again);

    // A handle that is no open file: the system's refusal, in the name given.
    brindlow_archive* none = nullptr;
    EXPECT_NE(brindlow_open_descriptor(-1, nullptr, &none), BRINDLOW_OK);
    EXPECT_EQ(last_error(none).rfind("archive: cannot open: ", 0), 0u) << last_error(none);
    brindlow_close(none);
    EXPECT_EQ(brindlow_open_descriptor(0, "x", nullptr), BRINDLOW_ARGUMENT);
}

TEST_F(library, says_why_it_cannot_open_or_read) {
    brindlow_archive* missing = nullptr;
    const fs::path nowhere = temp.path / "NONE.GRP";
    EXPECT_EQ(brindlow_open(nowhere.string().c_str(), &missing), BRINDLOW_NO_SUCH_FILE);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(last_error(missing).find(nowhere.string() + ": cannot open: "), 0u);
    char tiny[8];
    EXPECT_GT(brindlow_last_error(missing, tiny, sizeof tiny), sizeof tiny - 1);
    EXPECT_EQ(std::string(tiny).size(), sizeof tiny - 1);
    brindlow_close(missing);

    brindlow_archive* folder = nullptr;
    EXPECT_EQ(brindlow_open(temp.path.string().c_str(), &folder), BRINDLOW_IO);
    EXPECT_NE(last_error(folder).find("cannot open: a folder, not an archive"), std::string::npos);
    brindlow_close(folder);

    fixture::write_file(temp.path / "SHORT.GRP", std::string(20, 'x'));
    opened short_one(temp.path / "SHORT.GRP");
    EXPECT_EQ(short_one.status, BRINDLOW_DAMAGED);
    EXPECT_NE(
        last_error(short_one.archive).find("header cut short: 20 bytes, the entry count needs 32"),
        std::string::npos);

    // Data the archive cuts short: what it holds, and DAMAGED.
    fixture::archive a;
    a.entries = {{"CUT.BIN", "abcdef", std::nullopt, 10}};
    opened cut(write(a, "CUT.GRP"));
    ASSERT_EQ(cut.status, BRINDLOW_OK);
    char buffer[16];
    std::size_t got = 0;
    EXPECT_EQ(brindlow_read(cut.archive, 0, 0, buffer, sizeof buffer, &got), BRINDLOW_DAMAGED);
    EXPECT_EQ(got, 6u);
    EXPECT_NE(last_error(cut.archive).find("CUT.BIN: cut short: the archive ends before its data"),
              std::string::npos);

    // A last record without its 8 unread bytes is a record, as brindlow
    // reads it; one without its size field is not.
    fixture::archive two;
    two.entries = {{"ONE", "1"}, {"TWO", "2"}};
    const std::string bytes = fixture::build(two);
    // The directory whole or cut short, as grp list tells them apart.
    const struct {
        std::size_t length;
        std::uint32_t records;
        const char* cut;  // the words of brindlow_directory_whole, null for whole
    } ends[] = {{44 + 30 + 22, 2, nullptr},
                {44 + 30 + 21, 1, "record 2 is cut short: the directory ends early"},
                {44 + 10, 0, "record 1 is cut short: the directory ends early"}};
    for (const auto& c : ends) {
        fixture::write_file(temp.path / "END.GRP", bytes.substr(0, c.length));
        opened end(temp.path / "END.GRP");
        ASSERT_EQ(end.status, BRINDLOW_OK) << c.length;
        EXPECT_EQ(brindlow_entry_count(end.archive), c.records) << c.length;
        EXPECT_EQ(brindlow_directory_whole(end.archive), c.cut ? BRINDLOW_DAMAGED : BRINDLOW_OK)
            << c.length;
        if (c.cut != nullptr) {
            EXPECT_EQ(last_error(end.archive), (temp.path / "END.GRP").string() + ": " + c.cut);
        }
        // The records held, read when first asked for where it is cut.
        brindlow_entry e{};
        std::uint32_t found = 9;
        EXPECT_EQ(brindlow_find(end.archive, "one", &found),
                  c.records ? BRINDLOW_OK : BRINDLOW_NO_ENTRY);
        EXPECT_EQ(brindlow_entry_at(end.archive, 0, &e),
                  c.records ? BRINDLOW_OK : BRINDLOW_NO_ENTRY);
        if (c.records != 0) {
            EXPECT_EQ(found, 0u);
            EXPECT_STREQ(e.name, "ONE");
        }
        EXPECT_EQ(brindlow_entry_at(end.archive, c.records, &e), BRINDLOW_NO_ENTRY);
    }
    fixture::archive negative;
    negative.entry_count = -1;
    opened none(write(negative, "NEG.GRP"));
    EXPECT_EQ(brindlow_directory_whole(none.archive), BRINDLOW_OK);
    EXPECT_EQ(brindlow_directory_whole(nullptr), BRINDLOW_ARGUMENT);

    EXPECT_EQ(brindlow_open(nullptr, nullptr), BRINDLOW_ARGUMENT);
    brindlow_close(nullptr);
}

// The words of a path-based call, by kind.
struct heard {
    std::vector<std::string> lines[3];
    static void take(void* context, int kind, const char* text, std::size_t size) {
        static_cast<heard*>(context)->lines[kind].emplace_back(text, size);
    }
};

// The writing calls, through the DLL under Wine too: the words come back
// line by line, the files are grp's, and a second writer is refused.
TEST_F(library, tests_creates_extracts_and_edits_with_grps_words) {
    fixture::write_file(temp.path / "TONE.WAV", "RIFF tone");
    fixture::write_file(temp.path / "NOTE.TXT", "note");
    const std::string made = (temp.path / "NEW.GRP").string();
    const std::string tone = (temp.path / "TONE.WAV").string();
    const std::string note = (temp.path / "NOTE.TXT").string();
    const char* files[] = {tone.c_str(), note.c_str()};
    heard h;
    ASSERT_EQ(brindlow_create(made.c_str(), files, 2, heard::take, &h), BRINDLOW_OK);
    EXPECT_TRUE(h.lines[BRINDLOW_LINE_DIAGNOSTIC].empty());

    heard t;
    EXPECT_EQ(brindlow_test(made.c_str(), heard::take, &t), BRINDLOW_OK);
    ASSERT_EQ(t.lines[BRINDLOW_LINE_RESULT].size(), 1u);
    EXPECT_EQ(t.lines[BRINDLOW_LINE_RESULT][0], "2 entries, 13 bytes of data: all is well");

    const std::string out = (temp.path / "out").string();
    const char* patterns[] = {"*.wav"};
    heard x;
    ASSERT_EQ(brindlow_extract(made.c_str(), out.c_str(), patterns, 1, 0, heard::take, &x),
              BRINDLOW_OK);
    ASSERT_EQ(x.lines[BRINDLOW_LINE_WRITTEN].size(), 1u);
    EXPECT_EQ(fixture::read_file(x.lines[BRINDLOW_LINE_WRITTEN][0]), "RIFF tone");

    // In place: the lock from the begin to the end; a second is refused.
    heard e;
    brindlow_edit* edit = nullptr;
    ASSERT_EQ(brindlow_edit_begin(made.c_str(), nullptr, heard::take, &e, &edit), BRINDLOW_OK);
    heard second;
    brindlow_edit* other = nullptr;
    EXPECT_EQ(brindlow_edit_begin(made.c_str(), nullptr, heard::take, &second, &other),
              BRINDLOW_LOCKED);
    brindlow_edit_end(other);
    ASSERT_EQ(second.lines[BRINDLOW_LINE_DIAGNOSTIC].size(), 1u);
    // The holder is this process, where the system tells (not Windows).
    EXPECT_NE(second.lines[BRINDLOW_LINE_DIAGNOSTIC][0].find(
                  fixture::windows_build ? "another process"
                                         : "this process is writing it already, in another edit"),
              std::string::npos)
        << second.lines[BRINDLOW_LINE_DIAGNOSTIC][0];
    ASSERT_EQ(brindlow_edit_rename(edit, "NOTE.TXT", "NOTE.MD"), BRINDLOW_OK);
    ASSERT_EQ(brindlow_edit_remove(edit, "TONE.WAV"), BRINDLOW_OK);
    fs::create_directory(temp.path / "work");
    EXPECT_EQ(brindlow_edit_commit(edit, (temp.path / "work").string().c_str()), BRINDLOW_OK)
        << testing::PrintToString(e.lines[BRINDLOW_LINE_DIAGNOSTIC]);
    brindlow_edit_end(edit);
    EXPECT_TRUE(fs::is_empty(temp.path / "work"));
    opened o(temp.path / "NEW.GRP");
    ASSERT_EQ(brindlow_entry_count(o.archive), 1u);
    brindlow_entry entry{};
    ASSERT_EQ(brindlow_entry_at(o.archive, 0, &entry), BRINDLOW_OK);
    EXPECT_STREQ(entry.name, "NOTE.MD");

    // Refused: nothing written, the status and grp's words.
    heard r;
    const char* twins[] = {note.c_str(), note.c_str()};
    EXPECT_EQ(brindlow_create((temp.path / "TWO.GRP").string().c_str(), twins, 2, heard::take, &r),
              BRINDLOW_REFUSED);
    EXPECT_FALSE(fs::exists(temp.path / "TWO.GRP"));
    EXPECT_FALSE(r.lines[BRINDLOW_LINE_DIAGNOSTIC].empty());
    EXPECT_EQ(brindlow_test((temp.path / "NONE.GRP").string().c_str(), nullptr, nullptr),
              BRINDLOW_NO_SUCH_FILE);
    // The status is the kind of what happened, whatever words a path puts
    // into the message.
    const std::string worded =
        (temp.path / "another process is writing it, changed since").string();
    EXPECT_EQ(brindlow_test(worded.c_str(), nullptr, nullptr), BRINDLOW_NO_SUCH_FILE);

    // A null among the names or files is a wrong argument, and nothing is
    // written.
    const char* holed[] = {note.c_str(), nullptr};
    const std::string empty_folder = (temp.path / "none").string();
    EXPECT_EQ(
        brindlow_extract(made.c_str(), empty_folder.c_str(), holed + 1, 1, 0, nullptr, nullptr),
        BRINDLOW_ARGUMENT);
    EXPECT_EQ(brindlow_extract(made.c_str(), empty_folder.c_str(), holed, 2, 0, nullptr, nullptr),
              BRINDLOW_ARGUMENT);
    EXPECT_EQ(
        brindlow_create((temp.path / "HOLED.GRP").string().c_str(), holed, 2, nullptr, nullptr),
        BRINDLOW_ARGUMENT);
    EXPECT_FALSE(fs::exists(temp.path / "none"));
    EXPECT_FALSE(fs::exists(temp.path / "HOLED.GRP"));
    // An empty folder is none, as grp extract -C "" is refused: not the
    // default folder.
    heard blank;
    EXPECT_EQ(brindlow_extract(made.c_str(), "", nullptr, 0, 0, heard::take, &blank),
              BRINDLOW_ARGUMENT);
    EXPECT_EQ(blank.lines[BRINDLOW_LINE_DIAGNOSTIC],
              std::vector<std::string>{"an empty path names no folder"});
    EXPECT_TRUE(blank.lines[BRINDLOW_LINE_WRITTEN].empty());
    EXPECT_FALSE(fs::exists(temp.path / "NEW"));
}

}  // namespace
