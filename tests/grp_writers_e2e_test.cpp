// grp's writing verbs against what can go wrong around them: data that lies
// in the directory, a look at a file that fails, a second writer, a lock the
// system will not give, links at the destination, a verb pointed at its own
// input, and what a killed run leaves.
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/grp_e2e.h"

namespace {

class grp_writers : public grp_e2e {
  protected:
    // grp under strace with one fault injected (POSIX, where strace is).
    fixture::process_result grp_with_fault(const std::string& injection,
                                           const std::vector<std::string>& args) {
        // LeakSanitizer cannot run under ptrace: the sanitizer build's
        // leak check is left to the runs without strace.
        std::vector<std::string> argv = {
            "-f", "-qq",     "-o", "/dev/null",
            "-e", injection, "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
        argv.push_back((fixture::own_directory() / GRP_EXE_NAME).string());
        argv.insert(argv.end(), args.begin(), args.end());
        return fixture::run_process(strace_path, argv, work, temp.path);
    }

    static bool can_inject_faults() { return !fixture::windows_build && fs::exists(strace_path); }

    std::string entry_bytes(const std::string& archive_name, const std::string& name) {
        fixture::process_result r = grp({"cat", archive_name, name});
        EXPECT_EQ(r.status, 0) << archive_name << " " << name << ": " << r.err;
        return r.out;
    }

    static inline const fs::path strace_path = "/usr/bin/strace";
};

// Three records, the directory ending at 134: A.BIN starts in the last
// record (its offset and size fields, at 124) and runs on into B.BIN's data;
// C.BIN lies apart.
archive running_into_the_body() {
    archive a;
    a.entries = {{"A.BIN", "", 124, 40},
                 {"B.BIN", fixture::pattern(50, 2), 134, 50},
                 {"C.BIN", fixture::pattern(10, 3), 184, 10}};
    return a;
}

// HDR.BIN's data is the header and both records.
archive covering_the_directory() {
    archive a;
    a.entries = {{"HDR.BIN", "", 0, 104}, {"A.TXT", "0123456789", 104, 10}};
    return a;
}

TEST_F(grp_writers, data_lying_in_the_directory_is_kept_or_the_edit_refused) {
    fixture::write_file(work / "B.BIN", std::string(40, 'N'));
    fs::create_directory(work / "same");
    fixture::write_file(work / "same" / "B.BIN", std::string(50, 'S'));
    fixture::write_file(work / "C.BIN", "short");
    fixture::write_file(work / "NEW.TXT", "new");
    fs::create_directory(work / "in");
    fixture::write_file(work / "in" / "HDR.BIN",
                        fixture::build(covering_the_directory()).substr(0, 104));
    fixture::write_file(work / "in" / "A.TXT", "abc");
    fixture::write_file(work / "HDR.BIN", "other header bytes");
    fixture::write_file(work / "A.TXT", "ABCDEFGHIJ");

    struct row {
        archive layout;
        std::vector<std::string> args;  // X.GRP is the archive
        int status;
        std::vector<std::string> kept;  // entries whose bytes must stay
        const char* refused;            // the entry a refusal names
    };
    const std::vector<row> rows = {
        // B's new data cannot go where A's tail lies: B moves, A stays whole.
        {running_into_the_body(), {"update", "X.GRP", "B.BIN"}, 0, {"A.BIN", "C.BIN"}, nullptr},
        {running_into_the_body(),
         {"update", "X.GRP", "same/B.BIN"},
         0,
         {"A.BIN", "C.BIN"},
         nullptr},
        {running_into_the_body(),
         {"mv", "X.GRP", "B.BIN", "D.BIN"},
         0,
         {"A.BIN", "C.BIN"},
         nullptr},
        // C's name field lies before A's data; its size field inside it.
        {running_into_the_body(),
         {"mv", "X.GRP", "C.BIN", "E.BIN"},
         0,
         {"A.BIN", "B.BIN"},
         nullptr},
        {running_into_the_body(), {"update", "X.GRP", "C.BIN"}, 2, {}, "A.BIN"},
        {running_into_the_body(), {"rm", "X.GRP", "C.BIN"}, 2, {}, "A.BIN"},
        {running_into_the_body(), {"add", "X.GRP", "NEW.TXT"}, 2, {}, "A.BIN"},
        {covering_the_directory(), {"update", "X.GRP", "in/HDR.BIN", "in/A.TXT"}, 2, {}, "HDR.BIN"},
        {covering_the_directory(), {"mv", "X.GRP", "A.TXT", "B.TXT"}, 2, {}, "HDR.BIN"},
        {covering_the_directory(), {"rm", "X.GRP", "A.TXT"}, 2, {}, "HDR.BIN"},
        // The same size at the same place: no byte of the directory changes.
        {covering_the_directory(), {"update", "X.GRP", "A.TXT"}, 0, {"HDR.BIN"}, nullptr},
        {covering_the_directory(), {"update", "X.GRP", "HDR.BIN"}, 0, {"A.TXT"}, nullptr},
    };
    for (const row& c : rows) {
        for (const bool in_place : {true, false}) {
            std::vector<std::string> args = c.args;
            if (!in_place) {
                args.insert(args.begin() + 1, {"-o", "OUT.GRP"});
            }
            const std::string what = testing::PrintToString(args);
            write_archive(c.layout, "X.GRP");
            fs::remove(work / "OUT.GRP");
            const std::string before = fixture::read_file(work / "X.GRP");
            fixture::process_result r = grp(args);
            ASSERT_EQ(r.status, c.status) << what << ": " << r.err;
            const std::string out = in_place ? "X.GRP" : "OUT.GRP";
            if (c.refused != nullptr) {
                EXPECT_EQ(r.err.find(std::string("grp: X.GRP: ") + c.refused +
                                     ": refused: its data lies inside"),
                          0u)
                    << what << ": " << r.err;
                EXPECT_NE(r.err.find("grp compact"), std::string::npos) << what;
                EXPECT_TRUE(fixture::read_file(work / "X.GRP") == before) << what;
                EXPECT_FALSE(fs::exists(work / "OUT.GRP")) << what;
                continue;
            }
            fixture::write_file(work / "OLD.GRP", before);
            for (const std::string& name : c.kept) {
                EXPECT_TRUE(entry_bytes(out, name) == entry_bytes("OLD.GRP", name))
                    << what << ": " << name;
            }
            if (c.args[0] == "update") {
                const std::string& path = c.args.back();
                const std::string name = fs::path(path).filename().string();
                EXPECT_TRUE(entry_bytes(out, name) == fixture::read_file(work / path)) << what;
            }
        }
    }
}

TEST_F(grp_writers, a_look_at_a_file_that_fails_leaves_the_archive_as_it_was) {
    if (!can_inject_faults()) {
        GTEST_SKIP() << "needs strace";
    }
    write_archive(three_entries(), "A.GRP");
    const std::string old = fixture::read_file(work / "A.GRP");
    fs::create_directory(work / "u");
    fixture::write_file(work / "u" / "README.TXT", "replaced");
    ASSERT_EQ(grp({"mv", "A.GRP", "TONE.WAV", "SOUND.WAV"}).status, 0);
    const std::string moved = fixture::read_file(work / "A.GRP");
    fixture::write_file(work / "A.GRP", old);
    ASSERT_EQ(grp({"update", "A.GRP", "u/README.TXT"}).status, 0);
    const std::string updated = fixture::read_file(work / "A.GRP");

    // Every look, by name or by descriptor, fails in turn: the archive is
    // the old one and the status 2, or the new one and the status 0.
    struct verb_case {
        std::vector<std::string> args;
        const std::string& result;
    };
    const std::vector<verb_case> verbs = {{{"mv", "A.GRP", "TONE.WAV", "SOUND.WAV"}, moved},
                                          {{"update", "A.GRP", "u/README.TXT"}, updated}};
    for (const verb_case& v : verbs) {
        for (int n = 1; n <= 24; ++n) {
            fixture::write_file(work / "A.GRP", old);
            const std::string inject = "inject=newfstatat:error=EIO:when=" + std::to_string(n);
            fixture::process_result r = grp_with_fault(inject, v.args);
            const std::string now = fixture::read_file(work / "A.GRP");
            const std::string what = v.args[0] + " " + inject + ": " + r.err;
            if (now == old) {
                EXPECT_TRUE(r.status == 2 || r.status == 127) << what;  // 127: the loader's
            } else {
                EXPECT_TRUE(now == v.result) << what;
                EXPECT_EQ(r.status, 0) << what;
            }
            EXPECT_TRUE(hidden_files(work).empty()) << what;
        }
    }
}

TEST_F(grp_writers, a_lock_the_system_will_not_give_is_a_refusal) {
    if (!can_inject_faults()) {
        GTEST_SKIP() << "needs strace";
    }
    write_archive(three_entries(), "A.GRP");
    fixture::write_file(work / "B.GRP", fixture::read_file(work / "A.GRP"));
    fixture::write_file(work / "NEW.TXT", "new");
    const std::string before = fixture::read_file(work / "A.GRP");
    const std::vector<std::vector<std::string>> writers = {
        {"add", "A.GRP", "NEW.TXT"},
        {"add", "-o", "A.GRP", "B.GRP", "NEW.TXT"},
        {"create", "A.GRP", "NEW.TXT"},
    };
    for (const auto& args : writers) {
        fixture::process_result r = grp_with_fault("inject=flock:error=ENOLCK", args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(r.err,
                  "grp: A.GRP: refused: cannot be locked against a second writer: No locks "
                  "available\n")
            << testing::PrintToString(args);
        EXPECT_TRUE(fixture::read_file(work / "A.GRP") == before);
        EXPECT_TRUE(hidden_files(work).empty());
    }
}

TEST_F(grp_writers, a_link_at_the_destination_is_replaced_or_followed_never_written_through) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "links are POSIX here";
    }
    write_archive(three_entries(), "A.GRP");
    const std::string before = fixture::read_file(work / "A.GRP");
    fs::create_directory(work / "in");
    fixture::write_file(work / "in" / "README.TXT", "replaced");
    fixture::write_file(work / "NEW.TXT", "new");
    // -o names a link to the archive read: the link is replaced as a name.
    const std::vector<std::vector<std::string>> through_link = {
        {"update", "-o", "LINK.GRP", "A.GRP", "in/README.TXT"},
        {"add", "-o", "LINK.GRP", "A.GRP", "NEW.TXT"},
        {"rm", "-o", "LINK.GRP", "A.GRP", "TONE.WAV"},
        {"mv", "-o", "LINK.GRP", "A.GRP", "TONE.WAV", "SOUND.WAV"},
        {"compact", "-o", "LINK.GRP", "A.GRP"},
    };
    for (const auto& args : through_link) {
        fs::remove(work / "LINK.GRP");
        fs::create_symlink("A.GRP", work / "LINK.GRP");
        fixture::process_result r = grp(args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args) << r.err;
        EXPECT_TRUE(fixture::read_file(work / "A.GRP") == before) << testing::PrintToString(args);
        EXPECT_FALSE(fs::is_symlink(work / "LINK.GRP")) << testing::PrintToString(args);
    }

