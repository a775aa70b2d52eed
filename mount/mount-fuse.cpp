// The FUSE backend of grp mount, on libfuse3's low-level API. Divisions:
// the folder served (the entries brindlow writes here, by inode); the
// read-only operations (lookup, getattr, readdir, open, read, statfs); the
// writable view of --write (an overlay folder of the files changed, and
// the names removed) and its commit at unmount; the session (options,
// mount, daemon, the multithreaded loop).
#define FUSE_USE_VERSION 34

#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/compare.h"
#include "engine/edit.h"
#include "engine/edit_steps.h"
#include "engine/inputs.h"
#include "engine/written_files.h"

#include "archive/name_index.h"
#include "mount/mount.h"
#include "names/entry_name.h"
#include "names/shown_name.h"

namespace mount {

namespace {

// One file of the folder: the record it comes from, where its bytes lie
// and how many the archive holds of them.
struct served_file {
    std::uint32_t offset;
    std::uint32_t size;
    std::int32_t record;
};

// The folder: inode 1 is the folder itself, inode k + 2 file k; names in
// the byte order of their bytes for lookup, files in record order for
// readdir.
struct folder {
    int fd;              // the archive, open for reading
    struct stat opened;  // as it was opened: a change later is EIO
    std::vector<served_file> files;
    std::vector<std::uint32_t> by_name;  // files by name
    // 16 bytes a file in all: names are read from the directory when asked.
    double timeout;     // what the kernel may cache, in seconds
    void* changes;      // --write: the view's changes; null when read only
    unsigned max_read;  // -o max_read=N: libfuse wants init to say it again
};

using file_name = std::array<char, archive::name_size + 1>;

// File k's name, as its record stores it up to the first NUL.
file_name name_of(const folder& f, std::size_t k) {
    file_name name{};
    const auto at = static_cast<off_t>(archive::header_size) +
                    static_cast<off_t>(archive::record_size) * f.files[k].record;
    if (::pread(f.fd, name.data(), archive::name_size, at) !=
        static_cast<ssize_t>(archive::name_size)) {
        name[0] = '\0';
    }
    name[archive::name_size] = '\0';
    return name;
}

// The directory's records from file k's on, read once for a listing: the
// names of the files that follow come from it without a read each.
struct directory_window {
    std::int32_t first = 0;  // the record the window starts at
    std::string bytes;

