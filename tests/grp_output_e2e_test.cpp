// What grp prints, against names made to abuse it: a terminal that names
// could drive, an XML parser that control bytes would stop.
#include <string>
#include <vector>

#include "tests/grp_e2e.h"

namespace {

class grp_output : public grp_e2e {
  protected:
    // path when it is a program this machine has, else empty.
    static std::string program(const char* path) { return fs::exists(path) ? path : ""; }
};

TEST_F(grp_output, sum_on_a_terminal_shows_names_escaped_and_into_a_pipe_as_sha256sum_reads) {
    const std::string script = program("/usr/bin/script");
    if (fixture::windows_build || script.empty()) {
        GTEST_SKIP() << "needs script(1) for a terminal";
    }
    archive a;
    a.entries = {{"\x1B]0;PWN\x07", "title"},
                 {"\x1B[2J\x1B[H", "clear"},
                 {"\xC2\x9B"
                  "31m",
                  "c1"},
                 {"\x9B"
                  "31m",
                  "c1 alone"},
                 {"OK.TXT", "plain"}};
    write_archive(a, "E.GRP");
    const std::string grp_path = (fixture::own_directory() / GRP_EXE_NAME).string();
    fixture::process_result r = fixture::run_process(
        script, {"-qec", "'" + grp_path + "' sum E.GRP", "/dev/null"}, work, temp.path);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char c : r.out) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte == 0x1B || byte == 0x07 || (byte >= 0x80 && byte <= 0x9F))
            << "a byte that drives a terminal: " << int(byte);
    }
    for (const char* shown : {"  \\033]0;PWN\\a\r\n", "  \\033[2J\\033[H\r\n", "  \xC2\\23331m\r\n",
                              "  \\23331m\r\n", "  OK.TXT\r\n"}) {
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in " << r.out;
    }
    // Into a pipe, the names as they are: what sha256sum -c reads.
    r = grp({"sum", "E.GRP"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  \x1B]0;PWN\x07\n"), std::string::npos);
}

TEST_F(grp_output, a_dat_is_well_formed_xml_whatever_the_names_hold) {
    const std::string xmllint = program("/usr/bin/xmllint");
    archive a;
    for (int byte = 1; byte < 32; ++byte) {
        a.entries.push_back({std::string("C") + static_cast<char>(byte) + ".BIN",
                             std::string(1, static_cast<char>(byte))});
    }
    a.entries.push_back({"A\\B.TXT", "backslash"});
    a.entries.push_back({"\xE9T\xE9.WAV", "latin-1"});
    a.entries.push_back({"A&B<C>.TXT", "markup"});
    // The archive's own name holds a control byte too, where a file's may.
    const std::string archive_name = fixture::windows_build ? "G.GRP" : "G\x01.GRP";
    write_archive(a, archive_name);
    fixture::process_result r = grp({"dat", "-o", "G.DAT", archive_name});
    ASSERT_EQ(r.status, 0) << r.err;
    if (!fixture::windows_build && !xmllint.empty()) {
        fixture::process_result lint =
            fixture::run_process(xmllint, {"--noout", "--nonet", "G.DAT"}, work, temp.path);
        EXPECT_EQ(lint.status, 0) << lint.err;
        EXPECT_EQ(lint.err, "");
    }
    // Read back: every entry matches its rom.
    r = grp({"verify", "--dat", "G.DAT", archive_name});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(fixture::normalize_newlines(r.out).find(": OK\n"), std::string::npos) << r.out;

    // A game elsewhere in the DAT named past Latin-1 changes nothing.
    std::string dat = fixture::read_file(work / "G.DAT");
    const std::string end = "</datafile>";
    dat.insert(dat.rfind(end),
               "\t<game name=\"Other&#8217;s game\"><rom name=\"&#x2019;\"/></game>\n");
    fixture::write_file(work / "G.DAT", dat);
    r = grp({"verify", "--dat", "G.DAT", archive_name});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
