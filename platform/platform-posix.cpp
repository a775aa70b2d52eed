#include "platform/platform.h"

#include <cerrno>
#include <ctime>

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

file open_for_reading(const char* path) {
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
    return f;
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

void prepare_process() {
    // A write to a pipe whose reader went away, or past a file size limit,
    // then fails with EPIPE or EFBIG, which the run reports as it should.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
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
