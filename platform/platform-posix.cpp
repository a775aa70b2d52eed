#include "platform/platform.h"

#include "platform/console.h"
#include "platform/replace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>

#include <new>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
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

file_status failed_status() {
    file_status s;
    s.error = errno;
    return s;
}

}  // namespace

namespace {

file open_regular(const char* path, int flags, file_status& status) {
    // O_NONBLOCK: a FIFO without a writer must not hold up the open; it
    // changes nothing for a regular file.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0) {
        status = failed_status();
        // With O_NOFOLLOW, ELOOP: a link stands at the name.
        if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
            status.kind = file_kind::link;
        }
        return file{};
    }
    file f{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        status = failed_status();
        return file{};
    }
    // What it is, for the message, when it is no regular file.
    status = status_from(st);
    if (!S_ISREG(st.st_mode)) {
        return file{};
    }
    return f;
}

}  // namespace

file open_for_reading(const char* path, file_status& status) {
    return open_regular(path, 0, status);
}

file open_name_for_reading(const char* path, file_status& status) {
    return open_regular(path, O_NOFOLLOW, status);
}

file duplicate(std::intptr_t handle) {
    return file{::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0)};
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
    const found_at_path found = classify(st, archive);
    switch (step_for(found, true)) {
        case next_step::refuse:
            // The reason a message gives: a folder is in the way, or none
            // the system has for the archive itself.
            errno = found == found_at_path::folder ? EISDIR : 0;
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

file standard_output() {
    return file{::fcntl(1, F_DUPFD_CLOEXEC, 3)};
}

namespace {

// One transfer carried on until size bytes are done, a call moves none (the
// end of the file) or fails; an interrupted call is made again. step(done)
// moves what is left after done bytes.
template <typename Step>
std::uint32_t carried_on(std::uint32_t size, Step step) {
    std::uint32_t done = 0;
    while (done < size) {
        ssize_t n = step(done);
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

}  // namespace

std::uint32_t read_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - size) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    return carried_on(size, [&](std::uint32_t done) {
        return ::pread(static_cast<int>(f.handle), out + done, size - done,
                       static_cast<off_t>(offset + done));
    });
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
    return carried_on(size, [&](std::uint32_t done) {
        return ::write(static_cast<int>(f.handle), in + done, size - done);
    });
}

std::uint32_t write_at(const file& f, std::uint64_t offset, const void* buffer,
                       std::uint32_t size) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    return carried_on(size, [&](std::uint32_t done) {
        return ::pwrite(static_cast<int>(f.handle), in + done, size - done,
                        static_cast<off_t>(offset + done));
    });
}

namespace {

file_status status_from(const struct stat& st) {
    file_status s;
    s.kind = S_ISREG(st.st_mode)   ? file_kind::regular
             : S_ISDIR(st.st_mode) ? file_kind::folder
             : S_ISLNK(st.st_mode) ? file_kind::link
                                   : file_kind::other;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    s.owner = static_cast<std::int64_t>(st.st_uid);
    s.group = static_cast<std::int64_t>(st.st_gid);
    return s;
}

}  // namespace

file_status status_of_path(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? status_from(st) : failed_status();
}

file_status status_of(const file& f) {
    struct stat st {};
    return ::fstat(static_cast<int>(f.handle), &st) == 0 ? status_from(st) : failed_status();
}

file_status status_of_name(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 ? status_from(st) : failed_status();
}

bool file_behind(const char* path, std::string& behind) {
    struct stat st {};
    if (::lstat(path, &st) != 0) {
        behind = path;
        return no_such_file(errno);
    }
    if (!S_ISLNK(st.st_mode)) {
        behind = path;
        return true;
    }
    // realpath settles every level of links at once, relative ones too. A
    // link it cannot follow (a loop, a path too long, EIO) must not be
    // replaced by a file in place of the archive it leads to.
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) {
        return false;
    }
    behind = real;
    std::free(real);
    return true;
}

