#include "platform/platform.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const path_style& native_paths() {
    return posix_paths;
}

file& file::operator=(file&& other) noexcept {
    if (this != &other) {
        close(*this);
        handle = other.handle;
        other.handle = invalid_handle;
    }
    return *this;
}

file::~file() {
    close(*this);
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

file create_for_writing(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? file{} : file{fd};
}

std::uint32_t read(const file& f, void* buffer, std::uint32_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::read(static_cast<int>(f.handle), out + done, size - done);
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

bool seek_to(const file& f, std::uint64_t offset) {
    return ::lseek(static_cast<int>(f.handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool seek_by(const file& f, std::int32_t distance) {
    return ::lseek(static_cast<int>(f.handle), distance, SEEK_CUR) >= 0;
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
