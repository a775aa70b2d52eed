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
#include <sys/wait.h>
#include <syslog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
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

using file_name = std::array<char, grp::name_size + 1>;

// File k's name, as its record stores it up to the first NUL.
file_name name_of(const folder& f, std::size_t k) {
    file_name name{};
    const auto at = static_cast<off_t>(grp::header_size) +
                    static_cast<off_t>(grp::record_size) * f.files[k].record;
    if (::pread(f.fd, name.data(), grp::name_size, at) != static_cast<ssize_t>(grp::name_size)) {
        name[0] = '\0';
    }
    name[grp::name_size] = '\0';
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
        bytes.resize(static_cast<std::size_t>(records) * grp::record_size);
        const ssize_t got = ::pread(
            f.fd, bytes.data(), bytes.size(),
            static_cast<off_t>(grp::header_size) + static_cast<off_t>(grp::record_size) * first);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    file_name name(const folder& f, std::size_t k) const {
        const std::int64_t at = std::int64_t{f.files[k].record - first} * grp::record_size;
        if (at < 0 || static_cast<std::size_t>(at) + grp::name_size > bytes.size()) {
            return name_of(f, k);
        }
        file_name n{};
        std::memcpy(n.data(), bytes.data() + at, grp::name_size);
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

// readdir with each entry's attributes: ls -l of a large folder then asks
// nothing more, one request a batch of names, not one a name.
void on_readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    const folder& f = *folder_of(req);
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    directory_window window;
    const std::size_t from = off < 2 ? 0 : static_cast<std::size_t>(off) - 2;
    if (from < f.files.size()) {
        window.read(f, from);
    }
    for (auto next = static_cast<std::size_t>(off); next < f.files.size() + 2; ++next) {
        const file_name stored = next < 2 ? file_name{} : window.name(f, next - 2);
        const char* name = next == 0 ? "." : next == 1 ? ".." : stored.data();
        fuse_entry_param e{};
        // "." and ".." are the kernel's: their entries carry no inode.
        if (next >= 2) {
            e.ino = next;
            e.attr_timeout = f.timeout;
            e.entry_timeout = f.timeout;
            attributes_of(f, e.ino, e.attr);
        } else {
            e.attr.st_ino = FUSE_ROOT_ID;
            e.attr.st_mode = S_IFDIR;
        }
        const std::size_t need = fuse_add_direntry_plus(req, buffer.data() + used, size - used,
                                                        name, &e, static_cast<off_t>(next + 1));
        if (need > size - used) {
            break;
        }
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

// Both views: -o max_read said again, as libfuse wants; the read-only
// one also answers readdirplus.
void on_init(void* userdata, fuse_conn_info* conn) {
    const folder& f = *static_cast<const folder*>(userdata);
    conn->max_read = f.max_read;
    // Entries and their attributes always come together.
    if (f.changes == nullptr && (conn->capable & FUSE_CAP_READDIRPLUS)) {
        conn->want |= FUSE_CAP_READDIRPLUS;
        conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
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
    st.f_namemax = grp::name_size;
    fuse_reply_statfs(req, &st);
}

// The files brindlow writes here, as it writes them: records in order, a
// later one of a name in place of the earlier, and nothing from a name it
// refuses on (named), nor after an entry the archive cuts short, which
// holds the bytes the archive has.
bool read_folder(const engine::opened_archive& archive, const engine::sink& io, folder& f) {
    grp::name_index index;
    // As many records as the file holds, as brindlow unpacks.
    const auto held_records = static_cast<std::int32_t>(engine::records_held(archive));
    if (!grp::index_names(archive.file, held_records, index)) {
        engine::report(io, archive, nullptr, "changed while it was read");
        return false;
    }
    engine::written_files written;
    if (!engine::find_written_files(archive, index, written)) {
        engine::report(io, archive, nullptr, "changed while it was read");
        return false;
    }
    if (written.refused >= 0) {
        engine::report(io, archive, grp::name_of(index, written.refused),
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
    return true;
}

// --write: what the view holds where it differs from the archive. Files
// written, created or renamed live in the overlay folder under their
// names; names of the archive's files removed are kept there too, so that
// a second mount with the same overlay goes on from there.
constexpr const char* removed_list = ".grp-removed-names";  // longer than any entry name

struct changes {
    std::string dir;  // the overlay folder, ending in '/'
    std::mutex lock;
    std::map<std::string, fuse_ino_t> written;  // name in the overlay: its inode
    std::map<fuse_ino_t, std::string> name_of;  // and back
    std::set<std::string> removed;              // archive names gone from the view
    fuse_ino_t next_inode;
};

changes* changes_of(fuse_req_t req) {
    return static_cast<changes*>(folder_of(req)->changes);
}

bool save_removed(const changes& c) {
    std::string text;
    for (const std::string& n : c.removed) {
        text += n;
        text += '\0';
    }
    const std::string path = c.dir + removed_list;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// Copies the archive's file into the overlay, once, before it changes.
int copy_up(const folder& f, changes& c, const std::string& name) {
    if (c.written.count(name) != 0) {
        return 0;
    }
    const std::int64_t k = base_file(f, name.c_str());
    if (k < 0 || c.removed.count(name) != 0) {
        return ENOENT;
    }
    const served_file& file = f.files[static_cast<std::size_t>(k)];
    const std::string path = c.dir + name;
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        return errno;
    }
    std::vector<char> buffer(1 << 20);
    for (std::uint32_t done = 0; done < file.size;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint32_t>(file.size - done, 1u << 20));
        const ssize_t got = ::pread(f.fd, buffer.data(), n, static_cast<off_t>(file.offset) + done);
        if (got <= 0 || ::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) {
            const int error = got < 0 ? errno : EIO;
            ::close(out);
            ::unlink(path.c_str());
            return error;
        }
        done += static_cast<std::uint32_t>(got);
    }
    ::close(out);
    const auto ino = static_cast<fuse_ino_t>(k + 2);
    c.written[name] = ino;
    c.name_of[ino] = name;
    return 0;
}

// A new entry's name: ENAMETOOLONG past 12 bytes, EINVAL for one brindlow
// refuses; 0 when the archive can take it.
int name_refused(const char* name) {
    if (std::strlen(name) > grp::name_size) {
        return ENAMETOOLONG;
    }
    return engine::new_name_fault(name) != nullptr ? EINVAL : 0;
}

// The attributes of what the view holds at ino; false when nothing.
bool view_attributes(const folder& f, changes& c, fuse_ino_t ino, struct stat& st) {
    if (ino == FUSE_ROOT_ID) {
        attributes_of(f, ino, st);
        st.st_mode = S_IFDIR | 0755;
        return true;
    }
    const auto named = c.name_of.find(ino);
    if (named != c.name_of.end()) {
        if (::lstat((c.dir + named->second).c_str(), &st) != 0) {
            return false;
        }
        st.st_ino = ino;
        st.st_mode = S_IFREG | (st.st_mode & 0777);
        return true;
    }
    if (!a_file(f, ino) || c.removed.count(name_of(f, ino - 2).data()) != 0) {
        return false;
    }
    attributes_of(f, ino, st);
    st.st_mode = S_IFREG | 0644;
    return true;
}

fuse_ino_t view_lookup(const folder& f, const changes& c, const char* name) {
    const auto w = c.written.find(name);
    if (w != c.written.end()) {
        return w->second;
    }
    const std::int64_t k = base_file(f, name);
    return k < 0 || c.removed.count(name) != 0 ? 0 : static_cast<fuse_ino_t>(k + 2);
}

void w_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    const fuse_ino_t ino = parent == FUSE_ROOT_ID ? view_lookup(f, c, name) : 0;
    fuse_entry_param e{};
    e.ino = ino;
    // What is written changes: the kernel asks again each time.
    if (ino == 0 || !view_attributes(f, c, ino, e.attr)) {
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
    fuse_reply_attr(req, &st, 0);
}

// The view's names in readdir's order: the archive's files that stay, in
// record order, then the overlay's, by name.
std::vector<std::pair<std::string, fuse_ino_t>> view_names(const folder& f, const changes& c) {
    std::vector<std::pair<std::string, fuse_ino_t>> names;
    for (std::size_t k = 0; k < f.files.size(); ++k) {
        const file_name stored = name_of(f, k);
        const char* n = stored.data();
        if (c.removed.count(n) == 0 && c.written.count(n) == 0) {
            names.emplace_back(n, k + 2);
        }
    }
    for (const auto& [n, ino] : c.written) {
        names.emplace_back(n, ino);
    }
    return names;
}

void w_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> names;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        names = view_names(f, c);
    }
    reply_listing(req, size, off, names.size(), [&](std::size_t k, std::string& name) {
        name = names[k].first;
        return names[k].second;
    });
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
    const bool writing = (fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC) != 0;
    if (writing && c.name_of.count(ino) == 0) {
        if (const int error = copy_up(f, c, name_of(f, ino - 2).data())) {
            fuse_reply_err(req, error);
            return;
        }
    }
    const auto named = c.name_of.find(ino);
    if (named == c.name_of.end()) {
        if (!archive_unchanged(f)) {
            fuse_reply_err(req, EIO);
            return;
        }
        fi->fh = 0;  // read from the archive
        fuse_reply_open(req, fi);
        return;
    }
    const int fd = ::open((c.dir + named->second).c_str(),
                          (fi->flags & (O_ACCMODE | O_TRUNC | O_APPEND)) | O_CLOEXEC);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    fi->fh = static_cast<std::uint64_t>(fd) + 1;
    fuse_reply_open(req, fi);
}

void w_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
    if (fi->fh == 0) {
        on_read(req, ino, size, off, fi);
        return;
    }
    fuse_bufvec data = at_position(size, static_cast<int>(fi->fh - 1), off);
    fuse_reply_data(req, &data, FUSE_BUF_SPLICE_MOVE);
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

void w_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    if (fi->fh != 0) {
        ::close(static_cast<int>(fi->fh - 1));
    }
    fuse_reply_err(req, 0);
}

// Takes name out of the view: its overlay file goes, an archive file of
// that name is marked removed. Called with the lock held.
int remove_name(const folder& f, changes& c, const std::string& name) {
    bool found = false;
    const auto w = c.written.find(name);
    if (w != c.written.end()) {
        ::unlink((c.dir + name).c_str());
        c.name_of.erase(w->second);
        c.written.erase(w);
        found = true;
    }
    if (base_file(f, name.c_str()) >= 0 && c.removed.insert(name).second) {
        found = true;
        if (!save_removed(c)) {
            return EIO;
        }
    }
    return found ? 0 : ENOENT;
}

void w_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    changes& c = *changes_of(req);
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (const int refused = name_refused(name)) {
        fuse_reply_err(req, refused);
        return;
    }
    std::lock_guard<std::mutex> hold(c.lock);
    fuse_ino_t ino = view_lookup(f, c, name);
    if (ino != 0 && c.name_of.count(ino) == 0) {
        if (const int error = copy_up(f, c, name)) {
            fuse_reply_err(req, error);
            return;
        }
    }
    const int fd =
        ::open((c.dir + name).c_str(),
               O_CREAT | (fi->flags & (O_ACCMODE | O_TRUNC | O_EXCL)) | O_CLOEXEC, mode & 0777);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    if (ino == 0) {
        const std::int64_t k = base_file(f, name);
        ino = k >= 0 ? static_cast<fuse_ino_t>(k + 2) : c.next_inode++;
        c.written[name] = ino;
        c.name_of[ino] = name;
    }
    if (c.removed.erase(name) != 0) {
        save_removed(c);
    }
    fi->fh = static_cast<std::uint64_t>(fd) + 1;
    fuse_entry_param e{};
    e.ino = ino;
    view_attributes(f, c, ino, e.attr);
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
    if (parent != FUSE_ROOT_ID || newparent != FUSE_ROOT_ID || flags != 0) {
        fuse_reply_err(req, parent != FUSE_ROOT_ID || newparent != FUSE_ROOT_ID ? ENOENT : EINVAL);
        return;
    }
    if (const int refused = name_refused(newname)) {
        fuse_reply_err(req, refused);
        return;
    }
    std::lock_guard<std::mutex> hold(c.lock);
    const fuse_ino_t ino = view_lookup(f, c, name);
    if (ino == 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (std::strcmp(name, newname) == 0) {
        fuse_reply_err(req, 0);
        return;
    }
    if (const int error = copy_up(f, c, name)) {
        fuse_reply_err(req, error);
        return;
    }
    // What stood at the new name goes; the file keeps its inode.
    if (view_lookup(f, c, newname) != 0) {
        remove_name(f, c, newname);
    }
    if (::rename((c.dir + name).c_str(), (c.dir + newname).c_str()) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    c.written.erase(name);
    c.written[newname] = ino;
    c.name_of[ino] = newname;
    if (base_file(f, name) >= 0) {
        c.removed.insert(name);
    }
    c.removed.erase(newname);
    fuse_reply_err(req, save_removed(c) ? 0 : EIO);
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
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0 && c.name_of.count(ino) == 0) {
        if (const int error = copy_up(f, c, name_of(f, ino - 2).data())) {
            fuse_reply_err(req, error);
            return;
        }
    }
    const auto named = c.name_of.find(ino);
    if (named != c.name_of.end()) {
        const std::string path = c.dir + named->second;
        int failed = 0;
        if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
            failed = fi != nullptr && fi->fh != 0
                         ? ::ftruncate(static_cast<int>(fi->fh - 1), attr->st_size)
                         : ::truncate(path.c_str(), attr->st_size);
        }
        if (failed == 0 && (to_set & FUSE_SET_ATTR_MODE) != 0) {
            failed = ::chmod(path.c_str(), attr->st_mode & 0777);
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
            failed = ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        if (failed != 0) {
            fuse_reply_err(req, errno);
            return;
        }
    }
    // Times and modes of a file the archive still holds as it is are the
    // archive's: they are not kept.
    view_attributes(f, c, ino, st);
    fuse_reply_attr(req, &st, 0);
}

void w_mkdir(fuse_req_t req, fuse_ino_t, const char*, mode_t) {
    fuse_reply_err(req, EPERM);  // an archive holds no folders
}

void w_flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

void w_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
    fuse_reply_err(req, fi->fh != 0 && ::fsync(static_cast<int>(fi->fh - 1)) != 0 ? errno : 0);
}

// Reads the overlay a mount before left, or makes it.
bool open_overlay(const folder& f, changes& c, const engine::sink& io) {
    ::mkdir(c.dir.c_str(), 0700);
    DIR* d = ::opendir(c.dir.c_str());
    if (d == nullptr) {
        engine::say(io, "%s: the overlay folder cannot be opened: %s",
                    engine::shown_path(c.dir.c_str()).c_str(), engine::reason().c_str());
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name.size() > grp::name_size) {
            continue;
        }
        const std::int64_t k = base_file(f, name.c_str());
        const fuse_ino_t ino = k >= 0 ? static_cast<fuse_ino_t>(k + 2) : c.next_inode++;
        c.written[name] = ino;
        c.name_of[ino] = name;
    }
    ::closedir(d);
    const int fd = ::open((c.dir + removed_list).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\0', at);
            c.removed.insert(text.substr(at, end - at));
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
    }
    return true;
}

