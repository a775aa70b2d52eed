// Runs the built tool on archives made by the fixture code, each case in a
// fresh temporary folder, and checks its status, its whole output and the
// files it leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fixture.h"
#include "tests/process.h"

namespace {

namespace fs = std::filesystem;
using fixture::archive;
using fixture::entry;

// BRINDLOW_VERSION is a string literal joined in at compile time, so the expected banner follows
// the version the tests are built with.
const std::string banner =
    "Quillmere GRP archive decruncher by the brindlow developers, via the brindlow issue "
    "tracker,\nbrindlow version " BRINDLOW_VERSION "\n";
// Built from banner, so it has to stay below it: globals of one source file are initialised in the
// order they are written.
const std::string usage_error =
    banner + "usage: brindlow.exe grp_file_path [-sndonly]\n\nError - invalid parameters!\n\n";

// The run is timed by the real clock, so a slow machine may show lines
// between the first and the last: those are dropped here. Which lines the
// clock lets through is for the progress line's unit tests to say.
std::string without_middle_progress_lines(std::string text) {
    std::size_t first_end = text.find('\r');
    std::size_t last_end = text.rfind('\r');
    // Equal positions mean one progress line, or none at all, when both are npos; there is no
    // middle to drop.
    if (first_end == last_end) {
        return text;
    }
    // Erases from just after the first '\r' up to and including the last but one. In "a\rb\rc\r"
    // the positions are 1, 3 and 5, so erase(2, 2) takes "b\r" and leaves "a\rc\r". With two lines
    // before_last equals first_end and nothing is erased.
    std::size_t before_last = text.rfind('\r', last_end - 1);
    text.erase(first_end + 1, before_last - first_end);
    return text;
}

// The progress line the tool shows for entry i (0-based) of count.
std::string progress_line(int i, int count, const std::string& name) {
    char line[64];
    // Pads as the tool does but masks nothing, so a test with control bytes in a name has to spell
    // its line out. The buffer suits the short names used here; snprintf would cut a much longer
    // one.
    std::snprintf(line, sizeof line, "%4d/%4d - %-12s  \r", i + 1, count, name.c_str());
    return line;
}

// With no progress the blank lines stay: the banner's own end, one newline before the progress and
// two after it.
std::string done_output(const std::string& progress = "") {
    return banner + "\n" + progress + "\n\nAll done!\n\n";
}

// The message follows the last progress line directly, with no newline between them, unlike the
// closing words of a good run.
std::string failure_output(const std::string& message, const std::string& progress = "") {
    return banner + "\n" + progress + message;
}

// Each message goes with one exit status in the tests below: 2 for opening, 4 for creating, 5 for
// writing and 6 for reading. Status 1 is left to the usage error.
const std::string cannot_open = "Error - can't open source file!\n\n";
const std::string cannot_create = "Error - can't create output file!\n\n";
const std::string cannot_write = "Error - can't write output file!\n\n";
const std::string cannot_read = "Error - can't read source file!\n\n";

// Gives each test its own work folder and the steps they share: extract writes an archive and runs
// the tool on it, run_tool runs it on whatever is there, and tree and output look at what is left.
class e2e : public ::testing::Test {
  protected:
    fixture::temp_dir temp;
    // Initialised from temp.path, so it must stay declared after temp. It lies one level down,
    // which leaves room above it to look for a file that escaped.
    fs::path work = temp.path / "work";

    void SetUp() override { fs::create_directory(work); }

    fixture::process_result run_tool(const std::vector<std::string>& args,
                                     fixture::process_limits limits = {}) {
        // The tool is looked for in the test program's own folder, so the two have to be built
        // into the same place.
        fs::path tool = fixture::own_directory() / BRINDLOW_EXE_NAME;
        fixture::process_result r = fixture::run_process(tool, args, work, temp.path, limits);
        // Newlines are normalised first: the '\r' of a "\r\n" would otherwise be taken for the end
        // of a progress line.
        r.out = without_middle_progress_lines(fixture::normalize_newlines(r.out));
        return r;
    }

    // Writes the archive into the work folder and runs the tool on it.
    fixture::process_result extract(const archive& a, const std::vector<std::string>& extra = {},
                                    const std::string& file = "DATA.GRP") {
        // The same relative name serves as the path below work and as the tool's argument. Folders
        // in it have to exist already.
        fixture::write_file(work / file, fixture::build(a));
        std::vector<std::string> args{file};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_tool(args);
    }