    void read(const folder& f, std::size_t k) {
        constexpr std::int32_t records = 512;
        first = f.files[k].record;
        bytes.resize(static_cast<std::size_t>(records) * archive::record_size);
        const ssize_t got = ::pread(f.fd, bytes.data(), bytes.size(),
                                    static_cast<off_t>(archive::header_size) +
                                        static_cast<off_t>(archive::record_size) * first);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    file_name name(const folder& f, std::size_t k) const {
        const std::int64_t at = std::int64_t{f.files[k].record - first} * archive::record_size;
        if (at < 0 || static_cast<std::size_t>(at) + archive::name_size > bytes.size()) {
            return name_of(f, k);
        }
        file_name n{};
        std::memcpy(n.data(), bytes.data() + at, archive::name_size);
        return n;
    }
};

folder* folder_of(fuse_req_t req) {
    return static_cast<folder*>(fuse_req_userdata(req));
}

void attributes_of(const folder& f, fuse_ino_t ino, struct stat& st) {
    std::memset(&st, 0, sizeof st);
    st.st_ino = ino;
    st.st_uid = f.opened.st_uid;
    st.st_gid = f.opened.st_gid;
    st.st_atim = f.opened.st_mtim;
    st.st_mtim = f.opened.st_mtim;
    st.st_ctim = f.opened.st_mtim;
    st.st_blksize = 4096;
    if (ino == FUSE_ROOT_ID) {
        st.st_mode = S_IFDIR | 0555;
        st.st_nlink = 2;
        return;
    }
    const served_file& file = f.files[ino - 2];
    st.st_mode = S_IFREG | 0444;
    st.st_nlink = 1;
    st.st_size = file.size;
    st.st_blocks = (file.size + 511) / 512;
}

bool a_file(const folder& f, fuse_ino_t ino) {
    return ino >= 2 && ino - 2 < f.files.size();
}

// The archive's file of that name, or -1.
std::int64_t base_file(const folder& f, const char* name) {
    const auto at = std::lower_bound(
        f.by_name.begin(), f.by_name.end(), name,
        [&](std::uint32_t k, const char* n) { return std::strcmp(name_of(f, k).data(), n) < 0; });
    return at != f.by_name.end() && std::strcmp(name_of(f, *at).data(), name) == 0
               ? static_cast<std::int64_t>(*at)
               : -1;
}

void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const folder& f = *folder_of(req);
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    const std::int64_t k = base_file(f, name);
    if (k < 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param e{};
    e.ino = static_cast<fuse_ino_t>(k + 2);
    e.attr_timeout = f.timeout;
    e.entry_timeout = f.timeout;
    attributes_of(f, e.ino, e.attr);
    fuse_reply_entry(req, &e);
}

void on_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    const folder& f = *folder_of(req);
    if (ino != FUSE_ROOT_ID && !a_file(f, ino)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    attributes_of(f, ino, st);
    fuse_reply_attr(req, &st, f.timeout);
}

// Replies to a readdir from offset off with "." and ".." then count files,
// file k named and numbered as entry(k) says. Offsets: 1 after ".", 2
// after "..", k + 3 after file k.
template <typename Entry>
void reply_listing(fuse_req_t req, size_t size, off_t off, std::size_t count, Entry entry) {
    std::vector<char> buffer(size);
    std::size_t used = 0;
    struct stat st {};
    for (auto next = static_cast<std::size_t>(off); next < count + 2; ++next) {
        std::string name = next == 0 ? "." : "..";
        st.st_ino = FUSE_ROOT_ID;
        st.st_mode = next < 2 ? S_IFDIR : S_IFREG;
        if (next >= 2) {
            st.st_ino = entry(next - 2, name);
        }
        const std::size_t need = fuse_add_direntry(req, buffer.data() + used, size - used,
                                                   name.c_str(), &st, static_cast<off_t>(next + 1));
        if (need > size - used) {
            break;
        }
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void on_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    const folder& f = *folder_of(req);
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    directory_window window;
    const std::size_t from = off < 2 ? 0 : static_cast<std::size_t>(off) - 2;
    if (from < f.files.size()) {
        window.read(f, from);
    }
    reply_listing(req, size, off, f.files.size(), [&](std::size_t k, std::string& name) {
        name = window.name(f, k).data();
        return static_cast<fuse_ino_t>(k + 2);
    });
}

// The reply to readdirplus from off on: ".", "..", then count entries, the
// k-th named and filled in by fill(k, e). It stops where the buffer is full:
// an entry not sent must not be counted by the kernel as looked up.
template <typename fill_fn>
void reply_listing_plus(fuse_req_t req, size_t size, off_t off, std::size_t count, fill_fn&& fill) {
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (auto next = static_cast<std::size_t>(off); next < count + 2; ++next) {
        fuse_entry_param e{};
        // "." and ".." are the kernel's: their entries carry no inode.
        e.attr.st_ino = FUSE_ROOT_ID;
        e.attr.st_mode = S_IFDIR;
        file_name stored{};
        const char* name = next == 0 ? "." : next == 1 ? ".." : fill(next - 2, e, stored);
        const std::size_t need = fuse_add_direntry_plus(req, buffer.data() + used, size - used,
                                                        name, &e, static_cast<off_t>(next + 1));
        if (need > size - used) {
            break;
        }
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

// readdir with each entry's attributes: ls -l of a large folder then asks
// nothing more, one request a batch of names, not one a name.
void on_readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    const folder& f = *folder_of(req);
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    directory_window window;
    const std::size_t from = off < 2 ? 0 : static_cast<std::size_t>(off) - 2;
    if (from < f.files.size()) {
        window.read(f, from);
    }
    reply_listing_plus(req, size, off, f.files.size(),
                       [&](std::size_t k, fuse_entry_param& e, file_name& stored) {
                           stored = window.name(f, k);
                           e.ino = k + 2;
                           e.attr_timeout = f.timeout;
                           e.entry_timeout = f.timeout;
                           attributes_of(f, e.ino, e.attr);
                           return stored.data();
                       });
}

void on_init(void* userdata, fuse_conn_info* conn) {
    const folder& f = *static_cast<const folder*>(userdata);
    conn->max_read = f.max_read;
    // Entries and their attributes always come together.
    if (conn->capable & FUSE_CAP_READDIRPLUS) {
        conn->want |= FUSE_CAP_READDIRPLUS;
        conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
    }
    // An open that truncates says so: the file is not copied up first.
    if (f.changes != nullptr && (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)) {
        conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    }
    // Without these libfuse copies each read through a buffer of its own.
    conn->want |= conn->capable & (FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
}

// The archive as it was opened, or EIO: bytes of two archives are never
// served.
bool archive_unchanged(const folder& f) {
    struct stat now;
    return ::fstat(f.fd, &now) == 0 && now.st_size == f.opened.st_size &&
           now.st_mtim.tv_sec == f.opened.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == f.opened.st_mtim.tv_nsec;
}

// FUSE's read-ahead is 128 KiB, against a disk's own of several times
// that: a cold read through the mount went at half grp cat's rate, at
// 1 MiB within a tenth of it. The kernel sets it when the daemon answers
// its first request, so it is widened at the first open; the mount's
// device is found in mountinfo (a look at the folder would ask the daemon
// itself). Only root may set it, and without it the mount works the same.
void widen_read_ahead(const char* folder) {
    char real[PATH_MAX];
    std::FILE* info = std::fopen("/proc/self/mountinfo", "r");
    if (info == nullptr || ::realpath(folder, real) == nullptr) {
        if (info != nullptr) {
            std::fclose(info);
        }
        return;
    }
    char line[8192];
    while (std::fgets(line, sizeof line, info) != nullptr) {
        unsigned major = 0, minor = 0;
        char point[4096];
        if (std::sscanf(line, "%*u %*u %u:%u %*s %4095s", &major, &minor, point) == 3 &&
            std::strcmp(point, real) == 0) {
            const std::string knob = "/sys/class/bdi/" + std::to_string(major) + ":" +
                                     std::to_string(minor) + "/read_ahead_kb";
            if (std::FILE* k = std::fopen(knob.c_str(), "w")) {
                std::fputs("1024\n", k);
                std::fclose(k);
            }
        }
    }
    std::fclose(info);
}

std::once_flag read_ahead_widened;
std::string served_folder;  // as realpath gives it

void widen_once() {
    std::call_once(read_ahead_widened, [] { widen_read_ahead(served_folder.c_str()); });
}

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    widen_once();
    const folder& f = *folder_of(req);
    if (!a_file(f, ino)) {
        fuse_reply_err(req, ino == FUSE_ROOT_ID ? EISDIR : ENOENT);
        return;
    }
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(req, EROFS);
        return;
    }
    if (!archive_unchanged(f)) {
        fuse_reply_err(req, EIO);
        return;
    }
    fi->keep_cache = 1;
    fuse_reply_open(req, fi);
}

// size bytes of the file fd at pos, as one buffer that names them: the
// kernel may splice them without a copy through this process.
fuse_bufvec at_position(std::size_t size, int fd, off_t pos) {
    fuse_bufvec v{};
    v.count = 1;
    v.buf[0].size = size;
    v.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    v.buf[0].fd = fd;
    v.buf[0].pos = pos;
    return v;
}

void on_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    const folder& f = *folder_of(req);
    if (!a_file(f, ino)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const served_file& file = f.files[ino - 2];
    if (off < 0 || static_cast<std::uint64_t>(off) >= file.size) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    // The archive's descriptor and the position: the kernel may splice the
    // bytes without a copy through this process.
    const std::size_t n =
        std::min<std::uint64_t>(size, file.size - static_cast<std::uint64_t>(off));
    fuse_bufvec data = at_position(n, f.fd, static_cast<off_t>(file.offset) + off);
    fuse_reply_data(req, &data, FUSE_BUF_SPLICE_MOVE);
}

void on_statfs(fuse_req_t req, fuse_ino_t) {
    const folder& f = *folder_of(req);
    struct statvfs st {};
    st.f_bsize = 4096;
    st.f_frsize = 4096;
    st.f_blocks = static_cast<fsblkcnt_t>((f.opened.st_size + 4095) / 4096);
    st.f_files = f.files.size() + 1;
    st.f_namemax = archive::name_size;
    fuse_reply_statfs(req, &st);
}

// The files brindlow writes here, as it writes them: records in order, a
// later one of a name in place of the earlier, and nothing from a name it
// refuses on (named), nor after an entry the archive cuts short, which
// holds the bytes the archive has.
// For a written view, the records' names are kept, and which file each
// record's is.
bool read_folder(const engine::opened_archive& archive, const engine::sink& io, folder& f,
                 archive::name_index* keep, std::vector<std::int32_t>* file_of) {
    archive::name_index index;
    // As many records as the file holds, as brindlow unpacks.
    const auto held_records = static_cast<std::int32_t>(engine::records_held(archive));
    if (!archive::index_names(archive.file, held_records, index)) {
        engine::report(io, engine::problem::changed, archive, nullptr, "changed while it was read");
        return false;
    }
    engine::written_files written;
    if (!engine::find_written_files(archive, index, written)) {
        engine::report(io, engine::problem::changed, archive, nullptr, "changed while it was read");
        return false;
    }
    if (written.refused >= 0) {
        engine::report(io, engine::problem::other, archive,
                       archive::name_of(index, written.refused),
                       "not served, nor any entry after it: brindlow stops at a name it "
                       "refuses");
    }
    for (const engine::written_file& w : written.files) {
        f.files.push_back({w.offset, w.size, w.record});
    }
    f.by_name.resize(f.files.size());
    for (std::uint32_t k = 0; k < f.by_name.size(); ++k) {
        f.by_name[k] = k;
    }
    std::sort(f.by_name.begin(), f.by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::strcmp(index.names[static_cast<std::size_t>(f.files[a].record)].data(),
                           index.names[static_cast<std::size_t>(f.files[b].record)].data()) < 0;
    });
    if (keep != nullptr) {
        file_of->assign(index.names.size(), -1);
        for (std::size_t k = 0; k < f.files.size(); ++k) {
            (*file_of)[static_cast<std::size_t>(f.files[k].record)] = static_cast<std::int32_t>(k);
        }
        *keep = std::move(index);
    }
    return true;
}

// --write: what the view holds where it differs from the archive. Every
// file of the view has an inode of its own for the whole mount: the
// archive's file k is inode k + 2 while it is served from the archive and
// after it is copied into the overlay; a file made is given a new one,
// never one given before. The overlay folder holds the files whose bytes
// differ or that moved, under their names in the view, and the archive's
// names taken out of the view (appended to a list), so that a second mount
// with the same overlay goes on from there; a file removed while it is
// open stays under a hidden name until its last handle goes.
constexpr const char* removed_list = ".grp-removed-names";  // longer than any entry name
constexpr const char* lock_name = ".grp-mount-lock";        // held while a mount uses it
constexpr const char* status_name = ".grp-mount-status";    // the commit's, for grp unmount
constexpr const char* waiting_name = ".grp-mount-waiting";  // grp unmount waits for it
constexpr const char* steps_name = ".grp-mount-steps";      // the commit's files between
constexpr const char* hidden_prefix = ".grp-unlinked-";     // removed while open
constexpr const char* copying_prefix = ".grp-copying-";     // a copy-up not yet whole

// An inode whose bytes are in the overlay.
struct node {
    std::string name;   // its file in the overlay: its name in the view, or a hidden one
    bool named = true;  // in the view
};

struct changes {
    std::string dir;  // the overlay folder, whole, ending in '/'
    int dir_fd = -1;  // the overlay folder, opened once: every file is found through it
    std::mutex lock;
    archive::name_index index;                        // the archive's records' names
    std::vector<std::int32_t> file_of;                // record -> the file served from it, or -1
    std::vector<bool> displaced;                      // file k no longer served from the archive
    std::map<std::string, fuse_ino_t> names;          // the overlay's files in the view
    std::multimap<std::string, std::string> folded;   // and those names in upper case
    std::unordered_map<fuse_ino_t, node> nodes;       // the inodes they hold, and hidden ones
    std::unordered_map<fuse_ino_t, unsigned> opened;  // handles open, by inode
    fuse_ino_t next_inode = 0;
};

changes* changes_of(fuse_req_t req) {
    return static_cast<changes*>(folder_of(req)->changes);
}

std::string upper(std::string name) {
    for (char& ch : name) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return name;
}

void name_overlay_file(changes& c, const std::string& name, fuse_ino_t ino) {
    c.names[name] = ino;
    c.folded.emplace(upper(name), name);
}

void unname_overlay_file(changes& c, const std::string& name) {
    c.names.erase(name);
    const auto [first, last] = c.folded.equal_range(upper(name));
    for (auto at = first; at != last; ++at) {
        if (at->second == name) {
            c.folded.erase(at);
            break;
        }
    }
}

// The archive's file served under exactly that name, or -1: of the
// records of the name, the one whose file is served.
std::int64_t file_named(const changes& c, const char* name) {
    const archive::record_range same = archive::named_exactly(c.index, name);
    for (std::size_t at = same.last; at > same.first; --at) {
        const std::int32_t k = c.file_of[static_cast<std::size_t>(c.index.exact[at - 1])];
        if (k >= 0) {
            return k;
        }
    }
    return -1;
}

// What the view holds at name: an inode, or 0.
fuse_ino_t view_lookup(const changes& c, const char* name) {
    const auto w = c.names.find(name);
    if (w != c.names.end()) {
        return w->second;
    }
    const std::int64_t k = file_named(c, name);
    return k < 0 || c.displaced[static_cast<std::size_t>(k)] ? 0 : static_cast<fuse_ino_t>(k + 2);
}

// Names the archive keeps from the view are appended to the list, never
// rewritten: a name listed and also in the overlay is the overlay's.
bool list_removed(const changes& c, const std::string& name) {
    const int fd = ::openat(c.dir_fd, removed_list,
                            O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::string line = name + '\0';
    const bool ok =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// The archive's file k no longer served from the archive at its name.
int displace(const folder& f, changes& c, std::size_t k) {
    if (c.displaced[k]) {
        return 0;
    }
    c.displaced[k] = true;
    return list_removed(c, c.index.names[static_cast<std::size_t>(f.files[k].record)].data()) ? 0
                                                                                              : EIO;
}

// Copies the archive's file k (its first limit bytes) into the overlay
// under its name, where it keeps its inode and its time. The copy is made
// under a hidden name and takes the file's only once whole and flushed: a
// daemon killed half-way leaves no cut copy for the next commit, only a
// hidden file that the next mount sweeps.
int copy_up(const folder& f, changes& c, std::size_t k, std::uint32_t limit) {
    const served_file& file = f.files[k];
    const std::string name = c.index.names[static_cast<std::size_t>(file.record)].data();
    const std::string copying = copying_prefix + name;
    ::unlinkat(c.dir_fd, copying.c_str(), 0);
    const int out = ::openat(c.dir_fd, copying.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        return errno;
    }
    const std::uint32_t size = std::min(file.size, limit);
    std::vector<char> buffer(std::min<std::uint32_t>(size, 1u << 20));
    int error = 0;
    for (std::uint32_t done = 0; error == 0 && done < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint32_t>(size - done, 1u << 20));
        const ssize_t got = ::pread(f.fd, buffer.data(), n, static_cast<off_t>(file.offset) + done);
        const ssize_t put =
            got <= 0 ? -1 : ::write(out, buffer.data(), static_cast<std::size_t>(got));
        if (got < 0 || (got > 0 && put < 0)) {
            error = errno;
        } else if (put != got) {
            error = EIO;  // the archive cut short, or a short write
        } else {
            done += static_cast<std::uint32_t>(got);
        }
    }
    // The archive's time, as the view showed it: the kernel may hold it.
    const struct timespec times[2] = {f.opened.st_mtim, f.opened.st_mtim};
    if (error == 0 && (::futimens(out, times) != 0 || ::fsync(out) != 0)) {
        error = errno;
    }
    ::close(out);
    if (error == 0 && ::renameat(c.dir_fd, copying.c_str(), c.dir_fd, name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(c.dir_fd, copying.c_str(), 0);
        return error;
    }
    if (const int listed = displace(f, c, k)) {
        return listed;
    }
    const auto ino = static_cast<fuse_ino_t>(k + 2);
    c.nodes[ino] = node{name, true};
    name_overlay_file(c, name, ino);
    return 0;
}

// The inode's bytes in the overlay, copied up from the archive first when
// they are still there; 0, or why not.
int in_overlay(const folder& f, changes& c, fuse_ino_t ino, std::uint32_t limit = UINT32_MAX) {
    if (c.nodes.count(ino) != 0) {
        return 0;
    }
    if (!a_file(f, ino) || c.displaced[ino - 2]) {
        return ENOENT;
    }
    return copy_up(f, c, ino - 2, limit);
}

// A new entry's name: ENAMETOOLONG past 12 bytes, EINVAL for one brindlow
// refuses, EEXIST for one that differs only in case from a name the
// archive will still hold (the view's, but leaving, or a record it does
// not serve): grp add refuses such a twin, so it is refused as it is made.
int name_refused(const changes& c, const char* name, const char* leaving) {
    if (std::strlen(name) > archive::name_size) {
        return ENAMETOOLONG;
    }
    if (engine::new_name_fault(name) != nullptr) {
        return EINVAL;
    }
    auto other = [&](const char* n) {
        return std::strcmp(n, name) != 0 && (leaving == nullptr || std::strcmp(n, leaving) != 0);
    };
    const auto [first, last] = c.folded.equal_range(upper(name));
    for (auto at = first; at != last; ++at) {
        if (other(at->second.c_str())) {
            return EEXIST;
        }
    }
    const archive::record_range same = archive::named_ignoring_case(c.index, name);
    for (std::size_t at = same.first; at < same.last; ++at) {
        const auto record = static_cast<std::size_t>(c.index.folded[at]);
        const char* n = c.index.names[record].data();
        if (!other(n)) {
            continue;
        }
        // A record the view does not serve stays unless a served file of
        // its name leaves the view, which takes every record of the name.
        const std::int64_t k = file_named(c, n);
        if (k < 0 || !c.displaced[static_cast<std::size_t>(k)] || c.names.count(n) != 0) {
            return EEXIST;
        }
    }
    return 0;
}

// The attributes of what the view holds at ino; false when nothing.
bool view_attributes(const folder& f, changes& c, fuse_ino_t ino, struct stat& st) {
    if (ino == FUSE_ROOT_ID) {
        attributes_of(f, ino, st);
        st.st_mode = S_IFDIR | 0755;
        return true;
    }
    const auto held = c.nodes.find(ino);
    if (held != c.nodes.end()) {
        if (::fstatat(c.dir_fd, held->second.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        st.st_ino = ino;
        st.st_mode = S_IFREG | (st.st_mode & 0777);
        st.st_nlink = held->second.named ? 1 : 0;
        return true;
    }
    if (!a_file(f, ino)) {
        return false;
    }
    // A file of the archive removed while open is still read from it.
    if (c.displaced[ino - 2] && c.opened.count(ino) == 0) {
        return false;
    }
    attributes_of(f, ino, st);
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = c.displaced[ino - 2] ? 0 : 1;
    return true;
}

bool entry_for(const folder& f, changes& c, fuse_ino_t ino, fuse_entry_param& e) {
    e.ino = ino;
    e.attr_timeout = f.timeout;
    e.entry_timeout = f.timeout;
    return view_attributes(f, c, ino, e.attr);
}

void w_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    const fuse_ino_t ino = parent == FUSE_ROOT_ID ? view_lookup(c, name) : 0;
    fuse_entry_param e{};
    if (ino == 0 || !entry_for(f, c, ino, e)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_entry(req, &e);
}

void w_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    struct stat st;
    if (!view_attributes(f, c, ino, st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_attr(req, &st, f.timeout);
}

// A listing, as the view was when the folder was opened: the archive's
// files served from it, in record order, then the overlay's, by name.
using listing = std::vector<std::pair<std::string, fuse_ino_t>>;

void w_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    changes& c = *changes_of(req);
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    auto* names = new (std::nothrow) listing;
    if (names == nullptr) {
        fuse_reply_err(req, ENOMEM);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(c.lock);
        const folder& f = *folder_of(req);
        names->reserve(f.files.size() + c.names.size());
        for (std::size_t k = 0; k < f.files.size(); ++k) {
            if (!c.displaced[k]) {
                names->emplace_back(
                    c.index.names[static_cast<std::size_t>(f.files[k].record)].data(), k + 2);
            }
        }
        for (const auto& [n, at] : c.names) {
            names->emplace_back(n, at);
        }
    }
    fi->fh = reinterpret_cast<std::uint64_t>(names);
    fuse_reply_open(req, fi);
}

void w_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete reinterpret_cast<listing*>(fi->fh);
    fuse_reply_err(req, 0);
}

void w_readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    const listing& names = *reinterpret_cast<const listing*>(fi->fh);
    reply_listing(req, size, off, names.size(), [&](std::size_t k, std::string& name) {
        name = names[k].first;
        return names[k].second;
    });
}

// readdir with each entry's attributes, as the read-only view answers: an
// entry that has changed since the folder was opened goes without them.
void w_readdirplus(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    const listing& names = *reinterpret_cast<const listing*>(fi->fh);
    std::lock_guard<std::mutex> hold(c.lock);
    reply_listing_plus(req, size, off, names.size(),
                       [&](std::size_t k, fuse_entry_param& e, file_name&) {
                           const char* name = names[k].first.c_str();
                           const fuse_ino_t ino = names[k].second;
                           e.attr.st_ino = ino;
                           e.attr.st_mode = S_IFREG;
                           if (view_lookup(c, name) == ino) {
                               entry_for(f, c, ino, e);
                           }
                           return name;
                       });
}

// Opens the inode's file for a handle: in the overlay (copied up first
// when the handle may write), else read from the archive (fh 0).
int open_handle(const folder& f, changes& c, fuse_ino_t ino, int flags, fuse_file_info* fi) {
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    const bool truncating = (flags & O_TRUNC) != 0;
    if (writing || truncating) {
        if (const int error = in_overlay(f, c, ino, truncating ? 0 : UINT32_MAX)) {
            return error;
        }
    }
    const auto held = c.nodes.find(ino);
    if (held == c.nodes.end()) {
        if (!a_file(f, ino) || c.displaced[ino - 2]) {
            return ENOENT;
        }
        if (!archive_unchanged(f)) {
            return EIO;
        }
        fi->fh = 0;
    } else {
        const int fd =
            ::openat(c.dir_fd, held->second.name.c_str(),
                     (flags & (O_ACCMODE | O_TRUNC | O_APPEND)) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        fi->fh = static_cast<std::uint64_t>(fd) + 1;
    }
    ++c.opened[ino];
    return 0;
}

void w_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    widen_once();
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    struct stat st;
    if (ino == FUSE_ROOT_ID || !view_attributes(f, c, ino, st)) {
        fuse_reply_err(req, ino == FUSE_ROOT_ID ? EISDIR : ENOENT);
        return;
    }
    if (const int error = open_handle(f, c, ino, fi->flags, fi)) {
        fuse_reply_err(req, error);
        return;
    }
    fuse_reply_open(req, fi);
}

void w_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
    if (fi->fh != 0) {
        fuse_bufvec data = at_position(size, static_cast<int>(fi->fh - 1), off);
        fuse_reply_data(req, &data, FUSE_BUF_SPLICE_MOVE);
        return;
    }
    // Opened to read from the archive; since copied into the overlay, and
    // maybe written there: the inode's bytes are the overlay's.
    changes& c = *changes_of(req);
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        const auto held = c.nodes.find(ino);
        if (held != c.nodes.end()) {
            fd = ::openat(c.dir_fd, held->second.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                fuse_reply_err(req, errno);
                return;
            }
        }
    }
    if (fd < 0) {
        on_read(req, ino, size, off, fi);
        return;
    }
    std::vector<char> bytes(size);
    const ssize_t got = ::pread(fd, bytes.data(), size, off);
    const int error = errno;
    ::close(fd);
    if (got < 0) {
        fuse_reply_err(req, error);
        return;
    }
    fuse_reply_buf(req, bytes.data(), static_cast<std::size_t>(got));
}

void w_write(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off,
             fuse_file_info* fi) {
    if (fi->fh == 0) {
        fuse_reply_err(req, EBADF);
        return;
    }
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh - 1), buf, size, off);
    if (n < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    fuse_reply_write(req, static_cast<size_t>(n));
}

// The last handle of an inode gone: a file removed meanwhile goes too.
void handle_gone(changes& c, fuse_ino_t ino) {
    const auto count = c.opened.find(ino);
    if (count != c.opened.end() && --count->second == 0) {
        c.opened.erase(count);
        const auto held = c.nodes.find(ino);
        if (held != c.nodes.end() && !held->second.named) {
            ::unlinkat(c.dir_fd, held->second.name.c_str(), 0);
            c.nodes.erase(held);
        }
    }
}

void w_release(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    changes& c = *changes_of(req);
    if (fi->fh != 0) {
        ::close(static_cast<int>(fi->fh - 1));
    }
    std::lock_guard<std::mutex> hold(c.lock);
    handle_gone(c, ino);
    fuse_reply_err(req, 0);
}

// Takes name out of the view, its inode with it: its overlay file goes,
// or, while open, takes a hidden name until its last handle goes; a file
// still served from the archive is listed removed.
int remove_name(const folder& f, changes& c, const std::string& name) {
    const fuse_ino_t ino = view_lookup(c, name.c_str());
    if (ino == 0) {
        return ENOENT;
    }
    const auto held = c.nodes.find(ino);
    if (held == c.nodes.end()) {
        return displace(f, c, ino - 2);
    }
    if (c.opened.count(ino) != 0) {
        const std::string hidden = hidden_prefix + std::to_string(ino);
        if (::renameat(c.dir_fd, name.c_str(), c.dir_fd, hidden.c_str()) != 0) {
            return errno;
        }
        held->second = node{hidden, false};
    } else {
        if (::unlinkat(c.dir_fd, name.c_str(), 0) != 0) {
            return errno;
        }
        c.nodes.erase(held);
    }
    unname_overlay_file(c, name);
    return 0;
}

void w_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    std::lock_guard<std::mutex> hold(c.lock);
    fuse_ino_t ino = view_lookup(c, name);
    if (ino != 0) {
        // Made meanwhile by another: opened, unless it had to be new.
        const int error =
            (fi->flags & O_EXCL) != 0 ? EEXIST : open_handle(f, c, ino, fi->flags, fi);
        if (error != 0) {
            fuse_reply_err(req, error);
            return;
        }
    } else {
        if (const int refused = name_refused(c, name, nullptr)) {
            fuse_reply_err(req, refused);
            return;
        }
        const int fd = ::openat(c.dir_fd, name,
                                O_CREAT | O_EXCL | O_NOFOLLOW | (fi->flags & O_ACCMODE) | O_CLOEXEC,
                                mode & 0777);
        if (fd < 0) {
            fuse_reply_err(req, errno);
            return;
        }
        ino = c.next_inode++;
        c.nodes[ino] = node{name, true};
        name_overlay_file(c, name, ino);
        ++c.opened[ino];
        fi->fh = static_cast<std::uint64_t>(fd) + 1;
    }
    fuse_entry_param e{};
    entry_for(f, c, ino, e);
    fuse_reply_create(req, &e, fi);
}

void w_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    fuse_reply_err(req, parent != FUSE_ROOT_ID ? ENOENT : remove_name(f, c, name));
}