    // In place through a link the system cannot follow (readlink fails):
    // refused, the link kept as a link.
    fs::remove(work / "LINK.GRP");
    fs::create_symlink("A.GRP", work / "LINK.GRP");
    if (can_inject_faults()) {
        fixture::process_result r =
            grp_with_fault("inject=readlink:error=EIO", {"add", "LINK.GRP", "NEW.TXT"});
        EXPECT_EQ(r.status, 2);
        // (A sanitizer build reads its own name through a link first.)
        EXPECT_NE(r.err.find("grp: LINK.GRP: refused: the link cannot be followed: Input/output "
                             "error\n"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_symlink(work / "LINK.GRP"));
        EXPECT_TRUE(fixture::read_file(work / "A.GRP") == before);
    }
}

TEST_F(grp_writers, no_verb_writes_over_a_file_it_reads) {
    write_archive(three_entries(), "X.GRP");
    const std::string before = fixture::read_file(work / "X.GRP");
    fixture::process_result r = grp({"dat", "-o", "X.GRP", "X.GRP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(fixture::normalize_newlines(r.err),
              "grp: X.GRP: refused: it is the FILE that -o would replace\n");
    EXPECT_TRUE(fixture::read_file(work / "X.GRP") == before);
    EXPECT_TRUE(hidden_files(work).empty());
}

TEST_F(grp_writers, writers_of_one_file_take_turns_and_none_is_lost) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "stopping a child half-way is POSIX";
    }
    write_archive(three_entries(), "A.GRP");
    fixture::write_file(work / "B.GRP", fixture::read_file(work / "A.GRP"));
    fixture::write_file(work / "W.BIN", fixture::pattern(32 << 20, 5));
    fixture::write_file(work / "MARK.TXT", "mark");
    const std::string original = fixture::read_file(work / "A.GRP");

