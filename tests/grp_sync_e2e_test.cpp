// grp status and grp sync: an archive against the folder brindlow unpacks
// it into, on layouts of every kind.
#include <chrono>
#include <thread>

#include "tests/grp_e2e.h"

namespace {

// The folder brindlow writes: each name's last record.
void unpack_into(const fs::path& folder, const std::string& bytes) {
    fs::create_directories(folder);
    // Writing the records in turn makes a later one of a name overwrite the file of an earlier
    // one. With README.TXT holding "old!" and later "newer!", the folder ends with "newer!".
    // data_offset counts from the start of the archive, not from the body, so it indexes bytes
    // directly.
    for (const fixture::record& r : fixture::whole_records(bytes)) {
        fixture::write_file(folder / r.name, bytes.substr(r.data_offset, r.data_size));
    }
}

// The test takes one archive through four states of its folder: fresh, edited, moved and absent.
// The exit status tells them apart: 0 when nothing differs, 1 when something does, 2 when the
// comparison cannot be made.
TEST_F(grp_e2e, status_says_what_differs_between_an_archive_and_its_folder) {
    // The second README.TXT at 9 is the one the folder gets: "old!" fills 0 to 3, "tone!" 4 to 8,
    // "newer!" 9 to 14 and "map" 15 to 17. If status compared the first record instead, the fresh
    // folder below would already show a difference.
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
    // The rename changes no data, so README.TXT must stay out of the answer. A match that minded
    // case would report it twice, as D README.TXT and A readme.txt.
    if (!fixture::windows_build) {
        fs::rename(work / "A" / "README.TXT", work / "A" / "readme.txt");
    }
    r = grp({"status", "A.GRP"});
    EXPECT_EQ(r.status, 1);
    // One letter for each difference, M for changed data, A for a file with no entry, D for an
    // entry with no file, sorted by name. MAP has the same size as before, so its M can come only
    // from comparing the bytes.
    EXPECT_EQ(fixture::normalize_newlines(r.out), "M MAP\nA NEW.TXT\nD TONE.WAV\n");
    r = grp({"status", "--json", "A.GRP"});
    json_reader reader{r.out};
    // value() does the parsing, so ok means something only after this call. The size is then
    // asserted, not just expected, because the lines after it index items[2].
    const json doc = reader.value();
    ASSERT_TRUE(reader.ok) << r.out;
    ASSERT_EQ(doc["differences"].items.size(), 3u);
    EXPECT_EQ(doc["differences"].items[2]["status"].text, "D");
    EXPECT_EQ(doc["differences"].items[2]["name"].text, "TONE.WAV");
    // A folder moved elsewhere, named: the same answer.
    fs::rename(work / "A", work / "moved");
    // The second argument names the folder. Without one it is the archive's name less its
    // extension, A for A.GRP, which is why the call after this one, with A renamed away, ends in
    // 2.
    EXPECT_EQ(fixture::normalize_newlines(grp({"status", "A.GRP", "moved"}).out),
              "M MAP\nA NEW.TXT\nD TONE.WAV\n");
    // Trouble: no folder, no archive.
    r = grp({"status", "A.GRP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the folder cannot be read"), std::string::npos) << r.err;
    EXPECT_EQ(grp({"status", "NONE.GRP", "moved"}).status, 2);
}

// Removals, a replacement and an addition written in place by one pass:
// room for one new archive beside it is all a sync needs.
TEST_F(grp_e2e, sync_in_place_needs_room_for_one_new_archive_only) {
    if (fixture::windows_build || !fixture::running_as_root()) {
        GTEST_SKIP() << "needs root, to mount a small tmpfs in the test's folder";
    }
    const fs::path small = work / "small";
    fs::create_directory(small);
    // 4 MiB of archive, and 7 MiB free beside it.
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=11m tmpfs '" + small.string() + "'").c_str()),
              0);
    // The destructor unmounts however the test body is left, a failed ASSERT included, so the
    // test's folder can be removed afterwards. It is declared after the mount has succeeded, so a
    // failed mount is not followed by an umount.
    struct unmounted_at_end {
        fs::path at;
        ~unmounted_at_end() { std::system(("umount '" + at.string() + "'").c_str()); }
    } unmounted{small};
    // BIG.BIN sets the sizes: 4 << 20 is 4 MiB, so 7 of the 11 MiB stay free. One rewritten
    // archive of about 4 MiB fits there; two at once would take 8 and run out of room, as a sync
    // writing one new archive per step while keeping the last would.
    archive a;
    a.entries = {
        {"BIG.BIN", fixture::pattern(4 << 20, 3)}, {"OLD.TXT", "old"}, {"TONE.WAV", "tone"}};
    write_archive(a, "small/A.GRP");
    // B.GRP and the unpacked folder lie in work, outside the small mount, so neither takes any of
    // the room being measured.
    write_archive(a, "B.GRP");
    unpack_into(work / "A", fixture::read_file(small / "A.GRP"));
    // One change of each sort: an entry without a file, a file of 13 bytes for an entry of 4, and
    // a file without an entry.
    fs::remove(work / "A" / "OLD.TXT");
    fixture::write_file(work / "A" / "TONE.WAV", "a longer tone");
    fixture::write_file(work / "A" / "NEW.TXT", "new");
    // The verbs in turn, elsewhere, for the bytes.
    EXPECT_EQ(grp({"rm", "B.GRP", "OLD.TXT"}).status, 0);
    // The order rm, update, add is part of what is checked, since it decides where data and
    // records land. The entry name is the last part of the path, TONE.WAV for A/TONE.WAV.
    EXPECT_EQ(grp({"update", "B.GRP", "A/TONE.WAV"}).status, 0);
    EXPECT_EQ(grp({"add", "B.GRP", "A/NEW.TXT"}).status, 0);
    const fixture::process_result r = grp({"sync", "--delete", "small/A.GRP", "A"});
    EXPECT_EQ(r.status, 0) << r.err;
    // EXPECT_TRUE on a comparison is used for archives throughout, because EXPECT_EQ would print
    // both operands on failure, here 4 MiB of binary each.
    EXPECT_TRUE(fixture::read_file(small / "A.GRP") == fixture::read_file(work / "B.GRP"));
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(small)) {
        left.push_back(e.path().filename().string());
    }
    // A working file left behind by the sync would appear here as a second name.
    EXPECT_EQ(left, std::vector<std::string>{"A.GRP"});
}