void w_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent,
              const char* newname, unsigned int flags) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    // RENAME_NOREPLACE as mv -n asks; RENAME_EXCHANGE is not had.
    if (parent != FUSE_ROOT_ID || newparent != FUSE_ROOT_ID || (flags & ~RENAME_NOREPLACE) != 0) {
        fuse_reply_err(req, parent != FUSE_ROOT_ID || newparent != FUSE_ROOT_ID ? ENOENT : EINVAL);
        return;
    }
    std::lock_guard<std::mutex> hold(c.lock);
    const fuse_ino_t ino = view_lookup(c, name);
    if (ino == 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const fuse_ino_t over = view_lookup(c, newname);
    if (over != 0 && (flags & RENAME_NOREPLACE) != 0) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    if (over == ino) {
        fuse_reply_err(req, 0);  // the same file: nothing happens
        return;
    }
    if (const int refused = over != 0 ? 0 : name_refused(c, newname, name)) {
        fuse_reply_err(req, refused);
        return;
    }
    if (const int error = in_overlay(f, c, ino)) {
        fuse_reply_err(req, error);
        return;
    }
    // What stood at the new name goes, as rename(2) replaces it.
    if (over != 0) {
        if (const int error = remove_name(f, c, newname)) {
            fuse_reply_err(req, error);
            return;
        }
    }
    if (::renameat(c.dir_fd, name, c.dir_fd, newname) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    unname_overlay_file(c, name);
    name_overlay_file(c, newname, ino);
    c.nodes[ino].name = newname;
    fuse_reply_err(req, 0);
}

void w_link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);  // an archive holds no links
}

