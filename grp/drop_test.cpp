// A file or a folder dropped onto grp: what it says, and what an answer of
// yes or no comes to.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "grp/command.h"
#include "tests/fixture.h"

namespace {

namespace fs = std::filesystem;

// Drops real files and folders in a temporary folder onto grp::run_dropped with a prepared answer,
// then checks the status, the printed text and the archives on disk. The steps of the test build
// on each other: the archive synced on yes is the one later found up to date, then tested and
// listed.
struct dropped {
    int status;
    std::string out;
};

// The answer goes through a file because run_dropped reads a FILE stream; an empty answer is end
// of input at once. Standard error is captured but not returned.
dropped drop(const fs::path& path, const fs::path& answers_file, const std::string& answer) {
    fixture::write_file(answers_file, answer);
    std::FILE* answers = std::fopen(answers_file.string().c_str(), "rb");
    fixture::output_capture out;
    fixture::output_capture err;
    const int s = grp::run_dropped(path.string().c_str(), out.stream, err.stream, answers);
    std::fclose(answers);
    return {s, fixture::normalize_newlines(out.take())};
}

TEST(drop, a_folder_is_synced_into_its_archive_only_on_yes_and_made_one_when_there_is_none) {
    fixture::temp_dir temp;
    fixture::archive a;
    a.entries = {{"TONE.WAV", "tone"}, {"README.TXT", "read me"}};
    const std::string bytes = fixture::build(a);
    fixture::write_file(temp.path / "A.GRP", bytes);
    fs::create_directory(temp.path / "A");
    // Against the archive, TONE.WAV differs, README.TXT is the same and NEW.TXT has no entry, so
    // status names two files and the sync later replaces one and adds one.
    fixture::write_file(temp.path / "A" / "TONE.WAV", "a new tone");
    fixture::write_file(temp.path / "A" / "README.TXT", "read me");
    fixture::write_file(temp.path / "A" / "NEW.TXT", "new");
    const fs::path answers = temp.path / "answers.txt";

    // A plain no, end of input and an unknown word must each leave the archive byte for byte as it
    // was, with status 0.
    for (const char* no : {"n\n", "", "maybe\n"}) {
        const dropped d = drop(temp.path / "A", answers, no);
        EXPECT_EQ(d.status, 0);
        EXPECT_NE(d.out.find("A NEW.TXT\nM TONE.WAV\n"), std::string::npos) << d.out;
        EXPECT_NE(d.out.find("[y/N] "), std::string::npos) << d.out;
        EXPECT_TRUE(fixture::read_file(temp.path / "A.GRP") == bytes);
    }
    // Capitals and the carriage return must not spoil a yes.
    dropped d = drop(temp.path / "A", answers, "Yes\r\n");
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_NE(d.out.find("1 replaced, 1 added, 0 removed"), std::string::npos) << d.out;
    // With nothing to write, run_dropped returns before it asks.
    d = drop(temp.path / "A", answers, "");
    EXPECT_NE(d.out.find("holds the folder's files: nothing to write"), std::string::npos) << d.out;

    // No archive beside it: one is offered, and made on yes.
    fs::create_directory(temp.path / "B");
    fixture::write_file(temp.path / "B" / "ONE.TXT", "one");
    // A.GRP lies beside B too, but B is not its folder, so it must not be taken for B's archive.
    d = drop(temp.path / "B", answers, "n\n");
    EXPECT_NE(d.out.find("No archive beside "), std::string::npos) << d.out;
    EXPECT_FALSE(fs::exists(temp.path / "B.GRP"));
    d = drop(temp.path / "B", answers, "y\n");
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_EQ(fixture::whole_records(fixture::read_file(temp.path / "B.GRP")).size(), 1u);

    // An archive: tested and listed, nothing asked.
    d = drop(temp.path / "A.GRP", answers, "");
    EXPECT_EQ(d.status, 0);
    // 10 bytes of TONE.WAV, 7 of README.TXT and 3 of NEW.TXT make 20.
    EXPECT_NE(d.out.find("3 entries, 20 bytes of data: all is well\n"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("NEW.TXT\n3 entries, 20 bytes of data\n"), std::string::npos) << d.out;
    EXPECT_EQ(d.out.find("[y/N]"), std::string::npos);
}

}  // namespace