// REF.GRP goes through the separate verbs and A.GRP through one sync, and the two must end byte
// for byte the same. Each layout runs four times, with and without --delete, in place and with -o,
// because a removal and a separate output each change what has to be written.
TEST_F(grp_e2e, sync_makes_the_bytes_of_rm_update_add_on_every_layout) {
    // The offsets in records count from the start of body, so a layout is set by the pair
    // together.
    struct layout_case {
        const char* what;
        std::vector<body_record> records;
        std::string body;
    };
    // The bodies show what each layout puts at risk. In "overlapping", A is bytes 0 to 3, "aabb",
    // and B is 2 to 5, "bbbb", so writing over one alters the other. In "shared", A and B are the
    // same three bytes. In "trailing", seven bytes after C belong to no record.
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
                // Each combination starts from an empty folder, so an OUT.GRP or a working file
                // from the one before cannot make this one pass.
                fs::remove_all(work);
                fs::create_directory(work);
                fixture::write_file(work / "A.GRP", bytes);
                fixture::write_file(work / "REF.GRP", bytes);
                unpack_into(work / "A", bytes);
                fixture::write_file(work / "A" / "A.TXT", "a longer a");  // moves to the end
                fixture::write_file(work / "A" / "C.TXT", "c");           // fits where it was
                // Without --delete the entry B.TXT outlives its file, which is the one difference
                // status reports at the end of such a run.
                fs::remove(work / "A" / "B.TXT");
                // Z.NEW is made before M.NEW, yet the reference adds M.NEW first: new files must
                // enter the archive by name, not in the order they were made.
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
                // The reference removes before it updates and adds, as sync must. B.TXT stays out
                // of the update below in both cases, having no file any more.
                if (remove) {
                    ASSERT_EQ(grp({"rm", "REF.GRP", "B.TXT"}).status, 0);
                }
                ASSERT_EQ(grp({"update", "REF.GRP", "A/A.TXT", "A/C.TXT"}).status, 0);
                ASSERT_EQ(grp({"add", "REF.GRP", "A/M.NEW", "A/Z.NEW"}).status, 0);
                EXPECT_TRUE(fixture::read_file(work / (to_new ? "OUT.GRP" : "A.GRP")) ==
                            fixture::read_file(work / "REF.GRP"))
                    << what;
                // With -o the source archive is only read, so it must still hold its first bytes.
                if (to_new) {
                    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes) << what;
                }
                // Nothing is left beside it, and it now holds the folder.
                EXPECT_TRUE(hidden_files(work).empty()) << what;
                // The result is compared with the folder by status itself: 0 after --delete, and 1
                // without it, for the entry B.TXT that has no file.
                r = grp({"status", to_new ? "OUT.GRP" : "A.GRP", "A"});
                EXPECT_EQ(r.status, remove ? 0 : 1) << what << r.out;
            }
        }
    }
}

// As many files added as removed keep the count, and so the header and
// the body, where they are, but the records after the first removed one
// move up the directory: an entry whose data lies there is refused with
// nothing written; one whose data lies before them stays as it was.
TEST_F(grp_e2e, sync_of_as_many_added_as_removed_refuses_data_under_the_records_it_moves) {
    using namespace fixture::layout;
    // Records A, B, C, K at 44, 74, 104 and 134; the body from 164.
    const struct {
        const char* what;
        // The offset counts from the start of the archive, unlike those given to laid_out, because
        // the loop writes it straight into K's record.
        std::uint32_t offset, size;
        // Removing B moves C from 74 + 30 = 104 to 74 and K from 134 to 104, and Z.NEW takes 134.
        // Bytes 74 to 163 are thus rewritten, and data touching them is refused: 80 to 89 is, 46
        // to 55 is not. The range 150 to 169 is refused for its first 14 bytes alone.
        bool refused;
    } cases[] = {
        {"in the header", 4, 20, false},
        {"in A's record, before B's", 46, 10, false},
        {"in B's record, which goes", 80, 10, true},
        {"in C's record, which moves up", 110, 10, true},
        {"from K's own record into the body", 150, 20, true},
        {"in the body", 167, 3, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(work);
        fs::create_directory(work);
        // K.BIN's offset and size here only hold the place. Since laid_out counts from the body,
        // the range that matters, which may lie ahead of the body, is patched in below.
        std::string bytes = laid_out(
            {{"A.TXT", 0, 3}, {"B.TXT", 3, 3}, {"C.TXT", 6, 3}, {"K.BIN", 0, 1}}, "aaabbbccc");
        // Both fields are written low byte first. K is record 3, at 44 + 3 * 30 = 134. An offset
        // of 150 gives the bytes 150, 0, 0, 0: each turn shifts eight bits further and the cast
        // keeps the lowest eight.
        for (int k = 0; k < 4; ++k) {
            bytes[directory_at + 3 * record_size + data_offset_at + k] =
                static_cast<char>(c.offset >> (8 * k));
            bytes[directory_at + 3 * record_size + data_size_at + k] =
                static_cast<char>(c.size >> (8 * k));
        }
        fixture::write_file(work / "A.GRP", bytes);
        // This must follow the patch: K.BIN's file then holds the very header, record or body
        // bytes its range covers, so K counts as unchanged and the removal and the addition are
        // the whole of the sync.
        unpack_into(work / "A", bytes);
        fs::remove(work / "A" / "B.TXT");
        fixture::write_file(work / "A" / "Z.NEW", "z");
        const fixture::process_result r = grp({"sync", "--delete", "A.GRP", "A"});
        if (c.refused) {
            EXPECT_EQ(r.status, 2) << c.what;
            EXPECT_NE(r.err.find("K.BIN: refused: its data lies inside the directory"),
                      std::string::npos)
                << c.what << r.err;
            // The refusal has to come before the first write, so the archive is compared whole.
            EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes) << c.what;
        } else {
            EXPECT_EQ(r.status, 0) << c.what << r.err;
            // Status 0 shows that K's data reads as before. For the range in the header this also
            // needs the header to be unchanged, which holds because four records stay four.
            EXPECT_EQ(grp({"status", "A.GRP", "A"}).status, 0) << c.what;
            // The kept records close up in their old order and the new one goes last, into the
            // place K's record left.
            EXPECT_EQ(fixture::normalize_newlines(grp({"list", "A.GRP"}).out),
                      "A.TXT\nC.TXT\nK.BIN\nZ.NEW\n")
                << c.what;
        }
        EXPECT_TRUE(hidden_files(work).empty()) << c.what;
    }
}

