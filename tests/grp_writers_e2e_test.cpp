// grp's writing verbs against what can go wrong around them: data that lies
// in the directory, a look at a file that fails, a second writer, a lock the
// system will not give, links at the destination, a verb pointed at its own
// input, and what a killed run leaves.
#include <fstream>
#include <string>
#include <vector>

#include "tests/grp_e2e.h"

namespace {

class grp_writers : public grp_e2e {
  protected:
    // grp under strace with one fault injected (POSIX, where strace is).
    fixture::process_result grp_with_fault(const std::string& injection,
                                           const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"-f",
                                         "-qq",
                                         "-o",
                                         "/dev/null",
                                         "-e",
                                         injection,
                                         (fixture::own_directory() / GRP_EXE_NAME).string()};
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
        EXPECT_EQ(r.err,
                  "grp: LINK.GRP: refused: the link cannot be followed: Input/output error\n");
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
        limits.stop_when = when_reading("W.BIN");
        limits.while_stopped = [&](int pid) {
            second = grp(c.second);
            EXPECT_NE(second.err.find("(" + std::to_string(pid) + ")"), std::string::npos)
                << what << second.err;
        };
        fixture::process_result first =
            grp_stopped(c.first, limits, [&] { fixture::write_file(work / "A.GRP", original); });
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
    limits.stop_when = when_reading("W.BIN");
    limits.while_stopped = [&](int) { fixture::write_file(work / "N.GRP", "someone else's"); };
    fixture::process_result r =
        grp_stopped({"create", "N.GRP", "W.BIN"}, limits, [&] { fs::remove(work / "N.GRP"); });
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

}  // namespace
