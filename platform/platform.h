// The few operating-system services the tools need: files, folders, paths,
// reads and writes at positions, errors. Beside it, as git keeps tempfile
// and lockfile apart: replace.h (one writer, a new file put in place),
// console.h (the console and the process), hash.h (grp's checksums). One
// backend per platform implements them all (platform-posix.cpp,
// platform-win32.cpp, and hash-*.cpp); the build picks it, so nothing above
// these headers depends on the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Rules for paths and file names. The folder naming and the entry name check
// of the tool take one of these as a parameter, so both rules can be tested
// on either platform.
struct path_style {
    char separator;          // written by the tool when it makes a path
    const char* separators;  // every character that ends a path component
    bool drive_colon;        // a ':' ends a component too (C:DATA.GRP)
    // Characters no entry name may hold. '/' and '\\' are refused on every
    // platform, so an archive behaves the same wherever it is unpacked; on
    // Windows ':' would open a hidden stream of another file.
    const char* refused_in_names;
    // Names such as NUL, CON or COM1, with any extension, open a device on
    // Windows instead of a file: the entry's bytes would be lost.
    bool device_names;
};

inline constexpr path_style posix_paths{'/', "/", false, "/\\", false};
inline constexpr path_style windows_paths{'\\', "\\/", true, "/\\:", true};

// The rule of the platform the tool was built for.
const path_style& native_paths();

// Where the last component of path begins: after its last separator, or on
// Windows after a drive's colon (C:DATA.GRP); 0 when path has neither. The
// one rule for "the file's own name" everywhere.
std::size_t last_component_at(std::string_view path, const path_style& style);

inline constexpr std::intptr_t invalid_handle = -1;

struct file;
void close(file& f);

// Owns one open file and closes it on every exit.
struct file {
    std::intptr_t handle = invalid_handle;

    file() = default;
    explicit file(std::intptr_t h) : handle(h) {}
    file(file&& other) noexcept : handle(other.handle) { other.handle = invalid_handle; }
    file& operator=(file&& other) noexcept {
        if (this != &other) {
            close(*this);
            handle = other.handle;
            other.handle = invalid_handle;
        }
        return *this;
    }
    file(const file&) = delete;
    file& operator=(const file&) = delete;
    ~file() { close(*this); }

    bool is_open() const { return handle != invalid_handle; }
};

// Opens an existing regular file for reading, others may read it too. Fails
// (returns a file that is not open), without waiting, when the path does not
// exist or names a folder, a FIFO, a socket or a device: only a file on a disk
// can be read at positions.
file open_for_reading(const char* path);

struct file_status;
// The same, telling also what the file is, as status_of would.
file open_for_reading(const char* path, file_status& status);
// The same for the file at the name itself: a link there is not followed,
// and its status says link. (Windows follows, as status_of_name tells.)
file open_name_for_reading(const char* path, file_status& status);
// A handle of one's own to a file the caller has open (a descriptor; on
// Windows a HANDLE): not open when it cannot be had. The caller's own is
// left as it is.
file duplicate(std::intptr_t handle);

// The folder that receives the entries, held open where the platform can, so
// that every file made in it lands in the folder first opened, whatever later
// happens to its name. A link standing at the name when it is opened is
// followed: it is the user's own arrangement.
struct folder {
    file handle;       // POSIX: the folder's descriptor; Windows: not used
    std::string path;  // ends in a separator; Windows makes each entry's path from it
    std::size_t path_length = 0;
};

// Never fails by itself: a folder that cannot be opened makes every
// create_in fail instead, at the first entry to be written.
folder open_folder(const std::string& path);

// What stands at an entry's path when its name is taken, seen without
// following a link.
// not_a_disk_file: on Windows, a name that is no reparse point yet opens
// as something other than a file on a disk (under Wine, a host link to a
// device): removing it would remove what it leads to.
enum class found_at_path { regular_file, folder, link, special_file, archive, not_a_disk_file };

// What to do about it: write the file in place (Windows' CREATE_ALWAYS),
// remove the name and create a new file there, or give up on the entry.
enum class next_step { overwrite, replace, refuse };

// The decision, apart from the calls that carry it out so that both
// platforms' rules are tested on every build. replaces_files: a regular file
// is replaced by a new one (POSIX) rather than written in place (Windows).
next_step step_for(found_at_path found, bool replaces_files);

// Creates the file name in the folder for writing, with no sharing. Never
// writes through a link (or, on Windows, a reparse point), never blocks on a
// FIFO or a device, never opens the archive being read, by any name, and
// fails on a folder. On POSIX whatever stood at the name, a regular file
// included, is replaced by a new file of the user's own; on Windows an
// existing regular file is written in place.
file create_in(folder& dir, const char* name, const file& archive);