    std::vector<std::string> tree() { return fixture::list_tree(work); }
    // Looks only below DATA, the folder DATA.GRP unpacks to; tests that name their archive
    // otherwise read the files themselves.
    std::string output(const std::string& name) { return fixture::read_file(work / "DATA" / name); }
};

// No archive is written here. A command line accepted by mistake would still leave an output
// folder, as the missing archive test shows, so the empty tree proves that the arguments are
// judged first. "-sndonly2" and "-s" show that the option has to match as a whole.
TEST_F(e2e, rejects_bad_command_lines_before_touching_anything) {
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"DATA.GRP", "-sndonly", "x"},
                                                         {"DATA.GRP", "-sndonly2"},
                                                         {"DATA.GRP", "-s"},
                                                         {"DATA.GRP", "DATA.GRP"}};
    for (const auto& args : cases) {
        fixture::process_result r = run_tool(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
        EXPECT_EQ(r.out, usage_error);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(tree().empty());
    }
}

TEST_F(e2e, extracts_every_entry_byte_for_byte) {
    archive a;
    a.entries = {{"README.TXT", "Hello from brindlow\r\n"},
                 {"TWELVECHARS1", fixture::pattern(5000, 2)},
                 {"EMPTY.DAT", ""},
                 {"TONE.WAV", fixture::wav_tone(440, 50)}};
    // Data may lie anywhere, even inside the header, and overlap other data.
    a.entries.push_back({"HEADER.BIN", "", 0u, 44u});
    // Pushed with offset 0 and given its real one on the next line, once the directory has its
    // final length. Its 100 bytes start 10 bytes into the data of TWELVECHARS1, entry 1.
    a.entries.push_back({"OVERLAP.BIN", "", 0u, 100u});
    a.entries.back().data_offset = fixture::packed_offset(a, 1) + 10;
    std::string bytes = fixture::build(a);

    fixture::process_result r = extract(a);
    EXPECT_EQ(r.status, 0);
    // Quick entries show the first and the last line only.
    EXPECT_EQ(r.out,
              done_output(progress_line(0, 6, "README.TXT") + progress_line(5, 6, "OVERLAP.BIN")));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree(),
              (std::vector<std::string>{"DATA.GRP", "DATA/", "DATA/EMPTY.DAT", "DATA/HEADER.BIN",
                                        "DATA/OVERLAP.BIN", "DATA/README.TXT", "DATA/TONE.WAV",
                                        "DATA/TWELVECHARS1"}));
    // Only the first four entries carry data of their own. The other two point at bytes that
    // belong elsewhere, so they are compared with slices of the archive and of entry 1.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(output(a.entries[i].name), a.entries[i].data) << a.entries[i].name;
    }
    EXPECT_EQ(output("HEADER.BIN"), bytes.substr(0, 44));
    EXPECT_EQ(output("OVERLAP.BIN"), a.entries[1].data.substr(10, 100));
    EXPECT_EQ(fixture::read_file(work / "DATA.GRP"), bytes) << "the archive is never changed";
}

// With a single entry the first line is also the last, and it must not be printed twice.
TEST_F(e2e, progress_shows_one_line_for_one_entry_and_first_and_last_of_many) {
    archive one;
    one.entries = {{"ONLY.TXT", "only"}};
    EXPECT_EQ(extract(one).out, done_output("   1/   1 - ONLY.TXT      \r"));

    archive many;
    for (int i = 0; i < 50; ++i) {
        many.entries.push_back({"F" + std::to_string(i) + ".TXT", "x"});
    }
    // The archive's own name keeps this run's output in MANY, apart from the DATA folder of the
    // run before.
    fixture::process_result r = extract(many, {}, "MANY.GRP");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              done_output(progress_line(0, 50, "F0.TXT") + progress_line(49, 50, "F49.TXT")));
}

TEST_F(e2e, copies_entries_larger_than_the_buffer_exactly) {
    // One entry is two mebibytes and a byte, so copying by the mebibyte leaves a last piece of one
    // byte; the other is exactly one mebibyte and leaves none. AFTER.TXT shows that the next entry
    // still starts at the right place.
    const std::size_t mib = 1048576;
    archive a;
    a.entries = {{"BIG.BIN", fixture::pattern(2 * mib + 1, 3)},
                 {"EXACT.BIN", fixture::pattern(mib, 4)},
                 {"AFTER.TXT", "after"}};
    fixture::process_result r = extract(a);
    EXPECT_EQ(r.status, 0);
    for (const entry& e : a.entries) {
        // Compared inside EXPECT_TRUE, so that a mismatch names the file and does not print
        // megabytes of data.
        EXPECT_TRUE(output(e.name) == e.data) << e.name;
    }
}

