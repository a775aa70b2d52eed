// Win32 backend on the single-byte (A-suffixed) file calls.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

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
    file f = open_for_reading(path);
    if (f.is_open()) {
        status = status_of(f);
    }
    return f;
}

file open_for_reading(const char* path) {
    file f =
        wrap(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // CON or a pipe opens too, but cannot be read at positions.
    if (f.is_open() && GetFileType(native(f)) != FILE_TYPE_DISK) {
        return file{};
    }
    return f;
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
        // Not a file on a disk after all: a device or a pipe.
        if (f.is_open() && GetFileType(native(f)) != FILE_TYPE_DISK) {
            close(f);
            found = found_at_path::special_file;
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

std::uint64_t size_of(const file& f) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(native(f), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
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
    // The high part makes the low 32 bits count as unsigned: offsets from
    // 2 GiB to 4 GiB - 1 are reached too.
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    DWORD low =
        SetFilePointer(native(f), static_cast<LONG>(static_cast<DWORD>(offset)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return 0;
    }
    DWORD got = 0;
    if (!ReadFile(native(f), buffer, size, &got, nullptr)) {
        return 0;
    }
    return got;
}

std::uint32_t read_once_at(const file& f, std::uint64_t offset, void* buffer, std::uint32_t size) {
    // ReadFile on a disk file is one read already.
    return read_at(f, offset, buffer, size);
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
    return s;
}

}  // namespace

file_status status_of_path(const char* path) {
    // Opened for its attributes only, sharing everything, a folder too.
    file f = wrap(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return f.is_open() ? status_of(f) : file_status{};
}

file_status status_of(const file& f) {
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD type = GetFileType(native(f));
    if (!GetFileInformationByHandle(native(f), &info)) {
        // A device (NUL, CON) opens but has no file information.
        file_status s;
        s.kind = type == FILE_TYPE_DISK ? file_kind::missing : file_kind::other;
        return s;
    }
    return status_from(info, type);
}

bool list_folder(const char* path, std::string& names) {
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAA found{};
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
            names.append(found.cFileName, std::strlen(found.cFileName) + 1);
        }
    } while (FindNextFileA(h, &found));
    bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    return ok;
}

namespace {

const char* volatile removed_on_signal = nullptr;

BOOL WINAPI remove_then_die(DWORD) {
    if (const char* path = removed_on_signal) {
        DeleteFileA(path);
    }
    return FALSE;  // the default handler then ends the process
}

}  // namespace

void release_temporary() {
    removed_on_signal = nullptr;
    SetConsoleCtrlHandler(remove_then_die, FALSE);
}

file create_temporary(const char* dest, std::string& temp_path) {
    std::uint64_t state =
        GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = next_temporary_name(dest, windows_paths, state);
        HANDLE h = CreateFileA(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            removed_on_signal = temp_path.c_str();
            SetConsoleCtrlHandler(remove_then_die, TRUE);
            return wrap(h);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    temp_path.clear();
    return file{};
}

bool flush(const file& f) {
    return FlushFileBuffers(native(f)) != 0;
}

bool replace(const char* temp, const char* dest) {
    return MoveFileExA(temp, dest, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove_file(const char* path) {
    DeleteFileA(path);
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