// Writes what the view holds into the archive: the bytes grp sync --delete
// makes of a folder that looks as the view does, in one locked write. The
// overlay goes only once the archive holds it.
engine::status commit(const char* path, const folder& f, changes& c, const engine::sink& io) {
    if (c.written.empty() && c.removed.empty()) {
        ::unlink((c.dir + removed_list).c_str());
        ::rmdir(c.dir.c_str());
        return engine::status::ok;
    }
    engine::opened_archive held;
    if (!engine::open_archive_to_write(path, io, held)) {
        return engine::status::cannot_run;
    }
    grp::name_index index;
    if (!grp::index_names(held.file, static_cast<std::int32_t>(engine::records_held(held)),
                          index)) {
        engine::report(io, held, nullptr, "changed while it was read");
        return engine::status::cannot_run;
    }
    engine::edit_steps steps;
    for (const std::string& name : c.removed) {
        if (c.written.count(name) == 0) {
            engine::remove_records_named(index, name.c_str(), steps);
        }
    }
    std::vector<unsigned char> buffer(grp::transfer_buffer_size);
    for (const auto& entry : c.written) {
        const std::string& name = entry.first;
        const std::string file = c.dir + name;
        const std::int64_t k = base_file(f, name.c_str());
        if (k < 0) {
            steps.added.push_back(file);  // written is in the byte order of names
            continue;
        }
        // Changed only where the bytes differ, as sync compares them.
        const served_file& was = f.files[static_cast<std::size_t>(k)];
        struct stat st;
        bool same = ::stat(file.c_str(), &st) == 0 && st.st_size == was.size;
        if (same && was.size != 0) {
            platform::file_status now;
            platform::file in = platform::open_for_reading(file.c_str(), now);
            std::uint64_t first = 0;
            same = in.is_open() &&
                   engine::first_difference(in, 0, held.file, was.offset, was.size, buffer.data(),
                                            first) &&
                   first == was.size;
        }
        if (!same) {
            steps.updated.push_back(file);
        }
    }
    engine::status s = engine::status::ok;
    if (!engine::nothing_to_do(steps)) {
        s = engine::run_edit_steps(path, &held, nullptr, steps, nullptr, io);
    }
    if (s != engine::status::cannot_run) {
        for (const auto& entry : c.written) {
            ::unlink((c.dir + entry.first).c_str());
        }
        ::unlink((c.dir + removed_list).c_str());
        ::rmdir(c.dir.c_str());
    }
    return s;
}

