#include "platform/os/Removal.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <chrono>
#include <thread>

#include "platform/os/FileNames.h"

namespace pck {

TRemoval RemoveFileEntry(const std::string& path, std::string& reason) {
    std::string native = ToNativePath(path);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) return TRemoval::Missing;
    if (unlink(native.c_str()) == 0) return TRemoval::Removed;
    reason = std::strerror(errno);
    return TRemoval::Failed;
}

TRemoval RemoveEmptyFolder(const std::string& path, std::string& reason) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (rmdir(native.c_str()) == 0) return TRemoval::Removed;
    if (errno == ENOTEMPTY || errno == EEXIST) return TRemoval::NotEmpty;
    if (errno == ENOENT) return TRemoval::Missing;
    reason = std::strerror(errno);
    return TRemoval::Failed;
}

std::string ProgramFileName() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n <= 0 ? std::string() : std::string(path, static_cast<size_t>(n));
}

std::string ModuleFileName(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return std::string();
    return info.dli_fname;
}

// A running program's file can be removed here: nothing to copy.
bool RunFromTemporaryCopy(const std::vector<std::string>& /*arguments*/, std::string& /*reason*/) { return false; }

void WaitForProcessEnd(uint32_t processId) {
    while (kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool RemoveProgramFileLater() { return false; }

}  // namespace pck
