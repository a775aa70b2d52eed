// The written view of grp mount --write, on libfuse3's low-level API.
// Divisions: the overlay folder (the files whose bytes differ or that
// moved, and the archive's names taken out of the view) and the view's
// names over the archive's; copy-up; the written view's operations
// (lookup to statfs); the overlay opened and read again at the next mount;
// the commit at unmount, through the engine's edit.
//
// Every file of the view has an inode of its own for the whole mount: the
// archive's file k is inode k + 2 while it is served from the archive and
// after it is copied into the overlay; a file made is given a new one,
// never one given before. The overlay folder holds the files under their
// names in the view, and the archive's names taken out of the view
// (appended to a list), so that a second mount with the same overlay goes
// on from there; a file removed while it is open stays under a hidden name
// until its last handle goes. The view takes any name, as a folder does
// (an editor's swap file, a temporary name): what the archive cannot hold
// is named at the commit and stays in the overlay.

// open(2)'s flags and statvfs as libfuse hands and takes them.
#include <fcntl.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "archive/transfer_buffer.h"
#include "engine/archive_file.h"
#include "engine/compare.h"
#include "engine/edit_steps.h"
#include "engine/inputs.h"
#include "engine/written_files.h"
#include "mount/served.h"

namespace mount {

namespace {

constexpr const char* removed_list = ".grp-removed-names";  // longer than any entry name
constexpr const char* hidden_prefix = ".grp-unlinked-";     // removed while open
constexpr const char* copying_prefix = ".grp-copying-";     // a copy-up not yet whole
constexpr const char* view_prefix = ".grp-viewname-";       // a view's name kept apart

// The overlay's own names are longer than any entry name and start with
// ".grp-": a view's name of that shape is stored behind view_prefix, so
// that no name in the view is ever one of the mount's own files.
bool overlays_own_shape(const std::string& name) {
    return name.size() > archive::name_size && name.rfind(".grp-", 0) == 0;
}

// The file in the overlay that holds the view's name.
std::string stored_name(const std::string& name) {
    return overlays_own_shape(name) ? view_prefix + name : name;
}

changes& changes_of(fuse_req_t req) {
    return *folder_of(req)->written;
}

// Why the call just made failed, EIO where the system said nothing.
int failure() {
    const int error = platform::last_error();
    return error != 0 ? error : EIO;
}

// How a handle opens a file of the overlay: open(2)'s flags as FUSE hands
// them.
platform::opening opening_for(int flags) {
    platform::opening how;
    how.read = (flags & O_ACCMODE) != O_WRONLY;
    how.write = (flags & O_ACCMODE) != O_RDONLY;
    how.truncate = (flags & O_TRUNC) != 0;
    how.append = (flags & O_APPEND) != 0;
    return how;
}

// A new file of the overlay, of that mode, nothing at its name before.
platform::opening making(bool read, bool write, std::uint32_t mode) {
    platform::opening how;
    how.read = read;
    how.write = write;
    how.create = true;
    how.only_new = true;
    how.mode = mode;
    return how;
}

// A handle's file in the overlay, as FUSE keeps it (fh); 0 for a handle
// that reads from the archive.
platform::file* handle_file(const fuse_file_info* fi) {
    return reinterpret_cast<platform::file*>(fi->fh);
}

// Hands the file to the handle; false when there is no memory for it.
bool give_handle(fuse_file_info* fi, platform::file&& opened) {
    auto* held = new (std::nothrow) platform::file(std::move(opened));
    fi->fh = reinterpret_cast<std::uint64_t>(held);
    return held != nullptr;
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
}

void unname_overlay_file(changes& c, const std::string& name) {
    c.names.erase(name);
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
    platform::opening how;
    how.read = false;
    how.write = true;
    how.create = true;
    how.append = true;
    const platform::file list = platform::open_in(c.held, removed_list, how);
    const std::string line = name + '\0';
    const auto size = static_cast<std::uint32_t>(line.size());
    return list.is_open() && platform::write(list, line.data(), size) == size;
}

// The archive's file k no longer served from the archive at its name.
int displace(const folder& f, changes& c, std::size_t k) {
    if (c.displaced[k]) {
        return 0;
    }
    c.displaced[k] = true;
    return list_removed(c, archive::name_of(c.index, f.files[k].record)) ? 0 : EIO;
}

// Copies the archive's file k (its first limit bytes) into the overlay
// under its name, where it keeps its inode and its time. The copy is made
// under a hidden name and takes the file's only once whole and flushed: a
// daemon killed half-way leaves no cut copy for the next commit, only a
// hidden file that the next mount sweeps.
int copy_up(const folder& f, changes& c, std::size_t k, std::uint32_t limit) {
    const served_file& file = f.files[k];
    const std::string name = archive::name_of(c.index, file.record);
    const std::string copying = copying_prefix + name;
    const std::string stored = stored_name(name);
    platform::remove_in(c.held, copying.c_str());
    platform::file out = platform::open_in(c.held, copying.c_str(), making(false, true, 0644));
    if (!out.is_open()) {
        return failure();
    }
    const std::uint32_t size = std::min(file.size, limit);
    constexpr std::uint32_t chunk = 1u << 20;
    std::vector<unsigned char> buffer(std::min(size, chunk));
    int error = 0;
    for (std::uint32_t done = 0; error == 0 && done < size;) {
        const std::uint32_t n = std::min(size - done, chunk);
        if (platform::read_at(*f.archive, std::uint64_t{file.offset} + done, buffer.data(), n) !=
            n) {
            error = EIO;  // the archive cut short, or unreadable
        } else if (platform::write(out, buffer.data(), n) != n) {
            error = failure();
        } else {
            done += n;
        }
    }
    // The archive's time, as the view showed it: the kernel may hold it.
    const platform::time_change mounted{platform::time_change::to::at, f.opened.modified};
    if (error == 0 && (!platform::set_times(out, mounted, mounted) || !platform::flush(out))) {
        error = failure();
    }
    platform::close(out);
    if (error == 0 && !platform::rename_in(c.held, copying.c_str(), stored.c_str())) {
        error = failure();
    }
    if (error != 0) {
        platform::remove_in(c.held, copying.c_str());
        return error;
    }
    if (const int listed = displace(f, c, k)) {
        return listed;
    }
    const auto ino = static_cast<fuse_ino_t>(k + 2);
    c.nodes[ino] = node{stored_name(name), true};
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

// The attributes of what the view holds at ino; false when nothing.
bool view_attributes(const folder& f, changes& c, fuse_ino_t ino, struct stat& st) {
    if (ino == FUSE_ROOT_ID) {
        attributes_of(f, ino, st);
        st.st_mode = S_IFDIR | 0755;
        return true;
    }
    const auto held = c.nodes.find(ino);
    if (held != c.nodes.end()) {
        // The overlay's file as it is, under the view's inode.
        platform::file_times more;
        const platform::file_status s =
            platform::status_in(c.held, held->second.name.c_str(), &more);
        if (s.kind == platform::file_kind::missing) {
            return false;
        }
        std::memset(&st, 0, sizeof st);
        st.st_dev = static_cast<dev_t>(s.device);
        st.st_ino = ino;
        st.st_mode = S_IFREG | (s.mode & 0777);
        st.st_nlink = held->second.named ? 1 : 0;
        st.st_uid = static_cast<uid_t>(s.owner);
        st.st_gid = static_cast<gid_t>(s.group);
        st.st_size = static_cast<off_t>(s.size);
        st.st_blksize = static_cast<blksize_t>(more.block_size);
        st.st_blocks = static_cast<blkcnt_t>(more.blocks);
        st.st_atim = timespec_of(more.accessed);
        st.st_mtim = timespec_of(s.modified);
        st.st_ctim = timespec_of(more.changed);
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
    changes& c = changes_of(req);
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
    changes& c = changes_of(req);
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
    changes& c = changes_of(req);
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
                names->emplace_back(archive::name_of(c.index, f.files[k].record), k + 2);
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
    changes& c = changes_of(req);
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
        platform::file opened =
            platform::open_in(c.held, held->second.name.c_str(), opening_for(flags));
        if (!opened.is_open()) {
            return failure();
        }
        if (!give_handle(fi, std::move(opened))) {
            return ENOMEM;
        }
    }
    ++c.opened[ino];
    return 0;
}

void w_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    widen_once(f);
    changes& c = changes_of(req);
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
    if (const platform::file* held = handle_file(fi)) {
        fuse_bufvec data = at_position(size, static_cast<int>(held->handle), off);
        fuse_reply_data(req, &data, FUSE_BUF_SPLICE_MOVE);
        return;
    }
    // Opened to read from the archive; since copied into the overlay, and
    // maybe written there: the inode's bytes are the overlay's.
    changes& c = changes_of(req);
    platform::file copied;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        const auto held = c.nodes.find(ino);
        if (held != c.nodes.end()) {
            copied = platform::open_in(c.held, held->second.name.c_str(), platform::opening{});
            if (!copied.is_open()) {
                fuse_reply_err(req, failure());
                return;
            }
        }
    }
    if (!copied.is_open()) {
        read_from_archive(req, ino, size, off);
        return;
    }
    fuse_bufvec data = at_position(size, static_cast<int>(copied.handle), off);
    fuse_reply_data(req, &data, FUSE_BUF_SPLICE_MOVE);
}

void w_write(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off,
             fuse_file_info* fi) {
    const platform::file* held = handle_file(fi);
    if (held == nullptr) {
        fuse_reply_err(req, EBADF);
        return;
    }
    const auto want = static_cast<std::uint32_t>(size);
    const std::uint32_t n = platform::write_at(*held, static_cast<std::uint64_t>(off), buf, want);
    if (n == 0 && want != 0) {
        fuse_reply_err(req, failure());
        return;
    }
    fuse_reply_write(req, n);
}

// The last handle of an inode gone: a file removed meanwhile goes too.
void handle_gone(changes& c, fuse_ino_t ino) {
    const auto count = c.opened.find(ino);
    if (count != c.opened.end() && --count->second == 0) {
        c.opened.erase(count);
        const auto held = c.nodes.find(ino);
        if (held != c.nodes.end() && !held->second.named) {
            platform::remove_in(c.held, held->second.name.c_str());
            c.nodes.erase(held);
        }
    }
}

void w_release(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    changes& c = changes_of(req);
    delete handle_file(fi);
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
    const std::string stored = held->second.name;
    if (c.opened.count(ino) != 0) {
        const std::string hidden = hidden_prefix + std::to_string(ino);
        if (!platform::rename_in(c.held, stored.c_str(), hidden.c_str())) {
            return failure();
        }
        held->second = node{hidden, false};
    } else {
        if (!platform::remove_in(c.held, stored.c_str())) {
            return failure();
        }
        c.nodes.erase(held);
    }
    unname_overlay_file(c, name);
    return 0;
}

void w_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    changes& c = changes_of(req);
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
        const std::string stored = stored_name(name);
        const platform::opening how = opening_for(fi->flags & O_ACCMODE);
        platform::file made =
            platform::open_in(c.held, stored.c_str(), making(how.read, how.write, mode & 0777));
        if (!made.is_open()) {
            fuse_reply_err(req, failure());
            return;
        }
        if (!give_handle(fi, std::move(made))) {
            platform::remove_in(c.held, stored.c_str());
            fuse_reply_err(req, ENOMEM);
            return;
        }
        ino = c.next_inode++;
        c.nodes[ino] = node{stored, true};
        name_overlay_file(c, name, ino);
        ++c.opened[ino];
    }
    fuse_entry_param e{};
    entry_for(f, c, ino, e);
    fuse_reply_create(req, &e, fi);
}