void w_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    struct stat st;
    if (ino == FUSE_ROOT_ID || !view_attributes(f, c, ino, st)) {
        fuse_reply_err(req, ino == FUSE_ROOT_ID ? EPERM : ENOENT);
        return;
    }
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
        const std::uint32_t keep = attr->st_size < 0 ? 0
                                   : static_cast<std::uint64_t>(attr->st_size) > UINT32_MAX
                                       ? UINT32_MAX
                                       : static_cast<std::uint32_t>(attr->st_size);
        if (const int error = in_overlay(f, c, ino, keep)) {
            fuse_reply_err(req, error);
            return;
        }
    }
    const auto held = c.nodes.find(ino);
    if (held != c.nodes.end()) {
        const char* stored = held->second.name.c_str();
        int failed = 0;
        if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
            if (fi != nullptr && fi->fh != 0) {
                failed = ::ftruncate(static_cast<int>(fi->fh - 1), attr->st_size);
            } else {
                const int fd = ::openat(c.dir_fd, stored, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                failed = fd < 0 ? -1 : ::ftruncate(fd, attr->st_size);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
        if (failed == 0 && (to_set & FUSE_SET_ATTR_MODE) != 0) {
            failed = ::fchmodat(c.dir_fd, stored, attr->st_mode & 0777, 0);
        }
        if (failed == 0 && (to_set & (FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME)) != 0) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
            if ((to_set & FUSE_SET_ATTR_ATIME) != 0) {
                times[0] = (to_set & FUSE_SET_ATTR_ATIME_NOW) != 0 ? timespec{0, UTIME_NOW}
                                                                   : attr->st_atim;
            }
            if ((to_set & FUSE_SET_ATTR_MTIME) != 0) {
                times[1] = (to_set & FUSE_SET_ATTR_MTIME_NOW) != 0 ? timespec{0, UTIME_NOW}
                                                                   : attr->st_mtim;
            }
            failed = ::utimensat(c.dir_fd, stored, times, AT_SYMLINK_NOFOLLOW);
        }
        if (failed != 0) {
            fuse_reply_err(req, errno);
            return;
        }
    }
    // Times and modes of a file the archive still holds as it is are the
    // archive's: they are not kept.
    view_attributes(f, c, ino, st);
    fuse_reply_attr(req, &st, f.timeout);
}

