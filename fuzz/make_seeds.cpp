// Writes the fuzzer's seed corpus into a folder: make_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixture.h"

// Builds small archives in memory, well formed and malformed, and writes each into the folder
// given as the one argument, whole and again cut short. The list is filled first and written by
// one loop, so a new case needs only another emplace_back.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds folder\n", stderr);
        return 1;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<std::pair<std::string, fixture::archive>> seeds;

    fixture::archive valid;
    valid.entries = {{"README.TXT", "hello"},
                     {"TONE.WAV", fixture::wav_tone(440, 20)},
                     {"TWELVECHARS1", "12"},
                     {"EMPTY", ""}};
    seeds.emplace_back("valid", valid);

    fixture::archive empty_names;
    empty_names.entries = {{"A.TXT", "a"}, {"", "nameless"}};
    seeds.emplace_back("empty-name", empty_names);

    fixture::archive unsafe;
    unsafe.entries = {{"../ESCAPE", "x"}, {"..\\ESCAPE", "y"}, {"/ABS", "z"},
                      {"SUB/F", "w"},     {".", ""},           {"..", ""}};
    seeds.emplace_back("unsafe-names", unsafe);

    fixture::archive huge;
    // The second entry's two numbers add up to 0x100000000, which wraps to 0 in 32 bits, so a
    // bounds check summed in that width would miss it.
    huge.entries = {{"HUGE.BIN", "abc", 0u, 0xFFFFFFFFu}, {"FAR.BIN", "", 0xFFFFFFF0u, 16u}};
    seeds.emplace_back("huge-sizes", huge);

    fixture::archive counts;
    counts.entries = {{"A.TXT", "a"}};
    counts.entry_count = 0x7FFFFFFF;
    seeds.emplace_back("huge-count", counts);
    // emplace_back copied counts, so changing it here leaves the huge-count seed as it was.
    counts.entry_count = -1;
    seeds.emplace_back("negative-count", counts);

    fixture::archive sounds;
    sounds.entries = {{"MUSIC.WAV", "1"}, {"A.B.WAV", "2"}, {"X.WAVE", "3"},
                      {"README", "4"},    {"A.TXT", "5"},   {"A.TXT", "six"}};
    seeds.emplace_back("sound-names", sounds);

    for (const auto& [name, a] : seeds) {
        std::string bytes = fixture::build(a);
        fixture::write_file(dir / (name + ".grp"), bytes);
        // The division rounds down: 100 bytes are cut to the first 66.
        fixture::write_file(dir / (name + "-cut.grp"), bytes.substr(0, bytes.size() * 2 / 3));
    }
    fixture::write_file(dir / "short-header.grp", std::string(30, '\0'));
    // Seven archives written twice, and the short header, make 15.
    std::printf("wrote %zu seeds into %s\n", seeds.size() * 2 + 1, argv[1]);
    return 0;
}
