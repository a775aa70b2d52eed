// Runs the built tool as a child process, for the end-to-end suite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct process_result {
    int status;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
    bool stopped = false;  // it reached process_limits::stop_at
};

// A point in a run: just after the when-th of calls (system calls as
// strace names them, comma-separated, such as "pread64") made on path, by
// name or by a descriptor open on it. The child runs under strace, which
// sends it signal there itself, so the test never races the child:
// SIGSTOP holds it (see process_limits::while_stopped), another signal
// ends it there as that signal would. 0 is SIGSTOP.
struct stop_point {
    std::string calls;
    std::filesystem::path path;
    int when = 1;
    int signal = 0;
};

// What the child runs under, beyond its arguments. POSIX only; the child
// starts with the default action for every signal, so that what the tool
// ignores it ignores by itself, and with the umask 022.
struct process_limits {
    // Largest file the child may write, 0 for no limit.
    std::uint64_t file_size = 0;
    // Most memory the child may map (ulimit -v), 0 for no limit.
    std::uint64_t address_space = 0;
    // Standard output is a pipe whose reader has already gone.
    bool stdout_reader_gone = false;
    // Standard output goes to this file instead of the capture (/dev/full).
    std::filesystem::path stdout_to = {};
    // Runs the child as this user and group instead of the test's own (the
    // test must be root), -1 for the test's own.
    int user = -1;
    // Sends the child the signal of stop_at there; held by SIGSTOP, the
    // child waits while while_stopped runs, given its process ID, then goes
    // on. A run that never reaches the point ends with stopped false, as
    // one does where /usr/bin/strace is missing (the child never runs).
    // POSIX only: on Windows the child runs through, never stopped.
    std::optional<stop_point> stop_at = {};
    std::function<void(int pid)> while_stopped = {};
};

// Runs program with args in working_dir; standard output and error go to
// files in capture_dir, outside the folder under test.
process_result run_process(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir,
                           const std::filesystem::path& capture_dir, process_limits limits = {});

// Special files that POSIX systems can hold where an entry is to be
// written: a FIFO, a listening UNIX socket (it stays until the process
// ends), a character device like /dev/null (needs root). Each returns false
// where it cannot be made, always on Windows.
bool make_fifo(const std::filesystem::path& path);
bool make_socket(const std::filesystem::path& path);
bool make_null_device(const std::filesystem::path& path);

// Whether the test runs as root (never on Windows), and so may act as other
// users: own_by gives a file to one, owner_of tells whose it is (-1 where
// the system has no owners).
bool running_as_root();
bool own_by(const std::filesystem::path& path, int user);
int owner_of(const std::filesystem::path& path);

// Of the files a running process holds open (POSIX, through /proc): the
// permission bits of the first whose path ends with ending, or -1 when it
// holds none. An unnamed file shows as "/folder/#inode (deleted)".
int mode_of_open_file(int pid, const std::string& ending);

// Signals that end a process, SIGKILL first, for the cases of a run ended
// half-way; none on Windows.
std::vector<int> ending_signals();

// The folder of the running test program.
std::filesystem::path own_directory();

}  // namespace fixture
