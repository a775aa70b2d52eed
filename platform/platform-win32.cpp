// Win32 backend on the single-byte (A-suffixed) file calls.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

file open_for_reading(const char* path) {
    return wrap(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

// The archive was opened sharing reads only, so the system itself refuses
// to open it for writing, by whatever name.
file create_for_writing(const char* path, const file&) {
    return wrap(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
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

std::uint32_t write(const file& f, const void* buffer, std::uint32_t size) {
    DWORD written = 0;
    if (!WriteFile(native(f), buffer, size, &written, nullptr)) {
        return 0;
    }
    return written;
}

void prepare_process() {}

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