    // While one writer of A.GRP is stopped half-way, each other way of
    // replacing A.GRP is refused at once, naming it.
    struct pair_case {
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    const std::vector<pair_case> cases = {
        {{"add", "A.GRP", "W.BIN"}, {"add", "-o", "A.GRP", "B.GRP", "MARK.TXT"}},
        {{"add", "A.GRP", "W.BIN"}, {"create", "A.GRP", "MARK.TXT"}},
        {{"add", "-o", "A.GRP", "B.GRP", "W.BIN"}, {"add", "A.GRP", "MARK.TXT"}},
        {{"create", "A.GRP", "W.BIN"}, {"add", "A.GRP", "MARK.TXT"}},
        {{"create", "A.GRP", "W.BIN"}, {"dat", "-o", "A.GRP", "B.GRP"}},
    };
    for (const pair_case& c : cases) {
        const std::string what = testing::PrintToString(c.first) + testing::PrintToString(c.second);
        fixture::write_file(work / "A.GRP", original);
        fixture::process_result second;
        fixture::process_limits limits;
        limits.stop_at = reading("W.BIN");
        limits.while_stopped = [&](int pid) {
            second = grp(c.second);
            EXPECT_NE(second.err.find("(" + std::to_string(pid) + ")"), std::string::npos)
                << what << second.err;
        };
        fixture::process_result first = grp_stopped(c.first, limits);
        EXPECT_EQ(first.status, 0) << what << first.err;
        EXPECT_EQ(second.status, 2) << what;
        EXPECT_NE(second.err.find("grp: A.GRP: refused: another process"), std::string::npos)
            << what << second.err;
        // The first one's write is there, whole.
        const std::string listed = grp({"list", "A.GRP"}).out;
        EXPECT_NE(listed.find("W.BIN"), std::string::npos) << what;
        EXPECT_EQ(listed.find("MARK.TXT"), std::string::npos) << what;
    }
}

TEST_F(grp_writers, a_file_put_at_a_new_name_meanwhile_is_kept) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "stopping a child half-way is POSIX";
    }
    fixture::write_file(work / "W.BIN", fixture::pattern(32 << 20, 6));
    fixture::process_limits limits;
    limits.stop_at = reading("W.BIN");
    limits.while_stopped = [&](int) { fixture::write_file(work / "N.GRP", "someone else's"); };
    fixture::process_result r = grp_stopped({"create", "N.GRP", "W.BIN"}, limits);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "grp: N.GRP: refused: another process put a file there meanwhile, which is kept\n");
    EXPECT_EQ(fixture::read_file(work / "N.GRP"), "someone else's");
    EXPECT_TRUE(hidden_files(work).empty());
}

TEST_F(grp_writers, a_temporary_file_nobody_holds_is_swept_by_the_next_writer) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "Windows deletes its temporary files itself";
    }
    write_archive(three_entries(), "A.GRP");
    fixture::write_file(work / "NEW.TXT", "new");
    // What a run killed without unnamed files leaves, and a file of another
    // shape that is not grp's to remove.
    fixture::write_file(work / ".grp-0123456789ab.tmp", "abandoned");
    fixture::write_file(work / ".grp-notours.tmp", "someone's");
    EXPECT_EQ(grp({"add", "A.GRP", "NEW.TXT"}).status, 0);
    EXPECT_FALSE(fs::exists(work / ".grp-0123456789ab.tmp"));
    EXPECT_TRUE(fs::exists(work / ".grp-notours.tmp"));
}

