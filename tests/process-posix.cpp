/*
 * Runs a program by fork and execv with its output captured in files, and makes or inspects
 * special files, owners and modes for the tests. For a run with a stop point, strace becomes the
 * child and the program its argument, and strace's log comes back through a FIFO. The parent reads
 * that log to learn when the program is held and which process to resume, drains it, and then
 * waits for the child.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/fixture.h"
#include "tests/process.h"

namespace fixture {

namespace {

const char strace_program[] = "/usr/bin/strace";

// strace's arguments that signal the run at point, its lines into out.
std::vector<std::string> strace_args(const stop_point& point,
                                     const std::filesystem::path& working_dir,
                                     const std::string& out) {
    // strace tells a descriptor's file by the path the system resolves.
    std::error_code ec;
    const std::string path =
        std::filesystem::weakly_canonical(std::filesystem::absolute(working_dir / point.path), ec)
            .string();
    const int signal = point.signal != 0 ? point.signal : SIGSTOP;
    // For calls "pread64", signal 9 and when 2 the last argument is
    // inject=pread64:signal=9:when=2. The caller appends the program and its arguments, so
    // strace's own options must all stand here.
    return {"-f",
            "-q",
            "-s",
            "0",
            "-o",
            out,
            "-e",
            "trace=" + point.calls,
            "-P",
            path,
            "-e",
            "inject=" + point.calls + ":signal=" + std::to_string(signal) +
                ":when=" + std::to_string(point.when)};
}

// The process strace says was stopped: with -f each of its lines starts
// with the process's ID, which may be a child the tool forked.
int stopped_process(const std::string& lines, const std::string& marker) {
    // In "41 close(3) = 0\n42 --- stopped by SIGSTOP ---" the newline before the marker leaves
    // atoi at "42 ---", which gives 42. The marker must be in lines; text that is no number gives
    // 0, which the caller does not resume.
    const std::size_t at = lines.find(marker);
    const std::size_t line = lines.rfind('\n', at);
    return std::atoi(lines.c_str() + (line == std::string::npos ? 0 : line + 1));
}

// Reads strace's lines from the FIFO until they hold marker (true) or
// strace has ended (false; an empty marker reads to the end), blocked in
// poll on the FIFO and on strace's process: no look is early or late.
bool read_until(int fifo, int strace_pid, const std::string& marker, std::string& lines) {
    // A child that ends before opening the FIFO causes no event there, so its pidfd, readable once
    // it has ended, is what wakes the poll. If pidfd_open fails, only the FIFO is polled.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, strace_pid, 0));
    bool found = false;
    bool ended = false;
    while (!found && !ended) {
        pollfd fds[2] = {{fifo, POLLIN, 0}, {process, POLLIN, 0}};
        if (::poll(fds, process >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The FIFO is looked at first: when strace has ended but its last lines are still
        // buffered, they are read before the pidfd can end the loop.
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char chunk[4096];
            const ssize_t n = ::read(fifo, chunk, sizeof chunk);
            ended = n <= 0;
            lines.append(chunk, n > 0 ? static_cast<std::size_t>(n) : 0);
            found = !marker.empty() && lines.find(marker) != std::string::npos;
        } else if ((fds[1].revents & POLLIN) != 0) {
            ended = true;
        }
    }
    if (process >= 0) {
        ::close(process);
    }
    return found;
}

// Reads the FIFO to its end, so that strace never writes into a pipe
// nobody reads.
void drain(int fifo, std::string& lines) {
    // If still non-blocking, read would fail as soon as the FIFO was empty, and the loop would end
    // while strace was running. Blocking, it returns 0 once the last writer has closed.
    const int flags = ::fcntl(fifo, F_GETFL);
    ::fcntl(fifo, F_SETFL, flags & ~O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = ::read(fifo, chunk, sizeof chunk)) > 0;) {
        lines.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

process_result run_process(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir,
                           const std::filesystem::path& capture_dir, process_limits limits) {
    std::string out_path = (capture_dir / "stdout.txt").string();
    std::string err_path = (capture_dir / "stderr.txt").string();
    const std::string calls_path = (capture_dir / "calls.fifo").string();
    std::vector<std::string> copies;
    std::string program_path = program.string();
    if (limits.stop_at) {
        ::unlink(calls_path.c_str());
        if (::mkfifo(calls_path.c_str(), 0600) != 0) {
            return process_result{-1, "", "could not make " + calls_path};
        }
        copies = strace_args(*limits.stop_at, working_dir, calls_path);
        copies.push_back(program_path);
        program_path = strace_program;
    }
    copies.insert(copies.end(), args.begin(), args.end());
    // argv points into program_path and copies, so neither may change from here to execv. With a
    // stop point the order is strace, its options, the program, then args.
    std::vector<char*> argv;
    argv.push_back(program_path.data());
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        int out = limits.stdout_to.empty()
                      ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                      : ::open(limits.stdout_to.c_str(), O_WRONLY);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int gone[2] = {-1, -1};
        // With the read end closed, a write to standard output raises SIGPIPE, or fails with EPIPE
        // if the program ignores that signal. This pipe takes precedence over stdout_to.
        if (limits.stdout_reader_gone) {
            if (::pipe(gone) != 0) {
                ::_exit(127);
            }
            ::close(gone[0]);
            out = gone[1];
        }
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(working_dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::umask(022);
        // The user ID goes last, since giving up root also gives up the right to change groups.
        // The capture files are already open by now, with the test's own rights.
        if (limits.user >= 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(limits.user)) != 0 ||
             ::setuid(static_cast<uid_t>(limits.user)) != 0)) {
            ::_exit(127);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        if (limits.file_size != 0) {
            rlimit rl{limits.file_size, limits.file_size};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (limits.address_space != 0) {
            rlimit rl{limits.address_space, limits.address_space};
            ::setrlimit(RLIMIT_AS, &rl);
        }
        if (limits.stop_at) {
            // LeakSanitizer cannot run under ptrace.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        ::execv(program_path.c_str(), argv.data());
        ::_exit(127);
    }
    bool stopped = false;
    if (limits.stop_at) {
        // Without O_NONBLOCK the open would wait for a writer, and none comes if strace cannot be
        // started.
        const int fifo = ::open(calls_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0) {
            ::kill(pid, SIGKILL);  // strace would wait for a reader forever
        }
        // The signal strace sends shows as sent by the kernel; SIGKILL,
        // never seen by the tool, only in its end.
        std::string lines;
        const char held[] = "--- stopped by SIGSTOP ---";
        // For any other signal the marker passed is empty: read_until reads to the end of the log
        // and returns false, so nothing is resumed.
        const bool holds = limits.stop_at->signal == 0 || limits.stop_at->signal == SIGSTOP;
        if (fifo >= 0 && read_until(fifo, pid, holds ? held : "", lines)) {
            const int tool = stopped_process(lines, held);
            if (tool > 0) {
                if (limits.while_stopped) {
                    limits.while_stopped(tool);
                }
                ::kill(tool, SIGCONT);
                drain(fifo, lines);
            } else {
                ::kill(pid, SIGKILL);  // nobody to let go: nothing to wait for
            }
        }
        if (fifo >= 0) {
            ::close(fifo);
        }
        stopped = lines.find("si_code=SI_KERNEL") != std::string::npos ||
                  lines.find("+++ killed by SIGKILL +++") != std::string::npos;
        ::unlink(calls_path.c_str());
    }
    // The wait comes after the log is read, since strace blocked on a full FIFO would never end.
    // With a stop point pid is strace, which ends as the traced program did: exit status 3 gives
    // 3, death by SIGKILL gives -1.
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    process_result r{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, read_file(out_path),
                     read_file(err_path), stopped};
    return r;
}

bool make_fifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0666) == 0;
}

bool make_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero: with Linux's 108 bytes the longest path
    // accepted has 107.
    if (path.string().size() >= sizeof address.sun_path) {
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
    // The descriptor stays open after the return, which keeps the socket listening; SOCK_CLOEXEC
    // keeps it out of programs started later.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(fd, 1) == 0;
}

bool make_null_device(const std::filesystem::path& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

bool running_as_root() {
    return ::geteuid() == 0;
}

bool own_by(const std::filesystem::path& path, int user) {
    return ::lchown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) == 0;
}

int owner_of(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_uid) : -1;
}

int mode_of_open_file(int pid, const std::string& ending) {
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    // If the process's fd folder cannot be opened, the range is empty and the result is -1.
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        struct stat st {};
        // stat goes through the /proc link to the open file itself, so it works even when the
        // file's name is already deleted. A descriptor closed in the meantime sets error and is
        // passed over.
        if (!error && target.size() >= ending.size() &&
            target.compare(target.size() - ending.size(), ending.size(), ending) == 0 &&
            ::stat(fd.path().c_str(), &st) == 0) {
            return static_cast<int>(st.st_mode & 07777);
        }
    }
    return -1;
}

std::vector<int> ending_signals() {
    return {SIGKILL, SIGQUIT, SIGUSR1, SIGALRM, SIGTERM};
}

std::filesystem::path own_directory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace fixture