void w_mkdir(fuse_req_t req, fuse_ino_t, const char*, mode_t) {
    fuse_reply_err(req, EPERM);  // an archive holds no folders
}

void w_symlink(fuse_req_t req, const char*, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);  // an archive holds no links
}

// mknod(2) of a regular file makes an empty one, as open(O_CREAT | O_EXCL)
// does; an archive holds no FIFOs, sockets or devices.
void w_mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    if (!S_ISREG(mode)) {
        fuse_reply_err(req, EPERM);
        return;
    }
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    std::lock_guard<std::mutex> hold(c.lock);
    if (view_lookup(c, name) != 0) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    if (const int refused = name_refused(c, name, nullptr)) {
        fuse_reply_err(req, refused);
        return;
    }
    const int fd =
        ::openat(c.dir_fd, name, O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, mode & 0777);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    ::close(fd);
    const fuse_ino_t ino = c.next_inode++;
    c.nodes[ino] = node{name, true};
    name_overlay_file(c, name, ino);
    fuse_entry_param e{};
    entry_for(f, c, ino, e);
    fuse_reply_entry(req, &e);
}

void w_flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

void w_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
    fuse_reply_err(req, fi->fh != 0 && ::fsync(static_cast<int>(fi->fh - 1)) != 0 ? errno : 0);
}

// What the overlay's file system has: editors and cp look before they write.
void w_statfs(fuse_req_t req, fuse_ino_t) {
    const changes& c = *changes_of(req);
    struct statvfs st {};
    if (::fstatvfs(c.dir_fd, &st) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    st.f_namemax = archive::name_size;
    fuse_reply_statfs(req, &st);
}

// The overlay folder, made by this mount (mode 0700) or left by one
// before: used only when it is this user's own and nobody else may write
// in it, and held open from then on. Refused, said, otherwise.
bool open_overlay_folder(changes& c, const engine::sink& io) {
    const std::string path = c.dir.substr(0, c.dir.size() - 1);  // a link there not followed
    const std::string shown = engine::shown_path(path.c_str());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        engine::say_error(io, errno, "%s: cannot mount: the overlay folder cannot be made: %s",
                          shown.c_str(), engine::reason(errno).c_str());
        return false;
    }
    c.dir_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (c.dir_fd < 0) {
        const int error = errno;
        engine::say_error(
            io, error, "%s: cannot mount: the overlay folder cannot be opened: %s", shown.c_str(),
            error == ELOOP || error == ENOTDIR ? "not a folder (a link is not followed)"
                                               : engine::reason(error).c_str());
        return false;
    }
    struct stat st;
    const char* why = nullptr;
    char owner[64];
    if (::fstat(c.dir_fd, &st) != 0) {
        why = "it cannot be looked at";
    } else if (st.st_uid != ::geteuid()) {
        std::snprintf(owner, sizeof owner, "it belongs to another user (%u)",
                      static_cast<unsigned>(st.st_uid));
        why = owner;
    } else if ((st.st_mode & 022) != 0) {
        std::snprintf(owner, sizeof owner, "others may write in it (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
        why = owner;
    }
    if (why != nullptr) {
        engine::say(io, engine::problem::refused,
                    "%s: cannot mount: the overlay folder is refused: %s", shown.c_str(), why);
        return false;
    }
    return true;
}

// One of the mount's own files in the overlay: never through a link, and
// only a regular file of the mount's user (owner), or of this user's own
// (root's unmount of another user's mount makes its mark as root).
int own_file(int dir_fd, const char* name, int flags, uid_t owner = ::geteuid()) {
    const int fd = ::openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    (st.st_uid != owner && st.st_uid != ::geteuid()))) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Reads the overlay a mount before left: its files take the names they
// have in the view, each a new inode; the archive's names listed as
// removed leave it. What a mount killed while a file was open left under a
// hidden name goes, and so does a copy-up it was killed in.
bool read_overlay(changes& c, const engine::sink& io) {
    const int again = ::dup(c.dir_fd);
    DIR* d = again < 0 ? nullptr : ::fdopendir(again);
    if (d == nullptr) {
        engine::say_error(io, errno, "%s: cannot mount: the overlay folder cannot be read: %s",
                          c.dir.c_str(), engine::reason(errno).c_str());
        if (again >= 0) {
            ::close(again);
        }
        return false;
    }
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(hidden_prefix, 0) == 0 || name.rfind(copying_prefix, 0) == 0) {
            ::unlinkat(c.dir_fd, name.c_str(), 0);
        } else if (name != "." && name != ".." && name.size() <= archive::name_size) {
            struct stat st;
            if (::fstatat(c.dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                found.push_back(name);
            }
        }
    }
    ::closedir(d);
    for (const std::string& name : found) {
        const fuse_ino_t ino = c.next_inode++;
        c.nodes[ino] = node{name, true};
        name_overlay_file(c, name, ino);
        const std::int64_t k = file_named(c, name.c_str());
        if (k >= 0) {
            c.displaced[static_cast<std::size_t>(k)] = true;
        }
    }
    const int fd = own_file(c.dir_fd, removed_list, O_RDONLY);
    if (fd >= 0) {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\0', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::int64_t k = file_named(c, text.substr(at, end - at).c_str());
            if (k >= 0) {
                c.displaced[static_cast<std::size_t>(k)] = true;
            }
            at = end + 1;
        }
    }
    return true;
}

// Removes what the overlay holds of the view, once the archive has it.
void clear_overlay(changes& c) {
    for (const auto& entry : c.names) {
        ::unlinkat(c.dir_fd, entry.first.c_str(), 0);
    }
    for (const auto& [ino, held] : c.nodes) {
        if (!held.named) {
            ::unlinkat(c.dir_fd, held.name.c_str(), 0);
        }
    }
    ::unlinkat(c.dir_fd, removed_list, 0);
}