TEST_F(grp_e2e, create_and_update_refuse_before_anything_is_written) {
    write_archive(three_entries(), "X.GRP");
    const std::string before = fixture::read_file(work / "X.GRP");
    fs::create_directories(work / "in" / "SUB");
    fs::create_directory(work / "other");
    fixture::write_file(work / "in" / "OK.TXT", "ok");
    fixture::write_file(work / "LONGER.THAN12", "x");
    fixture::write_file(work / "ANOTHER.LONG1", "x");
    fs::create_directory(work / "dup");
    fixture::write_file(work / "dup" / "README.TXT", "x");
    fixture::write_file(work / "dup" / "tone.wav", "x");
    fixture::write_file(work / "dup" / "NEW.TXT", "x");
    fixture::write_file(work / "other" / "ok.txt", "x");
    fs::create_hard_link(work / "X.GRP", work / "in2.grp");
    // The first entry's data lies in the header, so only the cut record counts.
    archive cut;
    cut.entries = {{"ONE.TXT", "", 0u, 10u}, {"TWO.TXT", "two"}};
    fixture::write_file(work / "CUT.GRP", fixture::build(cut).substr(0, 44 + 30 + 10));
    archive far = three_entries();
    far.entries[1].data_offset = 0x100000u;
    write_archive(far, "FAR.GRP");
    const std::vector<refusal> cases = {
        {{"create", "N.GRP", "LONGER.THAN12"},
         "grp: LONGER.THAN12: refused: a name of more than 12 bytes does not fit a record\n"},
        // Every file refused is named, not only the first.
        {{"create", "N.GRP", "LONGER.THAN12", "in/OK.TXT", "ANOTHER.LONG1"},
         "grp: LONGER.THAN12: refused: a name of more than 12 bytes does not fit a record\n"
         "grp: ANOTHER.LONG1: refused: a name of more than 12 bytes does not fit a record\n"},
        {{"create", "N.GRP", "in/OK.TXT", "other"},
         "grp: in/OK.TXT and other" + std::string(1, fixture::windows_build ? '\\' : '/') +
             "ok.txt: refused: names that differ only in case land on one file on Windows\n"},
        {{"create", "N.GRP", "other/ok.txt", "in/OK.TXT", "other/ok.txt"},
         "grp: other/ok.txt and in/OK.TXT: refused: names that differ only in case land on one "
         "file on Windows\n"
         "grp: other/ok.txt and other/ok.txt: refused: two files of the same name\n"},
        {{"add", "X.GRP", "dup"},
         "grp: dup" + std::string(1, fixture::windows_build ? '\\' : '/') +
             "README.TXT: already in X.GRP: replace it with grp update\n"
             "grp: dup" +
             std::string(1, fixture::windows_build ? '\\' : '/') +
             "tone.wav: already in X.GRP: replace it with grp update\n"},
        {{"update", "X.GRP", "in/OK.TXT", "other/ok.txt"},
         "grp: in/OK.TXT: not in X.GRP: add it with grp add\n"
         "grp: other/ok.txt: not in X.GRP: add it with grp add\n"},
        {{"create", "N.GRP", "in/OK.TXT", "X.GRP", "in/OK.TXT"},
         "grp: in/OK.TXT and in/OK.TXT: refused: two files of the same name\n"},
        // The destination itself, by a second name, is no input either.
        {{"create", "X.GRP", "in2.grp"},
         "grp: in2.grp: refused: it is the archive being read or written\n"},
        {{"update", "X.GRP", "in2.grp"},
         "grp: in2.grp: refused: it is the archive being read or written\n"},
        {{"compact", "-o", "in2.grp", "CUT.GRP"},
         "grp: CUT.GRP: refused: damaged: record 2 is cut short: the directory ends early\n"},
        {{"compact", "FAR.GRP", "-o", "N.GRP"},
         "grp: FAR.GRP: TONE.WAV: refused: damaged: the data of entry 2 ends past the end of "
         "the archive\n"},
        {{"create", "N.GRP", "MISSING"},
         "grp: MISSING: cannot be read: " +
             std::string(fixture::windows_build ? "" : "No such file or directory\n")},
    };
    expect_refused(cases, before, true);
    // A folder's subfolder is passed over, named, and the rest goes in.
    fixture::process_result passed = grp({"create", "N.GRP", "in"});
    EXPECT_EQ(passed.status, 0);
    EXPECT_EQ(fixture::normalize_newlines(passed.err),
              "grp: in" + std::string(1, fixture::windows_build ? '\\' : '/') +
                  "SUB: passed over: an archive holds no folders\n");
    EXPECT_EQ(fixture::normalize_newlines(grp({"list", "N.GRP"}).out), "OK.TXT\n");
    fs::remove(work / "N.GRP");
    if (!fixture::windows_build) {
        ASSERT_TRUE(fixture::make_fifo(work / "in" / "PIPE"));
        fs::remove(work / "in" / "SUB");
        fixture::process_result r = grp({"create", "N.GRP", "in"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "grp: in/PIPE: refused: not a regular file (a FIFO, a socket or a "
                  "device)\n");
        // A link in a folder is refused, wherever it leads; named as a PATH
        // it is followed.
        fs::remove(work / "in" / "PIPE");
        fs::create_symlink("../LONGER.THAN12", work / "in" / "S.TXT");
        r = grp({"create", "N.GRP", "in"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "grp: in/S.TXT: refused: a symbolic link: name its target as a PATH to take "
                  "it\n");
        fs::remove(work / "in" / "S.TXT");
        fs::create_symlink("OK.TXT", work / "in" / "L.TXT");
        r = grp({"create", "N.GRP", "in/L.TXT"});
        EXPECT_EQ(r.status, 0) << r.err;
        fs::remove(work / "N.GRP");
        fs::remove(work / "in" / "L.TXT");
        // Names a Linux folder may hold and Windows cannot create.
        for (const char* name :
             {"A?B.TXT", "A*B", "A\"B", "A|B", "A<B", "TAB\tX", "TRAIL.", "BLANK "}) {
            fixture::write_file(work / name, "x");
            r = grp({"create", "N.GRP", name});
            EXPECT_EQ(r.status, 2) << name;
            EXPECT_NE(r.err.find("Windows"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(work / "N.GRP"));
        }
    }
}

TEST_F(grp_e2e, sizes_past_what_32_bit_offsets_reach_are_refused) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "sparse files of 4 GiB are made here on POSIX file systems only";
    }
    const std::uint64_t four_gib = 1ull << 32;
    { std::ofstream f(work / "HUGE.BIN", std::ios::binary); }
    fs::resize_file(work / "HUGE.BIN", four_gib);
    { std::ofstream f(work / "HALF.BIN", std::ios::binary); }
    fs::resize_file(work / "HALF.BIN", four_gib - 100);
    fixture::write_file(work / "MORE.BIN", fixture::pattern(200, 1));
    fixture::process_result r = grp({"create", "N.GRP", "HUGE.BIN"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "grp: HUGE.BIN: refused: larger than 4 GiB - 1 bytes, the most a record "
              "can hold\n");
    r = grp({"create", "N.GRP", "HALF.BIN", "MORE.BIN"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "grp: N.GRP: refused: the data would end past 4 GiB - 1 bytes\n");
    EXPECT_FALSE(fs::exists(work / "N.GRP"));
}

// create looks at a folder's file when it opens it: what stands at the name
// then is what is taken, or refused, and the record holds its size then.
TEST_F(grp_e2e, create_takes_a_folders_file_as_it_is_when_opened) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "stopping a child, FIFOs and links are POSIX";
    }
    fs::create_directory(work / "in");
    const std::string big(32 << 20, 'b');
    fixture::write_file(work / "in" / "A.BIN", big);
    auto reset = [&] {
        fs::remove(work / "in" / "B.TXT");
        fixture::write_file(work / "in" / "B.TXT", "small");
        fs::remove(work / "N.GRP");
    };
    reset();
    fixture::process_limits limits;
    limits.stop_at = reading("in/A.BIN");
    limits.while_stopped = [&](int) { fixture::write_file(work / "in" / "B.TXT", "grown since"); };
    fixture::process_result r = grp_stopped({"create", "N.GRP", "in"}, limits);
    EXPECT_EQ(r.status, 0) << r.err;
    archive expected;
    expected.entries = {{"A.BIN", big}, {"B.TXT", "grown since"}};
    expected.filler = '\0';
    EXPECT_TRUE(fixture::read_file(work / "N.GRP") == fixture::build(expected));

    struct replaced {
        std::function<void()> put;
        std::string err;
    };
    const replaced cases[] = {
        {[&] { fs::create_symlink("A.BIN", work / "in" / "B.TXT"); },
         "grp: in/B.TXT: refused: a symbolic link: name its target as a PATH to take it\n"},
        {[&] { ASSERT_TRUE(fixture::make_fifo(work / "in" / "B.TXT")); },
         "grp: in/B.TXT: refused: not a regular file (a FIFO, a socket or a device)\n"},
        {[&] { fs::create_directory(work / "in" / "B.TXT"); },
         "grp: in/B.TXT: refused: a folder, not a regular file (folders are not taken in)\n"},
    };
    for (const replaced& c : cases) {
        reset();
        limits.while_stopped = [&](int) {
            fs::remove(work / "in" / "B.TXT");
            c.put();
        };
        r = grp_stopped({"create", "N.GRP", "in"}, limits);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(work / "N.GRP"));
        EXPECT_TRUE(hidden_files(work).empty());
    }
}

