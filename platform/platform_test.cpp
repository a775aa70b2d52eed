#include "platform/platform.h"
#include "platform/console.h"
#include "platform/hash.h"
#include "platform/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/fixture.h"

namespace {

// Positional reads give the bytes and counts the file holds, wherever they
// start and end, and in any order.
TEST(platform, reads_at_any_offset_match_the_file) {
    fixture::temp_dir dir;
    const std::string bytes = fixture::pattern(700, 9);
    fixture::write_file(dir.path / "F.BIN", bytes);
    platform::file f = platform::open_for_reading((dir.path / "F.BIN").string().c_str());
    ASSERT_TRUE(f.is_open());
    for (std::uint64_t at : {0ull, 1ull, 255ull, 699ull, 700ull, 701ull, 1ull << 32, 1ull << 62}) {
        for (std::uint32_t size : {0u, 1u, 4u, 300u, 1000u}) {
            const std::size_t have =
                at < bytes.size() ? std::min<std::size_t>(size, bytes.size() - at) : 0;
            char out[1000];
            std::uint32_t got = platform::read_at(f, at, out, size);
            ASSERT_EQ(std::string(out, got), have ? bytes.substr(at, have) : "")
                << at << " " << size;
        }
    }
}

TEST(platform, opens_for_reading_only_a_file_that_exists) {
    fixture::temp_dir dir;
    EXPECT_FALSE(platform::open_for_reading((dir.path / "NONE.GRP").string().c_str()).is_open());
    EXPECT_FALSE(platform::open_for_reading(dir.path.string().c_str()).is_open())
        << "a folder is not a file";
}

// What a listing tells of a name is what a look at the name finds, where it
// tells anything.
TEST(platform, a_listings_kinds_agree_with_a_look_at_each_name) {
    fixture::temp_dir dir;
    fixture::write_file(dir.path / "F.BIN", "f");
    std::filesystem::create_directory(dir.path / "SUB");
    if (!fixture::windows_build) {
        std::filesystem::create_symlink("F.BIN", dir.path / "L");
        std::filesystem::create_symlink("NONE", dir.path / "DANGLING");
    }
    std::string names, unspelled;
    std::vector<platform::file_kind> kinds;
    ASSERT_TRUE(platform::list_folder(dir.path.string().c_str(), names, kinds, unspelled));
    std::size_t k = 0;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1, ++k) {
        ASSERT_LT(k, kinds.size());
        const std::string path = (dir.path / (names.c_str() + at)).string();
        if (kinds[k] != platform::file_kind::missing) {
            EXPECT_EQ(kinds[k], platform::status_of_name(path.c_str()).kind) << path;
        }
    }
    EXPECT_EQ(k, kinds.size());
    EXPECT_EQ(k, fixture::windows_build ? 2u : 4u);
}

TEST(platform, positioned_writes_land_where_asked_and_open_names_follow_no_link) {
    fixture::temp_dir dir;
    const std::string path = (dir.path / "W.BIN").string();
    fixture::write_file(dir.path / "W.BIN", "");
    {
        platform::temporary_file t;
        ASSERT_TRUE(platform::create_temporary(path.c_str(), t));
        ASSERT_EQ(platform::write_at(t.handle, 6, "world", 5), 5u);
        ASSERT_EQ(platform::write_at(t.handle, 0, "hello ", 6), 6u);
        ASSERT_TRUE(platform::flush(t.handle));
        ASSERT_EQ(platform::put_in_place(t, path.c_str()), platform::placed::in_place);
    }
    EXPECT_EQ(fixture::read_file(dir.path / "W.BIN"), "hello world");
    platform::file_status s;
    EXPECT_TRUE(platform::open_name_for_reading(path.c_str(), s).is_open());
    EXPECT_EQ(s.kind, platform::file_kind::regular);
    EXPECT_EQ(s.size, 11u);
    if (!fixture::windows_build) {
        std::filesystem::create_symlink("W.BIN", dir.path / "L");
        EXPECT_FALSE(
            platform::open_name_for_reading((dir.path / "L").string().c_str(), s).is_open());
        EXPECT_EQ(s.kind, platform::file_kind::link);
    }
}