const fuse_lowlevel_ops writable_operations = [] {
    fuse_lowlevel_ops o{};
    o.init = on_init;
    o.lookup = w_lookup;
    o.getattr = w_getattr;
    o.setattr = w_setattr;
    o.readdir = w_readdir;
    o.open = w_open;
    o.read = w_read;
    o.write = w_write;
    o.release = w_release;
    o.flush = w_flush;
    o.fsync = w_fsync;
    o.create = w_create;
    o.unlink = w_unlink;
    o.rename = w_rename;
    o.mkdir = w_mkdir;
    o.statfs = on_statfs;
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

// What the daemon says once detached: its standard error is gone, so the
// system log has it too.
struct logged {
    const engine::sink* to;
    bool detached;
    std::string said;
};

void logged_diagnostic(void* context, const std::string& message) {
    auto& l = *static_cast<logged*>(context);
    l.said += message + "\n";
    if (l.detached) {
        syslog(LOG_ERR, "grp mount: %s", message.c_str());
    } else {
        l.to->diagnostic(l.to->context, message);
    }
}

bool logged_result(void* context, std::string_view text) {
    auto& l = *static_cast<logged*>(context);
    return l.detached || tell_text(*l.to, text);
}

bool logged_flush(void*) {
    return true;
}

}  // namespace

