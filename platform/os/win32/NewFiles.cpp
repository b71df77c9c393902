// Files written where nothing can redirect them, with the system's own means: every folder of the walk
// is held open without delete sharing, so it can be neither renamed nor removed while it is held, and
// it is opened with FILE_FLAG_OPEN_REPARSE_POINT, so a symbolic link or junction standing at a name is
// seen as what it is and never passed through. A file is written under a temporary name in its
// final folder and renamed over its name once complete.
#include "platform/os/NewFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/os/Exceptions.h"
#include "platform/os/FileIdentity.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

// Others may read and write in a held folder, but not move or delete it.
constexpr DWORD FolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

[[noreturn]] void Raise(DWORD code, const std::string& what) {
    throw EInOutError(static_cast<int>(code), what + ": " + win32::ErrorText(code));
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : IncludeTrailingPathDelimiter(folder) + name;
}

TFileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

const char* KindName(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a link (reparse point)";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    return "not a regular file";
}

HANDLE OpenFolder(const std::string& native, DWORD flags) {
    return CreateFileA(native.c_str(), GENERIC_READ, FolderSharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                       nullptr);
}

}  // namespace

TFolderHandle::~TFolderHandle() {
    if (fd_ >= 0) CloseHandle(win32::ToHandle(fd_));
}

uint64_t TFolder::Device() const { return 0; }

void TFolder::SyncFileSystem() const {}

bool TFolder::SyncsFileSystem() { return false; }

TFolder TFolder::Open(const std::string& path, bool create) {
    std::string native = ToNativePath(path.empty() ? std::string(".") : path);
    HANDLE handle = OpenFolder(native, 0);
    if (handle == INVALID_HANDLE_VALUE && create &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        if (!ForceDirectories(native)) Raise(GetLastError(), "Cannot create the folder " + path);
        handle = OpenFolder(native, 0);
    }
    if (handle == INVALID_HANDLE_VALUE) Raise(GetLastError(), "Cannot open the folder " + path);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        Raise(ERROR_DIRECTORY, "Cannot open the folder " + path);
    }
    return TFolder(win32::FromHandle(handle), path);
}

TFolder TFolder::Child(const std::string& name) const {
    std::string path = Join(path_, name);
    std::string native = ToNativePath(path);
    // Another process may create it in between: an existing folder is as good as a new one.
    if (!CreateDirectoryA(native.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        Raise(GetLastError(), "Cannot create the folder " + path);
    HANDLE handle = OpenFolder(native, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) Raise(GetLastError(), "Cannot open the folder " + path);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        DWORD code = GetLastError();
        CloseHandle(handle);
        Raise(code, "Cannot open the folder " + path);
    }
    const DWORD attributes = info.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        throw EInOutError(ERROR_DIRECTORY, "Cannot use the folder " + path + ": " + KindName(attributes) +
                                               " stands there and is not passed through");
    }
    return TFolder(win32::FromHandle(handle), path);
}

