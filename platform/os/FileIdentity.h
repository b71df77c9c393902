#pragma once
// Which file a name or a handle stands for. Two names can reach one file (links, case-insensitive
// matches, "." and ".." in a path), so whether an output would overwrite an input is decided by the
// file's identity, never by comparing names.
#include <cstdint>
#include <string>
#include <string_view>

namespace pck {

// Device and inode of a file: two names or handles with equal identities are the same file.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// The identity of an open file; false when it cannot be taken.
bool FileIdentity(int handle, TFileIdentity& identity);
// The identity of the file at a native path (links followed); false when there is none.
bool FileIdentity(const std::string& path, TFileIdentity& identity);

// Whether fileName, taken as FileOpen takes it (unique case-insensitive match allowed), names the file
// open as handle. False when either identity cannot be taken.
bool SameFile(int handle, std::string_view fileName);

// True when both names exist and lead to the same file (links followed).
bool SameFile(const std::string& A, const std::string& B);

}  // namespace pck
