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

}  // namespace

process_result run_process(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir,
                           const std::filesystem::path& capture_dir, process_limits) {
    std::string out_path = (capture_dir / "stdout.txt").string();
    std::string err_path = (capture_dir / "stderr.txt").string();
    std::string program_path = program.string();
    std::string command = quote(program_path);
    for (const std::string& a : args) {
        command += ' ' + quote(a);
    }

    HANDLE out = inheritable_output(out_path);
    HANDLE err = inheritable_output(err_path);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::string cwd = working_dir.string();
    BOOL started = CreateProcessA(program_path.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, cwd.c_str(), &si, &pi);
    CloseHandle(out);
    CloseHandle(err);
    int status = -1;
    if (started) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        status = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return process_result{status, read_file(out_path), read_file(err_path)};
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

std::filesystem::path own_directory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, n)).parent_path();
}

}  // namespace fixture
