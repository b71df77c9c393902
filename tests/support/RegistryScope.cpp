/*
 * Implements TRegistryScope on the Win32 registry below HKEY_LOCAL_MACHINE. ClearKey deletes a key
 * tree at once and records it; KeepValue records a value's type and bytes, or that it was absent.
 * The destructor deletes every recorded key again and only then writes back or deletes each kept
 * value. CreateVolatileKey makes a key held in memory only and returns the error text when that
 * fails.
 */
#include "tests/support/RegistryScope.h"

#include "platform/os/win32/Win32.h"

namespace pck::test {

namespace {

// The key's name below HKEY_LOCAL_MACHINE, without the leading delimiter.
std::string Below(const std::string& key) { return key.empty() || key.front() != '\\' ? key : key.substr(1); }

// The status is ignored, so deleting a key that is already absent is no error.
void DeleteTree(const std::string& key) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, Below(key).c_str()); }

}  // namespace

TRegistryScope::~TRegistryScope() {
    // Keys are deleted before values are restored, so a kept value under a cleared key is still
    // put back.
    for (const std::string& key : clearedKeys_) DeleteTree(key);
    // In reverse, so that a value kept twice ends as it was first.
    for (auto it = keptValues_.rbegin(); it != keptValues_.rend(); ++it) {
        ::HKEY key = nullptr;
        // Creating the key, rather than opening it, brings back a key deleted above; a key that
        // cannot be created is skipped.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Below(it->Key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            continue;
        // No data means the value was absent when kept, so it is deleted instead of written.
        if (it->Data)
            RegSetValueExA(key, it->Name.c_str(), 0, it->Type, reinterpret_cast<const BYTE*>(it->Data->data()),
                           static_cast<DWORD>(it->Data->size()));
        else
            RegDeleteValueA(key, it->Name.c_str());
        RegCloseKey(key);
    }
}

void TRegistryScope::ClearKey(const std::string& key) {
    DeleteTree(key);
    clearedKeys_.push_back(key);
}

void TRegistryScope::KeepValue(const std::string& key, const std::string& name) {
    // Starts as "absent" and is replaced only when both queries below succeed.
    TKept kept{key, name, REG_NONE, std::nullopt};
    ::HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Below(key).c_str(), 0, KEY_QUERY_VALUE, &handle) == ERROR_SUCCESS) {
        DWORD type = REG_NONE, size = 0;
        // The first query passes no buffer and asks only for the size.
        if (RegQueryValueExA(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::string data(size, '\0');
            if (RegQueryValueExA(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
                // The second query reports how many bytes it wrote, which may be fewer than the
                // first size.
                data.resize(size);
                kept.Type = type;
                kept.Data = data;
            }
        }
        RegCloseKey(handle);
    }
    keptValues_.push_back(kept);
}

std::string CreateVolatileKey(const std::string& key) {
    ::HKEY handle = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, Below(key).c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &handle, nullptr);
    if (status != ERROR_SUCCESS) return win32::ErrorText(static_cast<DWORD>(status));
    RegCloseKey(handle);
    // An empty string means the key was created.
    return std::string();
}

}  // namespace pck::test
