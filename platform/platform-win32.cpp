// Win32 backend on the single-byte (A-suffixed) file calls.
#include "platform/platform.h"

#include "platform/console.h"
#include "platform/replace.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace platform {

namespace {

HANDLE native(const file& f) {
    return reinterpret_cast<HANDLE>(f.handle);
}

file wrap(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? file{} : file{reinterpret_cast<std::intptr_t>(h)};
}

}  // namespace

const path_style& native_paths() {
    return windows_paths;
}

void close(file& f) {
    if (f.is_open()) {
        CloseHandle(native(f));
        f.handle = invalid_handle;
    }
}

file open_for_reading(const char* path, file_status& status) {
    file f =
        wrap(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f.is_open()) {
        status = file_status{};
        status.error = static_cast<int>(GetLastError());
        return f;
    }
    status = status_of(f);
    // CON or a pipe opens too, but cannot be read at positions.
    if (GetFileType(native(f)) != FILE_TYPE_DISK) {
        status.kind = file_kind::other;
        return file{};
    }
    // Its size and identity are what every later check stands on: a file
    // that will not tell them is not read.
    if (status.kind == file_kind::missing) {
        return file{};
    }
    return f;
}

file open_name_for_reading(const char* path, file_status& status) {
    return open_for_reading(path, status);
}

file open_for_reading(const char* path) {
    file_status ignored;
    return open_for_reading(path, ignored);
}

folder open_folder(const std::string& path) {
    folder dir;
    dir.path = path;
    dir.path_length = path.size();
    // Room for any entry name, so that no entry's path allocates.
    dir.path.reserve(path.size() + 16);
    return dir;
}

namespace {

// A reparse point at the name (a symbolic link, a junction) is not followed:
// the create fails on it as on any name already taken.
HANDLE create_new(const char* path) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// The attributes describe the name itself, never a link's target. The
// archive is not told apart here: it is open sharing reads only, so the
// system refuses to open it for writing, by whatever name.
found_at_path classify(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return found_at_path::link;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return found_at_path::folder;
    }
    return found_at_path::regular_file;
}

bool remove_name(const char* path, DWORD attributes) {
    // A link to a folder, or a junction, is removed as a folder; its target
    // is left alone.
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? RemoveDirectoryA(path) : DeleteFileA(path);
}

}  // namespace

file create_in(folder& dir, const char* name, const file&) {
    dir.path.resize(dir.path_length);
    dir.path += name;
    const char* path = dir.path.c_str();
    HANDLE h = create_new(path);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
        return wrap(h);
    }
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return file{};
    }
    found_at_path found = classify(attributes);
    file f;
    if (found == found_at_path::regular_file) {
        f = wrap(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        // Not a file on a disk after all: under Wine, a host link to a
        // device. Deleting the name would delete what it leads to.
        if (f.is_open() && GetFileType(native(f)) != FILE_TYPE_DISK) {
            close(f);
            found = found_at_path::not_a_disk_file;
        }
    }
    switch (step_for(found, false)) {
        case next_step::refuse:
            return file{};
        case next_step::overwrite:
            return f;
        case next_step::replace:
            if (!remove_name(path, attributes)) {
                return file{};
            }
            return wrap(create_new(path));
    }
    return file{};
}

bool name_taken(const folder& dir, const char* name) {
    std::string path = dir.path.substr(0, dir.path_length) + name;
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

file duplicate(std::intptr_t handle) {
    HANDLE process = GetCurrentProcess();
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(handle), process, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return file{};
    }
    return wrap(copy);
}

// The handle itself, duplicated, takes WriteFile, which translates nothing;
// the C runtime's text mode stays out of the way.
file standard_output() {
    HANDLE process = GetCurrentProcess();
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return file{};
    }
    return wrap(copy);
}

std::uint32_t read_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    // The position goes with the read, as pread's does: a file pointer set
    // first and read from after would be moved between the two by another
    // thread reading the same handle, and give it the wrong bytes.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(native(f), buffer, size, &got, &at)) {
        // The end of the file, where a read at a position says so, is no
        // failure: nothing more is there.
        if (GetLastError() == ERROR_HANDLE_EOF) {
            SetLastError(NO_ERROR);
        }
        return 0;
    }
    return got;
}