void w_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const folder& f = *folder_of(req);
    changes& c = changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    fuse_reply_err(req, parent != FUSE_ROOT_ID ? ENOENT : remove_name(f, c, name));
}

void w_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent,
              const char* newname, unsigned int flags) {
    const folder& f = *folder_of(req);
    changes& c = changes_of(req);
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
    const std::string stored = stored_name(newname);
    if (!platform::rename_in(c.held, c.nodes[ino].name.c_str(), stored.c_str())) {
        fuse_reply_err(req, failure());
        return;
    }
    unname_overlay_file(c, name);
    name_overlay_file(c, newname, ino);
    c.nodes[ino].name = stored;
    fuse_reply_err(req, 0);
}

void w_link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);  // an archive holds no links
}

// A time setattr asks for, as the platform sets it.
platform::time_change time_asked(int to_set, int set, int set_now, const timespec& at) {
    platform::time_change t;
    if ((to_set & set) != 0) {
        t.what = (to_set & set_now) != 0 ? platform::time_change::to::now
                                         : platform::time_change::to::at;
        t.at = static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
    }
    return t;
}

void w_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
    const folder& f = *folder_of(req);
    changes& c = changes_of(req);
    std::lock_guard<std::mutex> hold(c.lock);
    struct stat st;
    if (ino == FUSE_ROOT_ID || !view_attributes(f, c, ino, st)) {
        fuse_reply_err(req, ino == FUSE_ROOT_ID ? EPERM : ENOENT);
        return;
    }
    const std::uint64_t size = attr->st_size < 0 ? 0 : static_cast<std::uint64_t>(attr->st_size);
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
        const auto keep = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
        if (const int error = in_overlay(f, c, ino, keep)) {
            fuse_reply_err(req, error);
            return;
        }
    }
    const auto held = c.nodes.find(ino);
    if (held != c.nodes.end()) {
        const char* stored = held->second.name.c_str();
        bool done = true;
        if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
            const platform::file* open_handle = fi != nullptr ? handle_file(fi) : nullptr;
            if (open_handle != nullptr) {
                done = platform::resize(*open_handle, size);
            } else {
                platform::opening how;
                how.read = false;
                how.write = true;
                const platform::file opened = platform::open_in(c.held, stored, how);
                done = opened.is_open() && platform::resize(opened, size);
            }
        }
        if (done && (to_set & FUSE_SET_ATTR_MODE) != 0) {
            done = platform::set_mode_in(c.held, stored, attr->st_mode & 0777);
        }
        if (done && (to_set & (FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME)) != 0) {
            done = platform::set_times_in(
                c.held, stored,
                time_asked(to_set, FUSE_SET_ATTR_ATIME, FUSE_SET_ATTR_ATIME_NOW, attr->st_atim),
                time_asked(to_set, FUSE_SET_ATTR_MTIME, FUSE_SET_ATTR_MTIME_NOW, attr->st_mtim));
        }
        if (!done) {
            fuse_reply_err(req, failure());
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
    changes& c = changes_of(req);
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
    const std::string stored = stored_name(name);
    if (!platform::open_in(c.held, stored.c_str(), making(false, true, mode & 0777)).is_open()) {
        fuse_reply_err(req, failure());
        return;
    }
    const fuse_ino_t ino = c.next_inode++;
    c.nodes[ino] = node{stored, true};
    name_overlay_file(c, name, ino);
    fuse_entry_param e{};
    entry_for(f, c, ino, e);
    fuse_reply_entry(req, &e);
}

