// The extraction run: the whole of the tool behind its command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace brindlow {

// The process's exit status; each one has its closing message.
enum class status : int {
    done = 0,
    invalid_parameters = 1,
    cannot_open_archive = 2,
    cannot_allocate = 3,
    cannot_create_output = 4,
    cannot_write_output = 5,
    cannot_read_archive = 6,
};

// What the run takes from its surroundings; tests replace parts of it.
struct run_env {
    std::FILE* out;
    void* (*allocate)(std::size_t size);
    void (*release)(void* buffer);
    std::int32_t (*clock)();
};

run_env default_env();

// Makes the output folder and writes the archive's entries into it, every
// one or the sound entries only, showing the progress line.
status extract(const char* archive_path, bool sound_only, const run_env& env);

// Runs the tool on the argument vector as main receives it: the banner, the
// command line, the extraction and its closing message. Returns the exit
// status.
int run(int argc, const char* const* argv, const run_env& env);

}  // namespace brindlow
