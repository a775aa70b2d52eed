// The C interface against archives made by the fixture code: what it finds,
// what it reads, and what it says when it cannot.
#include "lib/brindlow.h"

#include <gtest/gtest.h>
#include <chrono>
#include <deque>
#include <random>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fixture.h"
#include "tests/process.h"

namespace {

namespace fs = std::filesystem;

// Reads the archive's last message into a fixed buffer; a longer text comes back cut to 255
// characters and its NUL. It serves after a failed open too, since brindlow_open hands over an
// object to ask even then.
std::string last_error(const brindlow_archive* a) {
    char why[256];
    brindlow_last_error(a, why, sizeof why);
    return why;
}

// Opens in the constructor and closes in the destructor, so a test that leaves early through an
// ASSERT still closes its archive. A failed open is not reported here: status keeps it, and
// archive can still be asked for its message.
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

// Google Test makes a new object for each test, so each works in a temporary folder of its own and
// may reuse names such as A.GRP.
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
    // Three decimal digits for each lower part: 1.2.3 would be 1000000 + 2000 + 3 = 1002003. The
    // text and the number are defined apart, and this keeps them in step.
    EXPECT_EQ(BRINDLOW_VERSION_NUMBER, major * 1000000 + minor * 1000 + patch);
    // Words for every status, each its own; any other value has some too.
    std::set<std::string> texts;
    // Walks the enumerators by number, so they must run without a gap from OK to NO_ROOM. The set
    // drops repeated texts: two statuses sharing one would leave it smaller than the count checked
    // below.
    for (int s = BRINDLOW_OK; s <= BRINDLOW_NO_ROOM; ++s) {
        texts.insert(brindlow_status_text(static_cast<brindlow_status>(s)));
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(BRINDLOW_NO_ROOM + 1));
    EXPECT_STREQ(brindlow_status_text(BRINDLOW_LOCKED), "another writer holds the archive");
    EXPECT_STREQ(brindlow_status_text(static_cast<brindlow_status>(99)), "an unknown status");
}

