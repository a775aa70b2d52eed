/*
 * Turns an archive description into GRP bytes and reads directory records back out of bytes, so a
 * test can both make an input and inspect what a program left. Integers go low byte first, one
 * byte at a time, whatever the host's order. Default offsets come from packed_offset, which
 * assumes the layout build writes: header, directory, then data in entry order. The rest makes
 * repeatable data, moves files in binary mode and owns temporary folders.
 */
#include "tests/fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace fixture {

namespace {

void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void put_u16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

std::uint32_t get_u32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<unsigned char>(in[at + i]);
    }
    return v;
}

}  // namespace

using namespace layout;

std::vector<record> whole_records(std::string_view bytes) {
    std::vector<record> records;
    if (bytes.size() < entry_count_at + 4) {
        return records;
    }
    // The count is signed: a negative one makes the loop run zero times, and one larger than the
    // file holds ends at the first record short of 22 bytes. An archive of one record so needs 44
    // + 22 = 66 bytes.
    auto count = static_cast<std::int32_t>(get_u32(bytes, entry_count_at));
    for (std::size_t i = 0; static_cast<std::int64_t>(i) < count; ++i) {
        std::size_t at = directory_at + record_size * i;
        if (at + record_needed > bytes.size()) {
            break;
        }
        std::string_view name = bytes.substr(at, name_size);
        records.push_back({std::string(name.substr(0, name.find('\0'))),
                           get_u32(bytes, at + data_offset_at), get_u32(bytes, at + data_size_at)});
    }
    return records;
}

// Sums the real data sizes, not the data_size overrides, since build appends the real data. With
// three entries the first data begins at 44 + 3 * 30 = 134; i equal to the number of entries gives
// the end of the data.
std::uint32_t packed_offset(const archive& a, std::size_t i) {
    std::size_t at = directory_at + record_size * a.entries.size();
    for (std::size_t k = 0; k < i; ++k) {
        at += a.entries[k].data.size();
    }
    return static_cast<std::uint32_t>(at);
}

std::string build(const archive& a) {
    // The string gets its full header and directory length first, because put_u32 overwrites in
    // place. An overridden count, offset or size changes just its field, not the records or data
    // written.
    std::string out(directory_at + record_size * a.entries.size(), a.filler);
    std::int32_t count = a.entry_count.value_or(static_cast<std::int32_t>(a.entries.size()));
    put_u32(out, entry_count_at, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const entry& e = a.entries[i];
        std::size_t at = directory_at + record_size * i;
        std::string name = e.name.substr(0, name_size);
        name.resize(name_size, '\0');
        out.replace(at, name_size, name);
        std::uint32_t offset = e.data_offset.value_or(packed_offset(a, i));
        std::uint32_t size = e.data_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        put_u32(out, at + data_offset_at, offset);
        put_u32(out, at + data_size_at, size);
    }
    for (const entry& e : a.entries) {
        out += e.data;
    }
    return out;
}

std::string pattern(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Xorshift stays at zero from a zero state; the + 1 starts seed 0 at 1.
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}

std::string wav_tone(unsigned hz, unsigned milliseconds, unsigned sample_rate) {
    std::uint32_t samples = sample_rate * milliseconds / 1000;
    std::string out(44, '\0');
    out.replace(0, 4, "RIFF");
    put_u32(out, 4, 36 + samples);
    out.replace(8, 8, "WAVEfmt ");
    put_u32(out, 16, 16);
    put_u16(out, 20, 1);  // PCM
    put_u16(out, 22, 1);  // mono
    put_u32(out, 24, sample_rate);
    put_u32(out, 28, sample_rate);  // bytes per second at 8 bits mono
    put_u16(out, 32, 1);
    put_u16(out, 34, 8);
    out.replace(36, 4, "data");
    put_u32(out, 40, samples);
    const double pi = 3.14159265358979323846;
    for (std::uint32_t i = 0; i < samples; ++i) {
        double s = std::sin(2 * pi * hz * i / sample_rate);
        out += static_cast<char>(static_cast<unsigned char>(128 + std::lround(100 * s)));
    }
    return out;
}

std::string normalize_newlines(std::string text) {
    if (!windows_build) {
        return text;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR goes only when an LF follows it, so a lone one stays and "\r\r\n" becomes "\r\n".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_tree(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a root that cannot be opened gives the end iterator, so the result is empty rather
    // than an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_directory()) {
            name += '/';
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

temp_dir::temp_dir() {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::mt19937_64 rng(static_cast<std::uint64_t>(stamp) ^ (counter++ * 0x9E3779B97F4A7C15ull));
    for (;;) {
        path = std::filesystem::temp_directory_path() /
               ("brindlow-test-" + std::to_string(rng() % 100000000000ull));
        std::error_code ec;
        // create_directory returns false for a folder already there, so a name another process
        // took leads to a new draw.
        if (std::filesystem::create_directory(path, ec)) {
            break;
        }
    }
}

temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

namespace {

std::FILE* open_empty(const std::filesystem::path& path) {
    return std::fopen(path.string().c_str(), "w+b");
}

}  // namespace

// dir is declared before stream, so the folder exists when the file is opened, and it is removed
// after the destructor has closed the file.
output_capture::output_capture() : stream(open_empty(dir.path / "output.txt")) {}

output_capture::~output_capture() {
    if (stream != nullptr) {
        std::fclose(stream);
    }
}

std::string output_capture::take() {
    // Closing flushes what is buffered before the file is read. Reopening with w+b empties it and
    // replaces stream, so a pointer copied earlier is stale.
    std::fclose(stream);
    std::string text = read_file(dir.path / "output.txt");
    stream = open_empty(dir.path / "output.txt");
    return text;
}

}  // namespace fixture
