/*
 * Helps the running program remove its own file. It can start a copy of itself from the temporary
 * folder, passing --wait-for with its own process id. It can also wait for a given process to end,
 * and mark its own file for deletion at the next restart. The copy runs with the temporary folder
 * as its current folder.
 */
#include "platform/os/Removal.h"

#include "platform/os/FileNames.h"
#include "platform/os/ProgramFile.h"
#include "platform/os/win32/Win32.h"

namespace pck {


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
        // A run of backslashes before a quote is doubled plus one, so the quote is escaped; before
        // any other character the run stays as it is. For example, a"b becomes "a\"b".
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
    // With unique 0, GetTempFileNameA creates an empty file under a new name; CopyFileA, with
    // bFailIfExists FALSE, then overwrites it.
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
    // No handles are inherited, and the temporary folder becomes the new process's current folder.
    if (!CreateProcessA(copy, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
        reason = win32::ErrorText(GetLastError());
        DeleteFileA(copy);
        return false;
    }
    // The new process runs on its own; both handles are closed at once, so nothing here waits for
    // it.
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
    // With no new name, MOVEFILE_DELAY_UNTIL_REBOOT records the file for deletion at the next
    // restart.
    return !self.empty() && MoveFileExA(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

}  // namespace pck