void w_flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

void w_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
    const platform::file* held = handle_file(fi);
    fuse_reply_err(req, held != nullptr && !platform::flush(*held) ? failure() : 0);
}

// What the overlay's file system has: editors and cp look before they write.
void w_statfs(fuse_req_t req, fuse_ino_t) {
    const changes& c = changes_of(req);
    platform::room r;
    if (!platform::room_of(c.held, r)) {
        fuse_reply_err(req, failure());
        return;
    }
    struct statvfs st {};
    st.f_bsize = r.block_size;
    st.f_frsize = r.fragment_size;
    st.f_blocks = static_cast<fsblkcnt_t>(r.blocks);
    st.f_bfree = static_cast<fsblkcnt_t>(r.blocks_free);
    st.f_bavail = static_cast<fsblkcnt_t>(r.blocks_available);
    st.f_files = static_cast<fsfilcnt_t>(r.files);
    st.f_ffree = static_cast<fsfilcnt_t>(r.files_free);
    st.f_favail = static_cast<fsfilcnt_t>(r.files_available);
    // Any name the overlay takes: what the archive cannot hold is named at
    // the commit and kept.
    st.f_namemax = static_cast<unsigned long>(r.name_max);
    fuse_reply_statfs(req, &st);
}

// Why the archive cannot hold a file of name added to it; empty when it
// can. A name brindlow refuses or that does not fit a record, and one that
// differs only in case from a name the archive keeps (removed: the records
// the edit removes) or gets (added, in upper case), as add refuses them;
// one brindlow would never write, past a name it stops at, as sync refuses
// it.
std::string cannot_hold(const changes& c, const std::string& name, std::int32_t end,
                        const std::vector<bool>& removed,
                        const std::map<std::string, std::string>& added) {
    if (const char* fault = engine::new_name_fault(name)) {
        return fault;
    }
    std::string why = engine::unwritten_addition(c.index, end, name.c_str());
    if (!why.empty()) {
        return why;
    }
    const archive::record_range same = archive::named_ignoring_case(c.index, name.c_str());
    for (std::size_t at = same.first; at < same.last; ++at) {
        const std::int32_t record = c.index.folded[at];
        if (!removed[static_cast<std::size_t>(record)]) {
            return "refused: differs only in case from " +
                   engine::shown_name(archive::name_of(c.index, record)) +
                   ", which the archive holds (one file on Windows)";
        }
    }
    const auto twin = added.find(upper(name));
    if (twin != added.end()) {
        return "refused: differs only in case from " + engine::shown_name(twin->second.c_str()) +
               ", which is added (one file on Windows)";
    }
    return {};
}