// Whether something, a dangling link included, already stands at name in
// the folder.
bool name_taken(const folder& dir, const char* name);

// Standard output as a file of its own (a duplicate of it), for writing data
// byte for byte: on Windows no newline or end-of-file byte is translated.
file standard_output();

// Reads up to size bytes at offset from the start of the file; returns the
// count read, which is short only at the end of the file or on an error.
[[nodiscard]] std::uint32_t read_at(const file& f, std::uint64_t offset, void* buffer,
                                    std::uint32_t size);

// One read of up to size bytes at offset: a count short of size may still
// leave bytes before the end of the file. For a read that also tells where
// a file ends, with no second call.
[[nodiscard]] std::uint32_t read_once_at(const file& f, std::uint64_t offset, void* buffer,
                                         std::uint32_t size);

// Writes size bytes; returns the count written, short only on an error.
[[nodiscard]] std::uint32_t write(const file& f, const void* buffer, std::uint32_t size);
// The same at offset from the start. On Windows it moves the position that
// write goes on from: write nothing after it.
[[nodiscard]] std::uint32_t write_at(const file& f, std::uint64_t offset, const void* buffer,
                                     std::uint32_t size);

// What a path, or an open file, is: for the verbs that write archives.
enum class file_kind : std::uint8_t { missing, regular, folder, link, other };
struct file_status {
    file_kind kind = file_kind::missing;
    std::uint64_t size = 0;
    // Together they tell two names of one file from two files: device and
    // inode on POSIX, volume serial and file index on Windows.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The last write: nanoseconds since 1970 on POSIX, the FILETIME on
    // Windows. With the size it tells a file someone wrote to meanwhile.
    std::int64_t modified = 0;
    // Who may read and write it; POSIX only (0 and -1 on Windows).
    std::uint32_t mode = 0;  // the permission bits, 07777
    std::int64_t owner = -1;
    std::int64_t group = -1;
    // Why it could not be read, for a message (last_error), when missing.
    int error = 0;
};
inline bool same_file(const file_status& a, const file_status& b) {
    return a.kind != file_kind::missing && b.kind != file_kind::missing && a.device == b.device &&
           a.inode == b.inode;
}
// The same file, of the same size, not written to since a was taken.
inline bool unchanged(const file_status& a, const file_status& b) {
    return same_file(a, b) && a.size == b.size && a.modified == b.modified;
}

// Whether a code says the name leads nowhere (ENOENT, ENOTDIR;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), as opposed to a look that
// failed (EIO, EACCES) and tells nothing of what is there.
bool no_such_file(int code);
// Whether a code says the system refused access (EACCES, EPERM;
// ERROR_ACCESS_DENIED).
bool access_denied(int code);
// Whether a code says the disk, a quota or a file size limit is full
// (ENOSPC, EDQUOT, EFBIG; ERROR_DISK_FULL), or that memory ran out.
bool no_room(int code);
bool no_memory(int code);
// A status of a name where there is nothing at all.
inline bool nothing_at(const file_status& s) {
    return s.kind == file_kind::missing && no_such_file(s.error);
}

// Follows links: what a link leads to is what would be read.
file_status status_of_path(const char* path);
file_status status_of(const file& f);
// What stands at the name itself: a link is a link (kind link), never
// followed.
file_status status_of_name(const char* path);

// The path of the file that writing "path" in place should replace: where
// the last component is a symbolic link, the file it leads to (so that the
// link keeps working); otherwise path itself. False, with last_error, when
// the name cannot be looked at or a link there cannot be followed: then
// nothing may be replaced.
[[nodiscard]] bool file_behind(const char* path, std::string& behind);

// Whether the file systems here take two names that differ only in ASCII
// case for one file (Windows), so that the later entry of the two is the
// one brindlow leaves.
bool names_fold_case();

// The names in a folder, "." and ".." left out, in the order the system
// gives, each followed by a NUL in one string (a folder may hold a million);
// false when the folder cannot be read.
// kinds gets, name by name, what the listing itself tells each one is, a
// link not followed: missing where it does not tell (always on Windows), so
// that only those names need a look of their own.
// On Windows a name the single-byte calls cannot spell (a character outside
// the code page) is left out, and the first one goes into unspelled, as
// near as the code page comes ('?' for the rest); never on POSIX.
bool list_folder(const char* path, std::string& names, std::vector<file_kind>& kinds,
                 std::string& unspelled);

