// Builds GRP archives for tests, with control over every field the reader
// looks at and over where the file ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

// Whether this is the Windows build, decided by the build, not at run time.
inline constexpr bool windows_build = BRINDLOW_WINDOWS_BUILD;

// The GRP layout as the tests know it, written down apart from the reader's
// own so that the tests check it rather than repeat it.
namespace layout {
inline constexpr std::size_t entry_count_at = 28;
inline constexpr std::size_t directory_at = 44;
inline constexpr std::size_t record_size = 30;
inline constexpr std::size_t name_size = 12;
inline constexpr std::size_t data_offset_at = 14;
inline constexpr std::size_t data_size_at = 18;
// A record is whole once it holds the data size; its last 8 bytes are unread.
inline constexpr std::size_t record_needed = 22;
}  // namespace layout

struct entry {
    std::string name;  // stored as given, at most 12 bytes, NUL-padded
    std::string data;
    std::optional<std::uint32_t> data_offset = {};  // default: packed after the directory
    std::optional<std::uint32_t> data_size = {};    // default: data.size()
};

struct archive {
    std::vector<entry> entries;
    std::optional<std::int32_t> entry_count;  // default: entries.size()
    // Fills the bytes the reader must ignore, to prove that it does.
    char filler = '\xA5';
};

// The archive's bytes: header, directory, then each entry's data in turn.
std::string build(const archive& a);

// The directory records of an archive's bytes that are whole, in order, as
// far as the entry count and the bytes go.
struct record {
    std::string name;
    std::uint32_t data_offset;
    std::uint32_t data_size;
};
std::vector<record> whole_records(std::string_view bytes);

// Offset of the data of entry i in build(a), when it is packed.
std::uint32_t packed_offset(const archive& a, std::size_t i);

std::string pattern(std::size_t size, unsigned seed = 1);

// A mono 8-bit WAV file of a sine tone.
std::string wav_tone(unsigned hz, unsigned milliseconds, unsigned sample_rate = 11025);

// What a program printed to a text stream, with the CRLF that a Windows
// program writes for each "\n" made "\n" again; elsewhere as it is.
std::string normalize_newlines(std::string text);

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Names of the regular files and folders below root, relative and sorted,
// folders ending in '/'.
std::vector<std::string> list_tree(const std::filesystem::path& root);

// A new empty folder under the system's temporary folder, removed when the
// owner goes.
struct temp_dir {
    std::filesystem::path path;
    temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    ~temp_dir();
};

// A stream that collects what code prints, in a file of its own temporary
// folder: the Windows runtime's tmpfile keeps the files of every process in
// one folder, where tests run side by side collide.
struct output_capture {
    temp_dir dir;
    std::FILE* stream;
    output_capture();
    output_capture(const output_capture&) = delete;
    output_capture& operator=(const output_capture&) = delete;
    ~output_capture();
    // Everything written so far; the stream then starts empty again.
    std::string take();
};

}  // namespace fixture