TEST(platform, moved_files_close_once) {
    fixture::temp_dir dir;
    fixture::write_file(dir.path / "F.BIN", "0123456789");
    platform::file a = platform::open_for_reading((dir.path / "F.BIN").string().c_str());
    platform::file b = std::move(a);
    EXPECT_FALSE(a.is_open());
    char c[3];
    ASSERT_EQ(platform::read_at(b, 3, c, 3), 3u);
    EXPECT_EQ(std::string(c, 3), "345");
    a = std::move(b);
    EXPECT_TRUE(a.is_open());
    platform::close(a);
    EXPECT_FALSE(a.is_open());
}

// What an entry's path already holds decides what the create does; both
// platforms' rules, whichever platform runs the test.
TEST(platform, a_taken_name_is_replaced_written_in_place_or_refused) {
    using platform::found_at_path;
    using platform::next_step;
    struct step_case {
        found_at_path found;
        next_step posix;    // a regular file is replaced by a new one
        next_step windows;  // a regular file is written in place
    };
    const step_case cases[] = {
        {found_at_path::regular_file, next_step::replace, next_step::overwrite},
        // A link (a reparse point on Windows) is never written through.
        {found_at_path::link, next_step::replace, next_step::replace},
        // A FIFO, a socket or a device would block or swallow the bytes.
        {found_at_path::special_file, next_step::replace, next_step::replace},
        {found_at_path::folder, next_step::refuse, next_step::refuse},
        {found_at_path::archive, next_step::refuse, next_step::refuse},
        // Windows only: deleting the name would delete what it leads to.
        {found_at_path::not_a_disk_file, next_step::refuse, next_step::refuse},
    };
    for (const step_case& c : cases) {
        EXPECT_EQ(platform::step_for(c.found, true), c.posix) << static_cast<int>(c.found);
        EXPECT_EQ(platform::step_for(c.found, false), c.windows) << static_cast<int>(c.found);
    }
}

// A program waits before it exits only in a console window of its own,
// reading from it and writing to it: never in a shell, a script or a pipe.
TEST(platform, waits_before_exit_only_in_a_console_of_its_own) {
    struct console_case {
        platform::console_facts facts;
        bool waits;
    };
    const console_case cases[] = {
        {{1, true, true}, true},   // started from Explorer
        {{2, true, true}, false},  // a shell shares the console
        {{3, true, true}, false},
        {{0, false, false}, false},  // no console at all (POSIX, a service)
        {{1, false, true}, false},   // input from a file or NUL
        {{1, true, false}, false},   // output to a file or a pipe
        {{1, false, false}, false},
        {{2, false, false}, false},
    };
    for (const console_case& c : cases) {
        EXPECT_EQ(platform::waits_before_exit(c.facts), c.waits)
            << c.facts.processes_on_console << c.facts.input_is_console
            << c.facts.output_is_console;
    }
    if (!fixture::windows_build) {
        EXPECT_FALSE(platform::waits_before_exit(platform::read_console_facts()))
            << "never on POSIX";
    }
}

// The one rule for where a path's own name begins, on both platforms.
TEST(platform, the_last_component_begins_after_the_last_separator) {
    struct component_case {
        const char* path;
        const platform::path_style* style;
        std::size_t at;
    };
    const component_case cases[] = {
        {"DATA.GRP", &platform::posix_paths, 0},
        {"a/b/DATA.GRP", &platform::posix_paths, 4},
        {"/DATA.GRP", &platform::posix_paths, 1},
        {"a\\DATA.GRP", &platform::posix_paths, 0},
        {"C:DATA.GRP", &platform::posix_paths, 0},
        {"C:DATA.GRP", &platform::windows_paths, 2},
        {"C:\\GAMES/x\\DATA.GRP", &platform::windows_paths, 11},
        {"dir/", &platform::posix_paths, 4},
    };
    for (const component_case& c : cases) {
        EXPECT_EQ(platform::last_component_at(c.path, *c.style), c.at) << c.path;
    }
}