TEST_F(library, entries_and_names_as_grp_finds_them) {
    // Chosen for the awkward names: twins at 0 and 3, names alike but for case at 1 and 2, one
    // that fills its twelve bytes at 4, and one with bytes after its NUL at 5.
    fixture::archive a;
    a.entries = {{"README.TXT", "read me"},  {"tone.wav", "lower"},
                 {"TONE.WAV", "upper"},      {"README.TXT", "the later one"},
                 {"TWELVECHARS1", "twelve"}, {std::string("A\0TAIL", 6), "tail"}};
    opened o(write(a));
    ASSERT_EQ(o.status, BRINDLOW_OK) << last_error(o.archive);
    EXPECT_STREQ(brindlow_version(), BRINDLOW_VERSION);
    ASSERT_EQ(brindlow_entry_count(o.archive), 6u);

    brindlow_entry e{};
    // A name of twelve characters leaves no NUL in the stored field. name has a thirteenth byte
    // for it, so it can be read as a C string, while raw_name must be read by length.
    ASSERT_EQ(brindlow_entry_at(o.archive, 4, &e), BRINDLOW_OK);
    EXPECT_EQ(e.index, 4u);
    EXPECT_STREQ(e.name, "TWELVECHARS1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.raw_name), 12), "TWELVECHARS1");
    EXPECT_EQ(e.size, 6u);
    EXPECT_EQ(e.offset, fixture::packed_offset(a, 4));
    // The name up to its NUL, the field whole beside it.
    ASSERT_EQ(brindlow_entry_at(o.archive, 5, &e), BRINDLOW_OK);
    // Compares the whole array, not just up to the NUL. e still held TWELVECHARS1 from the call
    // before, so bytes left over from it would show.
    EXPECT_EQ(std::string(e.name, sizeof e.name), std::string("A\0\0\0\0\0\0\0\0\0\0\0\0", 13));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.raw_name), 12),
              std::string("A\0TAIL\0\0\0\0\0\0", 12));
    // One past the last index. The words count from 1 where the interface counts from 0, so index
    // 6 is called record 7.
    EXPECT_EQ(brindlow_entry_at(o.archive, 6, &e), BRINDLOW_NO_ENTRY);
    EXPECT_EQ(last_error(o.archive),
              (temp.path / "A.GRP").string() + ": no record 7: they are numbered 1 to 6");

    // The last of exactly the name, else the last ignoring ASCII case.
    const struct {
        const char* name;
        std::uint32_t index;
    } finds[] = {
        {"README.TXT", 3}, {"readme.txt", 3}, {"tone.wav", 1}, {"TONE.WAV", 2}, {"Tone.Wav", 2}};
    // tone.wav finds 1 although 2 comes later, because an exact match goes first; Tone.Wav matches
    // neither exactly and takes the later of the two. readme.txt differs from both twins in case,
    // and the later one, 3, wins.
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
    // Larger than what is left: from 40000 an entry of 100000 bytes has 60000 to give, so got
    // comes back below the size asked for and the call still succeeds.
    std::string buffer(70000, '\0');
    std::size_t got = 0;
    ASSERT_EQ(brindlow_read(o.archive, 0, 40000, buffer.data(), buffer.size(), &got), BRINDLOW_OK);
    EXPECT_EQ(got, 60000u);
    EXPECT_TRUE(buffer.substr(0, got) == data.substr(40000));
    // The position just past the data is a read of nothing, not an error; one byte further is a
    // wrong argument. The empty entry below is the same case at position 0.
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
    // Each thread starts at its own offset, t times 997, and steps by 8191, so they ask for
    // different places in the same entry. Reads that shared a file position would mix up their
    // bytes.
    for (std::size_t t = 0; t < right.size(); ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them, since they are joined below.
        readers.emplace_back([&, t] {
            bool all = true;
            for (std::uint64_t at = t * 997; at < data.size(); at += 8191) {
                char chunk[500];
                std::size_t n = 0;
                // all keeps the first failure: once false, the && stops further reads. The length
                // is checked beside the bytes, because a read that gave too little, or nothing,
                // would match the same stretch of data.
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
        // fileno gives the descriptor under f. Nothing has been written through f itself, so there
        // is no buffered text to mix with the entry's bytes. The file is read back after the
        // close.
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
    // Twelve bytes a name for three records, with no NUL between them: the name of record i starts
    // at 12 * i.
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
    // Arrays not wanted may be null. Results start at the front of the caller's array, so record 2
    // lands in sizes[0], which held 5 from the first call and must now be 0.
    EXPECT_EQ(brindlow_records(o.archive, 2, 1, nullptr, sizes, nullptr), BRINDLOW_OK);
    EXPECT_EQ(sizes[0], 0u);
    // Indexes 2 and 3 are asked for and only 2 exists, so the request as a whole fails. The
    // message counts from 1: 3 to 4.
    EXPECT_EQ(brindlow_records(o.archive, 2, 2, offsets, sizes, names), BRINDLOW_NO_ENTRY);
    EXPECT_EQ(last_error(o.archive),
              path.string() + ": no records 3 to 4: they are numbered 1 to 3");
    // Zero records starting at the count is an empty range at the end, which is allowed, with no
    // array to fill.
    EXPECT_EQ(brindlow_records(o.archive, 3, 0, nullptr, nullptr, nullptr), BRINDLOW_OK);

    std::uint64_t size = 0;
    const std::intptr_t own = brindlow_descriptor(o.archive, &size);
    ASSERT_NE(own, -1);
    EXPECT_EQ(size, fs::file_size(path));
    EXPECT_EQ(brindlow_descriptor(nullptr, &size), -1);

    brindlow_archive* again = nullptr;
    // Opens a second archive on the first one's descriptor, then closes the first. That the reads
    // below still work shows that the second does not depend on the first staying open.
    ASSERT_EQ(brindlow_open_descriptor(own, "again.grp", &again), BRINDLOW_OK);
    brindlow_close(o.archive);
    // Closed by hand, so the destructor of o must find null and not close it again.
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
    // No name is given either, so the message falls back on the word archive. rfind with position
    // 0 asks whether the text starts with the words.
    EXPECT_NE(brindlow_open_descriptor(-1, nullptr, &none), BRINDLOW_OK);
    EXPECT_EQ(last_error(none).rfind("archive: cannot open: ", 0), 0u) << last_error(none);
    brindlow_close(none);
    EXPECT_EQ(brindlow_open_descriptor(0, "x", nullptr), BRINDLOW_ARGUMENT);
}

TEST_F(library, says_why_it_cannot_open_or_read) {
    // brindlow_open hands back an object even when it fails: it carries the message, and has to be
    // closed like any other.
    brindlow_archive* missing = nullptr;
    const fs::path nowhere = temp.path / "NONE.GRP";
    EXPECT_EQ(brindlow_open(nowhere.string().c_str(), &missing), BRINDLOW_NO_SUCH_FILE);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(last_error(missing).find(nowhere.string() + ": cannot open: "), 0u);
    char tiny[8];
    // The buffer has room for seven characters and a NUL. A return value above seven tells the
    // caller that the message was cut, and the text is terminated all the same.
    EXPECT_GT(brindlow_last_error(missing, tiny, sizeof tiny), sizeof tiny - 1);
    EXPECT_EQ(std::string(tiny).size(), sizeof tiny - 1);
    brindlow_close(missing);

    brindlow_archive* folder = nullptr;
    EXPECT_EQ(brindlow_open(temp.path.string().c_str(), &folder), BRINDLOW_IO);
    EXPECT_NE(last_error(folder).find("cannot open: a folder, not an archive"), std::string::npos);
    brindlow_close(folder);

    // Twenty bytes end inside the header, before the end of the entry count, so there is no
    // telling how many entries to look for.
    fixture::write_file(temp.path / "SHORT.GRP", std::string(20, 'x'));
    opened short_one(temp.path / "SHORT.GRP");
    EXPECT_EQ(short_one.status, BRINDLOW_DAMAGED);
    EXPECT_NE(
        last_error(short_one.archive).find("header cut short: 20 bytes, the entry count needs 32"),
        std::string::npos);

    // Data the archive cuts short: what it holds, and DAMAGED.
    fixture::archive a;
    // The record claims 10 bytes and only 6 follow before the archive ends. Opening succeeds,
    // because the directory is whole; the read is where it shows, giving the 6 bytes together with
    // DAMAGED.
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
        // 44 bytes of header, then 30 a record. 44 + 30 + 22 = 96 leaves off just the 8 unread
        // bytes of the second record, which still counts; 95 takes one byte of its size field, and
        // only the first is held; 54 ends inside the first.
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

// The messages of a path-based call: its lines by kind, each message as it
// came, with copies of the records it carried.
struct heard {
    // What a message points to need not last beyond the callback, so take() copies it into one of
    // these, and the tests look at the copies after the call.
    struct message {
        brindlow_line_kind kind;
        brindlow_status problem;
        int error;
        std::string text;
        brindlow_record_kind record;
        brindlow_entry entry{};
        char letter = 0;
        // Strings of their own, because the pointers inside a copied record may lead to memory the
        // library has let go by the time a test reads them.
        std::string name = {};  // a difference's, a problem's
        brindlow_test_problem problem_found{};
        std::string other_name = {};
        brindlow_test_summary tested{};
        brindlow_edit_summary planned{};
    };
    // Indexed by brindlow_line_kind: result, written and diagnostic lines, each kind in its order.
    // said keeps the order across kinds.
    std::vector<std::string> lines[3];
    std::vector<message> said;
    // The progress, as it came; the call is stopped at report stop_at.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::size_t stop_at = SIZE_MAX;

    static void take(void* context, const brindlow_message* m) {
        auto& h = *static_cast<heard*>(context);
        // The text must be NUL-terminated and its size must agree, so a message with a NUL inside
        // would fail here for each test that listens.
        EXPECT_EQ(std::strlen(m->text), m->size);
        h.lines[m->kind].emplace_back(m->text, m->size);
        message kept{m->kind, m->problem, m->error, std::string(m->text, m->size), m->record};
        switch (m->record) {
            case BRINDLOW_RECORD_WRITTEN:
                kept.entry = *m->entry;
                break;
            case BRINDLOW_RECORD_DIFFERENCE:
                kept.letter = m->difference->letter;
                kept.name = m->difference->name;
                break;
            case BRINDLOW_RECORD_TEST_PROBLEM:
                // Copies the struct with its pointers, which are not to be followed later; the
                // names are saved beside it, with (none) for a null name so that it differs from
                // an empty one.
                kept.problem_found = *m->test_problem;
                kept.name = m->test_problem->name != nullptr ? m->test_problem->name : "(none)";
                kept.other_name =
                    m->test_problem->other_name != nullptr ? m->test_problem->other_name : "";
                break;
            case BRINDLOW_RECORD_TEST_SUMMARY:
                kept.tested = *m->test_summary;
                break;
            case BRINDLOW_RECORD_EDIT_SUMMARY:
                kept.planned = *m->edit_summary;
                break;
            case BRINDLOW_RECORD_NONE:
                break;
        }
        h.said.push_back(std::move(kept));
    }
    static int moved(void* context, std::uint64_t done, std::uint64_t total) {
        auto& h = *static_cast<heard*>(context);
        h.progress.emplace_back(done, total);
        // Counts the report just stored. With stop_at 1 the first gives 1 > 1, false, and the work
        // goes on; the second gives 2 > 1 and asks for the stop.
        return h.progress.size() > h.stop_at ? 1 : 0;
    }
    std::vector<message> of_record(brindlow_record_kind kind) const {
        std::vector<message> found;
        for (const message& m : said) {
            if (m.record == kind) {
                found.push_back(m);
            }
        }
        return found;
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
    ASSERT_EQ(brindlow_create(made.c_str(), files, 2, heard::take, nullptr, &h), BRINDLOW_OK);
    EXPECT_TRUE(h.lines[BRINDLOW_LINE_DIAGNOSTIC].empty());

    heard t;
    EXPECT_EQ(brindlow_test(made.c_str(), heard::take, nullptr, &t), BRINDLOW_OK);
    // A sound archive gives one result line, the summary. Its 13 bytes are the 9 of RIFF tone and
    // the 4 of note.
    ASSERT_EQ(t.lines[BRINDLOW_LINE_RESULT].size(), 1u);
    EXPECT_EQ(t.lines[BRINDLOW_LINE_RESULT][0], "2 entries, 13 bytes of data: all is well");

    const std::string out = (temp.path / "out").string();
    const char* patterns[] = {"*.wav"};
    heard x;
    // The pattern is in lower case and the entry in upper case, so the match has to ignore case;
    // one written line shows that NOTE.TXT was left alone.
    ASSERT_EQ(brindlow_extract(made.c_str(), out.c_str(), patterns, 1, 0, heard::take, nullptr, &x),
              BRINDLOW_OK);
    ASSERT_EQ(x.lines[BRINDLOW_LINE_WRITTEN].size(), 1u);
    EXPECT_EQ(fixture::read_file(x.lines[BRINDLOW_LINE_WRITTEN][0]), "RIFF tone");

    // In place: the lock from the begin to the end; a second is refused.
    heard e;
    brindlow_edit* edit = nullptr;
    ASSERT_EQ(brindlow_edit_begin(made.c_str(), nullptr, heard::take, nullptr, &e, &edit),
              BRINDLOW_OK);
    heard second;
    brindlow_edit* other = nullptr;
    // Asked for while edit still holds the archive. The failed begin also hands over an object,
    // and ending it must not disturb the first edit, whose changes and commit below still succeed.
    EXPECT_EQ(brindlow_edit_begin(made.c_str(), nullptr, heard::take, nullptr, &second, &other),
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
    EXPECT_EQ(brindlow_edit_commit(edit), BRINDLOW_OK)
        << testing::PrintToString(e.lines[BRINDLOW_LINE_DIAGNOSTIC]);
    brindlow_edit_end(edit);
    opened o(temp.path / "NEW.GRP");
    ASSERT_EQ(brindlow_entry_count(o.archive), 1u);
    brindlow_entry entry{};
    ASSERT_EQ(brindlow_entry_at(o.archive, 0, &entry), BRINDLOW_OK);
    EXPECT_STREQ(entry.name, "NOTE.MD");

    // Refused: nothing written, the status and grp's words.
    heard r;
    const char* twins[] = {note.c_str(), note.c_str()};
    EXPECT_EQ(brindlow_create((temp.path / "TWO.GRP").string().c_str(), twins, 2, heard::take,
                              nullptr, &r),
              BRINDLOW_REFUSED);
    EXPECT_FALSE(fs::exists(temp.path / "TWO.GRP"));
    EXPECT_FALSE(r.lines[BRINDLOW_LINE_DIAGNOSTIC].empty());
    EXPECT_EQ(brindlow_test((temp.path / "NONE.GRP").string().c_str(), nullptr, nullptr, nullptr),
              BRINDLOW_NO_SUCH_FILE);
    // The status is the kind of what happened, whatever words a path puts
    // into the message.
    const std::string worded =
        (temp.path / "another process is writing it, changed since").string();
    EXPECT_EQ(brindlow_test(worded.c_str(), nullptr, nullptr, nullptr), BRINDLOW_NO_SUCH_FILE);

    // A null among the names or files is a wrong argument, and nothing is
    // written.
    const char* holed[] = {note.c_str(), nullptr};
    const std::string empty_folder = (temp.path / "none").string();
    // A null by itself, then one after a good name: the check has to look at each element, not
    // just the first. The folder must not exist afterwards, so the refusal comes before any output
    // is made.
    EXPECT_EQ(brindlow_extract(made.c_str(), empty_folder.c_str(), holed + 1, 1, 0, nullptr,
                               nullptr, nullptr),
              BRINDLOW_ARGUMENT);
    EXPECT_EQ(brindlow_extract(made.c_str(), empty_folder.c_str(), holed, 2, 0, nullptr, nullptr,
                               nullptr),
              BRINDLOW_ARGUMENT);
    EXPECT_EQ(brindlow_create((temp.path / "HOLED.GRP").string().c_str(), holed, 2, nullptr,
                              nullptr, nullptr),
              BRINDLOW_ARGUMENT);
    EXPECT_FALSE(fs::exists(temp.path / "none"));
    EXPECT_FALSE(fs::exists(temp.path / "HOLED.GRP"));
    // An empty folder is none, as grp extract -C "" is refused: not the
    // default folder.
    heard blank;
    EXPECT_EQ(brindlow_extract(made.c_str(), "", nullptr, 0, 0, heard::take, nullptr, &blank),
              BRINDLOW_ARGUMENT);
    EXPECT_EQ(blank.lines[BRINDLOW_LINE_DIAGNOSTIC],
              std::vector<std::string>{"an empty path names no folder"});
    EXPECT_TRUE(blank.lines[BRINDLOW_LINE_WRITTEN].empty());
    // NEW would be the folder named after NEW.GRP, the choice when no folder is given; an empty
    // string must not be taken for that.
    EXPECT_FALSE(fs::exists(temp.path / "NEW"));
}

// An edit's changes take effect in the order asked, each checked at the
// call; data comes from memory as well as from files.
TEST_F(library, an_edit_takes_its_changes_in_the_order_asked_and_data_from_memory) {
    fixture::write_file(temp.path / "TONE.WAV", "RIFF tone");
    const std::string made = (temp.path / "NEW.GRP").string();
    const std::string tone = (temp.path / "TONE.WAV").string();
    // Name, path, data, size. The first and third come from memory, the second from a file that
    // gives its own name, TONE.WAV, and the order of the items is the order of the entries.
    const brindlow_item items[] = {{"A.TXT", nullptr, "alpha", 5},
                                   {nullptr, tone.c_str(), nullptr, 0},
                                   {"B.TXT", nullptr, "beta", 4}};
    heard h;
    ASSERT_EQ(brindlow_create_items(made.c_str(), items, 3, heard::take, nullptr, &h), BRINDLOW_OK)
        << testing::PrintToString(h.lines[BRINDLOW_LINE_DIAGNOSTIC]);
    // Names a new archive cannot hold, and twins, are refused as create
    // refuses files: nothing written.
    const brindlow_item twins[] = {{"C.TXT", nullptr, "c", 1}, {"c.txt", nullptr, "c", 1}};
    const brindlow_item too_long[] = {{"LONGER.THAN.12", nullptr, "x", 1}};
    EXPECT_EQ(brindlow_create_items((temp.path / "T.GRP").string().c_str(), twins, 2, nullptr,
                                    nullptr, nullptr),
              BRINDLOW_REFUSED);
    EXPECT_EQ(brindlow_create_items((temp.path / "T.GRP").string().c_str(), too_long, 1, nullptr,
                                    nullptr, nullptr),
              BRINDLOW_REFUSED);
    EXPECT_FALSE(fs::exists(temp.path / "T.GRP"));

    heard e;
    brindlow_edit* edit = nullptr;
    ASSERT_EQ(brindlow_edit_begin(made.c_str(), nullptr, heard::take, nullptr, &e, &edit),
              BRINDLOW_OK);
    // A script run in order on one edit, so a step relies on those before it. From A, TONE, B: C
    // comes and goes, A is removed and returns at the end, B becomes C.TXT and takes its data
    // twice. The refused steps between leave no trace, which gives TONE.WAV, C.TXT, A.TXT.
    const struct {
        brindlow_status (*call)(brindlow_edit*);
        brindlow_status expected;
    } calls[] = {
        // Added, then removed: gone.
        {[](brindlow_edit* x) { return brindlow_edit_add_data(x, "C.TXT", "c", 1); }, BRINDLOW_OK},
        {[](brindlow_edit* x) { return brindlow_edit_remove(x, "c.txt"); }, BRINDLOW_OK},
        // Removed, then added: a new entry at the end.
        {[](brindlow_edit* x) { return brindlow_edit_remove(x, "A.TXT"); }, BRINDLOW_OK},
        {[](brindlow_edit* x) { return brindlow_edit_add_data(x, "A.TXT", "new", 3); },
         BRINDLOW_OK},
        // Refused at the call, changing nothing.
        {[](brindlow_edit* x) { return brindlow_edit_update_data(x, "NOPE.TXT", "x", 1); },
         BRINDLOW_NO_ENTRY},
        {[](brindlow_edit* x) { return brindlow_edit_remove(x, "*.MID"); }, BRINDLOW_NO_ENTRY},
        {[](brindlow_edit* x) { return brindlow_edit_add_data(x, "b.txt", "x", 1); },
         BRINDLOW_EXISTS},
        {[](brindlow_edit* x) { return brindlow_edit_rename(x, "B.TXT", "TONE.wav"); },
         BRINDLOW_EXISTS},
        {[](brindlow_edit* x) { return brindlow_edit_rename(x, "B.TXT", "NAMES.TOOLONG"); },
         BRINDLOW_REFUSED},
        // Renamed, then updated under the new name, twice: the last wins.
        {[](brindlow_edit* x) { return brindlow_edit_rename(x, "B.TXT", "C.TXT"); }, BRINDLOW_OK},
        {[](brindlow_edit* x) { return brindlow_edit_update_data(x, "C.TXT", "first", 5); },
         BRINDLOW_OK},
        {[](brindlow_edit* x) { return brindlow_edit_update_data(x, "c.txt", "gamma", 5); },
         BRINDLOW_OK},
    };
    for (std::size_t k = 0; k < std::size(calls); ++k) {
        EXPECT_EQ(calls[k].call(edit), calls[k].expected)
            << k << testing::PrintToString(e.lines[BRINDLOW_LINE_DIAGNOSTIC]);
    }
    ASSERT_EQ(brindlow_edit_commit(edit), BRINDLOW_OK)
        << testing::PrintToString(e.lines[BRINDLOW_LINE_DIAGNOSTIC]);
    EXPECT_EQ(brindlow_edit_commit(edit), BRINDLOW_ARGUMENT);  // it is over
    brindlow_edit_end(edit);

    opened o(temp.path / "NEW.GRP");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TONE.WAV", "RIFF tone"}, {"C.TXT", "gamma"}, {"A.TXT", "new"}};
    ASSERT_EQ(brindlow_entry_count(o.archive), expected.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        brindlow_entry entry{};
        ASSERT_EQ(brindlow_entry_at(o.archive, i, &entry), BRINDLOW_OK);
        EXPECT_EQ(entry.name, expected[i].first);
        std::string data(entry.size, '\0');
        std::size_t got = 0;
        ASSERT_EQ(brindlow_read(o.archive, i, 0, data.data(), data.size(), &got), BRINDLOW_OK);
        EXPECT_EQ(data, expected[i].second);
    }
}

// Each diagnostic carries its kind as a status and the system's code behind
// it; results and written files carry neither.
TEST_F(library, each_line_carries_its_kind_and_the_systems_code) {
    fixture::archive a;
    // CUT.BIN is the archive's last entry and claims 10 bytes where 6 are, so extracting it meets
    // the end of the file. WHOLE.GRP is made for the sync case, where nothing should fail.
    a.entries = {{"NOTE.TXT", "note"}, {"CUT.BIN", "abcdef", std::nullopt, 10}};
    const std::string made = write(a).string();
    fixture::archive one;
    one.entries = {{"NOTE.TXT", "note"}};
    const std::string whole = write(one, "WHOLE.GRP").string();
    fs::create_directory(temp.path / "folder");
    fixture::write_file(temp.path / "folder" / "NOTE.TXT", "note");
    // A folder inside the folder: sync passes over it with a note, the one diagnostic in these
    // cases that goes with a successful call.
    fs::create_directory(temp.path / "folder" / "INNER");
    fixture::write_file(temp.path / "FILE", "in the way");
    const std::string missing = (temp.path / "NONE.GRP").string();
    const std::string note = (temp.path / "folder" / "NOTE.TXT").string();
    const char* twins[] = {note.c_str(), note.c_str()};
    const std::string twice = (temp.path / "TWICE.GRP").string();
    const std::string in_the_way = (temp.path / "FILE").string();
    const std::string out = (temp.path / "out").string();
    const std::string folder = (temp.path / "folder").string();
    const struct {
        const char* what;
        std::function<brindlow_status(heard&)> call;
        brindlow_status status;
        brindlow_status problem;  // of the first diagnostic
        int error;                // of it, on POSIX; -1: any but 0
    } cases[] = {
        {"a missing archive",
         [&](heard& h) { return brindlow_test(missing.c_str(), heard::take, nullptr, &h); },
         BRINDLOW_NO_SUCH_FILE, BRINDLOW_NO_SUCH_FILE, ENOENT},
        {"a name twice",
         [&](heard& h) {
             return brindlow_create(twice.c_str(), twins, 2, heard::take, nullptr, &h);
         },
         BRINDLOW_REFUSED, BRINDLOW_REFUSED, 0},
        {"a file where the folder goes",
         [&](heard& h) {
             return brindlow_extract(made.c_str(), in_the_way.c_str(), nullptr, 0, 0, heard::take,
                                     nullptr, &h);
         },
         BRINDLOW_REFUSED, BRINDLOW_REFUSED, 0},
        {"an entry the archive cuts short",
         [&](heard& h) {
             return brindlow_extract(made.c_str(), out.c_str(), nullptr, 0, 0, heard::take, nullptr,
                                     &h);
         },
         BRINDLOW_DAMAGED, BRINDLOW_DAMAGED, 0},
        // A note, which tells of no failure: the folder is passed over.
        {"a folder in the folder",
         [&](heard& h) {
             return brindlow_sync(whole.c_str(), folder.c_str(), nullptr, 0, heard::take, &h);
         },
         BRINDLOW_OK, BRINDLOW_OK, 0},
    };
    for (const auto& c : cases) {
        heard h;
        EXPECT_EQ(c.call(h), c.status) << c.what;
        ASSERT_FALSE(h.lines[BRINDLOW_LINE_DIAGNOSTIC].empty()) << c.what;
        for (const heard::message& m : h.said) {
            if (m.kind != BRINDLOW_LINE_DIAGNOSTIC) {
                EXPECT_EQ(m.problem, BRINDLOW_OK) << c.what << ": " << m.text;
                EXPECT_EQ(m.error, 0) << c.what << ": " << m.text;
            }
        }
        // The list of diagnostics was checked not to be empty just above, so find_if finds one and
        // the result may be dereferenced.
        const heard::message& first = *std::find_if(h.said.begin(), h.said.end(), [](auto& m) {
            return m.kind == BRINDLOW_LINE_DIAGNOSTIC;
        });
        EXPECT_EQ(first.problem, c.problem) << c.what << ": " << first.text;
        // System codes have other numbers on Windows, so there it is enough that one is given; a
        // case that expects 0 expects it on Windows as well.
        if (c.error != 0 && fixture::windows_build) {
            EXPECT_NE(first.error, 0) << c.what;
        } else {
            EXPECT_EQ(first.error, c.error) << c.what << ": " << first.text;
        }
    }
}

// The results as values beside grp's words: status's letters and names,
// test's problems and summary, the entry of each file extract writes, an
// edit's plan.
TEST_F(library, results_come_as_records_beside_their_words) {
    fixture::archive a;
    // README.TXT twice: the later entry replaces the earlier, which test reports and extract
    // passes over.
    a.entries = {{"A.TXT", "a"},
                 {"B.TXT", "b"},
                 {"C.TXT", "c"},
                 {"README.TXT", "one"},
                 {"README.TXT", "two"}};
    const std::string made = write(a).string();
    // A name Windows refuses (where brindlow stops) and data cut short.
    fixture::archive cut = a;
    // Two entries more than a has, at indexes 5 and 6; a itself is kept as it was for the extract
    // and the edit further on.
    cut.entries.push_back({"AUX", "aux"});
    cut.entries.push_back({"CUT.BIN", "abcdef", std::nullopt, 10});
    const std::string odd = write(cut, "CUT.GRP").string();

    heard t;
    // Problems are results and not diagnostics, so the call ends in FELL_SHORT and not in DAMAGED,
    // although data is cut short.
    EXPECT_EQ(brindlow_test(odd.c_str(), heard::take, nullptr, &t), BRINDLOW_FELL_SHORT);
    const std::vector<heard::message> problems = t.of_record(BRINDLOW_RECORD_TEST_PROBLEM);
    const struct {
        brindlow_test_kind kind;
        // The record counts from 0 and the text from 1: first 4 and other 3 are worded as 5 and
        // entry 4. An other of -1 means that no second entry is involved.
        std::int32_t first, last;
        const char* name;
        std::int32_t other;
        const char* text;
    } expected[] = {
        {BRINDLOW_TEST_REPLACES, 4, 4, "README.TXT", 3,
         "5 README.TXT: same name as entry 4, which it replaces"},
        {BRINDLOW_TEST_NAME_REFUSED_ON_WINDOWS, 5, 5, "AUX", -1,
         "6 AUX: name refused on Windows (a device name or ':')"},
        {BRINDLOW_TEST_DATA_PAST_END, 6, 6, "CUT.BIN", -1,
         "7 CUT.BIN: data ends past the end of the archive"},
    };
    ASSERT_EQ(problems.size(), std::size(expected));
    for (std::size_t k = 0; k < problems.size(); ++k) {
        const brindlow_test_problem& p = problems[k].problem_found;
        EXPECT_EQ(p.kind, expected[k].kind) << k;
        EXPECT_EQ(p.first, expected[k].first) << k;
        EXPECT_EQ(p.last, expected[k].last) << k;
        EXPECT_EQ(problems[k].name, expected[k].name) << k;
        EXPECT_EQ(p.other, expected[k].other) << k;
        EXPECT_EQ(problems[k].text, expected[k].text) << k;
        EXPECT_EQ(problems[k].kind, BRINDLOW_LINE_RESULT) << k;
    }
    const std::vector<heard::message> summary = t.of_record(BRINDLOW_RECORD_TEST_SUMMARY);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].tested.entries, 7u);
    // Sizes as the records claim them: 1 + 1 + 1 + 3 + 3 for the first five, 3 for AUX and 10 for
    // CUT.BIN, not the 6 bytes present, make 22.
    EXPECT_EQ(summary[0].tested.bytes, 22u);
    EXPECT_EQ(summary[0].tested.problems, 3u);
    EXPECT_EQ(summary[0].text, "7 entries, 22 bytes of data: 3 problems");
    EXPECT_EQ(t.said.back().record, BRINDLOW_RECORD_TEST_SUMMARY);

    // Each file written, with its entry.
    heard x;
    const std::string out = (temp.path / "A").string();
    const char* patterns[] = {"readme.txt", "?.TXT"};
    EXPECT_EQ(brindlow_extract(made.c_str(), out.c_str(), patterns, 2, 0, heard::take, nullptr, &x),
              BRINDLOW_OK);
    const std::vector<heard::message> written = x.of_record(BRINDLOW_RECORD_WRITTEN);
    ASSERT_EQ(written.size(), 4u);
    // The two patterns together match all five entries, but four files are written: index 3 is
    // left out, since index 4 has the same name and replaces it.
    const std::uint32_t indexes[] = {0, 1, 2, 4};
    for (std::size_t k = 0; k < written.size(); ++k) {
        const brindlow_entry& e = written[k].entry;
        EXPECT_EQ(written[k].kind, BRINDLOW_LINE_WRITTEN);
        EXPECT_EQ(e.index, indexes[k]);
        EXPECT_EQ(e.offset, fixture::packed_offset(a, indexes[k]));
        EXPECT_EQ(e.size, a.entries[indexes[k]].data.size());
        EXPECT_EQ(e.name, a.entries[indexes[k]].name);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(e.raw_name), 12),
            a.entries[indexes[k]].name + std::string(12 - a.entries[indexes[k]].name.size(), '\0'));
        EXPECT_EQ(written[k].text, (temp.path / "A" / e.name).string());
        EXPECT_EQ(fixture::read_file(written[k].text), a.entries[indexes[k]].data);
    }

    // The differences, sorted by name, in git's letters.
    fixture::write_file(temp.path / "A" / "A.TXT", "changed");
    // Each change to the folder stands for a letter: A.TXT rewritten gives M, B.TXT removed gives
    // D, NEW.TXT added gives A. README.TXT is as extracted and must not appear.
    fs::remove(temp.path / "A" / "B.TXT");
    fixture::write_file(temp.path / "A" / "NEW.TXT", "new");
    // The FIFO is made under another name first, and C.TXT is taken away only if that worked.
    // Where FIFOs cannot be made, && stops the chain, C.TXT stays as it was and no T is expected.
    const bool typed =
        fixture::make_fifo(temp.path / "A" / "C.TXT.fifo") &&
        (fs::remove(temp.path / "A" / "C.TXT"),
         fs::rename(temp.path / "A" / "C.TXT.fifo", temp.path / "A" / "C.TXT"), true);
    heard d;
    EXPECT_EQ(brindlow_folder_status(made.c_str(), out.c_str(), heard::take, &d),
              BRINDLOW_FELL_SHORT);
    std::vector<std::string> letters;
    for (const heard::message& m : d.of_record(BRINDLOW_RECORD_DIFFERENCE)) {
        letters.push_back(std::string(1, m.letter) + "=" + m.name);
        EXPECT_EQ(m.text, std::string(1, m.letter) + " " + m.name);
    }
    std::vector<std::string> wanted = {"M=A.TXT", "D=B.TXT", "A=NEW.TXT"};
    if (typed) {
        // Third place keeps the list sorted by name: A.TXT, B.TXT, C.TXT, NEW.TXT.
        wanted.insert(wanted.begin() + 2, "T=C.TXT");
    }
    EXPECT_EQ(letters, wanted);

    // An edit's plan, as update -v would sum it up.
    fixture::write_file(temp.path / "A.TXT", "a longer a");
    heard e;
    brindlow_edit* edit = nullptr;
    const std::string edited = (temp.path / "EDITED.GRP").string();
    ASSERT_EQ(brindlow_edit_begin(made.c_str(), edited.c_str(), heard::take, nullptr, &e, &edit),
              BRINDLOW_OK);
    ASSERT_EQ(brindlow_edit_update(edit, (temp.path / "A.TXT").string().c_str()), BRINDLOW_OK);
    fs::create_directory(temp.path / "work");
    EXPECT_EQ(brindlow_edit_commit(edit), BRINDLOW_OK);
    brindlow_edit_end(edit);
    const std::vector<heard::message> plans = e.of_record(BRINDLOW_RECORD_EDIT_SUMMARY);
    ASSERT_EQ(plans.size(), 1u);
    // The new data is 10 bytes and the old was 1, so it does not fit in the old place: it goes
    // elsewhere, and the one byte it leaves behind is counted in zeroed.
    EXPECT_EQ(plans[0].planned.replaced, 1u);
    EXPECT_EQ(plans[0].planned.added + plans[0].planned.removed + plans[0].planned.renamed, 0u);
    EXPECT_EQ(plans[0].planned.size, fs::file_size(edited));
    EXPECT_EQ(plans[0].planned.zeroed, 1u);  // the old data of A.TXT
    EXPECT_EQ(plans[0].text, "1 replaced, 0 added, 0 removed: the new archive holds " +
                                 std::to_string(fs::file_size(edited)) +
                                 " bytes; 1 byte left as zeros: grp compact gives them back");
}

// Each long call says how far it is, up to its total, and stops when asked
// to, leaving nothing written: no archive changed, no temporary file.
TEST_F(library, progress_runs_to_the_total_and_a_stop_leaves_nothing_written) {
    const std::size_t size = 3u << 19;  // 1.5 MiB: each call reports more than once
    std::vector<std::string> paths;
    fixture::archive a;
    for (const char* name : {"ONE.BIN", "TWO.BIN", "THREE.BIN"}) {
        paths.push_back((temp.path / name).string());
        // paths.size() is 1, 2 and 3 in turn and is handed to the pattern, so that the files
        // differ and a mix-up of entries would show.
        a.entries.push_back({name, fixture::pattern(size, static_cast<unsigned>(paths.size()))});
        fixture::write_file(paths.back(), a.entries.back().data);
    }
    const char* files[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    const std::string made = (temp.path / "NEW.GRP").string();
    const std::string out = (temp.path / "out").string();
    const std::string work = (temp.path / "work").string();
    const std::string copy = (temp.path / "COPY.GRP").string();
    fs::create_directory(work);
    // A folder of its own, since the new data must be in a file called ONE.BIN for the update to
    // find the entry by the file's name.
    fs::create_directory(temp.path / "new");
    const std::string newer = (temp.path / "new" / "ONE.BIN").string();
    fixture::write_file(newer, fixture::pattern(size, 9));
    // An update of ONE.BIN: its new data at the end, the old as zeros.
    auto commit = [&](const char* output, heard& h) {
        brindlow_edit* edit = nullptr;
        // The first call to fail gives the result, and the later ones are skipped. edit is ended
        // in either case: begin sets it even when it fails, and ending without a commit writes
        // nothing.
        brindlow_status s =
            brindlow_edit_begin(made.c_str(), output, heard::take, heard::moved, &h, &edit);
        if (s == BRINDLOW_OK) {
            s = brindlow_edit_update(edit, newer.c_str());
        }
        if (s == BRINDLOW_OK) {
            s = brindlow_edit_commit(edit);
        }
        brindlow_edit_end(edit);
        return s;
    };
    // Run in this order, create first: the archive it makes is what test, extract and commit read.
    // The total for test is 90, 30 bytes for each of three records and none of the data.
    const struct {
        const char* what;
        std::function<brindlow_status(heard&)> call;
        // A function, because two of the totals are sizes of files that do not exist until the
        // call has made them.
        std::function<std::uint64_t()> total;
    } calls[] = {
        {"create",
         [&](heard& h) {
             return brindlow_create(made.c_str(), files, 3, heard::take, heard::moved, &h);
         },
         [&] { return fs::file_size(made); }},
        {"test",
         [&](heard& h) { return brindlow_test(made.c_str(), heard::take, heard::moved, &h); },
         [&] { return std::uint64_t{3 * 30}; }},
        {"extract",
         [&](heard& h) {
             return brindlow_extract(made.c_str(), out.c_str(), nullptr, 0, 0, heard::take,
                                     heard::moved, &h);
         },
         [&] { return std::uint64_t{3 * size}; }},
        {"commit", [&](heard& h) { return commit(copy.c_str(), h); },
         [&] { return fs::file_size(copy); }},
    };
    for (const auto& c : calls) {
        heard h;
        ASSERT_EQ(c.call(h), BRINDLOW_OK) << c.what;
        ASSERT_GE(h.progress.size(), 2u) << c.what;
        const std::uint64_t total = c.total();
        for (std::size_t k = 0; k < h.progress.size(); ++k) {
            // The total is the same from the first report on, and the amount done may stand still
            // but not go back.
            EXPECT_EQ(h.progress[k].second, total) << c.what << " " << k;
            if (k > 0) {
                EXPECT_GE(h.progress[k].first, h.progress[k - 1].first) << c.what << " " << k;
            }
        }
        EXPECT_EQ(h.progress.back().first, total) << c.what;
    }

    // Stopped at its second report, half-way: the status, nothing written.
    fs::remove_all(out);
    // Clears what the first round made, so that an output or temporary file showing up in the tree
    // comes from a stopped call.
    fs::remove(copy);
    const std::string before = fixture::read_file(made);
    // Taken after the clean-up and compared after each stopped call; listing the whole tree also
    // catches a temporary file whose name the test does not know.
    const std::vector<std::string> files_before = fixture::list_tree(temp.path);
    const std::string again = (temp.path / "AGAIN.GRP").string();
    const struct {
        const char* what;
        std::function<brindlow_status(heard&)> call;
    } stopped[] = {
        {"create",
         [&](heard& h) {
             return brindlow_create(again.c_str(), files, 3, heard::take, heard::moved, &h);
         }},
        {"a commit in place", [&](heard& h) { return commit(nullptr, h); }},
        {"a commit to a file", [&](heard& h) { return commit(again.c_str(), h); }},
        {"test",
         [&](heard& h) { return brindlow_test(made.c_str(), heard::take, heard::moved, &h); }},
    };
    for (const auto& c : stopped) {
        heard h;
        h.stop_at = 1;
        EXPECT_EQ(c.call(h), BRINDLOW_CANCELLED) << c.what;
        EXPECT_EQ(h.progress.size(), 2u) << c.what;
        ASSERT_FALSE(h.said.empty()) << c.what;
        // The diagnostic about the stop is the last message, and a stopped test gives no summary,
        // which would read as a finished one.
        EXPECT_EQ(h.said.back().kind, BRINDLOW_LINE_DIAGNOSTIC) << c.what;
        EXPECT_EQ(h.said.back().problem, BRINDLOW_CANCELLED) << c.what;
        EXPECT_TRUE(h.of_record(BRINDLOW_RECORD_TEST_SUMMARY).empty()) << c.what;
        EXPECT_TRUE(fixture::read_file(made) == before) << c.what;
        EXPECT_EQ(fixture::list_tree(temp.path), files_before) << c.what;
    }
    // Extract stops before its next entry: the files written stay, whole.
    heard h;
    h.stop_at = 1;
    EXPECT_EQ(
        brindlow_extract(made.c_str(), out.c_str(), nullptr, 0, 0, heard::take, heard::moved, &h),
        BRINDLOW_CANCELLED);
    // The stop takes effect between entries, so one whole file is there and no part of the second.
    ASSERT_EQ(h.lines[BRINDLOW_LINE_WRITTEN].size(), 1u);
    EXPECT_TRUE(fixture::read_file(h.lines[BRINDLOW_LINE_WRITTEN][0]) == a.entries[0].data);
    EXPECT_EQ(fixture::list_tree(out), std::vector<std::string>{"ONE.BIN"});
}

// What a change cannot take is refused at its call, with that call's own
// status (not an earlier call's), and the rest of the edit goes on.
TEST_F(library, an_edit_and_create_take_paths_as_grp_does_each_call_with_its_own_status) {
    fixture::write_file(temp.path / "N.TXT", "note");
    fs::create_directory(temp.path / "FOLDER");
    const std::string made = (temp.path / "A.GRP").string();
    const std::string out = (temp.path / "OUT.GRP").string();
    const std::string note = (temp.path / "N.TXT").string();
    const char* files[] = {note.c_str()};
    ASSERT_EQ(brindlow_create(made.c_str(), files, 1, nullptr, nullptr, nullptr), BRINDLOW_OK);
    fixture::write_file(out, "an old output");
    const bool posix = !fixture::windows_build;
    if (posix) {
        ASSERT_TRUE(fixture::make_fifo(temp.path / "FIFO"));
        fs::create_symlink(temp.path / "A.GRP", temp.path / "LINK");
    }
    // The same path can be right or wrong by the edit: OUT.GRP is a plain file while the archive
    // is changed in place, and is refused once it is the output. A.GRP is refused both ways, and
    // through LINK as well.
    const struct {
        const char* path;
        bool to_output;  // the edit writes OUT.GRP
        brindlow_status expected;
    } cases[] = {
        {"A.GRP", false, BRINDLOW_REFUSED},  // the archive itself
        {"A.GRP", true, BRINDLOW_REFUSED},
        {"OUT.GRP", true, BRINDLOW_REFUSED},  // the file written
        {"OUT.GRP", false, BRINDLOW_OK},      // in place, a file as any
        {"FOLDER", false, BRINDLOW_REFUSED},
        {"NONE", false, BRINDLOW_NO_SUCH_FILE},
        {"FIFO", false, BRINDLOW_REFUSED},
        {"LINK", false, BRINDLOW_REFUSED},  // leads to the archive
    };
    for (const auto& c : cases) {
        if (!posix && (std::string(c.path) == "FIFO" || std::string(c.path) == "LINK")) {
            continue;
        }
        const std::string before = fixture::read_file(made);
        heard h;
        brindlow_edit* edit = nullptr;
        ASSERT_EQ(brindlow_edit_begin(made.c_str(), c.to_output ? out.c_str() : nullptr,
                                      heard::take, nullptr, &h, &edit),
                  BRINDLOW_OK);
        // A refusal first, whose words stay with its own call.
        EXPECT_EQ(brindlow_edit_add_data(edit, "n.txt", "x", 1), BRINDLOW_EXISTS);
        const std::string path = (temp.path / c.path).string();
        // Tried as an addition and as an update, since both take a path and must judge it alike.
        // The EXISTS from the call above must not be repeated here.
        EXPECT_EQ(brindlow_edit_add_as(edit, "NEW.BIN", path.c_str()), c.expected) << c.path;
        EXPECT_EQ(brindlow_edit_update_as(edit, "N.TXT", path.c_str()), c.expected) << c.path;
        // Null data is data only when there is none.
        EXPECT_EQ(brindlow_edit_add_data(edit, "NULL.BIN", nullptr, 1), BRINDLOW_ARGUMENT);
        EXPECT_EQ(brindlow_edit_add_data(edit, "EMPTY.BIN", nullptr, 0), BRINDLOW_OK);
        EXPECT_EQ(brindlow_edit_update_data(edit, "EMPTY.BIN", nullptr, 0), BRINDLOW_OK);
        brindlow_edit_end(edit);  // no commit: nothing written
        EXPECT_TRUE(fixture::read_file(made) == before) << c.path;
        EXPECT_EQ(fixture::read_file(out), "an old output") << c.path;
    }
    // A size no record holds, or one that ends past what an offset holds,
    // is refused before a byte is read: one byte lies behind the pointer.
    brindlow_edit* edit = nullptr;
    ASSERT_EQ(brindlow_edit_begin(made.c_str(), nullptr, nullptr, nullptr, nullptr, &edit),
              BRINDLOW_OK);
    // With a 32-bit size_t the sum would wrap to 0 and ask for an empty entry, so the case is left
    // to builds with a wider one.
    if (sizeof(std::size_t) > 4) {
        EXPECT_EQ(brindlow_edit_add_data(edit, "HUGE", "x", std::size_t{0xFFFFFFFFu} + 1),
                  BRINDLOW_REFUSED);
    }
    // The largest size a 32-bit field holds is accepted at the call, with one byte behind the
    // pointer, so the data is not read yet. The commit is where the sizes are laid out one after
    // another and pass the last offset.
    EXPECT_EQ(brindlow_edit_add_data(edit, "MOST", "x", 0xFFFFFFFFu), BRINDLOW_OK);
    EXPECT_EQ(brindlow_edit_update_data(edit, "N.TXT", "x", 0xFFFFFFFFu), BRINDLOW_OK);
    EXPECT_EQ(brindlow_edit_commit(edit), BRINDLOW_REFUSED);
    brindlow_edit_end(edit);
    const brindlow_item most[] = {{"MOST", nullptr, "x", 0xFFFFFFFFu}};
    // Create has no later step, so this one call refuses: header and directory come before the
    // data, and the size alone already uses up the range.
    EXPECT_EQ(brindlow_create_items(out.c_str(), most, 1, nullptr, nullptr, nullptr),
              BRINDLOW_REFUSED);
    EXPECT_EQ(fixture::read_file(out), "an old output");
    // A folder, not named, gives its files as create takes a folder; named,
    // it is one file that is not one.
    fs::create_directory(temp.path / "EMPTY");
    fixture::write_file(temp.path / "FOLDER" / "X.TXT", "x");
    fixture::write_file(temp.path / "FOLDER" / "Y.TXT", "y");
    const std::string folder = (temp.path / "FOLDER").string();
    const std::string empty = (temp.path / "EMPTY").string();
    // A folder with two files, one with none and a single file: what create makes of them is the
    // yardstick for the items below.
    const char* folders[] = {folder.c_str(), empty.c_str(), note.c_str()};
    ASSERT_EQ(brindlow_create(made.c_str(), folders, 3, nullptr, nullptr, nullptr), BRINDLOW_OK);
    const std::string by_create = fixture::read_file(made);
    const brindlow_item folder_items[] = {{nullptr, folder.c_str(), nullptr, 0},
                                          {nullptr, empty.c_str(), nullptr, 0},
                                          {nullptr, note.c_str(), nullptr, 0}};
    heard f;
    // Writes over the archive by_create was read from; equal bytes show that both calls gather,
    // name and order the files alike.
    ASSERT_EQ(brindlow_create_items(made.c_str(), folder_items, 3, heard::take, nullptr, &f),
              BRINDLOW_OK)
        << testing::PrintToString(f.lines[BRINDLOW_LINE_DIAGNOSTIC]);
    EXPECT_TRUE(fixture::read_file(made) == by_create);
    const brindlow_item named_folder[] = {{"F", folder.c_str(), nullptr, 0}};
    heard n;
    EXPECT_EQ(brindlow_create_items(out.c_str(), named_folder, 1, heard::take, nullptr, &n),
              BRINDLOW_REFUSED);
    EXPECT_EQ(n.lines[BRINDLOW_LINE_DIAGNOSTIC].size(), 1u);
    // An entry of no bytes from a null pointer, as create takes it.
    const brindlow_item items[] = {{"EMPTY", nullptr, nullptr, 0},
                                   {"NOTE", note.c_str(), nullptr, 0}};
    ASSERT_EQ(brindlow_create_items(made.c_str(), items, 2, nullptr, nullptr, nullptr),
              BRINDLOW_OK);
    opened o(temp.path / "A.GRP");
    brindlow_entry e{};
    ASSERT_EQ(brindlow_entry_at(o.archive, 0, &e), BRINDLOW_OK);
    EXPECT_STREQ(e.name, "EMPTY");
    EXPECT_EQ(e.size, 0u);
}

// A writer that takes no lock, at the archive's size.
void last_byte_written(const fs::path& archive, const fs::path&) {
    // The r+b below neither empties nor replaces the file: its size and identity stay the same and
    // at most the last byte differs, so a check of size or identity alone would not notice.
    std::string bytes = fixture::read_file(archive);
    bytes.back() = '!';
    std::FILE* f = std::fopen(archive.string().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// What another writer that takes no lock does between a change and the
// commit, to the change's file or to the archive: the commit refuses,
// says why, writes nothing, leaves nothing beside it, and the lock goes.
TEST_F(library, a_commit_refuses_what_changed_since_its_call_and_writes_nothing) {
    const fs::path archive_path = temp.path / "A.GRP";
    const fs::path input = temp.path / "IN";
    // Moves the file's time five seconds on. A rewrite within one tick of the file system's clock
    // could leave the time unchanged, and whether the change is seen would then be down to luck.
    auto later = [](const fs::path& p) {
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
    };
    const struct {
        const char* what;
        bool to_output;
        // ask makes the change whose source is then disturbed; meanwhile plays the other writer,
        // between that call and the commit. expected is the commit's status, as ask itself has to
        // succeed.
        brindlow_status (*ask)(brindlow_edit*, const char* input);
        void (*meanwhile)(const fs::path& archive, const fs::path& input);
        bool writes_archive;  // (Windows lets no one write a file the library reads)
        brindlow_status expected;
    } cases[] = {
        {"an update's file rewritten at its size", false,
         [](brindlow_edit* e, const char* in) { return brindlow_edit_update_as(e, "N.TXT", in); },
         [](const fs::path&, const fs::path& in) { fixture::write_file(in, "XXXX"); }, false,
         BRINDLOW_CHANGED},
        {"an addition's file grown", true,
         [](brindlow_edit* e, const char* in) { return brindlow_edit_add(e, in); },
         [](const fs::path&, const fs::path& in) { fixture::write_file(in, "data, and more"); },
         false, BRINDLOW_CHANGED},
        {"an addition's file replaced", false,
         [](brindlow_edit* e, const char* in) { return brindlow_edit_add_as(e, "Q", in); },
         [](const fs::path&, const fs::path& in) {
             fixture::write_file(in.string() + "2", "data");
             fs::rename(in.string() + "2", in);
         },
         false, BRINDLOW_CHANGED},
        {"an update's file removed", false,
         [](brindlow_edit* e, const char* in) { return brindlow_edit_update_as(e, "N.TXT", in); },
         [](const fs::path&, const fs::path& in) { fs::remove(in); }, false, BRINDLOW_NO_SUCH_FILE},
        {"the archive written at its size", false,
         [](brindlow_edit* e, const char*) {
             return brindlow_edit_update_data(e, "N.TXT", "z", 1);
         },
         last_byte_written, true, BRINDLOW_CHANGED},
        {"the archive written at its size, for an output", true,
         [](brindlow_edit* e, const char*) { return brindlow_edit_remove(e, "T.WAV"); },
         last_byte_written, true, BRINDLOW_CHANGED},
    };
    for (const auto& c : cases) {
        if (c.writes_archive && fixture::windows_build) {
            continue;
        }
        // A fresh start for each case, since the one before has changed or removed files. The
        // folder itself is made again because the fixture goes on using its path.
        fs::remove_all(temp.path);
        fs::create_directory(temp.path);
        fixture::write_file(temp.path / "T.WAV", "tone");
        fixture::write_file(temp.path / "N.TXT", "note");
        fixture::write_file(input, "data");
        const std::string made = archive_path.string();
        const std::string tone = (temp.path / "T.WAV").string();
        const std::string note = (temp.path / "N.TXT").string();
        const char* files[] = {tone.c_str(), note.c_str()};
        ASSERT_EQ(brindlow_create(made.c_str(), files, 2, nullptr, nullptr, nullptr), BRINDLOW_OK);
        heard h;
        brindlow_edit* edit = nullptr;
        const std::string out = (temp.path / "OUT.GRP").string();
        ASSERT_EQ(brindlow_edit_begin(made.c_str(), c.to_output ? out.c_str() : nullptr,
                                      heard::take, nullptr, &h, &edit),
                  BRINDLOW_OK);
        // Refused on purpose: the commit must take its status from its own diagnostics and not
        // answer NO_ENTRY for this earlier call.
        EXPECT_EQ(brindlow_edit_remove(edit, "NONE*"), BRINDLOW_NO_ENTRY);
        ASSERT_EQ(c.ask(edit, input.string().c_str()), BRINDLOW_OK) << c.what;
        c.meanwhile(archive_path, input);
        // A write seen, however fine the clock.
        if (const fs::path written = c.writes_archive ? archive_path : input; fs::exists(written)) {
            // Skipped where the case has removed the file, as no time can be set on it.
            later(written);
        }
        // Taken after the other writer is done, so the comparison asks whether the commit left
        // that writer's bytes alone, not whether the archive is as first made.
        const std::string before = fixture::read_file(archive_path);
        EXPECT_EQ(brindlow_edit_commit(edit), c.expected)
            << c.what << testing::PrintToString(h.lines[BRINDLOW_LINE_DIAGNOSTIC]);
        brindlow_edit_end(edit);
        EXPECT_TRUE(fixture::read_file(archive_path) == before) << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
        // Temporary files are recognised by a leading dot; none may be left beside the archive
        // after a refusal.
        for (const fs::directory_entry& e : fs::directory_iterator(temp.path)) {
            EXPECT_NE(e.path().filename().string()[0], '.') << c.what << e.path();
        }
        // The lock went with the edit.
        ASSERT_EQ(brindlow_edit_begin(made.c_str(), nullptr, nullptr, nullptr, nullptr, &edit),
                  BRINDLOW_OK)
            << c.what;
        brindlow_edit_end(edit);
    }
}

// What an edit should leave: the entries, in order, by name and data, each
// change made as the header says, on a list.
struct model_entry {
    std::string name;
    std::string data;
};

bool same_ignoring_case(const std::string& a, const std::string& b) {
    // Folds a to z alone, by 32: t (116) becomes T (84). Bytes above 127 stay as they are, so \xC9
    // and \xE9 count as different though they are 32 apart.
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // Lengths first: this form of std::equal reads as many bytes of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return up(x) == up(y); });
}

// grp rm's patterns: * any run, ? one byte, ASCII letters in either case.
bool glob(const char* p, const char* n) {
    if (*p == '\0') {
        return *n == '\0';
    }
    if (*p == '*') {
        // Either the star is done and the rest of the pattern goes on, or it takes one more byte
        // and stays. For *.WAV and c.wav it takes c, is then done, and .WAV meets .wav. Each step
        // shortens the pattern or the name, so the recursion ends.
        return glob(p + 1, n) || (*n != '\0' && glob(p, n + 1));
    }
    // The end of the name is tested first, so ? does not match it and n + 1 stays inside the
    // string.
    return *n != '\0' && (*p == '?' || same_ignoring_case({*p}, {*n})) && glob(p + 1, n + 1);
}

// The last entry of exactly the name, else the last of it ignoring case.
std::ptrdiff_t named(const std::vector<model_entry>& m, const std::string& name) {
    // Counts down with an unsigned index: the test looks at i before it is lowered, so the body
    // sees size - 1 down to 0, and an empty list skips it.
    for (std::size_t i = m.size(); i-- > 0;) {
        if (m[i].name == name) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    // A second pass, so that an exact name earlier in the list beats a later one that differs in
    // case: with A.TXT at 0 and a.txt at 1, A.TXT gives 0 and A.Txt gives 1.
    for (std::size_t i = m.size(); i-- > 0;) {
        if (same_ignoring_case(m[i].name, name)) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

bool taken_by_another(const std::vector<model_entry>& m, const std::string& name,
                      std::ptrdiff_t but) {
    // but is the entry being renamed, which does not stand in its own way: A.TXT may become a.txt.
    // An addition passes -1, which no index equals, so the whole list counts.
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (static_cast<std::ptrdiff_t>(i) != but && same_ignoring_case(m[i].name, name)) {
            return true;
        }
    }
    return false;
}

std::vector<model_entry> entries_of(const fs::path& path) {
    opened o(path);
    std::vector<model_entry> out;
    EXPECT_EQ(o.status, BRINDLOW_OK) << last_error(o.archive);
    for (std::uint32_t i = 0; i < brindlow_entry_count(o.archive); ++i) {
        brindlow_entry e{};
        EXPECT_EQ(brindlow_entry_at(o.archive, i, &e), BRINDLOW_OK);
        std::string data(e.size, '\0');
        std::size_t got = 0;
        EXPECT_EQ(brindlow_read(o.archive, i, 0, data.data(), data.size(), &got), BRINDLOW_OK);
        // Keeps the bytes that were read, so a short read gives short data and shows up in the
        // comparison with the model.
        out.push_back({e.name, data.substr(0, got)});
    }
    return out;
}

// Random edits of archives holding names alike but for case, and twins:
// removals by name and by pattern, renames (chains and swaps among them),
// updates and additions from memory (a null pointer for no bytes) and from
// files, against the model. Each edit's archive is then sound and holds
// what the model does; an edit ended without its commit writes nothing.
TEST_F(library, random_edits_leave_what_their_changes_in_order_say) {
    // Few names and many alike, so that random picks often meet an entry that is there, a twin or
    // a name taken. The \xC9 and \xE9 names test that letters outside ASCII are not folded.
    const std::vector<std::string> names = {
        "A.TXT", "a.txt", "A.Txt", "B.TXT",         "b.txt",         "C.WAV",        "c.wav",
        "D",     "d",     "E.BIN", "\xC9T\xC9.TXT", "\xC9t\xC9.txt", "\xE9T\xE9.TXT"};
    // Names no new entry may have; no entry has them either.
    const std::vector<std::string> bad = {"BAD?.TXT", "TOO.LONG.NAME", "", "CON"};
    const std::vector<std::string> patterns = {"*",     "*.TXT", "?.txt", "a*", "*.wav",
                                               "\xC9*", "?",     "Z*",    "*.*"};
    // A fixed seed: the standard lays down what mt19937 produces, so a failing round comes back on
    // the next run.
    std::mt19937 rng(39);
    auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    auto some_data = [&](unsigned k) {
        static const std::size_t sizes[] = {0, 1, 3, 7, 12, 40, 3000};
        return fixture::pattern(sizes[rng() % std::size(sizes)], k);
    };
    const unsigned rounds = fixture::windows_build ? 40 : 120;
    for (unsigned round = 0; round < rounds; ++round) {
        const fs::path folder = temp.path / std::to_string(round);
        fs::create_directory(folder);
        // Packed, or with data shared, data in the header (which an edit
        // that moves the directory refuses) and bytes after the last.
        fixture::archive a;
        // None to five entries, with k counting down to 0. The number given to some_data differs
        // for each entry, and the steps further on use 50 and up, so no two of them ask for a
        // pattern by the same number.
        for (unsigned k = rng() % 6; k-- > 0;) {
            a.entries.push_back({pick(names), some_data(round * 100 + k)});
        }
        bool in_head = false;
        for (std::size_t k = 0; k < a.entries.size(); ++k) {
            const unsigned odd = rng() % 8;
            if (odd == 0 && k > 0) {
                // The entry claims the size of the one before and gives up its own data. Its
                // offset is left unset here and filled in by the next loop.
                a.entries[k].data_size = static_cast<std::uint32_t>(a.entries[k - 1].data.size());
                a.entries[k].data.clear();  // the one before's
            } else if (odd == 1) {
                a.entries[k].data = "";
                // Bytes 4 to 23, inside the 44 bytes of the header. in_head is noted for the
                // commit, which may refuse such an archive.
                a.entries[k].data_offset = 4;
                a.entries[k].data_size = 20;
                in_head = true;
            }
        }
        for (std::size_t k = 0; k < a.entries.size(); ++k) {
            // A size without an offset is the mark of sharing. The branch that makes it asks for k
            // > 0, so k - 1 does not wrap. The offset taken is that of the entry before, so both
            // records lead to the same bytes.
            if (!a.entries[k].data_offset && a.entries[k].data_size) {
                a.entries[k].data_offset = fixture::packed_offset(a, k - 1);
            }
        }
        const fs::path path = folder / "A.GRP";
        fixture::write_file(path, fixture::build(a) + (rng() % 4 == 0 ? "TRAILING" : ""));
        const std::string before = fixture::read_file(path);
        // Rounds 1, 4, 7 and so on write to an output, the others in place; rounds 9, 19 and so on
        // end without a commit. Round 19 is both.
        const bool to_output = round % 3 == 1;
        const bool committed = round % 10 != 9;
        const fs::path out = folder / "OUT.GRP";
        std::vector<model_entry> model;
        // The model starts from the records in the bytes written, not from a.entries, so shared
        // data and data in the header appear with what a reader would see there.
        for (const fixture::record& r : fixture::whole_records(before)) {
            model.push_back({r.name, before.substr(r.data_offset, r.data_size)});
        }
        heard h;
        brindlow_edit* edit = nullptr;
        ASSERT_EQ(
            brindlow_edit_begin(path.string().c_str(), to_output ? out.string().c_str() : nullptr,
                                heard::take, nullptr, &h, &edit),
            BRINDLOW_OK);
        // A deque does not move its elements when it grows at the end, so the pointers given to
        // the edit stay good; a vector could reallocate and leave them pointing at freed memory.
        std::deque<std::string> held;  // data in memory, kept to the commit
        std::string log;
        for (unsigned step = 0; step < 12; ++step) {
            const unsigned kind = rng() % 4;
            const bool from_file = rng() % 3 == 0;
            const std::string name = rng() % 8 == 0 ? pick(bad) : pick(names);
            // Under the file's own name, where every system spells it alike.
            const bool own_name =
                from_file && rng() % 2 == 0 && std::all_of(name.begin(), name.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x80;
                });
            std::string data = some_data(round * 100 + 50 + step);
            // A file of that data, alone in a folder of its own.
            const fs::path input =
                folder / std::to_string(step) / (own_name ? name : std::string("data"));
            // A folder for each step, since one name may be drawn again and the file of an earlier
            // step must stay as it was until the commit, which refuses a changed input.
            if (from_file) {
                fs::create_directory(folder / std::to_string(step));
                fixture::write_file(input, data);
            }
            // Null is tried only with no bytes and from memory; with a size it would be a wrong
            // argument and not a change.
            const bool null_data = !from_file && data.empty() && rng() % 2 == 0;
            brindlow_status got = BRINDLOW_OK, expected = BRINDLOW_OK;
            if (kind == 0) {
                // Plain names are patterns as well: A.TXT takes each entry of that name in any
                // case, unlike a rename, which takes one.
                const std::string pattern = rng() % 2 == 0 ? pick(patterns) : pick(names);
                log += "rm " + pattern + "; ";
                got = brindlow_edit_remove(edit, pattern.c_str());
                const std::size_t was = model.size();
                model.erase(std::remove_if(model.begin(), model.end(),
                                           [&](const model_entry& e) {
                                               return glob(pattern.c_str(), e.name.c_str());
                                           }),
                            model.end());
                expected = model.size() == was ? BRINDLOW_NO_ENTRY : BRINDLOW_OK;
            } else if (kind == 1) {
                const std::string old_name = pick(names);
                log += "mv " + old_name + " " + name + "; ";
                got = brindlow_edit_rename(edit, old_name.c_str(), name.c_str());
                const std::ptrdiff_t at = named(model, old_name);
                const bool fault = std::find(bad.begin(), bad.end(), name) != bad.end();
                // The order of the tests is the order in which the library answers: no such entry
                // goes before a bad new name, and that before a name taken. A bad name for an
                // entry that is not there is NO_ENTRY.
                expected = at < 0                              ? BRINDLOW_NO_ENTRY
                           : fault                             ? BRINDLOW_REFUSED
                           : taken_by_another(model, name, at) ? BRINDLOW_EXISTS
                                                               : BRINDLOW_OK;
                if (expected == BRINDLOW_OK) {
                    model[static_cast<std::size_t>(at)].name = name;
                }
            } else {
                const bool update = kind == 2;
                if (own_name && std::find(bad.begin(), bad.end(), name) != bad.end()) {
                    continue;  // no such file can be made everywhere
                }
                log += std::string(update ? "update " : "add ") + name + " (" +
                       std::to_string(data.size()) + (from_file ? " from a file" : "") +
                       (null_data ? " at null" : "") + "); ";
                // data ends with this step, so a copy goes into held, and that copy is where the
                // pointer given to the edit leads.
                held.push_back(data);
                const void* bytes = null_data ? nullptr : held.back().data();
                const std::string file = input.string();
                if (update) {
                    got = own_name ? brindlow_edit_update(edit, file.c_str())
                          : from_file
                              ? brindlow_edit_update_as(edit, name.c_str(), file.c_str())
                              : brindlow_edit_update_data(edit, name.c_str(), bytes, data.size());
                    // A bad name needs no test here: no entry has one, so named gives -1 and
                    // NO_ENTRY is expected.
                    const std::ptrdiff_t at = named(model, name);
                    expected = at < 0 ? BRINDLOW_NO_ENTRY : BRINDLOW_OK;
                    if (at >= 0) {
                        model[static_cast<std::size_t>(at)].data = data;
                    }
                } else {
                    got = own_name ? brindlow_edit_add(edit, file.c_str())
                          : from_file
                              ? brindlow_edit_add_as(edit, name.c_str(), file.c_str())
                              : brindlow_edit_add_data(edit, name.c_str(), bytes, data.size());
                    const bool fault = std::find(bad.begin(), bad.end(), name) != bad.end();
                    // An addition finds fault with the name first and asks then whether it is
                    // taken; -1 leaves no entry out of that question.
                    expected = fault                               ? BRINDLOW_REFUSED
                               : taken_by_another(model, name, -1) ? BRINDLOW_EXISTS
                                                                   : BRINDLOW_OK;
                    if (expected == BRINDLOW_OK) {
                        model.push_back({name, data});
                    }
                }
            }
            // Checked after each step, so the log ends with the change that went wrong.
            ASSERT_EQ(got, expected) << "round " << round << ": " << log
                                     << testing::PrintToString(h.lines[BRINDLOW_LINE_DIAGNOSTIC]);
        }
        bool refused = false;
        if (committed) {
            const brindlow_status s = brindlow_edit_commit(edit);
            // Only data in the header is a layout an edit may refuse.
            refused = s == BRINDLOW_REFUSED && in_head;
            ASSERT_TRUE(s == BRINDLOW_OK || refused)
                << "round " << round << ": " << log << s
                << testing::PrintToString(h.lines[BRINDLOW_LINE_DIAGNOSTIC]);
        }
        brindlow_edit_end(edit);
        const fs::path written = to_output ? out : path;
        if (refused) {
            EXPECT_TRUE(fixture::read_file(path) == before) << "round " << round;
            EXPECT_FALSE(fs::exists(out)) << "round " << round;
            continue;
        }
        // An output is not made when the changes come to nothing, for example when each step was
        // refused. The archive must then have as many entries as the model.
        if (!committed || (to_output && !fs::exists(out))) {
            // Nothing written: then nothing was to change.
            EXPECT_TRUE(fixture::read_file(path) == before) << "round " << round << ": " << log;
            EXPECT_FALSE(fs::exists(out)) << "round " << round;
            if (committed) {
                EXPECT_EQ(entries_of(path).size(), model.size()) << "round " << round << log;
            }
            continue;
        }
        if (to_output) {
            EXPECT_TRUE(fixture::read_file(path) == before) << "round " << round;
        }
        // Sound: the only problems test finds are the twins the names make.
        heard t;
        const brindlow_status tested =
            brindlow_test(written.string().c_str(), heard::take, nullptr, &t);
        EXPECT_TRUE(tested == BRINDLOW_OK || tested == BRINDLOW_FELL_SHORT) << tested;
        const std::vector<std::string>& problems = t.lines[BRINDLOW_LINE_RESULT];
        // Leaves out the last line, the summary. Written as k + 1 < size so that an empty list
        // would not wrap.
        for (std::size_t k = 0; k + 1 < problems.size(); ++k) {
            EXPECT_NE(problems[k].find(" replaces"), std::string::npos)
                << "round " << round << ": " << log << problems[k];
        }
        const std::vector<model_entry> now = entries_of(written);
        ASSERT_EQ(now.size(), model.size()) << "round " << round << ": " << log;
        for (std::size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(now[i].name, model[i].name)
                << "round " << round << ", entry " << i << ": " << log;
            EXPECT_TRUE(now[i].data == model[i].data)
                << "round " << round << ", entry " << i << ": " << log;
        }
        // Nothing left beside it.
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            // A leading dot marks a temporary file; the archives and the numbered folders of the
            // steps do not have one.
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        }
    }
}

}  // namespace