TEST_F(e2e, reaches_data_beyond_2_gib) {
    // A sparse archive: the data of the second entry sits at 3 GiB.
    const std::uint32_t far = 0xC0000000u;
    archive a;
    // 0xC0000000 is 3221225472, above INT32_MAX (2147483647): an offset held in a signed 32-bit
    // number would turn negative. The size of 8 is that of "far away", written below.
    a.entries = {{"NEAR.TXT", "near"}, {"FAR.TXT", "", far, 8u}};
    fixture::write_file(work / "DATA.GRP", fixture::build(a));
    {
        // Opening for both reading and writing keeps what the archive already holds; for writing
        // alone it would be emptied. The block closes the stream, and so flushes it, before the
        // tool runs.
        std::fstream f(work / "DATA.GRP", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(far));
        f.write("far away", 8);
    }
    fixture::process_result r = run_tool({"DATA.GRP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output("NEAR.TXT"), "near");
    EXPECT_EQ(output("FAR.TXT"), "far away");
}

TEST_F(e2e, replaces_existing_files_and_later_duplicates_win) {
    fs::create_directory(work / "DATA");
    // Much longer than what replaces it, so old bytes left behind the new end would show.
    fixture::write_file(work / "DATA" / "A.TXT", std::string(1000, 'x'));
    archive a;
    // A.TXT comes twice in one archive: the third entry has to replace a file that this same run
    // has just written.
    a.entries = {{"A.TXT", "first"}, {"B.TXT", "bee"}, {"A.TXT", "second"}};
    EXPECT_EQ(extract(a).status, 0);
    EXPECT_EQ(output("A.TXT"), "second");
    EXPECT_EQ(output("B.TXT"), "bee");
    EXPECT_EQ(extract(a).status, 0) << "a second run finds everything in place";
    EXPECT_EQ(output("A.TXT"), "second");
}

// The archive does hold a record for A.TXT, so the count alone decides that nothing is extracted.
// This is a success with an empty folder, not an error, and no progress line is shown.
TEST_F(e2e, no_entries_for_a_zero_or_negative_count) {
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        archive a;
        a.entries = {{"A.TXT", "a"}};
        a.entry_count = count;
        fixture::process_result r = extract(a);
        EXPECT_EQ(r.status, 0) << count;
        EXPECT_EQ(r.out, done_output());
        EXPECT_EQ(tree(), (std::vector<std::string>{"DATA.GRP", "DATA/"}));
    }
}

TEST_F(e2e, sound_only_keeps_names_without_an_extension_other_than_wav) {
    archive a;
    // The names differ in more than case, as Windows folds case.
    a.entries = {{"X.WAVE", "1"}, {"MUSIC.WAV", "2"}, {"README", "3"}, {"quiet.wav", "4"}};
    for (const char* option : {"-sndonly", "-SndOnly", "-SNDONLY"}) {
        // Cleared before each spelling of the option, so that a file left by the last run cannot
        // stand in for one this run should have written.
        fs::remove_all(work / "DATA");
        fixture::process_result r = extract(a, {option});
        EXPECT_EQ(r.status, 0) << option;
        // X.WAVE is the one left out: its extension only begins like wav. README stays because it
        // has no extension, and quiet.wav because case does not count.
        EXPECT_EQ(tree(), (std::vector<std::string>{"DATA.GRP", "DATA/", "DATA/MUSIC.WAV",
                                                    "DATA/README", "DATA/quiet.wav"}))
            << option;
    }
    EXPECT_EQ(output("quiet.wav"), "4");
}

TEST_F(e2e, names_the_output_folder_after_the_archive) {
    struct naming_case {
        std::string archive_path;
        std::string folder;
        bool posix_only = false;
    };
    // The folder rule's own table is a unit test; these rows need the file
    // system: a folder made beside the archive, in a dotted folder, after
    // the platform's own separator.
    const std::vector<naming_case> cases = {
        {"NOEXT", "NOEXT_data/"},
        // Windows drops a name's trailing dots, so ENDS. and ENDS/ collide.
        {"ENDS.", "ENDS/", true},
        {"my.games/DATA", "my.games/DATA_data/"},
        {std::string("my.games") + platform::native_paths().separator + "SEP.GRP",
         "my.games/SEP/"}};
    fs::create_directory(work / "my.games");
    for (const naming_case& c : cases) {
        if (c.posix_only && fixture::windows_build) {
            continue;
        }
        archive a;
        // Each file holds the path of its own archive, so a file found in the wrong folder would
        // be noticed by its contents.
        a.entries = {{"F.TXT", c.archive_path}};
        fixture::write_file(work / c.archive_path, fixture::build(a));
        fixture::process_result r = run_tool({c.archive_path});
        EXPECT_EQ(r.status, 0) << c.archive_path;
        EXPECT_EQ(fixture::read_file(work / (c.folder + "F.TXT")), c.archive_path);
    }
    // Cutting "my.games/DATA" at its last dot, without regard to the separator, would give "my".
    EXPECT_FALSE(fs::exists(work / "my")) << "a dotted folder never names the output";
}

TEST_F(e2e, missing_archive_leaves_its_folder_with_every_level) {
    // The output folder is made before the archive is opened, so a path that leads nowhere still
    // leaves all three levels behind.
    fixture::process_result r = run_tool({"new/deep/DATA.GRP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, failure_output(cannot_open));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree(), (std::vector<std::string>{"new/", "new/deep/", "new/deep/DATA/"}));

    // The option alone is taken for the archive's path.
    r = run_tool({"-sndonly"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::is_directory(work / "-sndonly_data"));

    // --help and --version alone are answered, and make no folder; with
    // anything after them they are archive paths as before.
    r = run_tool({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::normalize_newlines(r.out), "brindlow version " BRINDLOW_VERSION "\n");
    r = run_tool({"--help"});
    EXPECT_EQ(r.status, 0);
    // 45 is the length of the usage line with its newline; the rest of the help is checked only
    // for the sentence below.
    EXPECT_EQ(fixture::normalize_newlines(r.out).substr(0, 45),
              "usage: brindlow.exe grp_file_path [-sndonly]\n");
    // The path it names as the system writes paths.
    const std::string named = fixture::windows_build
                                  ? "see README.txt). An archive named --help is .\\--help.\n"
                                  : "see brindlow(1)). An archive named --help is ./--help.\n";
    EXPECT_NE(fixture::normalize_newlines(r.out).find(named), std::string::npos) << r.out;
    // Has to come before the next run, which makes --help_data on purpose.
    EXPECT_FALSE(fs::exists(work / "--help_data"));
    EXPECT_FALSE(fs::exists(work / "--version_data"));
    r = run_tool({"--help", "-sndonly"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::is_directory(work / "--help_data"));

    // Opening a folder may succeed on some systems, so it must be refused as an archive with the
    // same status as a missing one.
    fs::create_directory(work / "FOLDER.GRP");
    EXPECT_EQ(run_tool({"FOLDER.GRP"}).status, 2) << "a folder is not an archive";
}

TEST_F(e2e, refuses_names_that_are_not_plain_file_names) {
    // Both separators are tried on every platform: a backslash is refused on POSIX too, where it
    // is an ordinary character in a name.
    for (const char* name : {"", ".", "..", "../ESCAPE", "..\\ESCAPE", "/ABS", "SUB/F", "SUB\\F"}) {
        fs::remove_all(work);
        fs::create_directories(work / "SUB");
        archive a;
        // The bad name stands between two good ones: FIRST.TXT is kept, and the run stops there,
        // so LAST.TXT is not written. The progress shows only the first entry, because an entry is
        // reported after its file is closed.
        a.entries = {{"FIRST.TXT", "kept"}, {name, "evil"}, {"LAST.TXT", "never"}};
        fixture::process_result r = extract(a);
        EXPECT_EQ(r.status, 4) << name;
        EXPECT_EQ(r.out, failure_output(cannot_create, progress_line(0, 3, "FIRST.TXT"))) << name;
        EXPECT_EQ(tree(), (std::vector<std::string>{"DATA.GRP", "DATA/", "DATA/FIRST.TXT", "SUB/"}))
            << name;
        // A name taken from DATA would climb to work, where tree() shows it; one taken from work
        // itself would land here.
        EXPECT_FALSE(fs::exists(temp.path / "ESCAPE"));
        EXPECT_FALSE(fs::exists("/ABS"));
    }
}

TEST_F(e2e, stops_with_status_6_when_the_archive_ends_early) {
    archive a;
    // The first entry's data lies in the header, so only the cut decides.
    a.entries = {{"ONE.TXT", "", 0u, 10u}, {"TWO.TXT", "abcdefghij"}};
    const std::string bytes = fixture::build(a);
    using namespace fixture::layout;
    // Start of the second record: the records follow one another from directory_at, each
    // record_size long.
    const std::size_t second_record = directory_at + record_size;
    struct cut_case {
        std::size_t length;
        int status;
        std::vector<std::string> files;  // below DATA/
        std::string progress = {};
    };
    const std::string first_shown = progress_line(0, 2, "ONE.TXT");
    // Each row cuts the archive a little later and lists what is left by then. One byte short of
    // what the reader needs of the second record, TWO.TXT is not even created; five bytes short of
    // the end, it exists but has no progress line, as it was not finished.
    const std::vector<cut_case> cases = {
        {0, 6, {}},
        {entry_count_at + 3, 6, {}},                                       // the count is not whole
        {directory_at - 1, 6, {}},                                         // no first record
        {second_record + record_needed - 1, 6, {"ONE.TXT"}, first_shown},  // a record cut short
        {bytes.size() - 5, 6, {"ONE.TXT", "TWO.TXT"}, first_shown},
    };
    for (const cut_case& c : cases) {
        // Files of the last cut would otherwise be counted for this one.
        fs::remove_all(work / "DATA");
        fixture::write_file(work / "DATA.GRP", bytes.substr(0, c.length));
        fixture::process_result r = run_tool({"DATA.GRP"});
        EXPECT_EQ(r.status, c.status) << c.length;
        EXPECT_EQ(r.out, failure_output(cannot_read, c.progress)) << c.length;
        std::vector<std::string> expected{"DATA.GRP", "DATA/"};
        for (const std::string& f : c.files) {
            expected.push_back("DATA/" + f);
        }
        EXPECT_EQ(tree(), expected) << c.length;
    }
    // The short entry keeps exactly the bytes the archive had.
    EXPECT_EQ(output("TWO.TXT"), "abcde");
}

TEST_F(e2e, reads_no_more_of_a_record_than_its_first_22_bytes) {
    archive a;
    // ONE.TXT is empty too, so the archive can be cut before any data. The offset of EMPTY.TXT
    // lies far past the end of the file and would fail if anything tried to read there.
    a.entries = {{"ONE.TXT", ""}, {"EMPTY.TXT", "", 0xFFFFFFF0u, 0u}};
    // Only the last record's 8 unread bytes are missing.
    using namespace fixture::layout;
    std::string bytes = fixture::build(a).substr(0, directory_at + record_size + record_needed);
    fixture::write_file(work / "DATA.GRP", bytes);
    fixture::process_result r = run_tool({"DATA.GRP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              done_output(progress_line(0, 2, "ONE.TXT") + progress_line(1, 2, "EMPTY.TXT")));
    EXPECT_EQ(output("EMPTY.TXT"), "") << "a size of 0 reads nothing wherever it points";
}

TEST_F(e2e, stops_with_status_4_when_the_folder_or_a_target_is_in_the_way) {
    archive a;
    a.entries = {{"A.TXT", "a"}, {"TAKEN", "b"}, {"C.TXT", "c"}};

    // First a plain file where the output folder should be: it has to keep its contents, and no
    // entry is reached.
    fixture::write_file(work / "DATA", "a file where the folder should be");
    fixture::process_result r = extract(a);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, failure_output(cannot_create));
    EXPECT_EQ(fixture::read_file(work / "DATA"), "a file where the folder should be");

    fs::remove(work / "DATA");
    // Then a folder at the path of the second entry. A.TXT stays from before the stop, TAKEN is
    // still a folder, and C.TXT is not reached.
    fs::create_directories(work / "DATA" / "TAKEN");
    r = extract(a);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, failure_output(cannot_create, progress_line(0, 3, "A.TXT")));
    EXPECT_EQ(tree(), (std::vector<std::string>{"DATA.GRP", "DATA/", "DATA/A.TXT", "DATA/TAKEN/"}));
}

TEST_F(e2e, stops_with_status_5_when_a_write_comes_up_short) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "a file size limit on the child process is a POSIX resource limit";
    }
    archive a;
    a.entries = {
        {"SMALL.TXT", "small"}, {"BIG.BIN", fixture::pattern(300000, 5)}, {"LATER.TXT", "x"}};
    fixture::write_file(work / "DATA.GRP", fixture::build(a));
    // The limit falls on the files the child writes: SMALL.TXT fits, while BIG.BIN with its 300000
    // bytes stops at 100000. The archive itself is larger than that but was written by the test,
    // outside the limit.
    fixture::process_result r = run_tool({"DATA.GRP"}, {.file_size = 100000});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, failure_output(cannot_write, progress_line(0, 3, "SMALL.TXT")));
    EXPECT_EQ(output("SMALL.TXT"), "small");
    EXPECT_EQ(output("BIG.BIN"), a.entries[1].data.substr(0, 100000)) << "keeps what was written";
    EXPECT_FALSE(fs::exists(work / "DATA" / "LATER.TXT"));
}

TEST_F(e2e, handles_paths_longer_than_260_characters) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "the A-suffixed Windows calls stop at MAX_PATH";
    }
    // The folders come to 120 + 1 + 120 + 1 + 40 = 282 characters, past 260 before the archive's
    // name is added, while each single name stays well under the usual limit of 255.
    std::string deep =
        std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(40, 'f');
    fs::create_directories(work / deep);
    archive a;
    a.entries = {{"LONGPATH.TXT", "long"}};
    std::string path = deep + "/" + std::string(60, 'g') + ".GRP";
    fixture::process_result r = extract(a, {}, path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::read_file(work / deep / (std::string(60, 'g') + "/LONGPATH.TXT")), "long");
}

TEST_F(e2e, windows_refuses_device_and_stream_names_that_posix_writes) {
    // The device names come bare, with an extension, with two, in mixed case and with a space
    // before the dot. A:B would be a stream B of a file A on Windows, so its data would not be in
    // a file of that name.
    for (const char* name :
         {"NUL", "nul.wav", "NUL.TAR.GZ", "Nul .Txt", "AUX", "COM1", "CON", "CONOUT$", "A:B"}) {
        fs::remove_all(work);
        fs::create_directory(work);
        archive a;
        a.entries = {{"README.TXT", "kept"}, {name, "not lost"}, {"LAST.TXT", "last"}};
        fixture::process_result r = extract(a);
        EXPECT_EQ(r.err, "");
        // Windows stops at the name and keeps what came before; on POSIX these are ordinary names,
        // and the entry after them is written as well.
        if (fixture::windows_build) {
            EXPECT_EQ(r.status, 4) << name;
            EXPECT_EQ(r.out, failure_output(cannot_create, progress_line(0, 3, "README.TXT")));
            EXPECT_EQ(tree(), (std::vector<std::string>{"DATA.GRP", "DATA/", "DATA/README.TXT"}))
                << name;
            EXPECT_EQ(output("README.TXT"), "kept");
        } else {
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(output(name), "not lost") << name;
            EXPECT_EQ(output("LAST.TXT"), "last") << name;
        }
    }
}

TEST_F(e2e, replaces_links_at_entry_paths_without_touching_their_targets) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "not shown under Wine: Wine 8 reports a host symbolic link as a plain "
                        "file (even opened as a reparse point) and DeleteFileA on it removes its "
                        "target, and real Windows has no FIFOs; what the Windows build does "
                        "with a reparse point is the unit table "
                        "platform.a_taken_name_is_replaced_written_in_place_or_refused";
    }
    fixture::write_file(work / "victim", "victim");
    fs::create_directory(work / "DATA");
    // Three links that go wrong in different ways when followed: T leads to a file that would be
    // overwritten, D to a name that would be created, and SELF to the output folder itself, which
    // cannot be opened for writing.
    fs::create_symlink("../victim", work / "DATA" / "T");
    fs::create_symlink("../dangling", work / "DATA" / "D");
    fs::create_symlink(".", work / "DATA" / "SELF");
    archive a;
    a.entries = {{"T", "new T"}, {"D", "new D"}, {"SELF", "new SELF"}};
    fixture::process_result r = extract(a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done_output(progress_line(0, 3, "T") + progress_line(2, 3, "SELF")));
    EXPECT_EQ(r.err, "");
    for (const entry& e : a.entries) {
        EXPECT_FALSE(fs::is_symlink(work / "DATA" / e.name)) << e.name;
        EXPECT_EQ(output(e.name), e.data);
    }
    EXPECT_EQ(fixture::read_file(work / "victim"), "victim");
    // No "dangling" appears here, so D was not written through.
    EXPECT_EQ(tree(), (std::vector<std::string>{"DATA.GRP", "DATA/", "DATA/D", "DATA/SELF",
                                                "DATA/T", "victim"}));
}