namespace {

file_kind kind_listed(unsigned char type) {
    switch (type) {
        case DT_REG:
            return file_kind::regular;
        case DT_DIR:
            return file_kind::folder;
        case DT_LNK:
            return file_kind::link;
        case DT_UNKNOWN:
            return file_kind::missing;
        default:
            return file_kind::other;
    }
}

}  // namespace

const char* manual_of(const char* man_page) {
    return man_page;
}

bool names_fold_case() {
    return false;
}

bool list_folder(const char* path, std::string& names, std::vector<file_kind>& kinds,
                 std::string&) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) {
        return false;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.append(e->d_name, std::strlen(e->d_name) + 1);
            kinds.push_back(kind_listed(e->d_type));
        }
    }
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

namespace {

// The folder part of path, "." for a bare name.
std::string folder_of(const std::string& path) {
    std::size_t name_at = last_component_at(path, posix_paths);
    if (name_at == 0) {
        return ".";
    }
    return name_at == 1 ? "/" : path.substr(0, name_at - 1);
}

// Who holds a lock on the file, from the system's table of locks: 0 when
// it cannot tell (no /proc, another system).
long flock_holder(const struct stat& st) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return 0;
    }
    char line[256];
    long holder = 0;
    while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16], how[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiters start "->".
        if (std::strstr(line, "->") == nullptr &&
            std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, how, access, &pid, &major,
                        &minor, &inode) == 7 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major == major(st.st_dev) &&
            minor == minor(st.st_dev)) {
            holder = pid;
        }
    }
    std::fclose(locks);
    return holder;
}

}  // namespace

lock_outcome lock_for_writing(const file& f) {
    const int fd = static_cast<int>(f.handle);
    // flock, not fcntl: it needs no write access, and a second descriptor of
    // the same process (a verb run twice in one process) is refused too.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return {lock_result::failed, 0, errno};
        }
        struct stat st {};
        const long holder = ::fstat(fd, &st) == 0 ? flock_holder(st) : 0;
        return {holder == ::getpid() ? lock_result::held_here : lock_result::held_elsewhere, holder,
                0};
    }
    return {lock_result::taken, 0, 0};
}

