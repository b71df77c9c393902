/*
 * Provides a registry object over a store of keys and values that can be shared. A root key plus
 * an open key path below it decide where values are read and written. Each read takes the store's
 * data through Read. Each change goes through Update, with a function that edits the data and
 * returns whether it changed anything. Key names are taken relative to the open key unless they
 * start with a backslash. Writes are checked against the access mask given at construction, and
 * values can only be read or written after OpenKey succeeds.
 */
#include "platform/registry/Registry.h"

namespace pck {

TRegistry::TRegistry(uint32_t access) : access_(access) {}

TRegistry::TRegistry(std::shared_ptr<TRegistryStore> store, uint32_t access)
    : store_(std::move(store)), access_(access) {}

TRegistry::~TRegistry() { CloseKey(); }

TRegistryStore& TRegistry::Store() {
    // Found at first use, so that creating a registry object never fails.
    if (!store_) store_ = std::make_shared<TRegistryStore>();
    return *store_;
}

// Changing the root closes the open key, since that path belongs to the old root.
void TRegistry::SetRootKey(HKEY value) {
    CloseKey();
    rootKey_ = value;
}

// Only the path is forgotten; nothing in the store is touched.
void TRegistry::CloseKey() {
    keyOpen_ = false;
    currentPath_.clear();
}

std::string TRegistry::CurrentFullPath() const {
    std::string path = RegistryRootName(rootKey_);
    if (!currentPath_.empty()) path += "\\" + currentPath_;
    return path;
}

bool TRegistry::ResolveKey(std::string_view key, std::string& fullPath, std::string& pathBelowRoot) const {
    std::string root = RegistryRootName(rootKey_);
    if (root.empty()) return false;
    bool relative = key.empty() || key.front() != '\\';
    if (!relative) key.remove_prefix(1);
    if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    // With no key open, a relative key is also taken from the root.
    pathBelowRoot = relative && keyOpen_ ? currentPath_ : std::string();
    if (!key.empty()) {
        if (!pathBelowRoot.empty()) pathBelowRoot += '\\';
        pathBelowRoot += key;
    }
    fullPath = pathBelowRoot.empty() ? root : root + "\\" + pathBelowRoot;
    return IsValidRegistryKeyPath(fullPath);
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    createFailure_.clear();
    std::string fullPath, below;
    if (!ResolveKey(key, fullPath, below)) return false;
    const bool exists = Store().Read().FindKey(fullPath) != nullptr;
    if (!exists) {
        // A missing key is created only when the caller asks for it and the access mask allows
        // creating subkeys.
        if (!canCreate || (access_ & KEY_CREATE_SUB_KEY) == 0) return false;
        try {
            Store().Update([&](TRegistryData& data) {
                // Checked again inside Update, because the key may have appeared since the read
                // above; in that case nothing is created.
                if (data.FindKey(fullPath) != nullptr) return false;
                data.CreateKey(fullPath);
                return true;
            });
        } catch (const ERegistryException& e) {
            // As with the Windows call, opening only reports false; the write that follows says why.
            createFailure_ = e.what();
            return false;
        }
    }
    // Only a successful open replaces the current path; a failed one leaves the previous key open.
    keyOpen_ = true;
    currentPath_ = below;
    return true;
}

bool TRegistry::KeyExists(std::string_view key) {
    std::string fullPath, below;
    return ResolveKey(key, fullPath, below) && Store().Read().FindKey(fullPath) != nullptr;
}

const TRegValueData* TRegistry::FindValue(const TRegistryData& data, std::string_view name) const {
    const TRegKeyData* key = data.FindKey(CurrentFullPath());
    return key == nullptr ? nullptr : key->FindValue(name);
}

// A missing key or value reads as an empty string, while a value of another type throws.
std::string TRegistry::ReadString(std::string_view name) {
    if (!keyOpen_) return std::string();
    TRegistryData data = Store().Read();
    const TRegValueData* value = FindValue(data, name);
    if (value == nullptr) return std::string();
    if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ)
        throw ERegistryException(Format("Invalid data type for '%s'", std::string(name).c_str()));
    return value->Data;
}