TEST_F(e2e, replaces_fifos_sockets_and_devices_without_blocking) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "FIFOs, sockets and device nodes are a POSIX case";
    }
    fs::create_directory(work / "DATA");
    // Opening a FIFO for writing waits until someone reads it, and nobody does here: a tool that
    // opened it would hang. A socket cannot be opened as a file at all.
    ASSERT_TRUE(fixture::make_fifo(work / "DATA" / "FIFO"));
    ASSERT_TRUE(fixture::make_socket(work / "DATA" / "SOCKET"));
    archive a;
    a.entries = {{"FIFO", "fifo"}, {"SOCKET", "socket"}};
    // Only root may make a device node.
    if (fixture::make_null_device(work / "DATA" / "DEVICE")) {
        a.entries.push_back({"DEVICE", "device"});
    }
    fixture::process_result r = extract(a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const entry& e : a.entries) {
        // symlink_status judges the name itself, so a link to a regular file would not pass.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "DATA" / e.name))) << e.name;
        EXPECT_EQ(output(e.name), e.data);
    }
}

TEST_F(e2e, never_writes_the_archive_it_reads_whatever_name_reaches_it) {
    archive a;
    // FIRST.TXT shows that unpacking had begun and was stopped by the second entry, not by the
    // archive's path.
    a.entries = {{"FIRST.TXT", "first"}, {"a.grp", "overwritten"}, {"LAST.TXT", "never"}};
    const std::string bytes = fixture::build(a);
    struct link_case {
        const char* what;
        bool hard;
    };
    for (const link_case& c :
         {link_case{"a symbolic link", false}, link_case{"a hard link", true}}) {
        if (fixture::windows_build && !c.hard) {
            continue;  // symbolic links need rights a Windows user seldom has
        }
        fs::remove_all(work);
        fs::create_directories(work / "S");
        fixture::write_file(work / "S" / "a.grp", bytes);
        // Unpacking S.grp writes into S/, where the entry a.grp is the archive.
        if (c.hard) {
            // A hard link has no target to resolve: S.grp and S/a.grp are two equal names of one
            // file, so comparing paths would not find it out.
            fs::create_hard_link(work / "S" / "a.grp", work / "S.grp");
        } else {
            fs::create_symlink("S/a.grp", work / "S.grp");
        }
        fixture::process_result r = run_tool({"S.grp"});
        EXPECT_EQ(r.status, 4) << c.what;
        EXPECT_EQ(r.out, failure_output(cannot_create, progress_line(0, 3, "FIRST.TXT")));
        EXPECT_EQ(fixture::read_file(work / "S" / "a.grp"), bytes) << c.what;
        EXPECT_EQ(tree(), (std::vector<std::string>{"S.grp", "S/", "S/FIRST.TXT", "S/a.grp"}));
    }
}