// Until the new archive is whole and on the disk, the destination (and for
// update the archive) is exactly as it was, and no temporary file stays.
TEST_F(grp_e2e, never_leaves_a_half_written_archive) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "file size limits, signals, stopping a child and modes are POSIX";
    }
    write_archive(three_entries(), "X.GRP");
    const std::string before = fixture::read_file(work / "X.GRP");
    fixture::write_file(work / "BIG.BIN", std::string(32 << 20, 'b'));
    fixture::write_file(work / "SMALL.TXT", "small");
    auto unchanged = [&](const char* what) {
        EXPECT_TRUE(fixture::read_file(work / "X.GRP") == before) << what;
        EXPECT_TRUE(hidden_files(work).empty()) << what;
    };

    fixture::process_result r = grp({"add", "X.GRP", "BIG.BIN"}, {.file_size = 1 << 20});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "grp: X.GRP: cannot be written: File too large\n");
    unchanged("a file size limit");

    // An input removed after it was listed, while the first is being read.
    fixture::process_limits limits;
    limits.stop_at = reading("BIG.BIN");
    limits.while_stopped = [&](int) { fs::remove(work / "SMALL.TXT"); };
    r = grp_stopped({"add", "X.GRP", "BIG.BIN", "SMALL.TXT"}, limits);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "grp: SMALL.TXT: cannot be read: No such file or directory\n");
    unchanged("an input that vanished");
    fixture::write_file(work / "SMALL.TXT", "small");

    // An input that grew, and an interrupt from the user.
    limits.while_stopped = [&](int) { fixture::write_file(work / "SMALL.TXT", "no longer small"); };
    r = grp_stopped({"add", "X.GRP", "BIG.BIN", "SMALL.TXT"}, limits);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "grp: SMALL.TXT: changed since it was listed\n");
    unchanged("an input that changed");
    fixture::write_file(work / "SMALL.TXT", "small");
    limits.while_stopped = {};
    limits.stop_at->signal = SIGINT;
    r = grp_stopped({"add", "X.GRP", "BIG.BIN"}, limits);
    EXPECT_EQ(r.status, -1) << "ended by the signal";
    unchanged("an interrupt");

    // A destination that is a link is replaced as a name.
    fixture::write_file(work / "target.grp", "the link's target");
    fs::create_symlink("target.grp", work / "LINK.GRP");
    r = grp({"create", "LINK.GRP", "SMALL.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(work / "LINK.GRP"));
    EXPECT_EQ(fixture::read_file(work / "target.grp"), "the link's target");
}

TEST_F(grp_e2e, a_destination_that_cannot_be_written_is_left_alone) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "read-only folders and tmpfs mounts are POSIX";
    }
    if (!fixture::running_as_root()) {
        GTEST_SKIP() << "a read-only folder binds root only when it acts as another user";
    }
    const int user = 65534;
    fs::permissions(temp.path,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(work / "ro");
    write_archive(three_entries(), "ro/X.GRP");
    fixture::write_file(work / "NEW.TXT", "new");
    fs::permissions(work / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const std::string before = fixture::read_file(work / "ro" / "X.GRP");
    fixture::process_result r = grp({"add", "ro/X.GRP", "NEW.TXT"}, {.user = user});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "grp: ro/X.GRP: cannot make a temporary file beside it: Permission denied\n");
    EXPECT_TRUE(fixture::read_file(work / "ro" / "X.GRP") == before);

    // A full disk: a small tmpfs, where the system lets the test mount one.
    fs::create_directory(work / "small");
    if (std::system(
            ("mount -t tmpfs -o size=1m tmpfs " + (work / "small").string() + " 2>/dev/null")
                .c_str()) != 0) {
        GTEST_SKIP() << "no tmpfs could be mounted here for the full-disk case";
    }
    fixture::write_file(work / "BIG.BIN", fixture::pattern(2 << 20, 5));
    r = grp({"create", "small/N.GRP", "BIG.BIN"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "grp: small/N.GRP: cannot be written: No space left on device\n");
    EXPECT_TRUE(fs::is_empty(work / "small")) << "no temporary file stays";
    std::system(("umount " + (work / "small").string()).c_str());
}

// The permission bits of a path, as the system holds them.
unsigned mode_of(const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

TEST_F(grp_e2e, an_archive_updated_in_place_keeps_its_mode_owner_and_group) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "modes and owners are POSIX";
    }
    write_archive(three_entries(), "X.GRP");
    fixture::write_file(work / "BIG.BIN", std::string(32 << 20, 'b'));
    fs::permissions(work / "X.GRP", fs::perms::owner_read | fs::perms::owner_write);
    const bool root = fixture::running_as_root();
    const int other = 65534;
    if (root) {
        ASSERT_TRUE(fixture::own_by(work / "X.GRP", other));
    }
    // While it is written, and in whatever a killed run would leave, the
    // new archive is the writer's alone.
    int mode_while_written = -1;
    fixture::process_limits limits;
    limits.stop_at = reading("BIG.BIN");
    limits.while_stopped = [&](int pid) {
        mode_while_written = fixture::mode_of_open_file(pid, " (deleted)");
    };
    fixture::process_result r = grp_stopped({"add", "X.GRP", "BIG.BIN"}, limits);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_while_written, 0600);
    EXPECT_EQ(mode_of(work / "X.GRP"), 0600u);
    if (root) {
        EXPECT_EQ(fixture::owner_of(work / "X.GRP"), other);
    }
    EXPECT_EQ(fixture::whole_records(fixture::read_file(work / "X.GRP")).size(), 4u);

    // A read-only archive stays read-only; a new file gets the umask's mode.
    fs::permissions(work / "X.GRP",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(grp({"update", "X.GRP", "BIG.BIN"}).status, 0);
    EXPECT_EQ(mode_of(work / "X.GRP"), 0444u);
    EXPECT_EQ(grp({"compact", "-o", "NEW.GRP", "X.GRP"}).status, 0);
    EXPECT_EQ(grp({"create", "C.GRP", "BIG.BIN"}).status, 0);
    EXPECT_EQ(mode_of(work / "NEW.GRP"), 0644u) << "umask 022";
    EXPECT_EQ(mode_of(work / "C.GRP"), 0644u);
}