// Writes what the view holds into the archive: the bytes grp sync --delete
// makes of a folder that looks as the view does, in one locked write, the
// steps between in a folder of the overlay's own, where no other writer
// sweeps. changed says whether the archive was written. The overlay goes
// only once the archive holds it.
engine::status commit(const char* path, const folder& f, changes& c, const engine::sink& io,
                      bool& changed) {
    changed = false;
    // The overlay by the folder held open, where /proc has it: the one the
    // mount checked and used, whatever its name leads to now.
    const std::string held_open = "/proc/self/fd/" + std::to_string(c.dir_fd);
    struct stat by_fd, own;
    const std::string dir = ::stat(held_open.c_str(), &by_fd) == 0 &&
                                    ::fstat(c.dir_fd, &own) == 0 && by_fd.st_ino == own.st_ino &&
                                    by_fd.st_dev == own.st_dev
                                ? held_open + "/"
                                : c.dir;
    engine::opened_archive held;
    if (!engine::open_archive_to_write(path, io, held)) {
        return engine::status::cannot_run;
    }
    // The view's records and offsets are those of the archive mounted: an
    // archive another writer changed or put in place meanwhile is not
    // edited with them (mounted again, the overlay goes on over it).
    const std::int64_t mounted_at =
        std::int64_t{f.opened.st_mtim.tv_sec} * 1000000000 + f.opened.st_mtim.tv_nsec;
    if (held.status.device != f.opened.st_dev || held.status.inode != f.opened.st_ino ||
        held.status.size != static_cast<std::uint64_t>(f.opened.st_size) ||
        held.status.modified != mounted_at) {
        engine::report(io, engine::problem::changed, held, nullptr,
                       "changed since it was mounted: not written");
        return engine::status::cannot_run;
    }
    engine::edit_steps steps;
    std::vector<unsigned char> buffer(archive::transfer_buffer_size);
    // The view's names matched to records as sync matches a folder's, by
    // the same function: the record of the file brindlow writes under the
    // name, if not matched already; the rest are added (refused, as sync
    // refuses them, past a name brindlow stops at), and the served
    // records left unmatched removed, none past the stop.
    const std::int32_t end = engine::written_end(c.file_of);
    bool refused = false;
    std::vector<bool> matched(c.index.names.size(), false);
    for (std::size_t k = 0; k < f.files.size(); ++k) {
        if (!c.displaced[k]) {
            matched[static_cast<std::size_t>(f.files[k].record)] = true;  // as it was
        }
    }
    for (const auto& entry : c.names) {
        const char* name = entry.first.c_str();
        const std::string file = dir + name;
        std::int32_t i = engine::written_record_named(c.index, c.file_of, end, name);
        if (i >= 0 && matched[static_cast<std::size_t>(i)]) {
            i = -1;
        }
        if (i < 0) {
            const std::string why = engine::unwritten_addition(c.index, end, name);
            if (!why.empty()) {
                engine::say(io, engine::problem::refused, "%s: %s",
                            engine::shown_path(file.c_str()).c_str(), why.c_str());
                refused = true;
            }
            steps.added.push_back(file);  // names is in the byte order of names
            continue;
        }
        matched[static_cast<std::size_t>(i)] = true;
        // Changed only where the bytes differ, as sync compares them.
        const served_file& was =
            f.files[static_cast<std::size_t>(c.file_of[static_cast<std::size_t>(i)])];
        struct stat st;
        int error = 0;
        const bool same =
            ::fstatat(c.dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            engine::compare_with_entry(file.c_str(), static_cast<std::uint64_t>(st.st_size),
                                       held.file, was.offset, was.size, buffer.data(),
                                       error) == engine::file_against_entry::same;
        if (!same) {
            steps.updated.push_back(file);
            steps.updated_at.push_back(i + 1);
        }
    }
    if (refused) {
        return engine::status::cannot_run;  // the overlay kept, nothing written
    }
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (c.file_of[i] >= 0 && !matched[i]) {
            engine::remove_written_records(c.index, end, static_cast<std::int32_t>(i), steps);
        }
    }
    if (engine::nothing_to_do(steps)) {
        clear_overlay(c);
        return engine::status::ok;
    }
    const std::string work = dir + steps_name;
    ::mkdir(work.c_str(), 0700);
    const engine::status s = engine::run_edit_steps(path, &held, nullptr, steps, work.c_str(), io);
    ::unlinkat(c.dir_fd, steps_name, AT_REMOVEDIR);
    if (s != engine::status::cannot_run) {
        changed = true;
        clear_overlay(c);
    }
    return s;
}

const fuse_lowlevel_ops writable_operations = [] {
    fuse_lowlevel_ops o{};
    o.init = on_init;
    o.lookup = w_lookup;
    o.getattr = w_getattr;
    o.setattr = w_setattr;
    o.opendir = w_opendir;
    o.readdir = w_readdir;
    o.readdirplus = w_readdirplus;
    o.releasedir = w_releasedir;
    o.open = w_open;
    o.read = w_read;
    o.write = w_write;
    o.release = w_release;
    o.flush = w_flush;
    o.fsync = w_fsync;
    o.create = w_create;
    o.unlink = w_unlink;
    o.rename = w_rename;
    o.link = w_link;
    o.mkdir = w_mkdir;
    o.symlink = w_symlink;
    o.mknod = w_mknod;
    o.statfs = w_statfs;
    return o;
}();

const fuse_lowlevel_ops operations = [] {
    fuse_lowlevel_ops o{};
    o.lookup = on_lookup;
    o.getattr = on_getattr;
    o.init = on_init;
    o.readdir = on_readdir;
    o.readdirplus = on_readdirplus;
    o.open = on_open;
    o.read = on_read;
    o.statfs = on_statfs;
    return o;
}();

}  // namespace

namespace {

// -o's options but overlay=DIR, which is grp's own.
std::string fuse_options(const char* given, std::string& overlay, unsigned& max_read) {
    std::string kept;
    const std::string all = given != nullptr ? given : "";
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find(',', at);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string one = all.substr(at, end - at);
        if (one.rfind("overlay=", 0) == 0) {
            overlay = one.substr(8);
        } else if (!one.empty()) {
            if (one.rfind("max_read=", 0) == 0) {
                max_read = static_cast<unsigned>(std::strtoul(one.c_str() + 9, nullptr, 10));
            }
            kept += "," + one;
        }
        at = end + 1;
    }
    return kept;
}

// The hidden folder beside the archive: .NAME.overlay for NAME.
std::string default_overlay(const char* archive) {
    const std::string path = archive;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return dir + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".overlay";
}

// A path as the written mount's file system name carries it: FUSE's
// options split at commas and take backslashes as escapes, and the mount
// table escapes blanks, so every byte but these goes as %XX.
std::string encoded(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            std::strchr("/._-+~", b) != nullptr) {
            out += ch;
        } else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

// text with each marker and the width digits after it (in base) made the
// byte they stand for: the file system name's %XX, the mount table's \ooo.
std::string unescaped(const std::string& text, char marker, std::size_t width, int base) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == marker && k + width < text.size()) {
            out +=
                static_cast<char>(std::strtoul(text.substr(k + 1, width).c_str(), nullptr, base));
            k += width;
        } else {
            out += text[k];
        }
    }
    return out;
}

// A mount as /proc/self/mountinfo tells it.
struct mount_line {
    std::string point;   // where it is mounted
    std::string source;  // the file system's name
    long user = -1;      // a FUSE mount's user_id
};

std::vector<mount_line> mounts() {
    std::vector<mount_line> found;
    std::FILE* info = std::fopen("/proc/self/mountinfo", "r");
    if (info == nullptr) {
        return found;
    }
    std::string line;
    for (int ch; (ch = std::fgetc(info)) != EOF;) {
        if (ch != '\n') {
            line += static_cast<char>(ch);
            continue;
        }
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
        mount_line m{unescaped(fields[4], '\\', 3, 8), unescaped(dash[2], '\\', 3, 8), -1};
        const std::string& options = dash[3];
        const std::size_t user = options.find("user_id=");
        if (user != std::string::npos) {
            m.user = std::strtol(options.c_str() + user + 8, nullptr, 10);
        }
        found.push_back(m);
    }
    std::fclose(info);
    return found;
}

// A written mount's file system name: the archive's device and inode, then
// its overlay folder.
constexpr const char* written_mark = "grp-write:";

std::string written_source(const struct stat& archive, const std::string& overlay) {
    return std::string(written_mark) + std::to_string(archive.st_dev) + ":" +
           std::to_string(archive.st_ino) + ":" + encoded(overlay);
}

// The overlay of a written mount's file system name; false for another.
bool overlay_of_source(const std::string& source, std::string& overlay) {
    if (source.rfind(written_mark, 0) != 0) {
        return false;
    }
    const std::size_t first = source.find(':', std::strlen(written_mark));
    const std::size_t second =
        first == std::string::npos ? std::string::npos : source.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    overlay = unescaped(source.substr(second + 1), '%', 2, 16);
    return true;
}