TEST_F(e2e, a_reader_of_the_output_that_went_away_does_not_cut_the_run_short) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "SIGPIPE is a POSIX signal";
    }
    archive a;
    for (int i = 0; i < 20; ++i) {
        a.entries.push_back({"F" + std::to_string(i) + ".TXT", std::to_string(i)});
    }
    fixture::write_file(work / "DATA.GRP", fixture::build(a));
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. There is
    // no output to compare, so the files have to show that the run went on to its end.
    fixture::process_result r = run_tool({"DATA.GRP"}, {.stdout_reader_gone = true});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The two besides the entries are DATA.GRP and DATA/.
    EXPECT_EQ(tree().size(), 2 + a.entries.size());
    EXPECT_EQ(output("F19.TXT"), "19");
}

TEST_F(e2e, shows_control_bytes_of_a_name_as_question_marks) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "Windows file names cannot hold control bytes";
    }
    // The name would set a terminal's title and clear its screen if printed as it is. In the
    // second name the literal is split after \x9B, because a hex escape takes every hex digit that
    // follows and would swallow the 2.
    const std::string name = "\x1B]0;X\x07\x1B[2J";
    // C1 codes: 0x9B alone is CSI, 0xC2 0x9D is OSC in UTF-8.
    const std::string c1 =
        "C1\xC2\x9D\x9B"
        "2J";
    archive a;
    a.entries = {{name, "quiet"}, {c1, "c1"}};
    fixture::process_result r = extract(a);
    EXPECT_EQ(r.status, 0);
    // Each masked byte takes one column: the first name shows as 10 characters, so 2 spaces of
    // padding and the 2 fixed ones follow. The lone 0xC2 is no control byte and stays.
    EXPECT_EQ(r.out, done_output("   1/   2 - ?]0;X??[2J    \r"
                                 "   2/   2 - C1\xC2??2J       \r"));
    EXPECT_EQ(output(name), "quiet") << "the file keeps its stored name";
    EXPECT_EQ(output(c1), "c1");
}

