// The FUSE backend of grp mount, on libfuse3's low-level API. Divisions:
// the folder served (the entries brindlow writes here, by inode); the
// operations (lookup, getattr, readdir, open, read, statfs); the session
// (options, mount, daemon, the multithreaded loop).
#define FUSE_USE_VERSION 34

#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <array>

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
    std::vector<std::array<char, grp::name_size + 1>> names;  // file by file
    std::vector<std::uint32_t> by_name;                       // files by name
    double timeout;  // what the kernel may cache, in seconds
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

void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const folder& f = *folder_of(req);
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    const auto at = std::lower_bound(
        f.by_name.begin(), f.by_name.end(), name,
        [&](std::uint32_t k, const char* n) { return std::strcmp(f.names[k].data(), n) < 0; });
    if (at == f.by_name.end() || std::strcmp(f.names[*at].data(), name) != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param e{};
    e.ino = *at + 2;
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
    // Offsets: 1 after ".", 2 after "..", k + 3 after file k.
    std::vector<char> buffer(size);
    std::size_t used = 0;
    struct stat st {};
    for (auto next = static_cast<std::size_t>(off); next < f.files.size() + 2; ++next) {
        const char* name = next == 0 ? "." : next == 1 ? ".." : f.names[next - 2].data();
        st.st_ino = next < 2 ? FUSE_ROOT_ID : next;
        st.st_mode = next < 2 ? S_IFDIR : S_IFREG;
        const std::size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, name,
                                                   &st, static_cast<off_t>(next + 1));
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
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (auto next = static_cast<std::size_t>(off); next < f.files.size() + 2; ++next) {
        const char* name = next == 0 ? "." : next == 1 ? ".." : f.names[next - 2].data();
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

void on_init(void*, fuse_conn_info* conn) {
    // Entries and their attributes always come together.
    if (conn->capable & FUSE_CAP_READDIRPLUS) {
        conn->want |= FUSE_CAP_READDIRPLUS;
        conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
    }
}

// The archive as it was opened, or EIO: bytes of two archives are never
// served.
bool archive_unchanged(const folder& f) {
    struct stat now;
    return ::fstat(f.fd, &now) == 0 && now.st_size == f.opened.st_size &&
           now.st_mtim.tv_sec == f.opened.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == f.opened.st_mtim.tv_nsec;
}

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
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
    fuse_bufvec data = FUSE_BUFVEC_INIT(n);
    data.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    data.buf[0].fd = f.fd;
    data.buf[0].pos = static_cast<off_t>(file.offset) + off;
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
    const auto records = static_cast<std::int32_t>(index.names.size());
    grp::directory dir{archive.file};
    grp::entry e{};
    std::vector<std::int32_t> file_of(index.names.size(), -1);
    for (std::int32_t i = 0; i < records; ++i) {
        if (!grp::read_entry(dir, i, e)) {
            break;
        }
        if (!names::can_name_a_file(e.name) ||
            !names::is_plain_file_name(e.name, platform::native_paths())) {
            engine::report(io, archive, e.name,
                           "not served, nor any entry after it: brindlow stops at a name it "
                           "refuses");
            break;
        }
        const std::uint64_t end = std::uint64_t{e.data_offset} + e.data_size;
        const std::uint64_t size = static_cast<std::uint64_t>(archive.status.size);
        const std::uint32_t held =
            end <= size
                ? e.data_size
                : static_cast<std::uint32_t>(size > e.data_offset ? size - e.data_offset : 0);
        // A later record of an exact name replaces the earlier's file.
        const grp::record_range same = grp::named_exactly(index, e.name);
        const std::int32_t first = index.exact[same.first];
        if (file_of[static_cast<std::size_t>(first)] >= 0) {
            f.files[static_cast<std::size_t>(file_of[static_cast<std::size_t>(first)])] = {
                e.data_offset, held, i};
        } else {
            file_of[static_cast<std::size_t>(first)] = static_cast<std::int32_t>(f.files.size());
            f.files.push_back({e.data_offset, held, i});
            f.names.emplace_back();
            std::memcpy(f.names.back().data(), e.name, std::strlen(e.name) + 1);
        }
        if (held < e.data_size) {
            break;  // brindlow stops there
        }
    }
    f.by_name.resize(f.files.size());
    for (std::uint32_t k = 0; k < f.by_name.size(); ++k) {
        f.by_name[k] = k;
    }
    std::sort(f.by_name.begin(), f.by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::strcmp(f.names[a].data(), f.names[b].data()) < 0;
    });
    return true;
}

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
    f.timeout = 86400.0;  // nothing a mount serves changes under it
    if (::fstat(f.fd, &f.opened) != 0 || !read_folder(archive, io, f)) {
        return engine::status::cannot_run;
    }
    // Read only; a killed daemon leaves no dead folder behind.
    std::string options = "ro,auto_unmount,default_permissions,fsname=grp,subtype=grp";
    if (r.options != nullptr) {
        options += std::string(",") + r.options;
    }
    const char* argv[] = {"grp", "-o", options.c_str(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    fuse_session* se = fuse_session_new(&args, &operations, sizeof operations, &f);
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
    return served == 0 ? engine::status::ok : engine::status::fell_short;
}

}  // namespace mount