// Removes what the overlay holds of the view, once the archive has it, but
// for kept: the view's names the archive cannot hold, which stay.
void clear_overlay(changes& c, const std::set<std::string>& kept) {
    for (const auto& [name, ino] : c.names) {
        if (kept.count(name) == 0) {
            platform::remove_in(c.held, c.nodes[ino].name.c_str());
        }
    }
    for (const auto& [ino, held] : c.nodes) {
        if (!held.named) {
            platform::remove_in(c.held, held.name.c_str());
        }
    }
    platform::remove_in(c.held, removed_list);
}

}  // namespace

bool open_overlay_folder(changes& c, const engine::sink& io) {
    const std::string path = c.dir.substr(0, c.dir.size() - 1);  // a link there not followed
    const std::string shown = engine::shown_path(path.c_str());
    if (!platform::make_folder(path.c_str(), 0700)) {
        const int error = platform::last_error();
        engine::say_error(io, error, "%s: cannot mount: the overlay folder cannot be made: %s",
                          shown.c_str(), engine::reason(error).c_str());
        return false;
    }
    c.held = platform::open_folder_itself(path.c_str());
    if (!c.held.is_open()) {
        const int error = platform::last_error();
        engine::say_error(
            io, error, "%s: cannot mount: the overlay folder cannot be opened: %s", shown.c_str(),
            error == ELOOP || error == ENOTDIR ? "not a folder (a link is not followed)"
                                               : engine::reason(error).c_str());
        return false;
    }
    const platform::file_status st = platform::status_of(c.held);
    const char* why = nullptr;
    char owner[64];
    if (st.kind == platform::file_kind::missing) {
        why = "it cannot be looked at";
    } else if (st.owner != platform::user_id()) {
        std::snprintf(owner, sizeof owner, "it belongs to another user (%lld)",
                      static_cast<long long>(st.owner));
        why = owner;
    } else if ((st.mode & 022) != 0) {
        std::snprintf(owner, sizeof owner, "others may write in it (mode %04o)",
                      static_cast<unsigned>(st.mode & 07777));
        why = owner;
    }
    if (why != nullptr) {
        engine::say(io, engine::problem::refused,
                    "%s: cannot mount: the overlay folder is refused: %s", shown.c_str(), why);
        return false;
    }
    return true;
}

