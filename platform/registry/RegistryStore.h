#pragma once
// The file that holds the registry on POSIX: one text file per user in the platform's export format,
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion]
//     "ProgramFilesPath"="/opt"
//     @="the key's default value"
//     "Count"=dword:0000002a
//     "Blob"=hex:01,02,03
//     "Other"=hex(7):41,00,00
//
//     ; end of registry
//
// In quoted texts '\' and '"' are escaped by a backslash; every other byte stands for itself, so
// texts are bytes, not any particular character set. Texts that cannot stand on one line (holding CR,
// LF or NUL) are written as hex(1) (hex(2) for expandable texts) with a terminating 00. The closing
// comment marks a complete file: a store cut short anywhere is recognised as damaged.
//
// Writers take an exclusive lock on a lock file beside the store, read the current content, change it
// and replace the file atomically (write a new file, fsync, rename, fsync the folder), so concurrent
// writers lose nothing and a crash leaves the old or the new content. Readers need no lock.
// A store that cannot be read or parsed is reported, never replaced.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/os/Exceptions.h"

namespace pck {

// Registry failures: the platform's "Invalid data type for '%s'" and "Failed to set data for '%s'",
// and a store that cannot be read, parsed or written (naming the file).
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Value types, numbered as the Windows registry numbers them.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

struct TRegValueData {
    std::string Name;        // as first written; "" is the key's default value
    uint32_t Type = REG_SZ;
    std::string Data;        // texts without terminator; REG_DWORD as 4 little-endian bytes
};

struct TRegKeyData {
    std::string Path;  // full path, root name first: "HKEY_LOCAL_MACHINE\SOFTWARE"
    // Keyed by the upper-cased name: value names, like key names, ignore ASCII case.
    std::map<std::string, TRegValueData> Values;

    const TRegValueData* FindValue(std::string_view name) const;
    void SetValue(std::string_view name, uint32_t type, std::string data);
    bool DeleteValue(std::string_view name);
};

// The whole registry in memory. Key paths are compared ignoring ASCII case; every key's parents exist.
class TRegistryData {
public:
    TRegKeyData* FindKey(std::string_view path);
    const TRegKeyData* FindKey(std::string_view path) const;
    // The key, created with every missing parent when it does not exist.
    TRegKeyData& CreateKey(std::string_view path);
    // Removes the key with all its subkeys; false when it does not exist.
    bool DeleteKey(std::string_view path);
    // Parents before their children.
    const std::map<std::string, TRegKeyData>& Keys() const { return keys_; }

private:
    std::map<std::string, TRegKeyData> keys_;
};

// The names of the registry's root keys; "" for an unknown handle. The handles are the Windows values.
std::string RegistryRootName(uint32_t rootKey);
// The name upper-cased in ASCII, as keys and values are compared.
std::string RegistryFoldCase(std::string_view name);
// Whether a key path (components separated by '\') can be stored: no empty component, none longer
// than 255 bytes, no CR, LF or NUL, at most 512 levels and 32,767 bytes in all.
bool IsValidRegistryKeyPath(std::string_view path);

// The content of a new store: the platform's standard values for a user (root or not) with that home.
TRegistryData StandardRegistryData(bool isRoot, std::string_view home);

// Text form and back. ParseRegistryText throws ERegistryException naming fileName when the text is
// not a complete store.
std::string FormatRegistryText(const TRegistryData& data);
TRegistryData ParseRegistryText(std::string_view text, const std::string& fileName);

// ${XDG_DATA_HOME:-$HOME/.local/share}/pcksetup/registry.reg for the current user.
std::string RegistryStoreFileName();

class TRegistryStore {
public:
    // The current user's store, starting from the current user's standard values.
    TRegistryStore();
    TRegistryStore(std::string fileName, TRegistryData standard);

    const std::string& FileName() const { return fileName_; }
    // The stored content, or the standard values while there is no file yet. Throws when the file
    // cannot be read or is damaged.
    TRegistryData Read() const;
    // Read-modify-write under the lock: change returns whether it modified the data, and only then is
    // the file replaced. Throws ERegistryException naming the file when the store cannot be locked,
    // read or written; the file then keeps its previous content.
    void Update(const std::function<bool(TRegistryData&)>& change);

private:
    std::string fileName_;
    TRegistryData standard_;
};

}  // namespace pck