// A temporary file is hidden beside its destination, in the destination's
// own folder, whatever the platform's separators, and its name is short
// whatever the destination's: a 255-byte name leaves no room for more.
TEST(platform, temporary_names_are_hidden_beside_the_destination) {
    struct name_case {
        const char* dest;
        const platform::path_style* style;
        const char* folder;
    };
    const std::string longest(255, 'A');
    const name_case cases[] = {
        {"NEW.GRP", &platform::posix_paths, ""},
        {"a/b/NEW.GRP", &platform::posix_paths, "a/b/"},
        {"a\\NEW.GRP", &platform::posix_paths, ""},
        {"C:\\GAMES\\NEW.GRP", &platform::windows_paths, "C:\\GAMES\\"},
        {"C:NEW.GRP", &platform::windows_paths, "C:"},
        {"x/y\\NEW.GRP", &platform::windows_paths, "x/y\\"},
        {longest.c_str(), &platform::posix_paths, ""},
    };
    for (const name_case& c : cases) {
        std::uint64_t state = 1;
        std::string first = platform::next_temporary_name(c.dest, *c.style, state);
        std::string second = platform::next_temporary_name(c.dest, *c.style, state);
        const std::size_t folder = std::strlen(c.folder);
        EXPECT_EQ(first.substr(0, folder), c.folder) << c.dest;
        EXPECT_TRUE(platform::is_temporary_name(first.c_str() + folder)) << first;
        EXPECT_EQ(first.size() - folder, 21u) << first;
        EXPECT_NE(first, second) << "each attempt another name";
    }
    // Only that shape is passed over in a folder given to create.
    for (const char* other : {".grp-0123456789ab.tmp.x", ".grp-0123456789aB.tmp", ".grp-.tmp",
                              "grp-0123456789ab.tmp", ".grp-0123456789a.tmp", "", "MOD.GRP"}) {
        EXPECT_FALSE(platform::is_temporary_name(other)) << other;
    }
}

}  // namespace

namespace {

std::string digest_of(platform::hash_kind kind, const std::string& text, std::size_t piece) {
    platform::hash_state h;
    if (!platform::hash_begin(h, kind)) {
        return "no such hash here";
    }
    for (std::size_t at = 0; at < text.size(); at += piece) {
        platform::hash_update(h, text.data() + at, std::min(piece, text.size() - at));
    }
    return platform::hash_end(h);
}

// The published vectors: FIPS 180's examples, RFC 1321's suite, and the
// CRC-32 check value; fed whole and in pieces of 7 bytes.
TEST(platform, hashes_give_the_published_test_vectors) {
    using platform::hash_kind;
    struct vector_case {
        hash_kind kind;
        std::string text;
        const char* digest;
    };
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const vector_case cases[] = {
        {hash_kind::crc32, "123456789", "cbf43926"},
        {hash_kind::crc32, "", "00000000"},
        {hash_kind::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {hash_kind::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {hash_kind::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {hash_kind::md5,
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {hash_kind::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {hash_kind::sha1, two_blocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {hash_kind::sha256, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {hash_kind::sha256, two_blocks,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {hash_kind::sha256, std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const vector_case& c : cases) {
        EXPECT_EQ(digest_of(c.kind, c.text, c.text.size() + 1), c.digest) << c.text.substr(0, 20);
        EXPECT_EQ(digest_of(c.kind, c.text, 7), c.digest) << c.text.substr(0, 20) << ", in pieces";
    }
}

}  // namespace
