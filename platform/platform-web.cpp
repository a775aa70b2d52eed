// The page's backend (WebAssembly, in a worker): its files are the page's
// own, File and Blob objects kept by disk-web.js under paths, read a slice
// at a time with FileReaderSync and never copied whole; what a verb writes
// is kept there as pieces, so that a saved archive is a Blob of the old
// one's slices and the bytes written. One writer, one thread: no locks are
// needed, no signal ends a temporary file's run.
//
// Divisions: the calls into disk-web.js; files and their status; reads and
// writes; temporary files; the rest (console, memory, errors, clock).
#include <emscripten.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/replace.h"

extern "C" {
// Each returns a handle, a count or 0; when it fails, -1 (no such file),
// -2 (the name is taken) or -3 (anything else).
int web_open(const char* path, int how);  // how: 0 read, 1 create anew, 2 create or empty
int web_close(int handle);
int web_status(const char* path, int handle, double* out);  // kind, size, inode, modified
double web_read(int handle, double offset, void* buffer, double size);
double web_write(int handle, double offset, const void* buffer, double size);
int web_rename(const char* from, const char* to, int replace);
int web_remove(const char* path);
double web_clock_ms();
}

namespace platform {

namespace {

int error_now = 0;

int errno_of(int code) {
    return code == -1 ? ENOENT : code == -2 ? EEXIST : EIO;
}

int failed(int code) {
    error_now = errno_of(code);
    return code;
}

enum { open_read = 0, open_new = 1, open_empty = 2 };

file open_file(const char* path, int how) {
    const int h = web_open(path, how);
    return h < 0 ? (failed(h), file{}) : file{h};
}

file_status status_from(int code, const double (&fields)[4]) {
    file_status s;
    if (code < 0) {
        s.error = errno_of(code);
        error_now = s.error;
        return s;
    }
    s.kind = static_cast<file_kind>(static_cast<int>(fields[0]));
    s.size = static_cast<std::uint64_t>(fields[1]);
    s.device = 1;
    s.inode = static_cast<std::uint64_t>(fields[2]);
    s.modified = static_cast<std::int64_t>(fields[3]);
    s.mode = 0644;
    return s;
}

}  // namespace

// A page runs anywhere: names are held to the strictest rule, Windows',
// so that what it saves lands as a file on every system.
const path_style& native_paths() {
    return windows_paths;
}

bool names_fold_case() {
    return true;
}

void close(file& f) {
    if (f.is_open()) {
        web_close(static_cast<int>(f.handle));
        f.handle = invalid_handle;
    }
}

file_status status_of_path(const char* path) {
    double fields[4] = {};
    return status_from(web_status(path, -1, fields), fields);
}

file_status status_of_name(const char* path) {
    return status_of_path(path);  // the page's files are never links
}

file_status status_of(const file& f) {
    double fields[4] = {};
    return status_from(web_status(nullptr, static_cast<int>(f.handle), fields), fields);
}

file open_for_reading(const char* path, file_status& status) {
    status = status_of_path(path);
    if (status.kind != file_kind::regular) {
        return file{};
    }
    return open_file(path, open_read);
}

file open_name_for_reading(const char* path, file_status& status) {
    return open_for_reading(path, status);
}

file open_for_reading(const char* path) {
    file_status ignored;
    return open_for_reading(path, ignored);
}

bool file_behind(const char* path, std::string& behind) {
    behind = path;
    return true;
}

folder open_folder(const std::string& path) {
    folder dir;
    dir.path = path;
    dir.path_length = path.size();
    return dir;
}

file create_in(folder& dir, const char* name, const file&) {
    return open_file((dir.path + name).c_str(), open_empty);
}

bool name_taken(const folder& dir, const char* name) {
    return status_of_path((dir.path + name).c_str()).kind != file_kind::missing;
}

file standard_output() {
    return file{};
}

bool list_folder(const char*, std::string&, std::vector<file_kind>&, std::string&) {
    error_now = ENOTSUP;
    return false;
}

void make_directory(const char*) {}

std::uint32_t read_once_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    const double n =
        web_read(static_cast<int>(f.handle), static_cast<double>(offset), buffer, size);
    return n < 0 ? (failed(static_cast<int>(n)), 0u) : static_cast<std::uint32_t>(n);
}

std::uint32_t read_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    return read_once_at(f, offset, buffer, size);  // whole, but at the end
}

std::uint32_t write_at(const file& f, std::uint64_t offset, const void* buffer,
                       std::uint32_t size) {
    const double n =
        web_write(static_cast<int>(f.handle), static_cast<double>(offset), buffer, size);
    return n < 0 ? (failed(static_cast<int>(n)), 0u) : static_cast<std::uint32_t>(n);
}

std::uint32_t write(const file& f, const void* buffer, std::uint32_t size) {
    return write_at(f, status_of(f).size, buffer, size);  // appended, as O_APPEND would
}

bool flush(const file&) {
    return true;
}

lock_outcome lock_for_writing(const file&) {
    return {lock_result::taken, 0, 0};
}

// Temporary files: a hidden name beside the destination, its path kept here
// until it is put in place or discarded.
namespace {
std::string temporary_path;
std::uint64_t temporary_state = 1;
}  // namespace

void leave_signal_handlers_alone() {}

bool create_temporary(const char* dest, temporary_file& t) {
    discard_temporary(t);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string path = next_temporary_name(dest, native_paths(), temporary_state);
        file made = open_file(path.c_str(), open_new);
        if (made.is_open()) {
            temporary_path = path;
            t.handle = std::move(made);
            t.active = true;
            return true;
        }
    }
    return false;
}

void give_final_mode(temporary_file&, const file_status*) {}

placed put_in_place(temporary_file& t, const char* dest, bool replace) {
    if (!t.active) {
        return placed::not_in_place;
    }
    if (web_rename(temporary_path.c_str(), dest, replace ? 1 : 0) < 0) {
        error_now = EEXIST;
        return placed::not_in_place;
    }
    t.active = false;
    temporary_path.clear();
    return placed::in_place;
}

void discard_temporary(temporary_file& t) {
    close(t.handle);
    if (t.active) {
        web_remove(temporary_path.c_str());
        temporary_path.clear();
        t.active = false;
    }
}

bool can_replace_open_files() {
    return true;
}

// The rest.
int last_error() {
    return error_now;
}

std::int32_t clock_ms() {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(web_clock_ms()));
}

void prepare_process() {}

console_facts read_console_facts() {
    return {0, false, false};
}

bool user_mounts() {
    return false;
}

const char* help_switch() {
    return "--help";
}

bool is_terminal(std::FILE*) {
    return false;
}

const char* manual_of(const char* man_page) {
    return man_page;
}

bool c1_bytes_are_controls() {
    return false;
}

}  // namespace platform
