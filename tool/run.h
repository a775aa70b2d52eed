// The extraction run: the whole of the tool behind its command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tool {

enum exit_status : int {
    status_done = 0,
    status_invalid_parameters = 1,
    status_cannot_open_archive = 2,
    status_cannot_allocate = 3,
    status_cannot_create_output = 4,
    status_cannot_write_output = 5,
    status_cannot_read_archive = 6,
};

inline constexpr std::uint32_t transfer_buffer_size = 1048576;

// What the run takes from its surroundings; tests replace parts of it.
struct run_env {
    std::FILE* out;
    void* (*allocate)(std::size_t size);
    void (*release)(void* buffer);
    std::int32_t (*clock)();
};

run_env default_env();

void print_usage(std::FILE* out);

// Runs the tool on the argument vector as main receives it; returns the exit
// status.
int run(int argc, const char* const* argv, const run_env& env);

}  // namespace tool