namespace {

// What a signal handler may read: the temporary file's name while it has
// one, in storage of the platform's own, never a caller's string.
char temporary_path[4096 + 32];
volatile sig_atomic_t temporary_named = 0;

// Every signal whose default ends the process, but for SIGPIPE and SIGXFSZ,
// which prepare_process ignores, and SIGKILL and SIGSTOP, which no handler
// sees (the unnamed file needs none).
const int ending_signals[] = {SIGINT,  SIGHUP,  SIGTERM, SIGQUIT,   SIGUSR1,
                              SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr int ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];
struct sigaction before_removal[ending_signal_count];

extern "C" void remove_then_die(int sig) {
    if (temporary_named != 0) {
        ::unlink(temporary_path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The ending signals held back while a name is given or taken, so that the
// handler never sees a half-made change.
sigset_t block_ending_signals() {
    sigset_t set, before;
    sigemptyset(&set);
    for (int sig : ending_signals) {
        sigaddset(&set, sig);
    }
    ::sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void unblock(const sigset_t& before) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Cleared by leave_signal_handlers_alone: a library's caller keeps its own.
bool handlers_wanted = true;

void install_handlers() {
    if (!handlers_wanted) {
        return;
    }
    for (int k = 0; k < ending_signal_count; ++k) {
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

void restore_handlers() {
    if (!handlers_wanted) {
        return;
    }
    // What the process had before, an ignored SIGHUP under nohup say.
    for (int k = 0; k < ending_signal_count; ++k) {
        ::sigaction(ending_signals[k], &before_removal[k], nullptr);
    }
}

std::uint64_t name_seed() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
}

// Gives the temporary file a hidden name of its own, free by O_EXCL or by
// link's refusal of a taken name, so that no other file is ever taken for
// it. make(path) returns what it made (0 or more) or -1 with errno; so does
// this. Signals are blocked.
template <typename Make>
int take_hidden_name(const char* dest, Make make) {
    std::uint64_t state = name_seed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = next_temporary_name(dest, posix_paths, state);
        if (name.size() >= sizeof temporary_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(temporary_path, name.c_str(), name.size() + 1);
        int made = make(temporary_path);
        if (made >= 0) {
            temporary_named = 1;
            return made;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// An unnamed file gets a name through /proc, as any user may; linkat's
// AT_EMPTY_PATH asks for a privilege most users lack.
int link_unnamed(int fd, const char* path) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        return -1;
    }
    return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

// rename that fails with EEXIST where the name is taken; a file system
// without renameat2 gets link and unlink, which refuse a taken name too.
bool rename_to_free_name(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::link(from, to) != 0) {
        return false;
    }
    ::unlink(from);
    return true;
}

bool flush_folder_of(const char* dest) {
    int dir = ::open(folder_of(dest).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

// Locks a temporary file of this run's for as long as it is open. false
// when another process holds the lock: a sweeper about to remove it.
bool hold_own(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            // Where the system has no locks, nobody can tell an abandoned
            // file from a live one, and no sweeper removes it either.
            return errno != EWOULDBLOCK;
        }
    }
    return true;
}

// What name in the folder at leads to, against the file open at fd: that
// file, nothing, another file, or a look that failed (errno tells why).
enum class naming { that_file, nothing, another, unknown };
naming name_leads_to(int at, const char* name, int fd) {
    struct stat by_name {
    }, open_one{};
    if (::fstatat(at, name, &by_name, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? naming::nothing : naming::unknown;
    }
    if (::fstat(fd, &open_one) != 0) {
        return naming::unknown;
    }
    return by_name.st_dev == open_one.st_dev && by_name.st_ino == open_one.st_ino
               ? naming::that_file
               : naming::another;
}

// Removes the temporary files in folder that no run holds locked: what a
// run killed outright left, where the system had no unnamed files or the
// kill came between the link and the rename. A file whose lock is held,
// or that cannot be locked at all, is some live run's and is left alone.
void sweep_abandoned(const std::string& folder) {
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) {
        return;
    }
    DIR* dir = ::fdopendir(at);
    if (dir == nullptr) {
        ::close(at);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.' || !is_temporary_name(e->d_name) ||
            (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)) {
            continue;
        }
        const int fd =
            ::openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        // Removed while the lock is held, and only the very file locked:
        // its writer, should it still be starting, sees its name gone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            name_leads_to(at, e->d_name, fd) == naming::that_file) {
            ::unlinkat(at, e->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

void leave_signal_handlers_alone() {
    handlers_wanted = false;
}

bool create_temporary(const char* dest, temporary_file& t) {
    discard_temporary(t);
    sweep_abandoned(folder_of(dest));
    sigset_t before = block_ending_signals();
    int fd = -1;
#ifdef O_TMPFILE
    // Nameless until whole: a run ended any way at all, SIGKILL and a
    // power cut included, leaves nothing behind.
    fd = ::open(folder_of(dest).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // A file system without it says EOPNOTSUPP; a kernel without it, EISDIR.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR) {
        unblock(before);
        return false;
    }
    // Locked from the start, so that the hidden name it may take just
    // before the rename is never swept.
    if (fd >= 0 && !hold_own(fd)) {
        ::close(fd);
        unblock(before);
        return false;
    }
#endif
    for (int attempt = 0; fd < 0 && attempt < 10; ++attempt) {
        fd = take_hidden_name(dest, [](const char* path) {
            return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          0600);
        });
        if (fd < 0) {
            unblock(before);
            return false;
        }
        // A sweeper may take the new name for a leftover in the moment
        // before the lock: then that name is gone, and another is taken.
        // A look that fails outright takes the file away again.
        const naming now =
            hold_own(fd) ? name_leads_to(AT_FDCWD, temporary_path, fd) : naming::another;
        if (now == naming::unknown) {
            const int error = errno;
            ::unlink(temporary_path);
            ::close(fd);
            temporary_named = 0;
            unblock(before);
            errno = error;
            return false;
        }
        if (now != naming::that_file) {
            ::close(fd);  // swept, or being swept: another name
            fd = -1;
            temporary_named = 0;
        }
    }
    if (fd < 0) {
        unblock(before);
        return false;
    }
    t.handle = file{fd};
    t.active = true;
    install_handlers();
    unblock(before);
    return true;
}

void give_final_mode(temporary_file& t, const file_status* like) {
    const int fd = static_cast<int>(t.handle.handle);
    if (like == nullptr) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        return;
    }
    // The owner only as root, the group where this user belongs to it; a
    // change of owner clears the set-ID bits, so the mode comes after.
    if (::fchown(fd, static_cast<uid_t>(like->owner), static_cast<gid_t>(like->group)) != 0) {
        if (::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->group)) != 0) {
            // Kept as this user's own, as any new file of theirs.
        }
    }
    ::fchmod(fd, static_cast<mode_t>(like->mode & 07777));
}

placed put_in_place(temporary_file& t, const char* dest, bool replace) {
    if (!t.active) {
        return placed::not_in_place;
    }
    sigset_t before = block_ending_signals();
    if (temporary_named == 0) {
        // A free name takes the file at once; a taken one is replaced below
        // through a hidden name, the one moment a run killed outright can
        // leave a whole copy behind (locked, then swept by the next run).
        if (link_unnamed(static_cast<int>(t.handle.handle), dest) == 0) {
            t.active = false;
            restore_handlers();
            unblock(before);
            close(t.handle);
            return flush_folder_of(dest) ? placed::in_place : placed::in_place_not_flushed;
        }
        const int fd = static_cast<int>(t.handle.handle);
        if (errno != EEXIST || !replace ||
            take_hidden_name(dest, [fd](const char* path) { return link_unnamed(fd, path); }) < 0) {
            unblock(before);
            return placed::not_in_place;
        }
    }
    const bool renamed =
        replace ? ::rename(temporary_path, dest) == 0 : rename_to_free_name(temporary_path, dest);
    if (!renamed) {
        unblock(before);
        return placed::not_in_place;
    }
    temporary_named = 0;
    t.active = false;
    restore_handlers();
    unblock(before);
    close(t.handle);
    return flush_folder_of(dest) ? placed::in_place : placed::in_place_not_flushed;
}

void discard_temporary(temporary_file& t) {
    if (!t.active) {
        return;
    }
    sigset_t before = block_ending_signals();
    if (temporary_named != 0) {
        ::unlink(temporary_path);
        temporary_named = 0;
    }
    close(t.handle);
    t.active = false;
    restore_handlers();
    unblock(before);
}

int last_error() {
    return errno;
}

bool can_replace_open_files() {
    return true;
}

bool flush(const file& f) {
    return ::fsync(static_cast<int>(f.handle)) == 0;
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

bool user_mounts() {
    return true;
}

const char* help_switch() {
    return nullptr;
}

bool is_terminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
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

// A folder held open, the files in it, the mount table and the process
// around a served file system: grp mount's.

namespace {

int fd_of(const file& f) {
    return static_cast<int>(f.handle);
}

timespec timespec_of(time_change t) {
    switch (t.what) {
        case time_change::to::kept:
            return {0, UTIME_OMIT};
        case time_change::to::now:
            return {0, UTIME_NOW};
        case time_change::to::at:
            break;
    }
    // Floor division: a time before 1970 keeps its nanoseconds positive.
    std::int64_t seconds = t.at / 1000000000;
    std::int64_t nanoseconds = t.at % 1000000000;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        --seconds;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
}

std::int64_t nanoseconds_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

file open_folder_itself(const char* path) {
    return file{::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
}

file open_in(const file& dir, const char* name, const opening& how) {
    int flags = how.read && how.write ? O_RDWR : how.write ? O_WRONLY : O_RDONLY;
    flags |= (how.create ? O_CREAT : 0) | (how.create && how.only_new ? O_EXCL : 0) |
             (how.truncate ? O_TRUNC : 0) | (how.append ? O_APPEND : 0);
    const int fd = ::openat(fd_of(dir), name, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            static_cast<mode_t>(how.mode));
    return fd < 0 ? file{} : file{fd};
}

file_status status_in(const file& dir, const char* name, file_times* more) {
    struct stat st {};
    if (::fstatat(fd_of(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return failed_status();
    }
    if (more != nullptr) {
        more->accessed = nanoseconds_of(st.st_atim);
        more->changed = nanoseconds_of(st.st_ctim);
        more->blocks = static_cast<std::uint64_t>(st.st_blocks);
        more->block_size = static_cast<std::uint32_t>(st.st_blksize);
    }
    return status_from(st);
}

bool remove_in(const file& dir, const char* name) {
    return ::unlinkat(fd_of(dir), name, 0) == 0;
}

bool rename_in(const file& dir, const char* from, const char* to) {
    return ::renameat(fd_of(dir), from, fd_of(dir), to) == 0;
}

bool set_mode_in(const file& dir, const char* name, std::uint32_t mode) {
    return ::fchmodat(fd_of(dir), name, static_cast<mode_t>(mode), 0) == 0;
}

bool set_times_in(const file& dir, const char* name, time_change accessed, time_change modified) {
    const timespec times[2] = {timespec_of(accessed), timespec_of(modified)};
    return ::utimensat(fd_of(dir), name, times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool set_times(const file& f, time_change accessed, time_change modified) {
    const timespec times[2] = {timespec_of(accessed), timespec_of(modified)};
    return ::futimens(fd_of(f), times) == 0;
}

bool resize(const file& f, std::uint64_t size) {
    return size <= static_cast<std::uint64_t>(INT64_MAX) &&
           ::ftruncate(fd_of(f), static_cast<off_t>(size)) == 0;
}

bool list_folder_in(const file& dir, std::string& names) {
    const int again = ::fcntl(fd_of(dir), F_DUPFD_CLOEXEC, 3);
    DIR* d = again < 0 ? nullptr : ::fdopendir(again);
    if (d == nullptr) {
        const int error = errno;
        if (again >= 0) {
            ::close(again);
        }
        errno = error;
        return false;
    }
    // From the start, whoever read the folder before.
    ::rewinddir(d);
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.append(e->d_name, std::strlen(e->d_name) + 1);
        }
    }
    const int error = errno;
    ::closedir(d);
    errno = error;
    return error == 0;
}

bool room_of(const file& f, room& out) {
    struct statvfs st {};
    if (::fstatvfs(fd_of(f), &st) != 0) {
        return false;
    }
    out.block_size = st.f_bsize;
    out.fragment_size = st.f_frsize;
    out.blocks = st.f_blocks;
    out.blocks_free = st.f_bfree;
    out.blocks_available = st.f_bavail;
    out.files = st.f_files;
    out.files_free = st.f_ffree;
    out.files_available = st.f_favail;
    out.name_max = st.f_namemax;
    return true;
}

std::string path_held_open(const file& dir) {
    const std::string held = "/proc/self/fd/" + std::to_string(fd_of(dir));
    struct stat by_path {
    }, own{};
    return ::stat(held.c_str(), &by_path) == 0 && ::fstat(fd_of(dir), &own) == 0 &&
                   by_path.st_ino == own.st_ino && by_path.st_dev == own.st_dev
               ? held
               : std::string();
}

bool whole_path(const char* path, std::string& out) {
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) {
        return false;
    }
    out = real;
    std::free(real);
    return true;
}

std::string current_folder() {
    char* here = ::getcwd(nullptr, 0);
    std::string out = here != nullptr ? here : "";
    std::free(here);
    return out;
}

bool make_folder(const char* path, std::uint32_t mode) {
    return ::mkdir(path, static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
}

void remove_empty_folder(const char* path) {
    ::rmdir(path);
}

std::int64_t user_id() {
    return static_cast<std::int64_t>(::geteuid());
}

bool may_read_and_write(const char* path) {
    return ::access(path, R_OK | W_OK) == 0;
}

namespace {

// text with each backslash and the three octal digits after it made the
// byte they stand for, as the mount table escapes blanks.
std::string octal_unescaped(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\' && k + 3 < text.size()) {
            out += static_cast<char>(std::strtoul(text.substr(k + 1, 3).c_str(), nullptr, 8));
            k += 3;
        } else {
            out += text[k];
        }
    }
    return out;
}

}  // namespace

std::vector<mount_entry> mount_table() {
    std::vector<mount_entry> found;
    std::FILE* info = std::fopen("/proc/self/mountinfo", "re");
    if (info == nullptr) {
        return found;
    }
    std::string line;
    for (int ch; (ch = std::fgetc(info)) != EOF;) {
        if (ch != '\n') {
            line += static_cast<char>(ch);
            continue;
        }
        // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS] - TYPE SOURCE SUPER"
        std::vector<std::string> fields;
        for (std::size_t at = 0; at <= line.size();) {
            std::size_t end = line.find(' ', at);
            if (end == std::string::npos) {
                end = line.size();
            }
            fields.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        line.clear();
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || fields.end() - dash < 4) {
            continue;
        }
        mount_entry m{octal_unescaped(fields[4]), octal_unescaped(dash[2]), dash[3], 0, 0};
        if (std::sscanf(fields[2].c_str(), "%u:%u", &m.major, &m.minor) != 2) {
            m.major = m.minor = 0;
        }
        found.push_back(m);
    }
    std::fclose(info);
    return found;
}

void set_read_ahead(unsigned major, unsigned minor, unsigned kib) {
    const std::string knob =
        "/sys/class/bdi/" + std::to_string(major) + ":" + std::to_string(minor) + "/read_ahead_kb";
    if (std::FILE* k = std::fopen(knob.c_str(), "we")) {
        std::fprintf(k, "%u\n", kib);
        std::fclose(k);
    }
}

bool wait_for_lock(const file& f) {
    while (::flock(fd_of(f), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

claim_result claim_name(const std::string& name, file& held, int& error) {
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof at.sun_path) {
        error = ENAMETOOLONG;
        return claim_result::failed;
    }
    std::memcpy(at.sun_path + 1, name.data(), name.size());  // sun_path[0] 0: abstract
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    held = file{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!held.is_open() || ::bind(fd_of(held), reinterpret_cast<const sockaddr*>(&at), size) != 0) {
        error = errno;
        close(held);
        return error == EADDRINUSE ? claim_result::held_elsewhere : claim_result::failed;
    }
    error = 0;
    return claim_result::claimed;
}

std::vector<std::intptr_t> handles_given() {
    std::vector<std::intptr_t> open_now;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != own) {
                open_now.push_back(fd);
            }
        }
        ::closedir(d);
    }
    for (const std::intptr_t fd : open_now) {
        ::fcntl(static_cast<int>(fd), F_SETFD, ::fcntl(static_cast<int>(fd), F_GETFD) | FD_CLOEXEC);
    }
    return open_now;
}

void let_go_of(const std::vector<std::intptr_t>& given, const file* kept) {
    int null_at = -1;
    if (kept != nullptr && kept->is_open()) {
        null_at = fd_of(*kept);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup3(null, null_at, O_CLOEXEC);
            ::close(null);
        }
    }
    for (const std::intptr_t fd : given) {
        if (fd != null_at) {
            ::close(static_cast<int>(fd));
        }
    }
}

int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int waited = 0;
    if (child < 0 || ::waitpid(child, &waited, 0) != child || !WIFEXITED(waited)) {
        return -1;
    }
    return WEXITSTATUS(waited);
}

void log_to_system(const char* who, const std::string& line) {
    ::syslog(LOG_ERR, "%s: %s", who, line.c_str());
}

}  // namespace platform