// Whether path is folder or lies inside it (both whole, as realpath gives).
bool inside(const std::string& path, const std::string& folder) {
    return path == folder || folder == "/" ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// path (absolute) with the folders that hold it resolved as far as they
// exist; its last name is kept as it is, a link there not followed.
std::string whole(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return path;
    }
    const std::string holder = path.substr(0, slash);
    char real[PATH_MAX];
    if (::realpath(holder.c_str(), real) != nullptr) {
        return (std::strcmp(real, "/") == 0 ? "" : std::string(real)) + path.substr(slash);
    }
    return whole(holder) + path.substr(slash);
}

// What the daemon says once detached: its standard error is gone, so the
// system log has it too.
struct logged {
    const engine::sink* to;
    bool detached;
    std::string said;
};

void logged_diagnostic(void* context, const std::string& message, engine::problem kind, int error) {
    auto& l = *static_cast<logged*>(context);
    // Each line a record for grp unmount: the kind, the system's code, the
    // words.
    l.said +=
        std::to_string(static_cast<int>(kind)) + " " + std::to_string(error) + " " + message + "\n";
    if (l.detached) {
        syslog(LOG_ERR, "grp mount: %s", message.c_str());
    } else {
        l.to->diagnostic(l.to->context, message, kind, error);
    }
}

bool logged_result(void* context, std::string_view text) {
    auto& l = *static_cast<logged*>(context);
    return l.detached || tell_text(*l.to, text);
}

bool logged_flush(void*) {
    return true;
}

// The descriptors open now, but the standard streams.
std::vector<int> open_descriptors() {
    std::vector<int> open_now;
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
    return open_now;
}

// Detached, the daemon holds nothing of its caller's: the standard streams
// go to /dev/null (fuse_daemonize), and so does the duplicate of standard
// output the command line keeps for data; every other descriptor it was
// given (those open as serve began) is closed. What it keeps is its own:
// the archive, the overlay and its lock, /dev/fuse. Done before it
// detaches, so that a caller reading its output through a pipe sees the
// end as the command returns.
void let_go_of_caller(const engine::sink& io, const std::vector<int>& given) {
    int raw = -1;
    if (io.raw_out != nullptr && io.raw_out->is_open()) {
        raw = static_cast<int>(io.raw_out->handle);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup3(null, raw, O_CLOEXEC);
            ::close(null);
        }
    }
    for (const int fd : given) {
        if (fd != raw) {
            ::close(fd);
        }
    }
}

// The mount that writes this archive already, if any: its folder.
bool written_elsewhere(const struct stat& archive, std::string& point) {
    const std::string mine = written_source(archive, "");
    for (const mount_line& m : mounts()) {
        if (m.source.rfind(mine, 0) == 0) {
            point = m.point;
            return true;
        }
    }
    return false;
}

// One written mount of an archive at a time, from before the mount table
// is looked at until its daemon ends: an abstract socket named from the
// archive's device and inode, which the system frees however the process
// ends. Of two mounts started at the same moment, the second cannot bind
// it (EADDRINUSE). Closed however serve returns.
struct archive_claim {
    int fd = -1;
    archive_claim() = default;
    archive_claim(const archive_claim&) = delete;
    archive_claim& operator=(const archive_claim&) = delete;
    ~archive_claim() { release(); }
    void release() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

// 0, or why the claim was not had.
int claim_for_writing(const struct stat& archive, archive_claim& claim) {
    const std::string name = std::string(written_mark) + std::to_string(archive.st_dev) + ":" +
                             std::to_string(archive.st_ino);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path + 1, name.data(), name.size());  // sun_path[0] 0: abstract
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    claim.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (claim.fd < 0 || ::bind(claim.fd, reinterpret_cast<const sockaddr*>(&at), size) != 0) {
        const int error = errno;
        claim.release();
        return error;
    }
    return 0;
}

}  // namespace

