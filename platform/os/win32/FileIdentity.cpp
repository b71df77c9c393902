/*
 * Tells whether two names, or an open handle and a name, reach the same file by comparing each
 * one's volume serial number and file index. The path overload opens only to read attributes. It
 * uses backup semantics so that a folder opens too, and shares everything so that other users of
 * the file do not block it.
 */
#include "platform/os/FileIdentity.h"

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

// A file's identity on Windows: the volume's serial number and the file's index on it.
bool FileIdentity(int handle, TFileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(win32::ToHandle(handle), &info)) return false;
    identity = {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
}

bool FileIdentity(const std::string& path, TFileIdentity& identity) {
    HANDLE handle = CreateFileA(ToNativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // The raw handle is wrapped so the handle overload can be reused, then closed whatever the
    // answer.
    bool known = FileIdentity(win32::FromHandle(handle), identity);
    CloseHandle(handle);
    return known;
}

bool SameFile(int handle, std::string_view fileName) {
    TFileIdentity open, named;
    return FileIdentity(handle, open) && FileIdentity(ResolveExistingName(fileName), named) && open == named;
}

bool SameFile(const std::string& A, const std::string& B) {
    TFileIdentity a, b;
    return FileIdentity(ToNativePath(A), a) && FileIdentity(ToNativePath(B), b) && a == b;
}

}  // namespace pck