// The system's code for why the call just made failed (errno,
// GetLastError), and its words for a code: "No such file or directory",
// "Permission denied", "File too large" (on Windows, FormatMessageA's,
// without the final period).
int last_error();
std::string error_text(int code);
// Whether the code says a pipe's reader went away (EPIPE).
bool reader_went_away(int code);

// Memory that starts on a page (4096 bytes), for the transfer buffer: a copy
// between the page cache and a buffer a few bytes off a page runs several
// times slower. size is a multiple of 4096. Null when there is none.
void* allocate_aligned(std::size_t size);
void release_aligned(void* memory);

// Has the system put what was written on the disk.
[[nodiscard]] bool flush(const file& f);

// Creates one folder; the result is not reported, as a level that exists
// already or cannot be made is passed over.
void make_directory(const char* path);

// Milliseconds since the process started, wrapping as a signed 32-bit count:
// only differences of two readings mean anything.
std::int32_t clock_ms();

// A folder held open and the files in it by name, never through a link at
// the name: what a file system served from a folder needs (grp mount's
// overlay). POSIX only, as FUSE is. Each returns false, or a file not open,
// with last_error, when it fails.

// The folder at path itself, a link there not followed (last_error ELOOP,
// or ENOTDIR where a file stands).
file open_folder_itself(const char* path);

// How open_in opens a file of the folder.
struct opening {
    bool read = true;
    bool write = false;
    bool create = false;    // made when missing, with mode
    bool only_new = false;  // with create: nothing may stand at the name
    bool truncate = false;
    bool append = false;  // every write at the end
    std::uint32_t mode = 0600;
};
file open_in(const file& dir, const char* name, const opening& how);

// What a look at a file tells beyond file_status, for showing it as it is.
struct file_times {
    std::int64_t accessed = 0;  // nanoseconds since 1970
    std::int64_t changed = 0;   // its status, last
    std::uint64_t blocks = 0;   // of 512 bytes, as allocated
    std::uint32_t block_size = 0;
};
// What stands at name in the folder, a link not followed.
file_status status_in(const file& dir, const char* name, file_times* more = nullptr);

bool remove_in(const file& dir, const char* name);
// Replaces what stands at to, as rename(2) does.
[[nodiscard]] bool rename_in(const file& dir, const char* from, const char* to);
[[nodiscard]] bool set_mode_in(const file& dir, const char* name, std::uint32_t mode);

// A time to set: kept as it is, now, or at nanoseconds since 1970.
struct time_change {
    enum class to { kept, now, at } what = to::kept;
    std::int64_t at = 0;
};
[[nodiscard]] bool set_times_in(const file& dir, const char* name, time_change accessed,
                                time_change modified);
[[nodiscard]] bool set_times(const file& f, time_change accessed, time_change modified);
// Cuts the file to size bytes, or makes it longer with zeros.
[[nodiscard]] bool resize(const file& f, std::uint64_t size);

// The names in the folder, "." and ".." left out, each followed by a NUL.
[[nodiscard]] bool list_folder_in(const file& dir, std::string& names);

// The room of the file system that holds the file.
struct room {
    std::uint64_t block_size = 0;
    std::uint64_t fragment_size = 0;
    std::uint64_t blocks = 0, blocks_free = 0, blocks_available = 0;  // of fragment_size
    std::uint64_t files = 0, files_free = 0, files_available = 0;
    std::uint64_t name_max = 0;
};
[[nodiscard]] bool room_of(const file& f, room& out);

// A path that leads to the folder held open whatever its name leads to
// now (Linux: /proc/self/fd/N), or empty where the system has none.
std::string path_held_open(const file& dir);

// path with every link and "." and ".." settled, from /; false when a
// level cannot be followed.
[[nodiscard]] bool whole_path(const char* path, std::string& out);
// The folder this process works in, or empty.
std::string current_folder();
// Makes the folder, or finds something at path already (true either way).
[[nodiscard]] bool make_folder(const char* path, std::uint32_t mode);
// Removes the folder when it is empty; nothing otherwise.
void remove_empty_folder(const char* path);
// The user this process acts as.
std::int64_t user_id();
// Whether this process may read and write the file at path.
bool may_read_and_write(const char* path);

// The system's table of mounts (Linux: /proc/self/mountinfo), each as it
// tells it, its escapes undone.
struct mount_entry {
    std::string point;              // where it is mounted
    std::string source;             // the file system's name
    std::string options;            // the file system's own options
    unsigned major = 0, minor = 0;  // its device
};
std::vector<mount_entry> mount_table();
// Sets how far the system reads ahead on the device (Linux, as root:
// /sys/class/bdi); nothing happens where it may not.
void set_read_ahead(unsigned major, unsigned minor, unsigned kib);

}  // namespace platform
