// TRegistry over the system's registry (RegOpenKeyExA, RegCreateKeyExA, RegQueryValueExA,
// RegSetValueExA). Key names resolve as on POSIX: a name beginning with '\' from the root, otherwise
// from the open key.
#include "platform/registry/Registry.h"

#include <vector>

#include "platform/os/Exceptions.h"
// After the platform's headers: the registry's constants are also Win32 macros.
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

::HKEY RootHandle(uint32_t root) { return reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root))); }
::HKEY KeyHandle(void* key) { return static_cast<::HKEY>(key); }

[[noreturn]] void Fail(const char* format, std::string_view name, const std::string& reason = std::string()) {
    std::string message = Format(format, std::string(name).c_str());
    if (!reason.empty()) message += ": " + reason;
    throw ERegistryException(message);
}

// The key's path below the root, as OpenKey resolves the name.
std::string ResolveKey(const TRegistry& registry, std::string_view key) {
    bool relative = key.empty() || key.front() != '\\';
    if (!relative) key.remove_prefix(1);
    if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    std::string below = relative && registry.HasCurrentKey() ? registry.CurrentPath() : std::string();
    if (!key.empty()) {
        if (!below.empty()) below += '\\';
        below += key;
    }
    return below;
}

// The value's type and bytes; false when it cannot be read (no such value).
bool QueryValue(::HKEY key, std::string_view name, uint32_t& type, std::string& data) {
    std::string valueName(name);
    DWORD kind = REG_NONE, size = 0;
    LONG status = RegQueryValueExA(key, valueName.c_str(), nullptr, &kind, nullptr, &size);
    // The value may change between the two calls: ask again while it grows.
    for (;;) {
        if (status != ERROR_SUCCESS) return false;
        data.assign(size, '\0');
        DWORD got = size;
        status = RegQueryValueExA(key, valueName.c_str(), nullptr, &kind, reinterpret_cast<BYTE*>(data.data()), &got);
        if (status == ERROR_MORE_DATA) {
            size = got;
            status = ERROR_SUCCESS;
            continue;
        }
        if (status != ERROR_SUCCESS) return false;
        data.resize(got);
        type = kind;
        return true;
    }
}

}  // namespace

TRegistry::TRegistry(uint32_t access) : access_(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY value) {
    CloseKey();
    rootKey_ = value;
}

void TRegistry::CloseKey() {
    if (key_ != nullptr) RegCloseKey(KeyHandle(key_));
    key_ = nullptr;
    keyOpen_ = false;
    currentPath_.clear();
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    createFailure_.clear();
    std::string below = ResolveKey(*this, key);
    ::HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(RootHandle(rootKey_), below.c_str(), 0, access_, &handle);
    // The system would create the key whatever access the handle asks for; this wrapper's contract is
    // that creating needs KEY_CREATE_SUB_KEY, as on POSIX.
    if (status != ERROR_SUCCESS && canCreate && (access_ & KEY_CREATE_SUB_KEY) != 0) {
        status = RegCreateKeyExA(RootHandle(rootKey_), below.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access_, nullptr,
                                 &handle, nullptr);
        // As with the platform's wrapper, opening only reports false; the write that follows says why.
        if (status != ERROR_SUCCESS) createFailure_ = win32::ErrorText(static_cast<DWORD>(status));
    }
    if (status != ERROR_SUCCESS) return false;
    CloseKey();
    createFailure_.clear();
    key_ = handle;
    keyOpen_ = true;
    currentPath_ = below;
    return true;
}

bool TRegistry::KeyExists(std::string_view key) {
    ::HKEY handle = nullptr;
    if (RegOpenKeyExA(RootHandle(rootKey_), ResolveKey(*this, key).c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::string TRegistry::ReadString(std::string_view name) {
    uint32_t type = REG_NONE;
    std::string data;
    if (!keyOpen_ || !QueryValue(KeyHandle(key_), name, type, data)) return std::string();
    if (type != REG_SZ && type != REG_EXPAND_SZ) Fail("Invalid data type for '%s'", name);
    // The stored text ends with its NUL (usually).
    if (size_t nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
    if (type == REG_EXPAND_SZ) {
        // Windows keeps folders such as ProgramFilesPath as "%ProgramFiles%": the text is the folder
        // it names, so the environment's values go in.
        DWORD needed = ExpandEnvironmentStringsA(data.c_str(), nullptr, 0);
        if (needed != 0) {
            std::string expanded(needed, '\0');
            DWORD got = ExpandEnvironmentStringsA(data.c_str(), expanded.data(), needed);
            if (got != 0 && got <= needed) {
                expanded.resize(got - 1);
                return expanded;
            }
        }
    }
    return data;
}

int32_t TRegistry::ReadInteger(std::string_view name) {
    uint32_t type = REG_NONE;
    std::string data;
    if (!keyOpen_ || !QueryValue(KeyHandle(key_), name, type, data)) Fail("Failed to get data for '%s'", name);
    if (type != REG_DWORD || data.size() != 4) Fail("Invalid data type for '%s'", name);
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    return static_cast<int32_t>(number);
}

bool TRegistry::ValueExists(std::string_view name) {
    uint32_t type = REG_NONE;
    std::string data;
    return keyOpen_ && QueryValue(KeyHandle(key_), name, type, data);
}

uint32_t TRegistry::GetDataType(std::string_view name) {
    uint32_t type = REG_NONE;
    std::string data;
    return keyOpen_ && QueryValue(KeyHandle(key_), name, type, data) ? type : static_cast<uint32_t>(REG_NONE);
}

void TRegistry::PutData(std::string_view name, uint32_t type, std::string data) {
    if (!keyOpen_) Fail("Failed to set data for '%s'", name, createFailure_.empty() ? std::string("no key is open") : createFailure_);
    if ((access_ & KEY_SET_VALUE) == 0) Fail("Failed to set data for '%s'", name, "the registry was opened without write access");
    std::string valueName(name);
    LONG status = RegSetValueExA(KeyHandle(key_), valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) Fail("Failed to set data for '%s'", name, win32::ErrorText(static_cast<DWORD>(status)));
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    // Stored with its terminating NUL, as the system's own texts are.
    PutData(name, REG_SZ, std::string(value) + '\0');
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
    PutData(name, REG_EXPAND_SZ, std::string(value) + '\0');
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
    auto number = static_cast<uint32_t>(value);
    std::string data(4, '\0');
    for (size_t i = 0; i < 4; ++i) data[i] = static_cast<char>(number >> (8 * i) & 0xFF);
    PutData(name, REG_DWORD, std::move(data));
}

bool TRegistry::DeleteValue(std::string_view name) {
    if (!keyOpen_ || (access_ & KEY_SET_VALUE) == 0) return false;
    return RegDeleteValueA(KeyHandle(key_), std::string(name).c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(std::string_view key) {
    if ((access_ & KEY_SET_VALUE) == 0) return false;
    std::string below = ResolveKey(*this, key);
    // The root keys themselves cannot be deleted.
    if (below.empty()) return false;
    if (RegDeleteTreeA(RootHandle(rootKey_), below.c_str()) != ERROR_SUCCESS) return false;
    // Whether the tree call took the key itself differs between systems; it must be gone.
    RegDeleteKeyA(RootHandle(rootKey_), below.c_str());
    return true;
}

}  // namespace pck
