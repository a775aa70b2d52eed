// What the FUSE backend's three rooms share: the folder served (view.cpp,
// the read-only view), the changes of a written view (overlay.cpp, the
// overlay and its commit), and what the session (session.cpp: options,
// serving, unmount) hands to both or takes from them.
#pragma once

#define FUSE_USE_VERSION 34

#include <fuse_lowlevel.h>
#include <sys/stat.h>  // struct stat, as libfuse takes attributes

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/name_index.h"
#include "engine/exclusions.h"
#include "engine/operations.h"
#include "platform/platform.h"

namespace mount {

// One file of the folder: the record it comes from, where its bytes lie
// and how many the archive holds of them.
struct served_file {
    std::uint32_t offset;
    std::uint32_t size;
    std::int32_t record;
};

struct changes;

// The folder: inode 1 is the folder itself, inode k + 2 file k; names in
// the byte order of their bytes for lookup, files in the order brindlow
// writes them for readdir. 16 bytes a file in all: names are read from the
// directory when asked.
struct folder {
    const platform::file* archive = nullptr;  // open for reading
    platform::file_status opened;             // as it was opened: a change later is EIO
    std::vector<served_file> files;
    std::vector<std::uint32_t> by_name;  // files by name
    double timeout = 0;                  // what the kernel may cache, in seconds
    changes* written = nullptr;          // --write: the view's changes; null when read only
    unsigned max_read = 0;               // -o max_read=N: libfuse wants init to say it again
    std::string point;                   // where it is mounted, whole
};

using file_name = std::array<char, archive::name_size + 1>;

// The view (view.cpp).

folder* folder_of(fuse_req_t req);
// Nanoseconds since 1970 as a time of struct stat.
timespec timespec_of(std::int64_t nanoseconds);
void attributes_of(const folder& f, fuse_ino_t ino, struct stat& st);
bool a_file(const folder& f, fuse_ino_t ino);
// The archive as it was opened, or EIO: bytes of two archives are never
// served.
bool archive_unchanged(const folder& f);
// The read-ahead widened, once, at the first open.
void widen_once(const folder& f);
// size bytes of the file fd at pos, as one buffer that names them: the
// kernel may splice them without a copy through this process.
fuse_bufvec at_position(std::size_t size, int fd, off_t pos);
// A read of the archive's file ino, served from the archive.
void read_from_archive(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off);
void on_init(void* userdata, fuse_conn_info* conn);

// The files brindlow writes here, as it writes them; for a written view,
// the records' names are kept (keep), and which file each record's is.
bool read_folder(const engine::opened_archive& archive, const engine::sink& io, folder& f,
                 archive::name_index* keep, std::vector<std::int32_t>* file_of);

extern const fuse_lowlevel_ops read_only_operations;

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

// The overlay (overlay.cpp).

// The mount's own files in the overlay folder that the session and grp
// unmount share.
inline constexpr const char* lock_name = ".grp-mount-lock";        // held while a mount uses it
inline constexpr const char* status_name = ".grp-mount-status";    // the commit's, for grp unmount
inline constexpr const char* waiting_name = ".grp-mount-waiting";  // grp unmount waits for it

// An inode whose bytes are in the overlay.
struct node {
    std::string name;   // its file in the overlay: its name in the view, or a hidden one
    bool named = true;  // in the view
};

// --write: what the view holds where it differs from the archive.
struct changes {
    std::string dir;      // the overlay folder, whole, ending in '/'
    platform::file held;  // the overlay folder, opened once: every file is found through it
    std::mutex lock;
    archive::name_index index;                        // the archive's records' names
    std::vector<std::int32_t> file_of;                // record -> the file served from it, or -1
    std::vector<bool> displaced;                      // file k no longer served from the archive
    std::map<std::string, fuse_ino_t> names;          // the overlay's files in the view
    std::unordered_map<fuse_ino_t, node> nodes;       // the inodes they hold, and hidden ones
    std::unordered_map<fuse_ino_t, unsigned> opened;  // handles open, by inode
    fuse_ino_t next_inode = 0;
    engine::exclusions excluded;  // --exclude's; the view's .grpignore is read at the commit
};

// The overlay folder, made by this mount (mode 0700) or left by one
// before: used only when it is this user's own and nobody else may write
// in it, and held open from then on. Refused, said, otherwise.
bool open_overlay_folder(changes& c, const engine::sink& io);

// One of the mount's own files in the overlay: never through a link, and
// only a regular file of the mount's user (owner), or of this user's own
// (root's unmount of another user's mount makes its mark as root).
platform::file own_file(const platform::file& dir, const char* name, platform::opening how,
                        std::int64_t owner);

// Reads the overlay a mount before left into c.
bool read_overlay(changes& c, const engine::sink& io);

// Writes what the view holds into the archive at path; changed says
// whether the archive was written. The overlay goes only once the archive
// holds it.
engine::status commit(const char* path, const folder& f, changes& c, const engine::sink& io,
                      bool& changed);

extern const fuse_lowlevel_ops writable_operations;

}  // namespace mount