// Three syncs on one folder: one with nothing to do, one that only plans, and one refused for two
// names. The archive keeps its bytes through them all.
TEST_F(grp_e2e, sync_writes_nothing_without_a_change_and_names_every_file_refused) {
    const std::string bytes = laid_out({{"A.TXT", 0, 3}, {"B.TXT", 3, 3}}, "aaabbb");
    fixture::write_file(work / "A.GRP", bytes);
    unpack_into(work / "A", bytes);
    // The bytes alone could not tell an archive left alone from one rewritten the same, so the
    // time of its last write is kept too.
    const fs::file_time_type stamp = fs::last_write_time(work / "A.GRP");
    fixture::process_result r = grp({"sync", "-v", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::last_write_time(work / "A.GRP"), stamp);
    // A subfolder is passed over, named; the plan and one summary.
    fs::create_directory(work / "A" / "SUB");
    // Four bytes do not fit where the three of "bbb" were, so the entry must move to the end of
    // the archive.
    fixture::write_file(work / "A" / "B.TXT", "bbbb");
    fixture::write_file(work / "A" / "N.TXT", "n");
    r = grp({"sync", "-n", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The 145 bytes are 44 before the directory, 3 records of 30, "aaa", the 3 bytes B.TXT left,
    // now zeros, "bbbb" and "n": 44 + 90 + 3 + 3 + 4 + 1.
    EXPECT_EQ(fixture::normalize_newlines(r.out),
              "replaced B.TXT, moved to the end\nadded N.TXT\n1 replaced, 1 added, 0 removed: the "
              "new archive holds 145 bytes; 3 bytes left as zeros: grp compact gives them back\n");
    // The same note update gives for the same bytes.
    const std::string updated =
        fixture::normalize_newlines(grp({"update", "-n", "A.GRP", "A/B.TXT"}).out);
    // The match starts at the semicolon because the total ahead of it differs: this update adds no
    // N.TXT.
    EXPECT_NE(updated.find("; 3 bytes left as zeros: grp compact gives them back\n"),
              std::string::npos)
        << updated;
    // r is still the result of the sync: the update above ran on a temporary of its own. The
    // subfolder is named on standard error, but the exit status stays 0.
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
    // Windows drops a trailing dot when it makes a file, so the folder there holds TRAIL and has
    // no such name to refuse. LONGER.THAN12 is 13 bytes, one more than a record takes, on either
    // system.
    if (!fixture::windows_build) {
        EXPECT_NE(r.err.find("TRAIL.: refused"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes);
    EXPECT_TRUE(hidden_files(work).empty());
}

// Entries that brindlow never reaches have no file in the folder, and sync --delete must not take
// that for a removal. The test checks this first with nothing changed and then with a change ahead
// of the stop.
TEST_F(grp_e2e, status_and_sync_leave_alone_what_brindlow_never_writes) {
    // brindlow writes A.TXT and stops at SUB/X (status 4): C.TXT and D.TXT
    // never land, so they are neither missing nor changed.
    const std::string bytes =
        laid_out({{"A.TXT", 0, 1}, {"SUB/X", 1, 1}, {"C.TXT", 2, 1}, {"D.TXT", 3, 1}}, "axcd");
    fixture::write_file(work / "A.GRP", bytes);
    // The folder is made by hand because unpack_into writes each record it is given and would not
    // stop at SUB/X.
    fs::create_directory(work / "A");
    fixture::write_file(work / "A" / "A.TXT", "a");
    fixture::process_result r = grp({"status", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // With --delete, an entry counted as missing would be removed here. The empty -v output shows
    // that C.TXT and D.TXT are not even planned for.
    r = grp({"sync", "-v", "--delete", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes);
    // What it does write is compared as ever.
    fixture::write_file(work / "A" / "A.TXT", "b");
    EXPECT_EQ(fixture::normalize_newlines(grp({"status", "A.GRP"}).out), "M A.TXT\n");
    r = grp({"sync", "--delete", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A real write has now been made for A.TXT, and the three records from the stop on are still
    // in place and in order.
    EXPECT_EQ(fixture::normalize_newlines(grp({"list", "A.GRP"}).out),
              "A.TXT\nSUB/X\nC.TXT\nD.TXT\n");
    EXPECT_EQ(grp({"cat", "A.GRP", "A.TXT"}).out, "b");
}

// The records past the name brindlow stops at, their names' first byte
// made '#': an archive whose updates by name take the records brindlow
// writes, laid out as the original.
std::string with_past_names_hidden(std::string bytes, std::size_t stop, std::size_t count) {
    using namespace fixture::layout;
    // The stop record itself keeps its name. With stop 1 and count 3, one byte changes, at 44 + 30
    // * 2 = 104, turning A.TXT into #.TXT. Offsets and sizes stay as they are, and bytes is a
    // copy, so the caller's archive is untouched.
    for (std::size_t i = stop + 1; i < count; ++i) {
        bytes[directory_at + record_size * i] = '#';
    }
    return bytes;
}

// Undoes the hiding: the first count records of bytes get the names that from holds at the same
// places. Both archives must have the same records in the same order, which an update keeps and a
// removal does not.
std::string with_names_of(std::string bytes, const std::string& from, std::size_t count) {
    using namespace fixture::layout;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t r = directory_at + record_size * i;
        // Equal lengths are swapped, so nothing after the name shifts.
        bytes.replace(r, name_size, from, r, name_size);
    }
    return bytes;
}

// Three archives, each with a record brindlow stops at, meet several states of the folder. A name
// past the stop must neither be compared nor stand in for the one before it, and a file that could
// land only past the stop is refused.
TEST_F(grp_e2e, status_and_sync_match_only_what_brindlow_writes_before_its_stop) {
    struct stop_case {
        const char* what;
        std::vector<body_record> records;
        std::string body;
        std::size_t stop;  // the record brindlow stops at
    };
    // In the first two archives the name past the stop also matches A.TXT before it, exactly or
    // but for case, so a search by name could pick the wrong record. In the third it matches
    // nothing before the stop, which makes it a refusal of its own below.
    const std::vector<stop_case> archives = {
        {"a name again past the stop",
         {{"A.TXT", 0, 8}, {"B/../X.TXT", 8, 4}, {"A.TXT", 12, 11}},
         "first A\nbbb\nafter stop\n",
         1},
        {"its twin in case past the stop",
         {{"A.TXT", 0, 3}, {"B/../X.TXT", 3, 3}, {"a.txt", 6, 3}},
         "aaabbbccc",
         1},
        {"another name past the stop",
         {{"A.TXT", 0, 1}, {"SUB/X", 1, 1}, {"C.TXT", 2, 1}},
         "axc",
         1},
    };
    const std::string sep = fixture::windows_build ? "\\" : "/";
    for (const stop_case& a : archives) {
        const std::string bytes = laid_out(a.records, a.body);
        const std::size_t n = a.records.size();
        const std::string stop = a.records[a.stop].name;
        // The data of the first record, cut from the body, is what an unchanged A.TXT must hold:
        // bytes 0 to 7, "first A\n", in the first archive.
        const std::string first(a.body, a.records[0].at, a.records[0].size);
        // What the folder holds, what status says, and the archive sync
        // must make of it, or its refusal.
        struct folder_case {
            const char* what;
            std::vector<std::pair<std::string, std::string>> files;
            // Lines that status prints; empty when it finds nothing to compare differently.
            std::string out;
            std::string refused;                 // the message of status and sync
            // Empty when sync has to leave the archive as it was.
            std::vector<std::string> reference;  // the verb that makes REF.GRP
        };
        // The removal goes by number, counted from 1, because the name A.TXT may also fit the
        // record past the stop. An added file is refused since new records go last, behind the
        // stop, where brindlow would never reach them.
        const std::vector<folder_case> folders = {
            {"unchanged", {{"A.TXT", first}}, "", "", {}},
            {"edited", {{"A.TXT", "an edited A"}}, "M A.TXT\n", "", {"update", "REF.GRP", "A.TXT"}},
            {"removed", {}, "D A.TXT\n", "", {"rm", "-i", "1", "REF.GRP"}},
            {"a file added",
             {{"A.TXT", first}, {"N.TXT", "n"}},
             "",
             "grp: A" + sep + "N.TXT: brindlow stops at " + stop +
                 ": a file added after it would never be written\n",
             {}},
        };
        std::vector<folder_case> all = folders;
        // This case needs a name that occurs past the stop and not before it, which C.TXT in the
        // third archive alone gives.
        if (a.records[2].name == "C.TXT") {
            all.push_back({"a file named as an entry past the stop",
                           {{"A.TXT", first}, {"C.TXT", "c"}},
                           "",
                           "grp: A" + sep + "C.TXT: an entry past " + stop +
                               " holds this name: brindlow never writes it\n",
                           {}});
        }
        for (const folder_case& f : all) {
            const std::string what = std::string(a.what) + ", " + f.what;
            fs::remove_all(work);
            fs::create_directories(work / "A");
            fixture::write_file(work / "A.GRP", bytes);
            for (const auto& [name, data] : f.files) {
                fixture::write_file(work / "A" / name, data);
            }
            fixture::process_result r = grp({"status", "A.GRP"});
            // A file that sync would refuse counts as a difference for status: it exits with 1
            // although it prints nothing on standard output.
            EXPECT_EQ(r.status, f.out.empty() && f.refused.empty() ? 0 : 1) << what << r.err;
            EXPECT_EQ(fixture::normalize_newlines(r.out), f.out) << what;
            EXPECT_EQ(fixture::normalize_newlines(r.err), f.refused) << what;
            r = grp({"sync", "--delete", "A.GRP"});
            EXPECT_EQ(fixture::normalize_newlines(r.err), f.refused) << what;
            // status only reports the problem and exits with 1; sync, given the same message,
            // exits with 2 and must leave the archive and its folder as they were. No reference is
            // needed for such a case.
            if (!f.refused.empty()) {
                EXPECT_EQ(r.status, 2) << what;
                EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes) << what;
                EXPECT_TRUE(hidden_files(work).empty()) << what;
                continue;
            }
            ASSERT_EQ(r.status, 0) << what << r.err;
            // With no reference verb, as for the unchanged folder, the untouched bytes are what is
            // expected.
            std::string expected = bytes;
            if (!f.reference.empty()) {
                // update by name would take a record past the stop of the
                // name: its reference hides those names from it.
                const bool update = f.reference[0] == "update";
                // Where a name occurs twice, update replaces the last. With A.TXT at records 0 and
                // 2 it would take record 2, so that one is hidden and record 0 is the match left.
                // The removal goes by number and needs no hiding.
                fixture::write_file(work / "REF.GRP",
                                    update ? with_past_names_hidden(bytes, a.stop, n) : bytes);
                // The reference verb names its file without a folder, so the files are also put
                // directly in work, where it runs.
                for (const auto& [name, data] : f.files) {
                    fixture::write_file(work / name, data);
                }
                ASSERT_EQ(grp(f.reference).status, 0) << what;
                expected = fixture::read_file(work / "REF.GRP");
                // sync leaves the names past the stop alone, so the hidden ones are put back
                // before comparing. After rm this would be wrong: one record fewer has shifted the
                // rest.
                if (update) {
                    expected = with_names_of(expected, bytes, n);
                }
            }
            EXPECT_TRUE(fixture::read_file(work / "A.GRP") == expected) << what;
            // After the removal, the first record is the one brindlow stops at. A second A.TXT may
            // still follow it, but it would never be written, so nothing differs.
            EXPECT_EQ(grp({"status", "A.GRP"}).status, 0) << what;
        }
    }
}

// create serves as the reference: what sync says of such a file must be word for word what create
// says for the same folder.
TEST_F(grp_e2e, what_no_archive_takes_is_t_in_status_and_refused_by_sync_as_by_create) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "links, FIFOs, sockets and devices are POSIX's alone";
    }
    const std::string bytes = laid_out({{"A.TXT", 0, 3}, {"B.TXT", 3, 3}}, "aaabbb");
    struct kind_case {
        const char* what;
        // Returns false when the kind cannot be made here, and the case is then passed over.
        std::function<bool(const fs::path&)> make;
    };
    // The link targets are relative to the folder the link is in, so the first leads to A/A.TXT.
    // The dangling one matters because a test that follows links, as fs::exists does, would take
    // it for a missing file.
    const kind_case kinds[] = {
        {"a link to a file",
         [](const fs::path& p) {
             fs::create_symlink("A.TXT", p);
             return true;
         }},
        {"a dangling link",
         [](const fs::path& p) {
             fs::create_symlink("NONE", p);
             return true;
         }},
        {"a FIFO", fixture::make_fifo},
        {"a socket", fixture::make_socket},
        {"a device", fixture::make_null_device},
    };
    for (const kind_case& k : kinds) {
        // At an entry's name, and at a new one.
        for (const char* name : {"B.TXT", "NEW.TXT"}) {
            const std::string what = std::string(k.what) + " at " + name;
            fs::remove_all(work);
            fs::create_directory(work);
            fixture::write_file(work / "A.GRP", bytes);
            unpack_into(work / "A", bytes);
            // Clears the place for the new file. For NEW.TXT there is nothing to remove, and
            // fs::remove then does nothing.
            fs::remove(work / "A" / name);
            if (!k.make(work / "A" / name)) {
                continue;  // a device needs root
            }
            fixture::process_result r = grp({"status", "A.GRP"});
            EXPECT_EQ(r.status, 1) << what;
            // One line and one letter, even at the name of an entry: B.TXT is not reported as
            // changed or missing as well.
            EXPECT_EQ(r.out, std::string("T ") + name + "\n") << what;
            EXPECT_EQ(r.err, "") << what;
            const fixture::process_result created = grp({"create", "N.GRP", "A"});
            EXPECT_EQ(created.status, 2) << what;
            // The plan alone must be refused just like the real run, with the same status and
            // message and no part of the plan printed.
            for (const char* option : {"--delete", "-n"}) {
                r = grp({"sync", option, "A.GRP"});
                EXPECT_EQ(r.status, 2) << what << option;
                EXPECT_EQ(r.out, "") << what << option;
                EXPECT_EQ(r.err, created.err) << what << option;
                EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes) << what << option;
            }
            EXPECT_FALSE(fs::exists(work / "N.GRP")) << what;
            EXPECT_TRUE(hidden_files(work).empty()) << what;
        }
    }
}

// The dry run is checked to leave no trace, and the real run, from the same state, must print
// exactly what the dry one did. Both are done in place and with -o.
TEST_F(grp_e2e, sync_n_writes_nothing_and_prints_the_plan_v_carries_out) {
    const std::string bytes = laid_out(
        {{"A.TXT", 0, 3}, {"B.TXT", 3, 3}, {"C.TXT", 6, 3}, {"A.TXT", 9, 3}}, "aaabbbcccAAA");
    // Two days back, so that any write during the test would give a clearly different time,
    // however coarse the file system's clock.
    const fs::file_time_type long_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (bool to_new : {false, true}) {
        fs::remove_all(work);
        fs::create_directory(work);
        fixture::write_file(work / "A.GRP", bytes);
        unpack_into(work / "A", bytes);
        fixture::write_file(work / "A" / "A.TXT", "a longer a");
        // Sound in place of text brings out the line on the change of format, and being longer
        // than three bytes it also makes the entry move.
        fixture::write_file(work / "A" / "C.TXT", fixture::wav_tone(440, 20));
        fs::remove(work / "A" / "B.TXT");
        fixture::write_file(work / "A" / "N.TXT", "n");
        std::vector<std::string> args = {"sync", "--delete"};
        if (to_new) {
            args.insert(args.end(), {"-o", "OUT.GRP"});
        }
        args.push_back("A.GRP");
        // No file is made, not even for a moment: the folder's time stays
        // (set on POSIX alone: the Windows runtime cannot set a folder's).
        if (!fixture::windows_build) {
            fs::last_write_time(work, long_ago);
        }
        // Making or removing a file changes its folder's time, so an unchanged stamp also rules
        // out a working file made and deleted again. It is read back from the file system, which
        // may round the time that was set.
        const fs::file_time_type folder_stamp = fs::last_write_time(work);
        fs::last_write_time(work / "A.GRP", long_ago);
        const fs::file_time_type stamp = fs::last_write_time(work / "A.GRP");  // as stored
        std::vector<std::string> dry = args;
        // The option goes right after the verb, ahead of the others.
        dry.insert(dry.begin() + 1, "-n");
        const fixture::process_result planned = grp(dry);
        EXPECT_EQ(planned.status, 0) << planned.err;
        EXPECT_EQ(planned.err, "");
        EXPECT_EQ(fs::last_write_time(work), folder_stamp) << to_new;
        EXPECT_EQ(fs::last_write_time(work / "A.GRP"), stamp) << to_new;
        EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes);
        EXPECT_FALSE(fs::exists(work / "OUT.GRP"));
        // Four records less one plus one stay four. The first 12 bytes of the body remain, then
        // come 10 for A.TXT, the tone and 1 for N.TXT. The 9 zeros are the old places of B.TXT,
        // C.TXT and the second A.TXT, three bytes each; the first A.TXT keeps its data.
        EXPECT_EQ(
            fixture::normalize_newlines(planned.out),
            "kept A.TXT (entry 1): only the last of its name is replaced\n"
            "C.TXT: was text, now WAVE 8-bit mono 11025 Hz\n"
            "removed B.TXT\n"
            "replaced C.TXT, moved to the end\n"
            "replaced A.TXT, moved to the end\n"
            "added N.TXT\n"
            "2 replaced, 1 added, 1 removed: the new archive holds " +
                std::to_string(fixture::layout::directory_at + 4 * fixture::layout::record_size +
                               12 + 10 + fixture::wav_tone(440, 20).size() + 1) +
                " bytes; 9 bytes left as zeros: grp compact gives them back\n");
        // -v prints the same plan, and the archive then holds the folder.
        std::vector<std::string> verbose = args;
        verbose.insert(verbose.begin() + 1, "-v");
        const fixture::process_result made = grp(verbose);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, planned.out);
        EXPECT_EQ(grp({"status", to_new ? "OUT.GRP" : "A.GRP", "A"}).status, 0);
    }
}

// Two programs write different archives in one folder at once, one in a thread and one in the
// test's own loop. Neither may fail, and no working file of either may remain.
TEST_F(grp_e2e, sync_beside_another_writer_in_the_folder_never_fails_falsely) {
    // Another writer's sweep of the folder takes no file of sync's between
    // its steps: each is locked from its making. Both loops run a fixed
    // number of times; whatever their runs overlap, no sync may fail.
    const int runs = fixture::windows_build ? 30 : 300;
    const std::string bytes = laid_out({{"A.TXT", 0, 3}, {"B.TXT", 3, 3}}, "aaabbb");
    fixture::write_file(work / "X.GRP", bytes);
    unpack_into(work / "X", bytes);
    fixture::write_file(work / "Y.TXT", "y");
    const fs::path tool = fixture::own_directory() / GRP_EXE_NAME;
    // Each side passes run_process a folder of its own, so the two running at once do not share
    // one.
    fs::create_directory(temp.path / "writer");
    fs::create_directory(temp.path / "syncer");
    std::vector<std::string> writer_failures;
    // The thread works on locals of this function by reference, and destroying a thread not yet
    // joined ends the program. So nothing between here and join() may return early: failures are
    // collected in a list, not asserted.
    std::thread writer([&] {
        for (int n = 0; n < runs; ++n) {
            const fixture::process_result r = fixture::run_process(
                tool, {"create", "Y.GRP", "Y.TXT"}, work, temp.path / "writer");
            if (r.status != 0) {
                writer_failures.push_back(std::to_string(n) + ": " + std::to_string(r.status) +
                                          " " + r.err);
            }
        }
    });
    std::vector<std::string> failures;
    for (int n = 0; n < runs; ++n) {
        // Every run has two steps: A.TXT replaced, and B.TXT removed or
        // added in turn.
        fixture::write_file(work / "X" / "A.TXT", "a" + std::to_string(n));
        // B.TXT starts out present, so run 0 removes it, run 1 puts it back, and so on. A.TXT gets
        // the run's number, so its data is new each time.
        if (n % 2 == 0) {
            fs::remove(work / "X" / "B.TXT");
        } else {
            fixture::write_file(work / "X" / "B.TXT", "b");
        }
        const fixture::process_result r = fixture::run_process(
            tool, {"sync", "--delete", "X.GRP", "X"}, work, temp.path / "syncer");
        // A message on standard error counts as a failure even when the exit status is 0.
        if (r.status != 0 || !r.err.empty()) {
            failures.push_back(std::to_string(n) + ": " + std::to_string(r.status) + " " + r.err);
        }
    }
    // writer_failures belongs to the thread until it has ended, so it is read only after this.
    writer.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(writer_failures, std::vector<std::string>{});
    EXPECT_EQ(grp({"status", "X.GRP", "X"}).status, 0);
    EXPECT_TRUE(hidden_files(work).empty());
}

// X.GRP is changed with --as from a file of another name, REF.GRP from files already named as the
// entries. Equal bytes after each step show that the source file's own name leaves no trace.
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
    // Asserted because the later steps build on this archive: the add below goes into it, and the
    // listings count its entries.
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(grp({"update", "REF.GRP", "ref/TONE.WAV"}).status, 0);
    EXPECT_TRUE(fixture::read_file(work / "X.GRP") == fixture::read_file(work / "REF.GRP"));
    ASSERT_EQ(grp({"add", "--as", "B.TXT", "X.GRP", "new tone.wav"}).status, 0);
    ASSERT_EQ(grp({"add", "REF.GRP", "ref/B.TXT"}).status, 0);
    EXPECT_TRUE(fixture::read_file(work / "X.GRP") == fixture::read_file(work / "REF.GRP"));
    // The messages start with the PATH given, even when the trouble lies in the name --as gives:
    // LONGER.THAN12 is 13 bytes, while the file's own name would fit in 12.
    const refusal as_cases[] = {
        {{"add", "--as", "C.TXT", "X.GRP", "new tone.wav", "ref/B.TXT"},
         "grp: --as goes with one PATH\n"},
        {{"add", "--as", "C.TXT", "X.GRP", "ref"},
         "grp: ref: refused: --as names one file, and this is a folder\n"},
        {{"add", "--as", "LONGER.THAN12", "X.GRP", "new tone.wav"},
         "grp: new tone.wav: refused: a name of more than 12 bytes does not fit a record\n"},
        // The entry missing is the one --as names.
        {{"update", "--as", "NEWTONE.WAV", "X.GRP", "new tone.wav"},
         "grp: new tone.wav: NEWTONE.WAV is not in X.GRP: add it with grp add\n"},
    };
    for (const refusal& c : as_cases) {
        r = grp(c.args);
        EXPECT_EQ(r.status, 2) << c.args[2];
        // Only the start is compared, so further lines after the message are allowed.
        EXPECT_EQ(fixture::normalize_newlines(r.err).substr(0, c.err.size()), c.err);
    }
    // list NAME...: the records matched, duplicates too; a NAME that
    // matches nothing is named.
    EXPECT_EQ(fixture::normalize_newlines(grp({"list", "X.GRP", "tone.wav"}).out),
              "TONE.WAV\nTONE.WAV\n");
    // *.TXT matches A.TXT and the B.TXT added above, two entries. NONE sets the exit status to 1
    // but does not keep the matches from being listed.
    r = grp({"list", "-l", "X.GRP", "*.TXT", "NONE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("2 entries, "), std::string::npos) << r.out;
    EXPECT_EQ(fixture::normalize_newlines(r.err), "grp: X.GRP: NONE: no entry matches\n");
}

TEST_F(grp_e2e, info_says_what_each_entry_is_and_update_notes_another_format) {
    archive a;
    const std::string tone = fixture::wav_tone(440, 500);
    // CUT.WAV keeps the header of the half second but only 1000 bytes in all. At 11025 one-byte
    // samples a second that is at most 0.0907 s, printed as 0.09, against the 0.50 the header
    // claims.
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
    // The pattern matches README.TXT although its case differs. NONE matches nothing, which makes
    // the status 1 while the match is still printed.
    r = grp({"info", "X.GRP", "*.txt", "NONE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::normalize_newlines(r.out), "README.TXT: text\n");
    // A replacement of another kind is said with the plan.
    fixture::write_file(work / "TONE.WAV", "not a sound");
    r = grp({"update", "-n", "X.GRP", "TONE.WAV"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first 54 characters are the note, its line end and "repla", enough to show that the
    // plan's own line follows the note without fixing its wording here.
    EXPECT_EQ(fixture::normalize_newlines(r.out).substr(0, 54),
              "TONE.WAV: was WAVE 8-bit mono 11025 Hz, now text\nrepla");
}

// What editors leave behind in the folder, kept out by --exclude and the
// folder's .grpignore (written on Windows: CRLF), each row from a fresh
// folder: its steps, their status and their whole output; nothing is said
// on standard error unless the step says it.
TEST_F(grp_e2e, editors_leftovers_are_passed_over_by_exclude_and_grpignore) {
    // Two records and 11 bytes of data, 44 + 60 + 11 = 115 bytes, the figure from which the totals
    // in the rows grow.
    const std::string bytes =
        fixture::build(archive{{{"README.TXT", "read me\n"}, {"OLD.BAK", "old"}}, {}});
    const std::string sep = fixture::windows_build ? "\\" : "/";
    auto make_folder = [&](bool with_ignore_file) {
        fs::remove_all(work);
        fs::create_directory(work);
        fixture::write_file(work / "A.GRP", bytes);
        unpack_into(work / "A", bytes);
        fixture::write_file(work / "A" / "OLD.BAK", "new");  // an entry's file: never excluded
        fixture::write_file(work / "A" / "NEW.TXT", "n");
        // Of these names only .README.TXT.swp, at 15 bytes, is too long for a record. The other
        // three would be added without complaint if no pattern kept them out.
        for (const char* left : {".README.TXT.swp", "README.TXT~", "#notes#", "SCRATCH.BAK"}) {
            fixture::write_file(work / "A" / left, "x");
        }
        fs::create_directory(work / "A" / ".git");
        if (with_ignore_file) {
            // The lines cover how the file is read: a comment, a blank line, blanks after a
            // pattern, and a backslash that keeps a leading # from starting a comment. The line
            // ends are CRLF, so a CR left on a pattern would stop it from matching. On the command
            // line #*# needs no backslash.
            fixture::write_file(
                work / "A" / ".grpignore",
                "# editors leave these behind\r\n*.swp\r\n\r\n*~  \r\n\\#*#\r\n.git\r\n");
        }
    };
    // err may be left out of a row, and the step must then print nothing on standard error.
    struct step {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err = "";
    };
    struct row {
        const char* what;
        bool with_ignore_file;
        // The steps share one folder and run in order, so a later one sees what an earlier one
        // wrote.
        std::vector<step> steps;
    };
    const std::string listed = "README.TXT\nOLD.BAK\nNEW.TXT\n";
    // The totals follow from 115. OLD.BAK is replaced by as many bytes and adds nothing, NEW.TXT
    // adds a record of 30 and 1 byte, giving 146, and SCRATCH.BAK the same again, giving 177.
    // OLD.BAK matches *.BAK, yet status and sync still treat it, because it is an entry.
    const std::vector<row> rows = {
        {"status: the new files no pattern matches",
         true,
         {{{"status", "A.GRP"}, 1, "A NEW.TXT\nM OLD.BAK\nA SCRATCH.BAK\n"},
          {{"status", "--exclude", "*.BAK", "A.GRP"}, 1, "A NEW.TXT\nM OLD.BAK\n"}}},
        {"status -v: what is passed over, after the differences",
         true,
         {{{"status", "-v", "--exclude", "*.BAK", "A.GRP"},
           1,
           "A NEW.TXT\nM OLD.BAK\nI #notes#\nI .README.TXT.swp\nI .git\nI .grpignore\n"
           "I README.TXT~\nI SCRATCH.BAK\n"}}},
        {"sync -n: the plan without them",
         true,
         {{{"sync", "-n", "--exclude", "*.BAK", "A.GRP"},
           0,
           "replaced OLD.BAK\nadded NEW.TXT\n1 replaced, 1 added, 0 removed: the new archive "
           "holds 146 bytes\n"},
          {{"sync", "-n", "A.GRP"},
           0,
           "replaced OLD.BAK\nadded NEW.TXT\nadded SCRATCH.BAK\n1 replaced, 2 added, 0 removed: "
           "the new archive holds 177 bytes\n"}}},
        {"sync: written without them, and then the same",
         true,
         {{{"sync", "--delete", "--exclude", "*.BAK", "A.GRP"}, 0, ""},
          {{"status", "--exclude", "*.BAK", "A.GRP"}, 0, ""},
          {{"list", "A.GRP"}, 0, listed}}},
        {"sync without a .grpignore: a swap file's name is refused",
         false,
         {{{"sync", "--exclude", "*.BAK", "--exclude", ".git", "A.GRP"},
           2,
           "",
           "grp: A" + sep +
               ".README.TXT.swp: refused: a name of more than 12 bytes does not fit a record\n"},
          {{"sync", "--exclude", "*.swp", "--exclude", "*~", "--exclude", "#*#", "--exclude",
            ".git", "--exclude", "*.BAK", "A.GRP"},
           0,
           ""},
          {{"list", "A.GRP"}, 0, listed}}},
        {"create: --exclude alone, the .grpignore a file as any other",
         true,
         {{{"create", "--exclude", "*.swp", "--exclude", "*~", "--exclude", "#*#", "--exclude",
            ".git", "--exclude", "*.BAK", "N.GRP", "A"},
           0,
           ""},
          {{"list", "N.GRP"}, 0, ".grpignore\nNEW.TXT\nREADME.TXT\n"},
          {{"create", "--exclude", "*.swp", "N2.GRP", "A" + sep + "NEW.TXT",
            "A" + sep + ".README.TXT.swp"},
           0,
           ""},
          {{"list", "N2.GRP"}, 0, "NEW.TXT\n"}}},
        {"add: the files named that --exclude matches left out",
         true,
         {{{"add", "--exclude", "*.swp", "--exclude", "*~", "A.GRP", "A" + sep + "NEW.TXT",
            "A" + sep + ".README.TXT.swp", "A" + sep + "README.TXT~"},
           0,
           ""},
          {{"list", "A.GRP"}, 0, listed}}},
        {"update: a folder's leftovers left out",
         true,
         {{{"update", "-n", "--exclude", ".*", "--exclude", "*~", "--exclude", "#*#", "--exclude",
            "SCRATCH.BAK", "--exclude", "NEW.TXT", "A.GRP", "A"},
           0,
           "unchanged README.TXT: the same bytes\nreplaced OLD.BAK\n1 replaced, 0 added, 0 "
           "removed: the new archive holds 115 bytes\n"},
          {{"update", "--exclude", "*.swp", "A.GRP", "A" + sep + "OLD.BAK",
            "A" + sep + ".README.TXT.swp"},
           0,
           ""},
          {{"cat", "A.GRP", "OLD.BAK"}, 0, "new"}}},
    };
    for (const row& r : rows) {
        make_folder(r.with_ignore_file);
        for (const step& s : r.steps) {
            const fixture::process_result got = grp(s.args);
            const std::string what = std::string(r.what) + ": " + testing::PrintToString(s.args);
            EXPECT_EQ(got.status, s.status) << what << got.err;
            EXPECT_EQ(fixture::normalize_newlines(got.out), s.out) << what;
            EXPECT_EQ(fixture::normalize_newlines(got.err), s.err) << what;
        }
        // -n and status wrote nothing, and nothing is left beside it.
        EXPECT_TRUE(hidden_files(work).empty()) << r.what;
    }
}

// brindlow writes an entry named .grpignore as any other name it takes:
// in the folder it is then the folder's .grpignore, read by status and
// sync, never compared with the entry, never missing, never removed.
TEST_F(grp_e2e, an_entry_named_grpignore_is_the_folders_list_of_patterns) {
    // The entry's name is 10 bytes, short enough for a record. Its one pattern would hide NEW.TXT,
    // so whether the folder's file is being read shows in the output.
    const std::string bytes =
        fixture::build(archive{{{".grpignore", "*.TXT\r\n"}, {"A.DAT", "a"}}, {}});
    fixture::write_file(work / "A.GRP", bytes);
    fixture::process_result r = fixture::run_process(fixture::own_directory() / BRINDLOW_EXE_NAME,
                                                     {"A.GRP"}, work, temp.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(fixture::read_file(work / "A" / ".grpignore"), "*.TXT\r\n");
    fixture::write_file(work / "A" / "NEW.TXT", "n");
    // The folder's copy now differs from the entry. Were the two compared, status would print M
    // .grpignore and exit with 1 instead of listing it as passed over.
    fixture::write_file(work / "A" / ".grpignore", "*.TXT\r\n# mine now\r\n");
    r = grp({"status", "-v", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(r.out), "I .grpignore\nI NEW.TXT\n");
    // With the file gone its pattern no longer applies, even though the entry still holds it, so
    // NEW.TXT shows up as new. The entry itself is not reported as missing.
    fs::remove(work / "A" / ".grpignore");
    r = grp({"status", "A.GRP"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(r.out), "A NEW.TXT\n");
    // --delete removes entries that have no file, but this one must stay. NEW.TXT is added after
    // it, as no pattern keeps it out any longer.
    r = grp({"sync", "--delete", "A.GRP"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::normalize_newlines(grp({"list", "A.GRP"}).out),
              ".grpignore\nA.DAT\nNEW.TXT\n");
    // The entry still has its first content: neither the edit to the folder's file nor its removal
    // has reached the archive.
    EXPECT_EQ(grp({"cat", "A.GRP", ".grpignore"}).out, "*.TXT\r\n");
}

}  // namespace