engine::status serve(const request& r, const engine::sink& io) {
    engine::opened_archive archive;
    if (!engine::open_archive(r.archive, io, archive)) {
        return engine::status::cannot_run;
    }
    const platform::file_status at = platform::status_of_path(r.folder);
    if (at.kind != platform::file_kind::folder) {
        engine::say(io, "%s: cannot mount: %s", engine::shown_path(r.folder).c_str(),
                    at.kind == platform::file_kind::missing ? "no such folder" : "not a folder");
        return engine::status::cannot_run;
    }
    folder f{};
    f.fd = static_cast<int>(archive.file.handle);
    // Nothing a read-only mount serves changes under it; a written one
    // changes at every write.
    f.timeout = r.write ? 0.0 : 86400.0;
    if (::fstat(f.fd, &f.opened) != 0 || !read_folder(archive, io, f)) {
        return engine::status::cannot_run;
    }
    // Paths made whole now: the daemon leaves this folder for /.
    char whole_path[PATH_MAX];
    if (::realpath(r.archive, whole_path) == nullptr) {
        engine::say(io, "%s: cannot mount: %s", engine::shown_path(r.archive).c_str(),
                    engine::reason().c_str());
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
    changes c;
    c.dir = overlay + "/";
    c.next_inode = f.files.size() + 2;
    if (r.write) {
        if (!open_overlay(f, c, io)) {
            return engine::status::cannot_run;
        }
        f.changes = &c;
    }
    // A killed daemon leaves no dead folder behind. grp unmount finds the
    // overlay of a written mount by its file system name.
    std::string options = std::string(r.write ? "rw" : "ro") +
                          ",auto_unmount,default_permissions,subtype=grp,fsname=" +
                          (r.write ? "grp-write:" + overlay : std::string("grp")) + more;
    const char* argv[] = {"grp", "-o", options.c_str(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    const fuse_lowlevel_ops& ops = r.write ? writable_operations : operations;
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, &f);
    if (se == nullptr) {
        engine::say(io, "%s: cannot mount: the options are refused (%s)",
                    engine::shown_path(r.folder).c_str(), options.c_str());
        return engine::status::cannot_run;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0 || fuse_session_mount(se, r.folder) != 0) {
        engine::say(io, "%s: cannot mount: %s", engine::shown_path(r.folder).c_str(),
                    access("/dev/fuse", F_OK) != 0 ? "no FUSE on this system (/dev/fuse)"
                                                   : "FUSE refused it");
        fuse_session_destroy(se);
        return engine::status::cannot_run;
    }
    if (char* real = ::realpath(r.folder, nullptr)) {
        served_folder = real;
        std::free(real);
    }
    // While the daemon lives it holds OVERLAY.lock: grp unmount waits on it,
    // then reads the commit's status from OVERLAY.status.
    const std::string lock_path = overlay + ".lock";
    int held = -1;
    if (r.write) {
        ::unlink((overlay + ".status").c_str());
        ::unlink((overlay + ".waiting").c_str());
        held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (held >= 0) {
            ::flock(held, LOCK_EX);
        }
    }
    engine::flush_results(io);
    // In the background the command returns once the folder is mounted.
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
        s = commit(archive_path.c_str(), f, c, to);
        if (s == engine::status::cannot_run) {
            logged_diagnostic(&words, engine::shown_path(overlay.c_str()) +
                                          ": the overlay is kept: mount again with it to go on");
        }
        const std::string status_text = std::to_string(static_cast<int>(s)) + "\n" + words.said;
        const int out =
            ::open((overlay + ".status").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            (void)!::write(out, status_text.data(), status_text.size());
            ::close(out);
        }
        // Nobody waits (a plain fusermount3 -u): leave nothing beside it.
        if (::access((overlay + ".waiting").c_str(), F_OK) != 0) {
            ::unlink((overlay + ".status").c_str());
            ::unlink(lock_path.c_str());
        }
        if (held >= 0) {
            ::close(held);
        }
    }
    return s;
}

engine::status unmount_folder(const char* folder_path, const engine::sink& io) {
    char real[PATH_MAX];
    if (::realpath(folder_path, real) == nullptr) {
        engine::say(io, "%s: cannot unmount: %s", engine::shown_path(folder_path).c_str(),
                    engine::reason().c_str());
        return engine::status::cannot_run;
    }
    // The mount's line, its fields octal-escaped as the kernel writes them.
    auto unescaped = [](const std::string& field) {
        std::string out;
        for (std::size_t k = 0; k < field.size(); ++k) {
            if (field[k] == '\\' && k + 3 < field.size()) {
                out += static_cast<char>(std::stoi(field.substr(k + 1, 3), nullptr, 8));
                k += 3;
            } else {
                out += field[k];
            }
        }
        return out;
    };
    std::string overlay;
    bool found = false;
    if (std::FILE* mounts = std::fopen("/proc/self/mounts", "r")) {
        char line[8192];
        while (std::fgets(line, sizeof line, mounts) != nullptr) {
            char device[4096], point[4096];
            if (std::sscanf(line, "%4095s %4095s", device, point) == 2 &&
                unescaped(point) == real) {
                found = true;
                const std::string name = unescaped(device);
                overlay = name.rfind("grp-write:", 0) == 0 ? name.substr(10) : "";
            }
        }
        std::fclose(mounts);
    }
    if (!found) {
        engine::say(io, "%s: cannot unmount: not mounted", engine::shown_path(folder_path).c_str());
        return engine::status::cannot_run;
    }
    // Told before the unmount, the daemon leaves its status for this wait.
    const std::string waiting = overlay + ".waiting";
    if (!overlay.empty()) {
        const int mark = ::open(waiting.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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
        engine::say(io, "%s: cannot unmount: fusermount3 -u failed",
                    engine::shown_path(folder_path).c_str());
        if (!overlay.empty()) {
            ::unlink(waiting.c_str());
        }
        return engine::status::cannot_run;
    }
    if (overlay.empty()) {
        return engine::status::ok;  // read only: nothing to write
    }
    // The daemon holds the lock until the archive is written.
    const int lock = ::open((overlay + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (lock >= 0) {
        ::flock(lock, LOCK_EX);
        ::close(lock);
    }
    std::string text;
    if (std::FILE* st = std::fopen((overlay + ".status").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, st)) > 0;) {
            text.append(chunk, n);
        }
        std::fclose(st);
    }
    ::unlink((overlay + ".lock").c_str());
    ::unlink((overlay + ".status").c_str());
    ::unlink(waiting.c_str());
    const int code = text.empty() ? 2 : text[0] - '0';
    const std::size_t newline = text.find('\n');
    for (std::size_t at = newline == std::string::npos ? text.size() : newline + 1;
         at < text.size();) {
        const std::size_t end = text.find('\n', at);
        engine::say(io, "%s", text.substr(at, end - at).c_str());
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (code == 0) {
        engine::tell(io, "%s: written into the archive\n", engine::shown_path(folder_path).c_str());
    }
    return code == 0   ? engine::status::ok
           : code == 1 ? engine::status::fell_short
                       : engine::status::cannot_run;
}

}  // namespace mount
