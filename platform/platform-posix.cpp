#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const path_style& native_paths() {
    return posix_paths;
}

void close(file& f) {
    if (f.is_open()) {
        ::close(static_cast<int>(f.handle));
        f.handle = invalid_handle;
    }
}

namespace {

file_status status_from(const struct stat& st);

}  // namespace

file open_for_reading(const char* path, file_status& status) {
    // O_NONBLOCK: a FIFO without a writer must not hold up the open; it
    // changes nothing for a regular file.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return file{};
    }
    file f{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return file{};
    }
    status = status_from(st);
    return f;
}

file open_for_reading(const char* path) {
    file_status ignored;
    return open_for_reading(path, ignored);
}

folder open_folder(const std::string& path) {
    folder dir;
    dir.handle = file{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    dir.path = path;
    dir.path_length = path.size();
    return dir;
}

namespace {

// O_EXCL fails on anything already at the name, a link (even a dangling one)
// included, so a new file of the user's own is all it can open.
int create_new(int dir, const char* name) {
    return ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0666);
}

found_at_path classify(const struct stat& st, const file& archive) {
    if (S_ISDIR(st.st_mode)) {
        return found_at_path::folder;
    }
    if (S_ISLNK(st.st_mode)) {
        return found_at_path::link;
    }
    if (!S_ISREG(st.st_mode)) {
        return found_at_path::special_file;
    }
    // A second hard link in the folder may be the archive itself.
    struct stat source {};
    if (::fstat(static_cast<int>(archive.handle), &source) != 0 ||
        (source.st_dev == st.st_dev && source.st_ino == st.st_ino)) {
        return found_at_path::archive;
    }
    return found_at_path::regular_file;
}

}  // namespace

file create_in(folder& dir, const char* name, const file& archive) {
    const int at = static_cast<int>(dir.handle.handle);
    if (!dir.handle.is_open()) {
        return file{};
    }
    // Most entries land on a free name and cost one call.
    int fd = create_new(at, name);
    if (fd >= 0 || errno != EEXIST) {
        return fd < 0 ? file{} : file{fd};
    }
    struct stat st {};
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return file{};
    }
    switch (step_for(classify(st, archive), true)) {
        case next_step::refuse:
            return file{};
        case next_step::overwrite:
            fd = ::openat(at, name,
                          O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            break;
        case next_step::replace:
            // Every other name of the old file, a hard link in a snapshot
            // say, keeps its bytes, and its owner gets nothing of ours.
            if (::unlinkat(at, name, 0) != 0 && errno != ENOENT) {
                return file{};
            }
            fd = create_new(at, name);
            break;
    }
    return fd < 0 ? file{} : file{fd};
}

bool name_taken(const folder& dir, const char* name) {
    struct stat st {};
    return dir.handle.is_open() &&
           ::fstatat(static_cast<int>(dir.handle.handle), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::uint64_t size_of(const file& f) {
    struct stat st {};
    return ::fstat(static_cast<int>(f.handle), &st) == 0 ? static_cast<std::uint64_t>(st.st_size)
                                                         : 0;
}

file standard_output() {
    return file{::fcntl(1, F_DUPFD_CLOEXEC, 3)};
}

std::uint32_t read_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - size) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(static_cast<int>(f.handle), out + done, size - done,
                            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

std::uint32_t read_once_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - size) {
        return 0;
    }
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(f.handle), buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) {
            return n < 0 ? 0 : static_cast<std::uint32_t>(n);
        }
    }
}

std::uint32_t write(const file& f, const void* buffer, std::uint32_t size) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::write(static_cast<int>(f.handle), in + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

namespace {

file_status status_from(const struct stat& st) {
    file_status s;
    s.kind = S_ISREG(st.st_mode)   ? file_kind::regular
             : S_ISDIR(st.st_mode) ? file_kind::folder
                                   : file_kind::other;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    return s;
}

}  // namespace

file_status status_of_path(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? status_from(st) : file_status{};
}

file_status status_of(const file& f) {
    struct stat st {};
    return ::fstat(static_cast<int>(f.handle), &st) == 0 ? status_from(st) : file_status{};
}

bool list_folder(const char* path, std::string& names) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) {
        return false;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.append(e->d_name, std::strlen(e->d_name) + 1);
        }
    }
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

namespace {

// The folder part of path, "." for a bare name.
std::string folder_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

const char* volatile removed_on_signal = nullptr;
const int ending_signals[] = {SIGINT, SIGHUP, SIGTERM};
struct sigaction before_removal[3];

extern "C" void remove_then_die(int sig) {
    if (const char* path = removed_on_signal) {
        ::unlink(path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The three signals held back, so that none ends the process between the
// file's creation and the handler that removes it.
sigset_t block_ending_signals() {
    sigset_t set, before;
    sigemptyset(&set);
    for (int sig : ending_signals) {
        sigaddset(&set, sig);
    }
    ::sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void remove_on_signal(const char* path) {
    removed_on_signal = path;
    for (int k = 0; k < 3; ++k) {
        struct sigaction sa {};
        ::sigaction(ending_signals[k], nullptr, &before_removal[k]);
        if (before_removal[k].sa_handler == SIG_IGN) {
            continue;  // a signal the caller ignores cannot end the process
        }
        sa.sa_handler = remove_then_die;
        sigemptyset(&sa.sa_mask);
        ::sigaction(ending_signals[k], &sa, nullptr);
    }
}

}  // namespace

file create_temporary(const char* dest, std::string& temp_path) {
    // A name of the destination's own, free by O_EXCL, so that no other
    // file is ever taken for it.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::uint64_t state =
        static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
    sigset_t before = block_ending_signals();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = next_temporary_name(dest, posix_paths, state);
        int fd = ::open(temp_path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            remove_on_signal(temp_path.c_str());
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            return file{fd};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    temp_path.clear();
    return file{};
}

void release_temporary() {
    // What the process had before, an ignored SIGHUP under nohup say.
    for (int k = 0; k < 3; ++k) {
        ::sigaction(ending_signals[k], &before_removal[k], nullptr);
    }
    removed_on_signal = nullptr;
}

bool flush(const file& f) {
    return ::fsync(static_cast<int>(f.handle)) == 0;
}

bool replace(const char* temp, const char* dest) {
    if (::rename(temp, dest) != 0) {
        return false;
    }
    int dir = ::open(folder_of(dest).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

void remove_file(const char* path) {
    ::unlink(path);
}

void prepare_process() {
    // A write to a pipe whose reader went away, or past a file size limit,
    // then fails with EPIPE or EFBIG, which the run reports as it should.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

console_facts read_console_facts() {
    return console_facts{0, false, false};
}

bool c1_bytes_are_controls() {
    return true;
}

void make_directory(const char* path) {
    ::mkdir(path, 0777);
}

namespace {

std::int64_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const std::int64_t process_start_ms = monotonic_ms();

}  // namespace

std::int32_t clock_ms() {
    // Wraps like GetTickCount: take the low 32 bits as a signed count.
    auto elapsed = static_cast<std::uint64_t>(monotonic_ms() - process_start_ms);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(elapsed));
}

}  // namespace platform