TNewFile::TNewFile(const TFolder& folder, const std::string& name, const TFileIdentity* protectedFiles,
                   size_t protectedCount, TPendingFiles* Pending)
    : pending_(Pending), name_(name), path_(Join(folder.Path(), name)) {
    const std::string native = ToNativePath(path_);
    HANDLE there = CreateFileA(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (there != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        bool known = GetFileInformationByHandle(there, &info) != 0;
        DWORD type = GetFileType(there);
        CloseHandle(there);
        if (!known) Raise(GetLastError(), "Cannot create file " + path_);
        // A link to a file is replaced as a whole; a folder, a link to one or a device never is.
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || type != FILE_TYPE_DISK)
            throw EInOutError(ERROR_ALREADY_EXISTS, "Cannot create file " + path_ + ": " + KindName(info.dwFileAttributes) +
                                                        " stands there and is never replaced");
        for (size_t i = 0; i < protectedCount; ++i)
            if (protectedFiles[i] == IdentityOf(info))
                throw EInOutError(ERROR_SHARING_VIOLATION, "Cannot create file " + path_ + ": it is the file being read");
        replaces_ = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        Raise(GetLastError(), "Cannot create file " + path_);
    }

    // The file exists only while it is registered: a stop in between would miss it.
    std::unique_lock<std::mutex> hold = HoldPending(true);
    // The folder stays held (not movable) until the file has its name.
    folder_ = folder.Held();
    if (!folder_) throw EInOutError(ERROR_INVALID_HANDLE, "Cannot create file " + path_ + ": its folder is not open");
    const std::string folderPath = IncludeTrailingPathDelimiter(ToNativePath(folder.Path().empty() ? "." : folder.Path()));
    // A short name of its own: the final name may already use all the room a name has.
    auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        char temp[32];
        std::snprintf(temp, sizeof temp, "~pck%08x.tmp", static_cast<unsigned>(seed >> 32));
        // DELETE lets a stop mark the open file for removal (Abandon).
        HANDLE file = CreateFileA((folderPath + temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            fd_ = win32::FromHandle(file);
            temp_ = folderPath + temp;
            Register();
            return;
        }
        code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    folder_.reset();
    Raise(code, "Cannot create file " + path_);
}

TNewFile::~TNewFile() { Discard(); }

void TNewFile::SetPermissions() {
    // Nothing to give: a Windows file takes the access rules its folder passes on, whether it is new
    // or replaces another; its attributes are set through Handle() like its time.
}

// The attributes are the file's, set through its handle; an attribute that cannot be set does not
// fail the file.
void TNewFile::SetPermissions(uint16_t Attr, unsigned) { FileSetAttr(fd_, Attr); }

unsigned CreationMask() { return 0; }

void TNewFile::SetMode(unsigned /*Mode*/) {
    // Windows has no execute or permission bits: a program is a program by its name.
}

void TNewFile::Write(const void* Data, size_t Size) {
    const auto* bytes = static_cast<const char*>(Data);
    while (Size > 0) {
        DWORD done = 0;
        if (!WriteFile(win32::ToHandle(fd_), bytes, static_cast<DWORD>(std::min<size_t>(Size, 1u << 30)), &done, nullptr))
            Raise(GetLastError(), "Cannot write to file " + path_);
        if (done == 0) Raise(ERROR_DISK_FULL, "Cannot write to file " + path_);
        bytes += done;
        Size -= done;
    }
}

// Flushing a whole volume at once needs administrator rights on Windows, so every file is flushed
// on its own whatever SyncNewName says, and SyncFileSystem has nothing left to do.
void TNewFile::Seal(bool) {
    if (fd_ < 0) throw EInOutError(ERROR_INVALID_HANDLE, "Cannot write " + path_ + ": the file is not open");
    DWORD code = 0;
    if (!FlushFileBuffers(win32::ToHandle(fd_))) code = GetLastError();
    {
        // A stop marks the file through its handle while it has one, by name once it has none.
        std::unique_lock<std::mutex> hold = HoldPending(false);
        if (!CloseHandle(win32::ToHandle(fd_)) && code == 0) code = GetLastError();
        fd_ = -1;
    }
    if (code != 0) {
        Discard();
        Raise(code, "Cannot write " + path_);
    }
    sealed_ = true;
}

void TNewFile::Commit(bool SyncNewName) {
    if (!sealed_) Seal(SyncNewName);
    DWORD code = 0;
    {
        std::unique_lock<std::mutex> hold = HoldPending(false);
        if (temp_.empty()) code = ERROR_OPERATION_ABORTED;
        if (code == 0 && !MoveFileExA(temp_.c_str(), ToNativePath(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            code = GetLastError();
        if (code == 0) {
            temp_.clear();
            Unregister();
        }
    }
    if (code != 0) {
        Discard();
        if (code == ERROR_ACCESS_DENIED && DirectoryExists(path_))
            throw EInOutError(static_cast<int>(code), "Cannot create file " + path_ + ": a folder stands there and is never replaced");
        Raise(code, "Cannot write " + path_);
    }
}

void TNewFile::Discard() noexcept {
    std::unique_lock<std::mutex> hold = HoldPending(false);
    if (fd_ >= 0) CloseHandle(win32::ToHandle(fd_));
    fd_ = -1;
    if (!temp_.empty()) {
        // A read-only attribute set before a failed rename would keep it from going.
        SetFileAttributesA(temp_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(temp_.c_str());
    }
    temp_.clear();
    Unregister();
}

// The open file cannot lose its name while another thread writes through the handle; marked, it
// goes when its last handle closes, at the latest when the process ends.
void TNewFile::Abandon() noexcept {
    if (fd_ >= 0) {
        // A read-only file cannot be marked; zero times leave the times as they are.
        FILE_BASIC_INFO plain{};
        plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(win32::ToHandle(fd_), FileBasicInfo, &plain, sizeof plain);
        // Its one member is named like a macro of the system's headers, so it is set by position.
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(win32::ToHandle(fd_), FileDispositionInfo, &remove, sizeof remove);
    } else if (!temp_.empty()) {
        DeleteFileA(temp_.c_str());
    }
    temp_.clear();
}

}  // namespace pck