TEST_F(e2e, refuses_an_archive_that_is_not_a_regular_file_without_waiting) {
    std::vector<std::string> paths;
    if (fixture::windows_build) {
        paths = {"NUL"};  // a device, in every folder
    } else {
        ASSERT_TRUE(fixture::make_fifo(work / "PIPE.GRP"));  // no writer: an open would wait
        ASSERT_TRUE(fixture::make_socket(work / "SOCKET.GRP"));
        // Goes through a link, so the check has to look at what the link leads to and not at the
        // link.
        fs::create_symlink("/dev/null", work / "DEVICE.GRP");
        paths = {"PIPE.GRP", "SOCKET.GRP", "DEVICE.GRP"};
    }
    for (const std::string& path : paths) {
        fixture::process_result r = run_tool({path});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_EQ(r.out, failure_output(cannot_open)) << path;
    }
}

// A folder others may write to: another user's file at an entry's path, a
// hard link into a snapshot, a read-only file of an earlier run.
TEST_F(e2e, replaces_an_existing_file_by_a_new_one_of_the_runners_own) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "owners, modes and replacing a file by a new one are a POSIX case; "
                        "Windows writes an existing file in place";
    }
    if (!fixture::running_as_root()) {
        GTEST_SKIP() << "acting as two users needs root";
    }
    // Two users, neither of them root: the tool runs as one, and the other owns a file in its way.
    const int runner = 65534;
    const int other = 65533;
    // The runner has to pass through this folder to reach work; execute permission is enough for
    // that, without the right to list it.
    fs::permissions(temp.path,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(work / "DATA");
    fs::create_directory(work / "snapshot");
    fixture::write_file(work / "DATA" / "KEY.TXT", "theirs");
    // Leaves mode 0666: the runner could write into this file, and the secret would then sit in a
    // file the other user owns.
    fs::permissions(work / "DATA" / "KEY.TXT", fs::perms::all & ~fs::perms::owner_exec &
                                                   ~fs::perms::group_exec &
                                                   ~fs::perms::others_exec);
    ASSERT_TRUE(fixture::own_by(work / "DATA" / "KEY.TXT", other));
    fixture::write_file(work / "DATA" / "SNAP.TXT", "snapshot");
    // Writing SNAP.TXT in place would change the snapshot too, as both names are one file.
    fs::create_hard_link(work / "DATA" / "SNAP.TXT", work / "snapshot" / "SNAP.TXT");
    fixture::write_file(work / "DATA" / "RO.TXT", "read-only");
    // Read-only, even for its owner: opening it for writing would fail, while replacing it needs
    // only write permission on the folder.
    fs::permissions(work / "DATA" / "RO.TXT",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    archive a;
    a.entries = {{"KEY.TXT", "secret"}, {"SNAP.TXT", "newer"}, {"RO.TXT", "again"}};
    fixture::write_file(work / "DATA.GRP", fixture::build(a));
    // The runner gets the folders and the archive, but not KEY.TXT, which stays with the other
    // user.
    for (const fs::path& p : {work, work / "DATA", work / "DATA" / "SNAP.TXT",
                              work / "DATA" / "RO.TXT", work / "DATA.GRP"}) {
        ASSERT_TRUE(fixture::own_by(p, runner)) << p;
    }

    fixture::process_result r = run_tool({"DATA.GRP"}, {.user = runner});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done_output(progress_line(0, 3, "KEY.TXT") + progress_line(2, 3, "RO.TXT")));
    // A new file's 0666 under umask 022 is 0644. Neither the 0666 of KEY.TXT nor the 0444 of
    // RO.TXT may be carried over.
    const fs::perms umask_022 = fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::others_read;
    for (const entry& e : a.entries) {
        EXPECT_EQ(output(e.name), e.data) << e.name;
        EXPECT_EQ(fixture::owner_of(work / "DATA" / e.name), runner) << e.name;
        EXPECT_EQ(fs::status(work / "DATA" / e.name).permissions(), umask_022) << e.name;
    }
    EXPECT_EQ(fixture::read_file(work / "snapshot" / "SNAP.TXT"), "snapshot");
    // One name left: the snapshot kept the old file, and DATA/SNAP.TXT is now another.
    EXPECT_EQ(fs::hard_link_count(work / "snapshot" / "SNAP.TXT"), 1u);
}

