#pragma once
// File-system services the setup program and the uninstaller need beyond the handle routines: a log
// opened for appending, a file's contents replaced as a whole, the user's home and current folder, the
// free space of a file system, and removal of one file or one empty folder with the system's reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pck {

// Opens path for appending, creating it (mode 0600) when missing, never through a link; the handle,
// or -1 (LastOSErrorText tells why).
int OpenForAppend(const std::string& path);

// Writes bytes to a new private file beside path and renames it over path, so that readers see the
// old contents or the new, never a part. Raises EInOutError naming the file and the reason.
void ReplaceFileContents(const std::string& path, std::string_view bytes);

// The whole contents of a file; nullopt with reason set when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& reason);

// The user's home folder ($HOME, else the account's; on Windows the user's profile folder), and the
// current folder; "" when unknown.
std::string HomeFolder();
std::string CurrentFolder();

// Bytes available to this user on the file system that holds path (or its nearest existing parent);
// nullopt when it cannot be found out.
std::optional<uint64_t> FreeSpace(const std::string& path);

enum class TRemoveResult { Removed, Missing, NotEmpty, Failed };
// Removes one file (a link itself, never what it points to) or one empty folder; on Failed, reason
// holds the system's message.
TRemoveResult RemoveOneFile(const std::string& path, std::string& reason);
TRemoveResult RemoveEmptyFolder(const std::string& path, std::string& reason);

}  // namespace pck
