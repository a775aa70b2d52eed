/*
 * Checks the ignore file's rules at two levels: the parser on texts in memory, then the reader on
 * real files in temporary folders. Both tests run tables of cases, each with a label that is
 * printed when it fails, so a new rule is mostly a new row.
 */
#include "engine/exclusions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture.h"

namespace {

TEST(exclusions, a_grpignore_is_read_a_pattern_a_line_as_git_reads_one) {
    struct text_case {
        const char* what;
        std::string text;
        std::vector<std::string> patterns;
    };
    // The NUL row gives its length, 6, because a string built from the bare literal would stop at
    // the NUL and lose the line "c" that must survive.
    const text_case cases[] = {
        {"empty", "", {}},
        {"LF", "*.swp\n*~\n", {"*.swp", "*~"}},
        {"CRLF", "*.swp\r\n*~\r\n", {"*.swp", "*~"}},
        {"no line end at the end", "*.swp\n*~", {"*.swp", "*~"}},
        {"comments and blank lines", "# editors\n\n   \n*.swp\n\r\n#*.BAK\n", {"*.swp"}},
        {"blanks and tabs ending a line", "*.swp \t\r\n", {"*.swp"}},
        {"blanks opening a line are kept", "  a\n", {"  a"}},
        {"\\# opens a pattern of '#'", "\\#*#\n\\x\n", {"#*#", "\\x"}},
        {"a byte order mark", "\xEF\xBB\xBF*.swp\r\n", {"*.swp"}},
        {"no negation", "!KEEP.TXT\n", {"!KEEP.TXT"}},
        {"a NUL matches no name", std::string("a\0b\nc\n", 6), {"c"}},
        {"a lone CR is a byte", "a\rb\n", {"a\rb"}},
    };
    for (const text_case& c : cases) {
        engine::exclusions e;
        engine::add_ignore_text(e, c.text);
        EXPECT_EQ(e.patterns, c.patterns) << c.what;
    }

    // Patterns from both sources in one set: adding text must keep "*.BAK", which was there
    // before.
    engine::exclusions e = engine::exclusions_of({"*.BAK"});
    engine::add_ignore_text(e, "*.swp\n\\#*#\n");
    for (const char* name : {"x.bak", "NOTES.BAK", ".README.TXT.swp", "#notes#"}) {
        EXPECT_TRUE(engine::excluded(e, name)) << name;
    }
    // Near misses: "BAK" and "swp" lack the dot their patterns ask for, and "#notes" lacks the
    // closing '#' of "#*#".
    for (const char* name : {"README.TXT", "BAK", "swp", "#notes"}) {
        EXPECT_FALSE(engine::excluded(e, name)) << name;
    }
    EXPECT_FALSE(engine::excluded(engine::exclusions{}, "ANY"));
    EXPECT_TRUE(engine::is_ignore_file(".grpignore"));
    EXPECT_FALSE(engine::is_ignore_file(".grpignore~"));
}

TEST(exclusions, a_grpignore_that_is_no_file_of_patterns_is_refused) {
    fixture::temp_dir temp;
    engine::collected said;
    const engine::sink io = engine::collecting_sink(said);
    const std::string folder = temp.path.string();
    // None: nothing excluded, nothing said.
    engine::exclusions e;
    EXPECT_TRUE(engine::read_ignore_file(folder, e, io));
    EXPECT_TRUE(e.patterns.empty());
    fixture::write_file(temp.path / ".grpignore", "# mine\r\n*.swp\r\n");
    // The folder now ends in a separator, the other way the path is put together; e is still
    // empty, so the comparison shows exactly what this call added.
    EXPECT_TRUE(engine::read_ignore_file(folder + "/", e, io));
    EXPECT_EQ(e.patterns, std::vector<std::string>{"*.swp"});
    EXPECT_TRUE(said.diagnostics.empty());

    struct refused_case {
        const char* what;
        void (*make)(const std::filesystem::path& at);
        const char* said;
        bool posix_only;
    };
    // The first file is one byte over the limit. The link's target is relative, so it leads to the
    // file beside it, whose "*" would show up in the set if the link were followed.
    const refused_case cases[] = {
        {"larger than 1 MiB",
         [](const std::filesystem::path& at) {
             fixture::write_file(at, std::string((1u << 20) + 1, '\n'));
         },
         "larger than 1 MiB", false},
        {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); },
         "regular file only", false},
        {"a link to a file of patterns",
         [](const std::filesystem::path& at) {
             fixture::write_file(at.parent_path() / "patterns", "*\n");
             std::filesystem::create_symlink("patterns", at);
         },
         "a link is not followed", true},
    };
    for (const refused_case& c : cases) {
        if (c.posix_only && fixture::windows_build) {
            continue;  // Wine shows a host link as the file it leads to
        }
        // A new folder for each case, as each puts something else at the same name.
        fixture::temp_dir here;
        c.make(here.path / ".grpignore");
        // Emptied so that the count below is of this case's messages alone; io still collects into
        // it.
        said = {};
        engine::exclusions none;
        EXPECT_FALSE(engine::read_ignore_file(here.path.string(), none, io)) << c.what;
        EXPECT_TRUE(none.patterns.empty()) << c.what;
        // ASSERT rather than EXPECT: the lines below index the first message, which must exist.
        ASSERT_EQ(said.diagnostics.size(), 1u) << c.what;
        EXPECT_NE(said.diagnostics[0].find(".grpignore: "), std::string::npos)
            << said.diagnostics[0];
        EXPECT_NE(said.diagnostics[0].find(c.said), std::string::npos) << said.diagnostics[0];
    }
}

}  // namespace
