#include "platform/os/Removal.h"

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

std::string ModuleName(HMODULE module) {
    std::string name(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return std::string();
        if (n < name.size()) {
            name.resize(n);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

}  // namespace

TRemoval RemoveFileEntry(const std::string& path, std::string& reason) {
    std::string native = ToNativePath(path);
    DWORD attr = GetFileAttributesA(native.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return TRemoval::Missing;
    // A read-only file would refuse; the program removes what it installed, attribute and all.
    if (attr & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(native.c_str(), attr & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileA(native.c_str())) return TRemoval::Removed;
    reason = win32::ErrorText(GetLastError());
    return TRemoval::Failed;
}

TRemoval RemoveEmptyFolder(const std::string& path, std::string& reason) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (RemoveDirectoryA(native.c_str())) return TRemoval::Removed;
    DWORD code = GetLastError();
    if (code == ERROR_DIR_NOT_EMPTY) return TRemoval::NotEmpty;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TRemoval::Missing;
    reason = win32::ErrorText(code);
    return TRemoval::Failed;
}

std::string ProgramFileName() { return ModuleName(nullptr); }

std::string ModuleFileName(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return std::string();
    return ModuleName(module);
}

namespace {

// One argument as the C run-time splits a command line: quoted, with backslashes before a quote
// doubled.
std::string QuoteArgument(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

}  // namespace

bool RunFromTemporaryCopy(const std::vector<std::string>& arguments, std::string& reason) {
    std::string self = ProgramFileName();
    char folder[MAX_PATH + 1] = {}, copy[MAX_PATH + 1] = {};
    if (self.empty() || GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "QVL", 0, copy) == 0) {
        reason = win32::ErrorText(GetLastError());
        return false;
    }
    // The reserved name becomes the program: ".tmp" stays, which the system runs all the same.
    if (!CopyFileA(self.c_str(), copy, FALSE)) {
        reason = win32::ErrorText(GetLastError());
        DeleteFileA(copy);
        return false;
    }
    std::string commandLine = QuoteArgument(copy) + " --wait-for " + std::to_string(GetCurrentProcessId());
    for (const std::string& argument : arguments) commandLine += " " + QuoteArgument(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(copy, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
        reason = win32::ErrorText(GetLastError());
        DeleteFileA(copy);
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void WaitForProcessEnd(uint32_t processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) return;  // already gone
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

bool RemoveProgramFileLater() {
    std::string self = ProgramFileName();
    return !self.empty() && MoveFileExA(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

}  // namespace pck
