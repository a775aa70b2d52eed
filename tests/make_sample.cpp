// Writes the sample archive of the README's quick start:
//   make_sample examples/sample.grp
#include <cstdio>
#include <string>

#include "tests/fixture.h"

// Fills an archive description in memory, passes it through fixture::build and hands the result to
// fixture::write_file for the path in argv[1]. Without exactly one argument it prints the usage to
// stderr and returns 1 before writing anything.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample output.grp\n", stderr);
        return 1;
    }
    fixture::archive a;
    a.filler = '\0';
    a.entries = {
        {"README.TXT",
         "This sample archive was made by brindlow's make_sample from entries of its own.\n"},
        {"TONE.WAV", fixture::wav_tone(440, 500)},
        {"CHIME.WAV", fixture::wav_tone(880, 250)},
        {"LEVEL1.MAP", fixture::pattern(4096, 7)},
        {"PALETTE.PAL", fixture::pattern(768, 8)},
    };
    fixture::write_file(argv[1], fixture::build(a));
    std::printf("wrote %s with %zu entries\n", argv[1], a.entries.size());
    return 0;
}
