/*
 * Checks the folder naming under both path styles on any platform, since the style is a parameter,
 * then the creation of levels. Levels are first recorded through a callback without touching the
 * disk, and then made for real in a temporary folder.
 */
#include "extract/output_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture.h"

namespace {

struct naming_case {
    const char* archive_path;
    const char* posix;
    const char* windows;
};

TEST(output_dir, drops_the_extension_of_the_last_component_only) {
    // "C:.GRP" shows the styles apart: for POSIX it is one component with an extension, while for
    // Windows the component starts after the colon, so its dot is a leading one.
    const naming_case cases[] = {
        {"DATA.GRP", "DATA/", "DATA\\"},
        {"ARCHIVE.TAR.GRP", "ARCHIVE.TAR/", "ARCHIVE.TAR\\"},
        {"DATA.", "DATA/", "DATA\\"},
        {"DATA", "DATA_data/", "DATA_data\\"},
        {"", "_data/", "_data\\"},
        {".hidden", ".hidden_data/", ".hidden_data\\"},
        {"..x.GRP", "..x/", "..x\\"},
        {"dir/.hidden", "dir/.hidden_data/", "dir/.hidden_data\\"},
        {"C:\\GAMES\\DATA.GRP", "C:\\GAMES\\DATA/", "C:\\GAMES\\DATA\\"},
        {"C:\\MY.GAMES\\DATA", "C:\\MY/", "C:\\MY.GAMES\\DATA_data\\"},
        {"C:/MY.GAMES/DATA", "C:/MY.GAMES/DATA_data/", "C:/MY.GAMES/DATA_data\\"},
        {"C:/GAMES/DATA.GRP", "C:/GAMES/DATA/", "C:/GAMES/DATA\\"},
        {"C:.GRP", "C:/", "C:.GRP_data\\"},
        {"~/.game/data", "~/.game/data_data/", "~/.game/data_data\\"},
        {"/a.b/c.d/e", "/a.b/c.d/e_data/", "/a.b/c.d/e_data\\"},
    };
    for (const naming_case& c : cases) {
        EXPECT_EQ(extract::output_dir_for(c.archive_path, platform::posix_paths), c.posix)
            << c.archive_path;
        EXPECT_EQ(extract::output_dir_for(c.archive_path, platform::windows_paths), c.windows)
            << c.archive_path;
    }
}

// Global because make_dir_path takes a plain function pointer, which can carry no state; it must
// be cleared before each case.
std::vector<std::string> made;
void record(const char* path) {
    made.emplace_back(path);
}

TEST(output_dir, makes_each_level_from_the_outermost_inward) {
    struct levels_case {
        const char* path;
        const platform::path_style* style;
        std::vector<std::string> levels;
    };
    // A leading separator yields an empty first level, which is still passed to the callback. An
    // empty path becomes a lone separator and so gives that same single level. Under POSIX a
    // backslash is an ordinary character and splits nothing.
    const levels_case cases[] = {
        {"C:/GAMES/DATA\\", &platform::windows_paths, {"C:", "C:\\GAMES", "C:\\GAMES\\DATA"}},
        {"\\TOP\\SUB", &platform::windows_paths, {"", "\\TOP", "\\TOP\\SUB"}},
        {"DATA\\", &platform::windows_paths, {"DATA"}},
        {"/top/sub/", &platform::posix_paths, {"", "/top", "/top/sub"}},
        {"a\\b/c", &platform::posix_paths, {"a\\b", "a\\b/c"}},
        {"", &platform::posix_paths, {""}},
    };
    for (const levels_case& c : cases) {
        made.clear();
        EXPECT_EQ(extract::make_dir_path(c.path, *c.style, record), 0);
        EXPECT_EQ(made, c.levels) << c.path;
    }
    made.clear();
    EXPECT_EQ(extract::make_dir_path(nullptr, platform::posix_paths, record), 1);
    EXPECT_TRUE(made.empty());
}

TEST(output_dir, creates_missing_parents_and_finds_existing_ones) {
    fixture::temp_dir dir;
    const platform::path_style& style = platform::native_paths();
    std::string path =
        dir.path.string() + style.separator + "a" + style.separator + "b" + style.separator;
    extract::make_dir_path(path.c_str(), style);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "a" / "b"));
    // The second call meets only existing levels and must leave the tree as it was.
    extract::make_dir_path(path.c_str(), style);
    EXPECT_EQ(fixture::list_tree(dir.path), (std::vector<std::string>{"a/", "a/b/"}));
}

}  // namespace
