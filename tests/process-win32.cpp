#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tests/fixture.h"
#include "tests/process.h"

namespace fixture {

namespace {

// Quotes one argument so that the C runtime's parser gives it back as is.
std::string quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string out = "\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        out += arg[i];
    }
    return out + "\"";
}

HANDLE inheritable_output(const std::string& path) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       CREATE_ALWAYS, 0, nullptr);
}

// Starts program with its output going to the capture files; false, with
// the system's error code in error, when either step fails. The child gets
// those two handles alone: a test that writes a file in one thread while
// another starts a child would otherwise hand the child that file's handle,
// and the file stays open, shared with nobody, for as long as it runs.
bool start(const std::string& program_path, std::string command, const std::string& cwd,
           const std::string& out_path, const std::string& err_path, PROCESS_INFORMATION& pi,
           DWORD& error) {
    HANDLE out = inheritable_output(out_path);
    HANDLE err = inheritable_output(err_path);
    BOOL started = FALSE;
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        HANDLE handles[] = {out, err};
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::string list_bytes(size, '\0');
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
        STARTUPINFOEXA si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = INVALID_HANDLE_VALUE;
        si.StartupInfo.hStdOutput = out;
        si.StartupInfo.hStdError = err;
        if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                      sizeof handles, nullptr, nullptr)) {
            si.lpAttributeList = list;
            started = CreateProcessA(program_path.c_str(), command.data(), nullptr, nullptr, TRUE,
                                     CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                                     nullptr, cwd.c_str(), &si.StartupInfo, &pi);
            error = started ? 0 : GetLastError();
            DeleteProcThreadAttributeList(list);
        } else {
            error = GetLastError();
        }
    } else {
        error = GetLastError();
    }
    CloseHandle(out);
    CloseHandle(err);
    return started;
}

}  // namespace

process_result run_process(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir,
                           const std::filesystem::path& capture_dir, process_limits) {
    std::string program_path = program.string();
    std::string command = quote(program_path);
    for (const std::string& a : args) {
        command += ' ' + quote(a);
    }
    std::string out_path = (capture_dir / "stdout.txt").string();
    std::string err_path = (capture_dir / "stderr.txt").string();
    PROCESS_INFORMATION pi{};
    DWORD error = 0;
    // Wine, starting many programs at once, now and then fails to start one
    // with ERROR_INTERNAL_ERROR: nothing of the child ran, so starting it
    // again changes nothing of what the test sees.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = start(program_path, command, working_dir.string(), out_path, err_path, pi, error);
        if (error != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (!started) {
        return process_result{
            -1, "", "could not start " + program_path + ": error " + std::to_string(error)};
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return process_result{static_cast<int>(code), read_file(out_path), read_file(err_path)};
}

bool make_fifo(const std::filesystem::path&) {
    return false;
}

bool make_socket(const std::filesystem::path&) {
    return false;
}

bool make_null_device(const std::filesystem::path&) {
    return false;
}

bool running_as_root() {
    return false;
}

bool own_by(const std::filesystem::path&, int) {
    return false;
}

int owner_of(const std::filesystem::path&) {
    return -1;
}

int mode_of_open_file(int, const std::string&) {
    return -1;
}

std::vector<int> ending_signals() {
    return {};
}

std::filesystem::path own_directory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, n)).parent_path();
}

}  // namespace fixture
