#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/fixture.h"
#include "tests/process.h"

namespace fixture {

process_result run_process(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir,
                           const std::filesystem::path& capture_dir, process_limits limits) {
    std::string out_path = (capture_dir / "stdout.txt").string();
    std::string err_path = (capture_dir / "stderr.txt").string();
    std::string program_path = program.string();
    std::vector<char*> argv;
    argv.push_back(program_path.data());
    std::vector<std::string> copies = args;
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
        ::execv(program_path.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    bool exited = false;
    if (limits.stop_when) {
        while (!limits.stop_when(pid)) {
            if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
                exited = true;
                break;
            }
        }
        if (!exited && ::kill(pid, SIGSTOP) == 0 && ::waitpid(pid, &wstatus, WUNTRACED) == pid &&
            WIFSTOPPED(wstatus)) {
            if (limits.while_stopped) {
                limits.while_stopped(pid);
            }
            if (limits.signal_when_stopped != 0) {
                ::kill(pid, limits.signal_when_stopped);
            }
            ::kill(pid, SIGCONT);
        }
    }
    if (!exited) {
        ::waitpid(pid, &wstatus, 0);
    }
    process_result r{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, read_file(out_path),
                     read_file(err_path)};
    return r;
}

bool make_fifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0666) == 0;
}

bool make_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) {
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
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
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        struct stat st {};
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