std::uint32_t read_once_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    // ReadFile on a disk file is one read already.
    return read_at(f, offset, buffer, size);
}

std::uint32_t write_at(const file& f, std::uint64_t offset, const void* buffer,
                       std::uint32_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(native(f), buffer, size, &written, &at)) {
        return 0;
    }
    return written;
}

std::uint32_t write(const file& f, const void* buffer, std::uint32_t size) {
    DWORD written = 0;
    if (!WriteFile(native(f), buffer, size, &written, nullptr)) {
        return 0;
    }
    return written;
}

namespace {

file_status status_from(const BY_HANDLE_FILE_INFORMATION& info, DWORD type) {
    file_status s;
    s.kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? file_kind::folder
             : type == FILE_TYPE_DISK                         ? file_kind::regular
                                                              : file_kind::other;
    s.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    s.device = info.dwVolumeSerialNumber;
    s.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    s.modified = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
        info.ftLastWriteTime.dwLowDateTime);
    return s;
}

}  // namespace

file_status status_of_path(const char* path) {
    // Opened for its attributes only, sharing everything, a folder too.
    file f = wrap(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!f.is_open()) {
        file_status s;
        s.error = static_cast<int>(GetLastError());
        return s;
    }
    return status_of(f);
}

file_status status_of(const file& f) {
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD type = GetFileType(native(f));
    if (!GetFileInformationByHandle(native(f), &info)) {
        // A device (NUL, CON) opens but has no file information.
        file_status s;
        s.kind = type == FILE_TYPE_DISK ? file_kind::missing : file_kind::other;
        s.error = static_cast<int>(GetLastError());
        return s;
    }
    return status_from(info, type);
}

file_status status_of_name(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        file_status s;
        s.kind = file_kind::link;
        return s;
    }
    return status_of_path(path);
}

// Links are rare on Windows, and Wine shows a host link as a plain file:
// the name is replaced as given.
bool file_behind(const char* path, std::string& behind) {
    behind = path;
    return true;
}

const char* manual_of(const char* man_page) {
    (void)man_page;
    return "README.txt";
}

bool names_fold_case() {
    return true;
}

bool list_folder(const char* path, std::string& names, std::vector<file_kind>& kinds,
                 std::string& unspelled) {
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') {
        pattern += '\\';
    }
    pattern += '*';
    // The wide names, so that one the code page cannot spell is seen as such
    // rather than listed with '?' in it and then not found.
    int wide_length = MultiByteToWideChar(CP_ACP, 0, pattern.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length > 0 ? wide_length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, pattern.c_str(), -1, wide.data(), wide_length);
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(wide.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
            continue;
        }
        char name[MAX_PATH * 2];
        BOOL defaulted = FALSE;
        int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cFileName, -1, name,
                                    sizeof name, nullptr, &defaulted);
        if (n <= 0 || defaulted) {
            if (unspelled.empty()) {
                unspelled = n > 0 ? name : "?";
            }
            continue;
        }
        names.append(name, std::strlen(name) + 1);
        // Whether a reparse point is a link is the name's own look to tell.
        kinds.push_back(file_kind::missing);
    } while (FindNextFileW(h, &found));
    bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    return ok;
}

lock_outcome lock_for_writing(const file& f) {
    // A byte far past any data: Windows' locks bar others from reading what
    // they cover, and readers must not be held up.
    OVERLAPPED past_data{};
    past_data.Offset = 0xFFFFFFFEu;
    past_data.OffsetHigh = 0x7FFFFFFFu;
    if (LockFileEx(native(f), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &past_data)) {
        return {lock_result::taken, 0, 0};
    }
    DWORD error = GetLastError();
    return {error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? lock_result::held_elsewhere
                                                                       : lock_result::failed,
            0, static_cast<int>(error)};
}

