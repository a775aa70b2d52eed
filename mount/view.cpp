// The read-only view of grp mount, on libfuse3's low-level API. Divisions:
// the folder served (the files brindlow writes here, by inode, their names
// read from the directory through archive/ when asked); the read-only
// operations (lookup, getattr, readdir, readdirplus, open, read, statfs)
// and init; the read-ahead widened at the first open. The written view
// (overlay.cpp) serves the archive's own files through the same calls.

// open(2)'s flags and statvfs as libfuse hands and takes them.
#include <fcntl.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "archive/grp_reader.h"
#include "engine/written_files.h"
#include "mount/served.h"

namespace mount {

namespace {

// File k's name, as its record stores it up to the first NUL, read
// through the directory's window: the names of files whose records lie
// near one another come from one read.
file_name name_in(archive::directory& dir, const folder& f, std::size_t k) {
    file_name name{};
    archive::entry e{};
    if (archive::read_entry(dir, f.files[k].record, e)) {
        std::memcpy(name.data(), e.name, name.size());
    }
    return name;
}

// The archive's file of that name, or -1.
std::int64_t base_file(const folder& f, const char* name) {
    archive::directory dir{*f.archive};
    const auto at = std::lower_bound(f.by_name.begin(), f.by_name.end(), name,
                                     [&](std::uint32_t k, const char* n) {
                                         return std::strcmp(name_in(dir, f, k).data(), n) < 0;
                                     });
    return at != f.by_name.end() && std::strcmp(name_in(dir, f, *at).data(), name) == 0
               ? static_cast<std::int64_t>(*at)
               : -1;
}

}  // namespace

timespec timespec_of(std::int64_t nanoseconds) {
    std::int64_t seconds = nanoseconds / 1000000000;
    std::int64_t rest = nanoseconds % 1000000000;
    if (rest < 0) {  // before 1970: the nanoseconds stay positive
        rest += 1000000000;
        --seconds;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

namespace {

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

void on_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    const folder& f = *folder_of(req);
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    archive::directory dir{*f.archive};
    reply_listing(req, size, off, f.files.size(), [&](std::size_t k, std::string& name) {
        name = name_in(dir, f, k).data();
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
    archive::directory dir{*f.archive};
    reply_listing_plus(req, size, off, f.files.size(),
                       [&](std::size_t k, fuse_entry_param& e, file_name& stored) {
                           stored = name_in(dir, f, k);
                           e.ino = k + 2;
                           e.attr_timeout = f.timeout;
                           e.entry_timeout = f.timeout;
                           attributes_of(f, e.ino, e.attr);
                           return stored.data();
                       });
}

// FUSE's read-ahead is 128 KiB, against a disk's own of several times
// that: a cold read through the mount went at half grp cat's rate, at
// 1 MiB within a tenth of it. The kernel sets it when the daemon answers
// its first request, so it is widened at the first open; the mount's
// device is found in the mount table (a look at the folder would ask the
// daemon itself). Only root may set it, and without it the mount works the
// same.
void widen_read_ahead(const std::string& point) {
    for (const platform::mount_entry& m : platform::mount_table()) {
        if (m.point == point) {
            platform::set_read_ahead(m.major, m.minor, 1024);
        }
    }
}

std::once_flag read_ahead_widened;

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    widen_once(f);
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

void on_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    read_from_archive(req, ino, size, off);
}

void on_statfs(fuse_req_t req, fuse_ino_t) {
    const folder& f = *folder_of(req);
    struct statvfs st {};
    st.f_bsize = 4096;
    st.f_frsize = 4096;
    st.f_blocks = static_cast<fsblkcnt_t>((f.opened.size + 4095) / 4096);
    st.f_files = f.files.size() + 1;
    st.f_namemax = archive::name_size;
    fuse_reply_statfs(req, &st);
}

}  // namespace

folder* folder_of(fuse_req_t req) {
    return static_cast<folder*>(fuse_req_userdata(req));
}

void attributes_of(const folder& f, fuse_ino_t ino, struct stat& st) {
    std::memset(&st, 0, sizeof st);
    st.st_ino = ino;
    st.st_uid = static_cast<uid_t>(f.opened.owner);
    st.st_gid = static_cast<gid_t>(f.opened.group);
    st.st_mtim = timespec_of(f.opened.modified);
    st.st_atim = st.st_mtim;
    st.st_ctim = st.st_mtim;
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

bool archive_unchanged(const folder& f) {
    return platform::unchanged(f.opened, platform::status_of(*f.archive));
}

void widen_once(const folder& f) {
    std::call_once(read_ahead_widened, [&] { widen_read_ahead(f.point); });
}

fuse_bufvec at_position(std::size_t size, int fd, off_t pos) {
    fuse_bufvec v{};
    v.count = 1;
    v.buf[0].size = size;
    v.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    v.buf[0].fd = fd;
    v.buf[0].pos = pos;
    return v;
}

void read_from_archive(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off) {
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
    fuse_bufvec data =
        at_position(n, static_cast<int>(f.archive->handle), static_cast<off_t>(file.offset) + off);
    fuse_reply_data(req, &data, FUSE_BUF_SPLICE_MOVE);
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
    if (f.written != nullptr && (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)) {
        conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    }
    // Without these libfuse copies each read through a buffer of its own.
    conn->want |= conn->capable & (FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
}

// The files brindlow writes here, as it writes them: records in order, a
// later one of a name in place of the earlier, and nothing from a name it
// refuses on (named), nor after an entry the archive cuts short, which
// holds the bytes the archive has.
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
        return std::strcmp(archive::name_of(index, f.files[a].record),
                           archive::name_of(index, f.files[b].record)) < 0;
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

const fuse_lowlevel_ops read_only_operations = [] {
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

}  // namespace mount
