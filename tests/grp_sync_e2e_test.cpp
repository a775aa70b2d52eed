// grp status and grp sync: an archive against the folder brindlow unpacks
// it into, on layouts of every kind.
#include "tests/grp_e2e.h"

namespace {

// The folder brindlow writes: each name's last record.
void unpack_into(const fs::path& folder, const std::string& bytes) {
    fs::create_directories(folder);
    for (const fixture::record& r : fixture::whole_records(bytes)) {
        fixture::write_file(folder / r.name, bytes.substr(r.data_offset, r.data_size));
    }
}

TEST_F(grp_e2e, status_says_what_differs_between_an_archive_and_its_folder) {
    const std::string bytes =
        laid_out({{"README.TXT", 0, 4}, {"TONE.WAV", 4, 5}, {"README.TXT", 9, 6}, {"MAP", 15, 3}},
                 "old!tone!newer!map");
    fixture::write_file(work / "A.GRP", bytes);
    unpack_into(work / "A", bytes);
    // A fresh folder: nothing to say.
    fixture::process_result r = grp({"status", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Edited: one changed at the same size, one new, one gone; a file
    // matched ignoring case.
    fixture::write_file(work / "A" / "MAP", "MAP");
    fixture::write_file(work / "A" / "NEW.TXT", "new");
    fs::remove(work / "A" / "TONE.WAV");
    if (!fixture::windows_build) {
        fs::rename(work / "A" / "README.TXT", work / "A" / "readme.txt");
    }
    r = grp({"status", "A.GRP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.out), "M MAP\nA NEW.TXT\nD TONE.WAV\n");
    r = grp({"status", "--json", "A.GRP"});
    json_reader reader{r.out};
    const json doc = reader.value();
    ASSERT_TRUE(reader.ok) << r.out;
    ASSERT_EQ(doc["differences"].items.size(), 3u);
    EXPECT_EQ(doc["differences"].items[2]["status"].text, "D");
    EXPECT_EQ(doc["differences"].items[2]["name"].text, "TONE.WAV");
    // A folder moved elsewhere, named: the same answer.
    fs::rename(work / "A", work / "moved");
    EXPECT_EQ(fixture::normalize_newlines(grp({"status", "A.GRP", "moved"}).out),
              "M MAP\nA NEW.TXT\nD TONE.WAV\n");
    // Trouble: no folder, no archive.
    r = grp({"status", "A.GRP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the folder cannot be read"), std::string::npos) << r.err;
    EXPECT_EQ(grp({"status", "NONE.GRP", "moved"}).status, 2);
}

TEST_F(grp_e2e, sync_makes_the_bytes_of_rm_update_add_on_every_layout) {
    struct layout_case {
        const char* what;
        std::vector<body_record> records;
        std::string body;
    };
    const std::vector<layout_case> layouts = {
        {"packed", {{"A.TXT", 0, 3}, {"B.TXT", 3, 3}, {"C.TXT", 6, 3}}, "aaabbbccc"},
        {"padding", {{"A.TXT", 0, 3}, {"B.TXT", 8, 3}, {"C.TXT", 16, 3}}, "aaa-----bbb-----ccc"},
        {"reversed", {{"A.TXT", 6, 3}, {"B.TXT", 3, 3}, {"C.TXT", 0, 3}}, "cccbbbaaa"},
        {"shared", {{"A.TXT", 0, 3}, {"B.TXT", 0, 3}, {"C.TXT", 3, 3}}, "aaaccc"},
        {"overlapping", {{"A.TXT", 0, 4}, {"B.TXT", 2, 4}, {"C.TXT", 6, 3}}, "aabbbbccc"},
        {"trailing", {{"A.TXT", 0, 3}, {"B.TXT", 3, 3}, {"C.TXT", 6, 3}}, "aaabbbcccTRAILER"},
    };
    for (const layout_case& l : layouts) {
        const std::string bytes = laid_out(l.records, l.body);
        for (bool remove : {false, true}) {
            for (bool to_new : {false, true}) {
                const std::string what =
                    std::string(l.what) + (remove ? " --delete" : "") + (to_new ? " -o" : "");
                fs::remove_all(work);
                fs::create_directory(work);
                fixture::write_file(work / "A.GRP", bytes);
                fixture::write_file(work / "REF.GRP", bytes);
                unpack_into(work / "A", bytes);
                fixture::write_file(work / "A" / "A.TXT", "a longer a");  // moves to the end
                fixture::write_file(work / "A" / "C.TXT", "c");           // fits where it was
                fs::remove(work / "A" / "B.TXT");
                fixture::write_file(work / "A" / "Z.NEW", "z");
                fixture::write_file(work / "A" / "M.NEW", "m");
                std::vector<std::string> args = {"sync"};
                if (remove) {
                    args.push_back("--delete");
                }
                if (to_new) {
                    args.insert(args.end(), {"-o", "OUT.GRP"});
                }
                args.insert(args.end(), {"A.GRP", "A"});
                fixture::process_result r = grp(args);
                ASSERT_EQ(r.status, 0) << what << r.err;
                EXPECT_EQ(r.err, "") << what;
                if (remove) {
                    ASSERT_EQ(grp({"rm", "REF.GRP", "B.TXT"}).status, 0);
                }
                ASSERT_EQ(grp({"update", "REF.GRP", "A/A.TXT", "A/C.TXT"}).status, 0);
                ASSERT_EQ(grp({"add", "REF.GRP", "A/M.NEW", "A/Z.NEW"}).status, 0);
                EXPECT_TRUE(fixture::read_file(work / (to_new ? "OUT.GRP" : "A.GRP")) ==
                            fixture::read_file(work / "REF.GRP"))
                    << what;
                if (to_new) {
                    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes) << what;
                }
                // Nothing is left beside it, and it now holds the folder.
                EXPECT_TRUE(hidden_files(work).empty()) << what;
                r = grp({"status", to_new ? "OUT.GRP" : "A.GRP", "A"});
                EXPECT_EQ(r.status, remove ? 0 : 1) << what << r.out;
            }
        }
    }
}

TEST_F(grp_e2e, sync_writes_nothing_without_a_change_and_names_every_file_refused) {
    const std::string bytes = laid_out({{"A.TXT", 0, 3}, {"B.TXT", 3, 3}}, "aaabbb");
    fixture::write_file(work / "A.GRP", bytes);
    unpack_into(work / "A", bytes);
    const fs::file_time_type stamp = fs::last_write_time(work / "A.GRP");
    fixture::process_result r = grp({"sync", "-v", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::last_write_time(work / "A.GRP"), stamp);
    // A subfolder is passed over, named; the plan and one summary.
    fs::create_directory(work / "A" / "SUB");
    fixture::write_file(work / "A" / "B.TXT", "bbbb");
    fixture::write_file(work / "A" / "N.TXT", "n");
    r = grp({"sync", "-n", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "replaced B.TXT, moved to the end\nadded N.TXT\n1 replaced, 1 added, 0 removed: the "
              "new archive holds "
              "145 bytes\n");
    EXPECT_EQ(fixture::normalize_newlines(r.err),
              "grp: A" + std::string(1, fixture::windows_build ? '\\' : '/') +
                  "SUB: passed over: an archive holds no folders\n");
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes);
    // Every new file the archive cannot take, before anything is written.
    fixture::write_file(work / "A" / "LONGER.THAN12", "x");
    fixture::write_file(work / "A" / "TRAIL.", "x");
    r = grp({"sync", "A.GRP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("LONGER.THAN12: refused"), std::string::npos) << r.err;
    if (!fixture::windows_build) {
        EXPECT_NE(r.err.find("TRAIL.: refused"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes);
    EXPECT_TRUE(hidden_files(work).empty());
}

TEST_F(grp_e2e, as_names_the_entry_and_list_takes_names) {
    const std::string bytes =
        laid_out({{"TONE.WAV", 0, 3}, {"A.TXT", 3, 1}, {"TONE.WAV", 4, 2}}, "oldab2");
    fixture::write_file(work / "X.GRP", bytes);
    fixture::write_file(work / "REF.GRP", bytes);
    fixture::write_file(work / "new tone.wav", "new tone");
    fs::create_directory(work / "ref");
    fixture::write_file(work / "ref" / "TONE.WAV", "new tone");
    fixture::write_file(work / "ref" / "B.TXT", "new tone");
    // --as: the one PATH under that entry name, as a file of that name.
    fixture::process_result r = grp({"update", "--as", "TONE.WAV", "X.GRP", "new tone.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(grp({"update", "REF.GRP", "ref/TONE.WAV"}).status, 0);
    EXPECT_TRUE(fixture::read_file(work / "X.GRP") == fixture::read_file(work / "REF.GRP"));
    ASSERT_EQ(grp({"add", "--as", "B.TXT", "X.GRP", "new tone.wav"}).status, 0);
    ASSERT_EQ(grp({"add", "REF.GRP", "ref/B.TXT"}).status, 0);
    EXPECT_TRUE(fixture::read_file(work / "X.GRP") == fixture::read_file(work / "REF.GRP"));
    const refusal as_cases[] = {
        {{"add", "--as", "C.TXT", "X.GRP", "new tone.wav", "ref/B.TXT"},
         "grp: --as goes with one PATH\n"},
        {{"add", "--as", "C.TXT", "X.GRP", "ref"},
         "grp: ref: refused: --as names one file, and this is a folder\n"},
        {{"add", "--as", "LONGER.THAN12", "X.GRP", "new tone.wav"},
         "grp: new tone.wav: refused: a name of more than 12 bytes does not fit a record\n"},
    };
    for (const refusal& c : as_cases) {
        r = grp(c.args);
        EXPECT_EQ(r.status, 2) << c.args[2];
        EXPECT_EQ(fixture::normalize_newlines(r.err).substr(0, c.err.size()), c.err);
    }
    // list NAME...: the records matched, duplicates too; a NAME that
    // matches nothing is named.
    EXPECT_EQ(fixture::normalize_newlines(grp({"list", "X.GRP", "tone.wav"}).out),
              "TONE.WAV\nTONE.WAV\n");
    r = grp({"list", "-l", "X.GRP", "*.TXT", "NONE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("2 entries, "), std::string::npos) << r.out;
    EXPECT_EQ(fixture::normalize_newlines(r.err), "grp: X.GRP: NONE: no entry matches\n");
}

TEST_F(grp_e2e, info_says_what_each_entry_is_and_update_notes_another_format) {
    archive a;
    const std::string tone = fixture::wav_tone(440, 500);
    a.entries = {{"TONE.WAV", tone},
                 {"CUT.WAV", tone.substr(0, 1000)},
                 {"README.TXT", "read me\n"},
                 {"LEVEL1.MAP", fixture::pattern(300, 3)}};
    write_archive(a, "X.GRP");
    fixture::process_result r = grp({"info", "X.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "TONE.WAV: WAVE 8-bit mono 11025 Hz, 0.50 s\n"
              "CUT.WAV: WAVE 8-bit mono 11025 Hz, 0.09 s (cut short: its header claims 0.50 s)\n"
              "README.TXT: text\n"
              "LEVEL1.MAP: unknown\n");
    r = grp({"info", "X.GRP", "*.txt", "NONE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.out), "README.TXT: text\n");
    // A replacement of another kind is said with the plan.
    fixture::write_file(work / "TONE.WAV", "not a sound");
    r = grp({"update", "-n", "X.GRP", "TONE.WAV"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(r.out).substr(0, 54),
              "TONE.WAV: was WAVE 8-bit mono 11025 Hz, now text\nrepla");
}

}  // namespace