TEST_F(e2e, keeps_writing_into_the_folder_it_opened_when_its_name_is_swapped) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "the output folder is held open by descriptor on POSIX only";
    }
    archive a;
    // The entry the tool is held at comes first, so A.TXT and B.TXT are still to be created when
    // the name is swapped.
    a.entries = {{"BIG.BIN", std::string(2 << 20, 'b')}, {"A.TXT", "a"}, {"B.TXT", "b"}};
    fixture::write_file(work / "DATA.GRP", fixture::build(a));
    fs::create_directory(work / "elsewhere");
    // Held at its first write of BIG.BIN, the folder's name is swapped.
    fixture::process_limits limits;
    limits.stop_at = fixture::stop_point{"write", work / "DATA" / "BIG.BIN"};
    // Runs while the tool is held. That B.TXT is not there yet shows the swap comes in time; from
    // then on the name DATA leads to elsewhere, and only the folder already open leads to MOVED.
    limits.while_stopped = [&](int) {
        EXPECT_FALSE(fs::exists(work / "DATA" / "B.TXT"));
        fs::rename(work / "DATA", work / "MOVED");
        fs::create_directory_symlink("elsewhere", work / "DATA");
    };
    fixture::process_result r = run_tool({"DATA.GRP"}, limits);
    // Without the stop no swap took place and the checks below would mean nothing, so the test
    // ends here.
    ASSERT_TRUE(r.stopped) << r.out;
    EXPECT_EQ(r.status, 0);
    // A tool that looked up the folder by name for each entry would have put A.TXT and B.TXT here.
    EXPECT_TRUE(fs::is_empty(work / "elsewhere"));
    for (const entry& e : a.entries) {
        EXPECT_TRUE(fixture::read_file(work / "MOVED" / e.name) == e.data) << e.name;
    }
}

// Run with its streams redirected (to files here, input from nowhere), the
// tool adds nothing and waits for nothing: only a console window of its own
// makes it wait for Enter.
TEST_F(e2e, redirected_streams_get_no_closing_prompt_and_no_wait) {
    archive a;
    a.entries = {{"ONLY.TXT", "only"}};
    fixture::process_result r = extract(a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done_output("   1/   1 - ONLY.TXT      \r"));
    EXPECT_EQ(r.out.find("Press Enter"), std::string::npos);
    // The usage error leaves by another way than a finished run, so it is checked for a prompt as
    // well.
    r = run_tool({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage_error) << "nothing after the closing message";
}

}  // namespace