namespace {

// What the console handler may read: the temporary file's name, in
// storage of the platform's own.
char temporary_path[MAX_PATH + 64];
volatile LONG temporary_named = 0;

// The status of a program ended by Ctrl+C, as cmd.exe reports it.
constexpr UINT ended_by_ctrl_c = 0xC000013Au;

BOOL WINAPI remove_then_die(DWORD) {
    if (temporary_named != 0) {
        DeleteFileA(temporary_path);
    }
    ExitProcess(ended_by_ctrl_c);
    return TRUE;
}

// Cleared by leave_signal_handlers_alone: a library's caller keeps its own.
bool handlers_wanted = true;

void set_console_handler(BOOL on) {
    if (handlers_wanted) {
        SetConsoleCtrlHandler(remove_then_die, on);
    }
}

bool delete_on_close(HANDLE h, bool on) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
           0;
}

}  // namespace

void leave_signal_handlers_alone() {
    handlers_wanted = false;
}

bool create_temporary(const char* dest, temporary_file& t) {
    discard_temporary(t);
    std::uint64_t state =
        GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = next_temporary_name(dest, windows_paths, state);
        if (name.size() >= sizeof temporary_path) {
            return false;
        }
        // Shared for deletion only: no one else reads it, and the handler
        // can remove it while it is open.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_EXISTS) {
                return false;
            }
            continue;
        }
        // Until it is put in place the system deletes it when the handle
        // closes: a killed process or a closed console window included.
        if (!delete_on_close(h, true)) {
            CloseHandle(h);
            DeleteFileA(name.c_str());
            return false;
        }
        std::memcpy(temporary_path, name.c_str(), name.size() + 1);
        temporary_named = 1;
        set_console_handler(TRUE);
        t.handle = wrap(h);
        t.active = true;
        return true;
    }
    return false;
}

// A new file takes the folder's inherited permissions, as any other.
void give_final_mode(temporary_file&, const file_status*) {}

// The handle is closed before the move, keep_open or not: no writer here
// sweeps another's files.
placed put_in_place(temporary_file& t, const char* dest, bool replace) {
    if (!t.active || !delete_on_close(native(t.handle), false)) {
        return placed::not_in_place;
    }
    close(t.handle);
    const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    bool moved = MoveFileExA(temporary_path, dest, how) != 0;
    if (!moved) {
        DWORD error = GetLastError();
        DeleteFileA(temporary_path);
        SetLastError(error);
    }
    temporary_named = 0;
    t.active = false;
    set_console_handler(FALSE);
    return moved ? placed::in_place : placed::not_in_place;
}

void discard_temporary(temporary_file& t) {
    if (!t.active) {
        return;
    }
    // Still marked for deletion: closing the handle removes it.
    close(t.handle);
    temporary_named = 0;
    t.active = false;
    set_console_handler(FALSE);
}

int last_error() {
    return static_cast<int>(GetLastError());
}

std::string error_text(int code) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' ||
                     text[n - 1] == ' ')) {
        --n;
    }
    if (n == 0) {
        return "error " + std::to_string(code);
    }
    return std::string(text, n);
}

bool no_such_file(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool access_denied(int code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

bool no_room(int code) {
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ||
           code == ERROR_FILE_TOO_LARGE;
}

bool no_memory(int code) {
    return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY;
}

bool reader_went_away(int code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA;
}

void* allocate_aligned(std::size_t size) {
    return _aligned_malloc(size, 4096);
}

void release_aligned(void* memory) {
    _aligned_free(memory);
}

bool can_replace_open_files() {
    return false;
}

bool flush(const file& f) {
    return FlushFileBuffers(native(f)) != 0;
}

void prepare_process() {}

console_facts read_console_facts() {
    DWORD processes[2];
    DWORD count = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    bool input = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    bool output = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    return console_facts{static_cast<unsigned>(count), input, output};
}

bool user_mounts() {
    return false;
}

const char* help_switch() {
    return "/?";
}

bool is_terminal(std::FILE* stream) {
    DWORD mode = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return GetConsoleMode(h, &mode) != 0;
}

bool c1_bytes_are_controls() {
    return false;
}

void make_directory(const char* path) {
    CreateDirectoryA(path, nullptr);
}

namespace {

const DWORD process_start_ticks = GetTickCount();

}  // namespace

std::int32_t clock_ms() {
    return static_cast<std::int32_t>(static_cast<DWORD>(GetTickCount() - process_start_ticks));
}

}  // namespace platform
