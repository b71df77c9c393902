// The private build folder on Windows. It takes the access rules of the folder it is made in (the
// package's folder, the user's own temporary folder): Windows has no mode bits to narrow them. An
// interrupt reaches the stop guard through the console's control handler, on a thread of the system's.
#include "platform/os/BuildFolder.h"

#include <random>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string UniqueSuffix(std::mt19937& random) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = letters[pick(random)];
    return suffix;
}

}  // namespace

TBuildFolder::TBuildFolder(const std::string& Parent, const std::string& Prefix) {
    std::string parent = ExcludeTrailingPathDelimiter(ToNativePath(Parent));
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = IncludeTrailingPathDelimiter(parent) + Prefix.substr(0, 200) + UniqueSuffix(random);
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            path_ = path;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    RaiseLastOSError("Cannot create a private folder in", parent);
}

std::string TBuildFolder::CreateFile(const std::string& Name) {
    std::lock_guard<std::mutex> hold(lock_);
    if (path_.empty()) throw EInOutError(ERROR_OPERATION_ABORTED, "Cannot create file " + Name + ": the work is being stopped");
    std::string path = At(Name);
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) RaiseLastOSError("Cannot create file", path);
    CloseHandle(handle);
    return path;
}

void TBuildFolder::MoveInto(const std::string& Name, const std::string& Target) {
    std::string path = At(Name);
    // Written through before it takes the name; it keeps the access rules it was created with.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) RaiseLastOSError("Cannot open file", path);
    DWORD failed = FlushFileBuffers(handle) ? 0 : GetLastError();
    CloseHandle(handle);
    if (failed != 0) throw EInOutError(static_cast<int>(failed), "Cannot finish " + path + ": " + win32::ErrorText(failed));
    // MoveFileEx replaces a link at Target itself, never what it points to.
    if (!MoveFileExA(path.c_str(), ToNativePath(Target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        RaiseLastOSError("Cannot move " + path + " to", Target);
}

void TBuildFolder::Remove() {
    std::lock_guard<std::mutex> hold(lock_);
    if (path_.empty()) return;
    // Another thread may still be writing a file it opened before: it is removed on the next round.
    for (int round = 0; round < 50; ++round) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string name = found.cFileName;
                if (name != "." && name != "..") DeleteFileA((path_ + "\\" + name).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        if (RemoveDirectoryA(path_.c_str()) || GetLastError() != ERROR_DIR_NOT_EMPTY) break;
        Sleep(10);
    }
    path_.clear();
}

struct TStopGuard::State {
    std::function<void()> OnStop;
};

namespace {

// What the guards that are alive do on a stop: the system's handler takes no argument to find its own.
struct TGuards {
    std::mutex Lock;
    std::vector<const std::function<void()>*> Alive;
};

TGuards& Guards() {
    static TGuards guards;
    return guards;
}

BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    {
        std::lock_guard<std::mutex> hold(Guards().Lock);
        for (const auto* onStop : Guards().Alive) (*onStop)();
    }
    // End as the interrupt would have ended the program.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

TStopGuard::TStopGuard(std::function<void()> OnStop) : state_(std::make_unique<State>()) {
    state_->OnStop = std::move(OnStop);
    std::lock_guard<std::mutex> hold(Guards().Lock);
    if (Guards().Alive.empty()) SetConsoleCtrlHandler(OnControl, TRUE);
    Guards().Alive.push_back(&state_->OnStop);
}

TStopGuard::~TStopGuard() {
    std::lock_guard<std::mutex> hold(Guards().Lock);
    std::erase(Guards().Alive, &state_->OnStop);
    if (Guards().Alive.empty()) SetConsoleCtrlHandler(OnControl, FALSE);
}

}  // namespace pck
