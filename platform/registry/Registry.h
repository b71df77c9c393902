#pragma once
// TRegistry: the registry wrapper the programs use, over the file-backed store of RegistryStore.h (on
// Windows over the system's registry, see win32/Registry.cpp).
// Every call reads the store afresh and every change is one locked read-modify-write, so several
// registry objects and several processes see each other's changes and lose none.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/RegistryStore.h"

namespace pck {

using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Access rights, as the Windows registry numbers them. Creating a key needs KEY_CREATE_SUB_KEY;
// writing or deleting values and deleting keys needs KEY_SET_VALUE.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

class TRegistry {
public:
    // The current user's store.
    explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
#ifndef _WIN32
    // A given store (tools and tests). Windows has its one real registry instead.
    TRegistry(std::shared_ptr<TRegistryStore> store, uint32_t access = KEY_ALL_ACCESS);
#endif
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // HKEY_CURRENT_USER at first. Setting it closes the current key.
    HKEY RootKey() const { return rootKey_; }
    void SetRootKey(HKEY value);
    uint32_t Access() const { return access_; }
    void SetAccess(uint32_t value) { access_ = value; }
    // The open key's path below the root ("" for the root itself).
    const std::string& CurrentPath() const { return currentPath_; }
    bool HasCurrentKey() const { return keyOpen_; }

    // Opens a key: a name beginning with '\' from the root, otherwise from the open key (or the root
    // when none is open). With canCreate a missing key is created with its missing parents. False
    // when the key does not exist (and may not be created), the name is not valid or the store cannot
    // take the new key; the open key then stays as it was. Throws when the store is damaged.
    bool OpenKey(std::string_view key, bool canCreate);
    bool KeyExists(std::string_view key);
    void CloseKey();

    // A text value; "" when no key is open or the value does not exist. Throws ERegistryException
    // "Invalid data type for '%s'" when the value is not a text.
    std::string ReadString(std::string_view name);
    // Throws ERegistryException "Failed to set data for '%s'" when the value cannot be written (no open
    // key, no write access, the key was deleted meanwhile, the store cannot be written; the reason then
    // follows the message).
    void WriteString(std::string_view name, std::string_view value);
    void WriteExpandString(std::string_view name, std::string_view value);
    // A REG_DWORD value; throws "Failed to get data for '%s'" when it does not exist and "Invalid data
    // type for '%s'" when it is not a REG_DWORD.
    int32_t ReadInteger(std::string_view name);
    void WriteInteger(std::string_view name, int32_t value);
    bool ValueExists(std::string_view name);
    // The value's type, or REG_NONE when it does not exist.
    uint32_t GetDataType(std::string_view name);

    // Both return false when there is nothing to delete (or no write access); a store that cannot be
    // written throws. DeleteKey takes the key's subkeys with it and resolves the name as OpenKey does.
    bool DeleteValue(std::string_view name);
    bool DeleteKey(std::string_view key);

private:
    void PutData(std::string_view name, uint32_t type, std::string data);
#ifndef _WIN32
    TRegistryStore& Store();
    // The full store path of a key name as OpenKey resolves it; false when it is not valid.
    bool ResolveKey(std::string_view key, std::string& fullPath, std::string& pathBelowRoot) const;
    std::string CurrentFullPath() const;
    const TRegValueData* FindValue(const TRegistryData& data, std::string_view name) const;

    std::shared_ptr<TRegistryStore> store_;
#else
    void* key_ = nullptr;  // the open key's handle
#endif
    uint32_t access_;
    HKEY rootKey_ = HKEY_CURRENT_USER;
    bool keyOpen_ = false;
    std::string currentPath_;
    // Why the last OpenKey could not create its key, reported with the write that follows.
    std::string createFailure_;
};

}  // namespace pck