TEST_F(grp_e2e, a_second_writer_is_refused_and_no_change_is_written_over) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "stopping a child half-way is POSIX";
    }
    write_archive(three_entries(), "X.GRP");
    fixture::write_file(work / "BIG.BIN", fixture::pattern(32 << 20, 4));
    fixture::write_file(work / "TWO.TXT", "two");
    archive newer;
    newer.entries = {{"NEWER.TXT", "put there meanwhile"}};
    write_archive(newer, "NEWER.GRP");
    const std::string newer_bytes = fixture::read_file(work / "NEWER.GRP");

    // While one update writes, a second is refused at once, naming it.
    fixture::process_result second;
    fixture::process_limits limits;
    limits.stop_at = reading("BIG.BIN");
    limits.while_stopped = [&](int pid) {
        second = grp({"add", "X.GRP", "TWO.TXT"});
        EXPECT_NE(second.err.find("(" + std::to_string(pid) + ")"), std::string::npos);
    };
    fixture::process_result first = grp_stopped({"add", "X.GRP", "BIG.BIN"}, limits);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("grp: X.GRP: refused: another process"), std::string::npos)
        << second.err;
    std::vector<fixture::record> records =
        fixture::whole_records(fixture::read_file(work / "X.GRP"));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].name, "BIG.BIN");
    // Once it is done, the second goes through, on the first one's archive.
    EXPECT_EQ(grp({"add", "X.GRP", "TWO.TXT"}).status, 0);
    EXPECT_EQ(fixture::whole_records(fixture::read_file(work / "X.GRP")).size(), 5u);

    // What changes while a verb reads: the archive replaced by another
    // program, the archive written in place, an input written in place at
    // its size. Each ends with status 2 and the destination as it was.
    struct change {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> make;
        const char* err;
    };
    const std::vector<change> changes = {
        {"a newer archive put at the name",
         {"add", "X.GRP", "BIG.BIN"},
         [&] { fs::rename(work / "NEWER.GRP", work / "X.GRP"); },
         "grp: X.GRP: changed while it was read\n"},
        {"a record's size changed in place",
         {"add", "-o", "OUT.GRP", "X.GRP", "BIG.BIN"},
         [&] {
             std::fstream f(work / "X.GRP", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(44 + 30 + 18);
             f.write("\x01", 1);
         },
         "grp: X.GRP: changed while it was read\n"},
        {"an input written at its size",
         {"add", "-o", "OUT.GRP", "X.GRP", "BIG.BIN"},
         [&] {
             std::fstream f(work / "BIG.BIN", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(1000);
             f.write("torn", 4);
         },
         "grp: BIG.BIN: changed while it was read\n"},
    };
    for (const change& c : changes) {
        write_archive(three_entries(), "X.GRP");
        write_archive(newer, "NEWER.GRP");
        const std::string before = fixture::read_file(work / "X.GRP");
        limits.while_stopped = [&](int) { c.make(); };
        // The change must come while BIG.BIN is still being read.
        fixture::process_result r = grp_stopped(c.args, limits);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_FALSE(fs::exists(work / "OUT.GRP")) << c.what;
        if (c.args[1] != "-o") {
            EXPECT_TRUE(fixture::read_file(work / "X.GRP") == newer_bytes) << c.what;
        }
        EXPECT_TRUE(hidden_files(work).empty()) << c.what;
    }
}

TEST_F(grp_e2e, only_a_regular_file_or_nothing_is_replaced) {
    write_archive(three_entries(), "X.GRP");
    fixture::write_file(work / "ONE.TXT", "one");
    std::vector<std::string> specials;
    if (fixture::windows_build) {
        specials = {"NUL"};  // the device itself, on every folder
    } else {
        ASSERT_TRUE(fixture::make_fifo(work / "FIFO"));
        ASSERT_TRUE(fixture::make_socket(work / "SOCKET"));
        fs::create_symlink("FIFO", work / "TO_FIFO");
        specials = {"FIFO", "SOCKET", "TO_FIFO"};
        if (fixture::make_null_device(work / "NULL")) {
            specials.push_back("NULL");
        }
    }
    for (const std::string& dest : specials) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"add", "-o", dest, "X.GRP", "ONE.TXT"},
              std::vector<std::string>{"create", dest, "ONE.TXT"}}) {
            fixture::process_result r = grp(args);
            EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
            EXPECT_EQ(fixture::normalize_newlines(r.err),
                      "grp: " + dest +
                          ": refused: not a regular file (a FIFO, a socket or a device): only "
                          "a file is replaced\n")
                << testing::PrintToString(args);
        }
    }
    if (!fixture::windows_build) {
        EXPECT_TRUE(fs::is_fifo(work / "FIFO"));
        EXPECT_TRUE(fs::is_socket(work / "SOCKET"));
        EXPECT_TRUE(fs::is_symlink(work / "TO_FIFO"));
        EXPECT_TRUE(!fs::exists(work / "NULL") || fs::is_character_file(work / "NULL"));
    }
}