platform::file own_file(const platform::file& dir, const char* name, platform::opening how,
                        std::int64_t owner) {
    how.mode = 0600;
    platform::file f = platform::open_in(dir, name, how);
    if (f.is_open()) {
        const platform::file_status st = platform::status_of(f);
        if (st.kind != platform::file_kind::regular ||
            (st.owner != owner && st.owner != platform::user_id())) {
            return platform::file{};
        }
    }
    return f;
}

// Reads the overlay a mount before left: its files take the names they
// have in the view (a name kept apart behind view_prefix its own again),
// each a new inode; the archive's names listed as removed leave it. What
// a mount killed while a file was open left under a hidden name goes, and
// so does a copy-up it was killed in.
bool read_overlay(changes& c, const engine::sink& io) {
    std::string listed;
    if (!platform::list_folder_in(c.held, listed)) {
        const int error = platform::last_error();
        engine::say_error(io, error, "%s: cannot mount: the overlay folder cannot be read: %s",
                          c.dir.c_str(), engine::reason(error).c_str());
        return false;
    }
    std::vector<std::string> found;  // as stored
    for (std::size_t at = 0; at < listed.size(); at = listed.find('\0', at) + 1) {
        const std::string stored = listed.c_str() + at;
        const bool apart = stored.rfind(view_prefix, 0) == 0;
        if (stored.rfind(hidden_prefix, 0) == 0 || stored.rfind(copying_prefix, 0) == 0) {
            platform::remove_in(c.held, stored.c_str());
        } else if ((apart || !overlays_own_shape(stored)) &&
                   platform::status_in(c.held, stored.c_str()).kind ==
                       platform::file_kind::regular) {
            found.push_back(stored);
        }
    }
    for (const std::string& stored : found) {
        const std::string name =
            stored.rfind(view_prefix, 0) == 0 ? stored.substr(std::strlen(view_prefix)) : stored;
        const fuse_ino_t ino = c.next_inode++;
        c.nodes[ino] = node{stored, true};
        name_overlay_file(c, name, ino);
        const std::int64_t k = file_named(c, name.c_str());
        if (k >= 0) {
            c.displaced[static_cast<std::size_t>(k)] = true;
        }
    }
    platform::opening reading;
    const platform::file list = own_file(c.held, removed_list, reading, platform::user_id());
    if (list.is_open()) {
        std::string text;
        char chunk[4096];
        for (std::uint32_t n;
             (n = platform::read_at(list, text.size(), chunk, sizeof chunk)) > 0;) {
            text.append(chunk, n);
        }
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

// Writes what the view holds into the archive: the bytes grp sync --delete
// makes of a folder that looks as the view does, in one locked write, the
// steps between in a folder of the overlay's own, where no other writer
// sweeps.
engine::status commit(const char* path, const folder& f, changes& c, const engine::sink& io,
                      bool& changed) {
    changed = false;
    // The overlay by the folder held open, where the system has a path for
    // it: the one the mount checked and used, whatever its name leads to now.
    const std::string held_open = platform::path_held_open(c.held);
    const std::string dir = !held_open.empty() ? held_open + "/" : c.dir;
    engine::opened_archive held;
    if (!engine::open_archive_to_write(path, io, held)) {
        return engine::status::cannot_run;
    }
    // The view's records and offsets are those of the archive mounted: an
    // archive another writer changed or put in place meanwhile is not
    // edited with them (mounted again, the overlay goes on over it).
    if (held.status.device != f.opened.device || held.status.inode != f.opened.inode ||
        held.status.size != f.opened.size || held.status.modified != f.opened.modified) {
        engine::report(io, engine::problem::changed, held, nullptr,
                       "changed since it was mounted: not written");
        return engine::status::cannot_run;
    }
    engine::edit_steps steps;
    std::vector<unsigned char> buffer(archive::transfer_buffer_size);
    // The view's names matched to records as sync matches a folder's, by
    // the same function: the record of the file brindlow writes under the
    // name, if not matched already, updated where the bytes differ; the
    // served records left unmatched removed, none past the stop; the rest
    // added, but for what the archive cannot hold, which is named and
    // stays in the overlay.
    const std::int32_t end = engine::written_end(c.file_of);
    std::vector<bool> matched(c.index.names.size(), false);
    for (std::size_t k = 0; k < f.files.size(); ++k) {
        if (!c.displaced[k]) {
            matched[static_cast<std::size_t>(f.files[k].record)] = true;  // as it was
        }
    }
    // The patterns of --exclude and of the view's .grpignore, as sync
    // takes a folder's: a new file a pattern matches stays in the overlay
    // without a word; .grpignore is the view's own, never an entry's.
    engine::exclusions excluded = c.excluded;
    if (c.names.count(engine::ignore_file_name) != 0 &&
        !engine::read_ignore_file(dir, excluded, io)) {
        return engine::status::cannot_run;
    }
    std::set<std::string> kept;
    std::vector<const std::string*> additions;  // in the byte order of names
    for (const auto& [name, ino] : c.names) {
        const std::string& stored = c.nodes[ino].name;
        std::int32_t i = engine::written_record_named(c.index, c.file_of, end, name.c_str());
        if (i >= 0 && matched[static_cast<std::size_t>(i)]) {
            i = -1;
        }
        const bool ignore_file = engine::is_ignore_file(name.c_str());
        if (i < 0 && (ignore_file || engine::excluded(excluded, name.c_str()))) {
            kept.insert(name);
            continue;
        }
        if (i < 0) {
            additions.push_back(&name);
            continue;
        }
        matched[static_cast<std::size_t>(i)] = true;
        if (ignore_file) {
            continue;  // an entry of that name is left as it is
        }
        // Changed only where the bytes differ, as sync compares them.
        const served_file& was =
            f.files[static_cast<std::size_t>(c.file_of[static_cast<std::size_t>(i)])];
        const std::string file = dir + stored;
        const platform::file_status st = platform::status_in(c.held, stored.c_str());
        int error = 0;
        const bool same =
            st.kind != platform::file_kind::missing &&
            engine::compare_with_entry(file.c_str(), st.size, held.file, was.offset, was.size,
                                       buffer.data(), error) == engine::file_against_entry::same;
        if (!same) {
            steps.updated.push_back(file);
            steps.updated_at.push_back(i + 1);
        }
    }
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (c.file_of[i] >= 0 && !matched[i]) {
            engine::remove_written_records(c.index, end, static_cast<std::int32_t>(i), steps);
        }
    }
    std::vector<bool> removed(c.index.names.size(), false);
    for (const std::int32_t number : steps.removed_at) {
        removed[static_cast<std::size_t>(number - 1)] = true;
    }
    std::map<std::string, std::string> added;  // in upper case, the name added
    std::size_t named = 0;                     // kept, for the archive cannot hold them
    for (const std::string* name : additions) {
        const std::string& stored = c.nodes[c.names[*name]].name;
        const std::string why = cannot_hold(c, *name, end, removed, added);
        if (!why.empty()) {
            engine::say(io, engine::problem::refused, "%s: %s; kept in the overlay",
                        engine::shown_path((c.dir + stored).c_str()).c_str(), why.c_str());
            kept.insert(*name);
            ++named;
            continue;
        }
        added.emplace(upper(*name), *name);
        steps.added.push_back(dir + stored);
    }
    // Nothing is lost: what stays is named, and the rest is written.
    const engine::status short_of_all =
        named == 0 ? engine::status::ok : engine::status::fell_short;
    if (engine::nothing_to_do(steps)) {
        clear_overlay(c, kept);
        return short_of_all;
    }
    const engine::status s = engine::run_edit_steps(path, &held, nullptr, steps, io);
    if (s == engine::status::cannot_run) {
        return s;  // the overlay kept whole, nothing written
    }
    changed = true;
    clear_overlay(c, kept);
    return s == engine::status::ok ? short_of_all : s;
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

}  // namespace mount