engine::status serve(const request& r, const engine::sink& io) {
    // What the caller gave: not passed on to fusermount3, which stays to
    // unmount the folder should the daemon be killed.
    const std::vector<int> given = open_descriptors();
    for (const int fd : given) {
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    engine::opened_archive archive;
    if (!engine::open_archive(r.archive, io, archive)) {
        return engine::status::cannot_run;
    }
    const platform::file_status at = platform::status_of_path(r.folder);
    if (at.kind != platform::file_kind::folder) {
        engine::say(io, engine::problem::argument, "%s: cannot mount: %s",
                    engine::shown_path(r.folder).c_str(),
                    at.kind == platform::file_kind::missing ? "no such folder" : "not a folder");
        return engine::status::cannot_run;
    }
    // Every change to a damaged archive would be refused at the unmount.
    if (r.write && !engine::archive_whole(archive, io)) {
        engine::say(io, engine::problem::damaged,
                    "%s: cannot mount --write: damaged (it can be mounted read only)",
                    engine::shown_path(r.archive).c_str());
        return engine::status::cannot_run;
    }
    folder f{};
    f.fd = static_cast<int>(archive.file.handle);
    // Nothing a read-only mount serves changes under it. Every change to a
    // written one comes through the kernel, which updates what it holds:
    // a second is enough for ls -l to ask nothing more of a listing.
    f.timeout = r.write ? 1.0 : 86400.0;
    changes c;
    if (::fstat(f.fd, &f.opened) != 0 ||
        !read_folder(archive, io, f, r.write ? &c.index : nullptr, &c.file_of)) {
        return engine::status::cannot_run;
    }
    // Paths made whole now: the daemon leaves this folder for /.
    char whole_path[PATH_MAX];
    char folder_path[PATH_MAX];
    if (::realpath(r.archive, whole_path) == nullptr ||
        ::realpath(r.folder, folder_path) == nullptr) {
        const int error = errno;
        engine::say_error(io, error, "%s: cannot mount: %s", engine::shown_path(r.archive).c_str(),
                          engine::reason(error).c_str());
        return engine::status::cannot_run;
    }
    const std::string archive_path = whole_path;
    std::string overlay = default_overlay(archive_path.c_str());
    const std::string more = fuse_options(r.options, overlay, f.max_read);
    if (!overlay.empty() && overlay[0] != '/') {
        char here[PATH_MAX];
        overlay = std::string(::getcwd(here, sizeof here) != nullptr ? here : ".") + "/" + overlay;
    }
    while (overlay.size() > 1 && overlay.back() == '/') {
        overlay.pop_back();
    }
    overlay = whole(overlay);
    int held = -1;  // the overlay's lock, while the daemon lives
    archive_claim claim;
    if (r.write) {
        // The commit opens these by name once the folder is unmounted:
        // inside it, they would be hidden by the mount while it lasts.
        const char* under = inside(archive_path, folder_path) ? "the archive"
                            : inside(overlay, folder_path)    ? "the overlay folder"
                                                              : nullptr;
        if (under != nullptr) {
            engine::say(io, engine::problem::refused,
                        "%s: cannot mount --write: %s is inside this folder",
                        engine::shown_path(r.folder).c_str(), under);
            return engine::status::cannot_run;
        }
        // Refused by the mount that holds it, named where it is mounted.
        std::string point;
        const int error = claim_for_writing(f.opened, claim);
        if ((error == 0 || error == EADDRINUSE) && written_elsewhere(f.opened, point)) {
            engine::say(io, engine::problem::refused,
                        "%s: cannot mount --write: %s already holds it for writing",
                        engine::shown_path(r.archive).c_str(),
                        engine::shown_path(point.c_str()).c_str());
            return engine::status::cannot_run;
        }
        if (error != 0) {
            if (error == EADDRINUSE) {
                engine::say(io, engine::problem::refused,
                            "%s: cannot mount --write: another mount is taking it for writing",
                            engine::shown_path(r.archive).c_str());
            } else {
                engine::say_error(io, error, "%s: cannot mount --write: %s",
                                  engine::shown_path(r.archive).c_str(),
                                  engine::reason(error).c_str());
            }
            return engine::status::cannot_run;
        }
        c.dir = overlay + "/";
        c.next_inode = f.files.size() + 2;
        c.displaced.assign(f.files.size(), false);
        if (!open_overlay_folder(c, io)) {
            return engine::status::cannot_run;
        }
        // While the daemon lives it holds the lock: grp unmount waits on
        // it, then reads the commit's status.
        held = own_file(c.dir_fd, lock_name, O_RDWR | O_CREAT);
        if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0) {
            engine::say(io, engine::problem::refused, "%s: cannot mount --write: %s",
                        engine::shown_path(overlay.c_str()).c_str(),
                        held < 0 ? "its lock cannot be taken (a link, or not this user's)"
                                 : "another mount is using this overlay folder");
            return engine::status::cannot_run;
        }
        ::unlinkat(c.dir_fd, status_name, 0);
        ::unlinkat(c.dir_fd, waiting_name, 0);
        if (!read_overlay(c, io)) {
            return engine::status::cannot_run;
        }
        f.changes = &c;
    }
    // A killed daemon leaves no dead folder behind. grp unmount finds the
    // overlay of a written mount by its file system name, and a second
    // written mount the archive.
    std::string options = std::string(r.write ? "rw" : "ro") +
                          ",auto_unmount,default_permissions,subtype=grp,fsname=" +
                          (r.write ? written_source(f.opened, overlay) : std::string("grp")) + more;
    const char* argv[] = {"grp", "-o", options.c_str(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    const fuse_lowlevel_ops& ops = r.write ? writable_operations : operations;
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, &f);
    if (se == nullptr) {
        engine::say(io, engine::problem::refused, "%s: cannot mount: the options are refused (%s)",
                    engine::shown_path(r.folder).c_str(), options.c_str());
        return engine::status::cannot_run;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0 || fuse_session_mount(se, r.folder) != 0) {
        engine::say(io, engine::problem::refused, "%s: cannot mount: %s",
                    engine::shown_path(r.folder).c_str(),
                    access("/dev/fuse", F_OK) != 0 ? "no FUSE on this system (/dev/fuse)"
                                                   : "FUSE refused it");
        fuse_session_destroy(se);
        return engine::status::cannot_run;
    }
    served_folder = folder_path;
    engine::flush_results(io);
    // In the background the command returns once the folder is mounted.
    if (!r.foreground) {
        let_go_of_caller(io, given);
    }
    fuse_daemonize(r.foreground ? 1 : 0);
    // SIGTERM, SIGINT and SIGHUP end the loop, and the folder is unmounted.
    if (fuse_set_signal_handlers(se) != 0) {
        fuse_session_unmount(se);
        fuse_session_destroy(se);
        return engine::status::cannot_run;
    }
    fuse_loop_config config{};
    config.clone_fd = 0;
    config.max_idle_threads = 10;
    const int served = fuse_session_loop_mt(se, &config);
    fuse_remove_signal_handlers(se);
    fuse_session_unmount(se);
    fuse_session_destroy(se);
    engine::status s = served == 0 ? engine::status::ok : engine::status::fell_short;
    if (r.write) {
        // The archive gets what the view held; on failure the overlay stays.
        logged words{&io, !r.foreground, {}};
        const engine::sink to{&words,        logged_result, logged_diagnostic,
                              logged_result, logged_flush,  nullptr,
                              nullptr,       false,         nullptr};
        archive.file = platform::file{};
        bool changed = false;
        s = commit(archive_path.c_str(), f, c, to, changed);
        if (s == engine::status::cannot_run) {
            logged_diagnostic(&words,
                              engine::shown_path(overlay.c_str()) +
                                  ": the overlay is kept: mount again with it to go on",
                              engine::problem::other, 0);
        }
        const std::string status_text = std::to_string(static_cast<int>(s)) +
                                        (changed ? " written\n" : " unchanged\n") + words.said;
        const int out = own_file(c.dir_fd, status_name, O_WRONLY | O_CREAT | O_TRUNC);
        if (out >= 0) {
            (void)!::write(out, status_text.data(), status_text.size());
            ::close(out);
        }
        // Nobody waits (a plain fusermount3 -u): leave nothing behind.
        struct stat st;
        if (::fstatat(c.dir_fd, waiting_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ::unlinkat(c.dir_fd, status_name, 0);
            ::unlinkat(c.dir_fd, lock_name, 0);
            ::rmdir(overlay.c_str());  // only when the commit emptied it
        }
        // The archive free for the next mount before grp unmount, which
        // waits on the overlay's lock, returns.
        claim.release();
        if (held >= 0) {
            ::close(held);
        }
        ::close(c.dir_fd);
    }
    return s;
}

// A diagnostic the daemon kept in its status file, "KIND CODE words", said
// again with its kind and code.
void said_again(const engine::sink& io, const std::string& line) {
    char* after_kind = nullptr;
    const long kind = std::strtol(line.c_str(), &after_kind, 10);
    char* after_code = nullptr;
    const long code = std::strtol(after_kind, &after_code, 10);
    const bool whole = after_kind != line.c_str() && after_code != after_kind &&
                       *after_code == ' ' && kind >= 0 &&
                       kind <= static_cast<long>(engine::problem::argument);
    io.diagnostic(io.context, whole ? std::string(after_code + 1) : line,
                  whole ? static_cast<engine::problem>(kind) : engine::problem::other,
                  whole ? static_cast<int>(code) : 0);
}

engine::status unmount_folder(const char* folder_path, const engine::sink& io) {
    const std::string shown = engine::shown_path(folder_path);
    char real[PATH_MAX];
    if (::realpath(folder_path, real) == nullptr) {
        const int error = errno;
        engine::say_error(io, error, "%s: cannot unmount: %s", shown.c_str(),
                          engine::reason(error).c_str());
        return engine::status::cannot_run;
    }
    std::string overlay;
    bool found = false, written = false;
    long user = -1;
    for (const mount_line& m : mounts()) {
        if (m.point == real) {
            found = true;
            written = overlay_of_source(m.source, overlay);
            user = m.user;
        }
    }
    if (!found) {
        engine::say(io, engine::problem::refused, "%s: cannot unmount: not mounted", shown.c_str());
        return engine::status::cannot_run;
    }
    // The overlay is trusted as the daemon trusts it: the mount's user's
    // own folder that nobody else may write in, its files never through a
    // link.
    int dir = -1;
    uid_t owner = ::geteuid();  // the mount's user: its files in the overlay are its own
    if (written) {
        dir = ::open(overlay.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (dir >= 0 && (::fstat(dir, &st) != 0 || static_cast<long>(st.st_uid) != user ||
                         (st.st_mode & 022) != 0)) {
            ::close(dir);
            dir = -1;
        }
        owner = static_cast<uid_t>(user);
        if (dir < 0) {
            engine::say(io, engine::problem::other,
                        "%s: the overlay folder %s is not the mount's own: not waited for",
                        shown.c_str(), engine::shown_path(overlay.c_str()).c_str());
        }
    }
    // Told before the unmount, the daemon leaves its status for this wait.
    if (dir >= 0) {
        const int mark = own_file(dir, waiting_name, O_WRONLY | O_CREAT, owner);
        if (mark >= 0) {
            ::close(mark);
        }
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("fusermount3", "fusermount3", "-u", "--", real, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int waited = 0;
    if (child < 0 || ::waitpid(child, &waited, 0) != child || !WIFEXITED(waited) ||
        WEXITSTATUS(waited) != 0) {
        engine::say(io, engine::problem::io, "%s: cannot unmount: fusermount3 -u failed",
                    shown.c_str());
        if (dir >= 0) {
            ::unlinkat(dir, waiting_name, 0);
            ::close(dir);
        }
        return engine::status::cannot_run;
    }
    if (!written) {
        return engine::status::ok;  // read only: nothing to write
    }
    if (dir < 0) {
        return engine::status::cannot_run;
    }
    // The daemon holds the lock until the archive is written.
    const int lock = own_file(dir, lock_name, O_RDWR, owner);
    if (lock >= 0) {
        ::flock(lock, LOCK_EX);
        ::close(lock);
    }
    std::string text;
    const int st = own_file(dir, status_name, O_RDONLY, owner);
    if (st >= 0) {
        char chunk[4096];
        for (ssize_t n; (n = ::read(st, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(st);
    }
    ::unlinkat(dir, lock_name, 0);
    ::unlinkat(dir, status_name, 0);
    ::unlinkat(dir, waiting_name, 0);
    ::close(dir);
    ::rmdir(overlay.c_str());  // only when the commit emptied it
    if (text.empty()) {
        engine::say(io, engine::problem::io,
                    "%s: not written: the mount's daemon ended without saying how it went",
                    shown.c_str());
        return engine::status::cannot_run;
    }
    const int code = text[0] - '0';
    const std::size_t newline = text.find('\n');
    const bool changed = text.compare(0, newline, std::string(1, text[0]) + " written") == 0;
    for (std::size_t at = newline == std::string::npos ? text.size() : newline + 1;
         at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        said_again(io, text.substr(at, end - at));
        at = end + 1;
    }
    if (code == 0) {
        engine::tell(io,
                     changed ? "%s: written into the archive\n"
                             : "%s: nothing changed: the archive is untouched\n",
                     shown.c_str());
    }
    return code == 0   ? engine::status::ok
           : code == 1 ? engine::status::fell_short
                       : engine::status::cannot_run;
}

}  // namespace mount
