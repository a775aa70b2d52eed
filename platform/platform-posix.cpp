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
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return file{};
    }
    file f{fd};
    // A folder opens fine on POSIX; on Windows it does not, and the tool
    // treats it as an archive that cannot be opened.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        return file{};
    }
    return f;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// O_EXCL fails on anything already at path, a link (even a dangling one)
// included, so a new file is all it can open.
int create_new(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
}

// Removes what stands at path and creates a new regular file there.
file replace_with_new_file(const char* path) {
    if (::unlink(path) != 0 && errno != ENOENT) {
        return file{};
    }
    int fd = create_new(path);
    return fd < 0 ? file{} : file{fd};
}

// O_NOFOLLOW refuses a link (ELOOP), O_NONBLOCK keeps a FIFO without a
// reader from blocking (ENXIO, as for a socket). The file is truncated only
// once fstat has shown what was opened, so no name is looked up twice.
file open_existing(const char* path, const file& archive) {
    int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ELOOP || errno == ENXIO || errno == ENOENT ? replace_with_new_file(path)
                                                                   : file{};
    }
    file f{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return file{};
    }
    if (!S_ISREG(st.st_mode)) {
        close(f);
        return replace_with_new_file(path);
    }
    // A link or a second hard link may lead back to the archive itself.
    struct stat source {};
    if (::fstat(static_cast<int>(archive.handle), &source) != 0 || same_file(st, source)) {
        return file{};
    }
    // O_NONBLOCK changes nothing for a regular file, so it is left set.
    if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        return file{};
    }
    return f;
}

}  // namespace

file create_for_writing(const char* path, const file& archive) {
    // Most entries land on a free name and cost one call.
    int fd = create_new(path);
    if (fd >= 0) {
        return file{fd};
    }
    return errno == EEXIST ? open_existing(path, archive) : file{};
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