// Unlike ReadString, a missing key or value throws here.
int32_t TRegistry::ReadInteger(std::string_view name) {
    TRegistryData data;
    const TRegValueData* value = nullptr;
    if (keyOpen_) {
        data = Store().Read();
        value = FindValue(data, name);
    }
    if (value == nullptr) throw ERegistryException(Format("Failed to get data for '%s'", std::string(name).c_str()));
    if (value->Type != REG_DWORD || value->Data.size() != 4)
        throw ERegistryException(Format("Invalid data type for '%s'", std::string(name).c_str()));
    uint32_t number = 0;
    // The four bytes are stored low byte first: bytes 78 56 34 12 give 0x12345678.
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value->Data[static_cast<size_t>(i)]);
    return static_cast<int32_t>(number);
}

bool TRegistry::ValueExists(std::string_view name) {
    if (!keyOpen_) return false;
    TRegistryData data = Store().Read();
    return FindValue(data, name) != nullptr;
}

uint32_t TRegistry::GetDataType(std::string_view name) {
    if (!keyOpen_) return REG_NONE;
    TRegistryData data = Store().Read();
    const TRegValueData* value = FindValue(data, name);
    return value == nullptr ? REG_NONE : value->Type;
}

void TRegistry::PutData(std::string_view name, uint32_t type, std::string data) {
    auto fail = [&](const std::string& reason) {
        std::string message = Format("Failed to set data for '%s'", std::string(name).c_str());
        if (!reason.empty()) message += ": " + reason;
        throw ERegistryException(message);
    };
    // When a preceding OpenKey could not create its key, the store's reason for that is reported
    // here.
    if (!keyOpen_) fail(createFailure_.empty() ? std::string("no key is open") : createFailure_);
    if ((access_ & KEY_SET_VALUE) == 0) fail("the registry was opened without write access");
    // A name is written on one line of the store.
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        fail("the value name holds a line break or a NUL");
    const std::string keyPath = CurrentFullPath();
    bool keyGone = false;
    try {
        Store().Update([&](TRegistryData& content) {
            TRegKeyData* key = content.FindKey(keyPath);
            // The key may have been deleted since it was opened. keyGone carries that fact out of
            // the function, so the failure is raised after Update returns.
            if (key == nullptr) {
                keyGone = true;
                return false;
            }
            key->SetValue(name, type, data);
            return true;
        });
    } catch (const ERegistryException& e) {
        // A store failure is raised again with the value's name in front.
        fail(e.what());
    }
    if (keyGone) fail("the key " + keyPath + " no longer exists");
}

void TRegistry::WriteString(std::string_view name, std::string_view value) { PutData(name, REG_SZ, std::string(value)); }

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
    PutData(name, REG_EXPAND_SZ, std::string(value));
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
    auto number = static_cast<uint32_t>(value);
    std::string data(4, '\0');
    // Written low byte first to match ReadInteger; -1 gives FF FF FF FF.
    for (size_t i = 0; i < 4; ++i) data[i] = static_cast<char>(number >> (8 * i) & 0xFF);
    PutData(name, REG_DWORD, std::move(data));
}

bool TRegistry::DeleteValue(std::string_view name) {
    // Deleting a value needs the same KEY_SET_VALUE right as writing one; a refusal gives false,
    // not an exception.
    if (!keyOpen_ || (access_ & KEY_SET_VALUE) == 0) return false;
    const std::string keyPath = CurrentFullPath();
    bool deleted = false;
    Store().Update([&](TRegistryData& data) {
        TRegKeyData* key = data.FindKey(keyPath);
        deleted = key != nullptr && key->DeleteValue(name);
        return deleted;
    });
    return deleted;
}

bool TRegistry::DeleteKey(std::string_view key) {
    // Deleting a key is also checked against KEY_SET_VALUE; a missing right, an invalid path or a
    // missing key gives false.
    if ((access_ & KEY_SET_VALUE) == 0) return false;
    std::string fullPath, below;
    // The root keys themselves cannot be deleted.
    if (!ResolveKey(key, fullPath, below) || below.empty()) return false;
    bool deleted = false;
    Store().Update([&](TRegistryData& data) {
        deleted = data.DeleteKey(fullPath);
        return deleted;
    });
    return deleted;
}

}  // namespace pck
