// Runs the built tool as a child process, for the end-to-end suite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

struct process_result {
    int status;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

struct process_limits {
    // Largest file the child may write, 0 for no limit. POSIX only; a write
    // beyond it comes up short instead of raising a signal.
    std::uint64_t file_size = 0;
};

// Runs program with args in working_dir; standard output and error go to
// files in capture_dir, outside the folder under test.
process_result run_process(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir,
                           const std::filesystem::path& capture_dir, process_limits limits = {});

// The folder of the running test program.
std::filesystem::path own_directory();

}  // namespace fixture