TEST_F(grp_e2e, update_in_place_writes_the_file_behind_a_link) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "Wine shows a host link as a plain file";
    }
    fs::create_directory(work / "real");
    write_archive(three_entries(), "real/M.GRP");
    fs::create_symlink("real/M.GRP", work / "M.GRP");
    fs::create_hard_link(work / "real" / "M.GRP", work / "SNAPSHOT.GRP");
    const std::string before = fixture::read_file(work / "real" / "M.GRP");
    fixture::write_file(work / "ONE.TXT", "one");
    fixture::process_result r = grp({"add", "M.GRP", "ONE.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(work / "M.GRP")) << "the link keeps working";
    EXPECT_EQ(fixture::whole_records(fixture::read_file(work / "real" / "M.GRP")).size(), 4u);
    // A second hard link is another name of the old file: it keeps it.
    EXPECT_TRUE(fixture::read_file(work / "SNAPSHOT.GRP") == before);
    EXPECT_TRUE(hidden_files(work / "real").empty());
    // -o naming a hard link of the archive writes that name, and only it.
    fs::create_hard_link(work / "real" / "M.GRP", work / "OTHER.GRP");
    fixture::write_file(work / "TWO.TXT", "two");
    r = grp({"add", "-o", "OTHER.GRP", "M.GRP", "TWO.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::whole_records(fixture::read_file(work / "OTHER.GRP")).size(), 5u);
    EXPECT_EQ(fixture::whole_records(fixture::read_file(work / "real" / "M.GRP")).size(), 4u);
}

TEST_F(grp_e2e, an_archive_in_place_whose_folder_cannot_be_flushed_is_status_1) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "folder permissions are POSIX";
    }
    if (!fixture::running_as_root()) {
        GTEST_SKIP() << "a folder without read permission binds root only as another user";
    }
    const int user = 65534;
    fs::permissions(temp.path,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(work / "wx");
    write_archive(three_entries(), "wx/X.GRP");
    fixture::write_file(work / "ONE.TXT", "one");
    ASSERT_TRUE(fixture::own_by(work / "wx" / "X.GRP", user));
    fs::permissions(work / "wx", fs::perms::owner_write | fs::perms::owner_exec |
                                     fs::perms::group_write | fs::perms::group_exec |
                                     fs::perms::others_write | fs::perms::others_exec);
    fixture::process_result r = grp({"add", "wx/X.GRP", "ONE.TXT"}, {.user = user});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "grp: wx/X.GRP: written, but its folder could not be flushed to the disk "
              "(Permission denied): a crash may still undo the change\n");
    EXPECT_EQ(fixture::whole_records(fixture::read_file(work / "wx" / "X.GRP")).size(), 4u);
}

TEST_F(grp_e2e, a_killed_run_leaves_nothing) {
    if (fixture::windows_build) {
        GTEST_SKIP() << "signals are POSIX; Windows deletes the file when the process ends";
    }
    fixture::write_file(work / "BIG.BIN", std::string(32 << 20, 'k'));
    std::vector<fs::path> folders = {work};
    const fs::path small = work / "tmpfs";
    fs::create_directory(small);
    const bool mounted =
        fixture::running_as_root() &&
        std::system(
            ("mount -t tmpfs -o size=64m tmpfs " + small.string() + " 2>/dev/null").c_str()) == 0;
    if (mounted) {
        folders.push_back(small);
    }
    for (const fs::path& folder : folders) {
        write_archive(three_entries(), (folder / "X.GRP").lexically_relative(work).string());
        const std::string before = fixture::read_file(folder / "X.GRP");
        const std::string at = (folder / "X.GRP").lexically_relative(work).string();
        for (int sig : fixture::ending_signals()) {
            fixture::process_limits limits;
            limits.stop_at = reading("BIG.BIN");
            limits.stop_at->signal = sig;
            fixture::process_result r = grp_stopped({"add", at, "BIG.BIN"}, limits);
            EXPECT_EQ(r.status, -1) << sig << ": " << r.err;
            EXPECT_TRUE(fixture::read_file(folder / "X.GRP") == before) << sig;
            EXPECT_TRUE(hidden_files(folder).empty()) << folder << " " << sig;
        }
    }
    if (mounted) {
        std::system(("umount " + small.string()).c_str());
    }
    fs::remove(small);
}

TEST_F(grp_e2e, a_run_ended_half_way_on_windows_leaves_nothing) {
    // The temporary file there has a name, marked for deletion when the
    // process ends, however it ends. Ending it at a known point needs the
    // run held there, and nothing under Wine can hold a process at a system
    // call: a kill at a moment chosen by polling would pass by chance.
    GTEST_SKIP() << (fixture::windows_build ? "no process can be held at a system call under Wine"
                                            : "the POSIX signals are a_killed_run_leaves_nothing");
}

TEST_F(grp_e2e, nothing_is_in_the_way_of_a_later_run) {
    // A leftover of the shape of the tool's own, and the archive itself,
    // in a folder given as a PATH are passed over; the archive is named.
    fs::create_directory(work / "mod");
    fixture::write_file(work / "mod" / "A.TXT", "a");
    fixture::write_file(work / "mod" / "B.TXT", "b");
    fixture::write_file(work / "mod" / ".grp-0123456789ab.tmp", "left by a power cut");
    fixture::process_result r = grp({"create", "mod/MOD.GRP", "mod"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = grp({"create", "mod/MOD.GRP", "mod"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string separator(1, fixture::windows_build ? '\\' : '/');
    EXPECT_EQ(fixture::normalize_newlines(r.err),
              "grp: mod" + separator + "MOD.GRP: skipped: it is the archive itself\n");
    std::vector<fixture::record> records =
        fixture::whole_records(fixture::read_file(work / "mod" / "MOD.GRP"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "A.TXT");

    if (fixture::windows_build) {
        return;  // a path of over 260 bytes is a case of its own there
    }
    // A name as long as a folder can hold leaves no room for a longer
    // temporary name: the tool's is short.
    const std::string longest = std::string(246, 'L') + ".GRP";
    EXPECT_EQ(grp({"create", longest, "mod/A.TXT"}).status, 0);
    EXPECT_EQ(grp({"add", longest, "mod/B.TXT"}).status, 0);
    EXPECT_EQ(fixture::whole_records(fixture::read_file(work / longest)).size(), 2u);
}

TEST_F(grp_e2e, windows_device_names_are_refused_in_new_archives_everywhere) {
    fixture::process_result r;
    if (fixture::windows_build) {
        // No file of such a name can be on a Windows disk: the name is the
        // device itself.
        r = grp({"create", "N.GRP", "NUL"});
        EXPECT_EQ(fixture::normalize_newlines(r.err),
                  "grp: NUL: refused: not a regular file (a FIFO, a socket or a device)\n");
        EXPECT_EQ(r.status, 2);
        // A name the code page cannot spell: the single-byte calls would
        // see '?' in it, and brindlow.exe could not write it back.
        fs::create_directory(work / "in");
        fixture::write_file(work / "in" / fs::path(L"\u65E5\u672C.TXT"), "x");
        r = grp({"create", "N.GRP", "in"});
        EXPECT_NE(r.err.find("refused: a name outside the Windows code page"), std::string::npos)
            << r.err;
    } else {
        // Written on Linux, such a name would make an archive that brindlow
        // refuses on Windows.
        fs::create_directory(work / "in");
        fixture::write_file(work / "in" / "COM1.DAT", "x");
        r = grp({"create", "N.GRP", "in"});
        EXPECT_EQ(r.err,
                  "grp: in/COM1.DAT: refused: brindlow would not write this name on "
                  "every platform\n");
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(work / "N.GRP"));
}

}  // namespace
