#pragma once
// Windows has one registry for every program: a test there that changes keys or values under
// HKEY_LOCAL_MACHINE clears the keys it reads at its start (a test that died may have left them) and at
// its end, and puts back the values it overwrote, type and bytes as they were. On POSIX a test points
// the registry at a store of its own instead.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pck::test {

class TRegistryScope {
public:
    TRegistryScope() = default;
    ~TRegistryScope();
    TRegistryScope(const TRegistryScope&) = delete;
    TRegistryScope& operator=(const TRegistryScope&) = delete;

    // Removes the key (named as TRegistry names it, "\SOFTWARE\..."), with its subkeys, now and at the end.
    void ClearKey(const std::string& key);
    // Notes the value, or its absence, to put it back at the end.
    void KeepValue(const std::string& key, const std::string& name);

private:
    struct TKept {
        std::string Key, Name;
        uint32_t Type = 0;
        std::optional<std::string> Data;  // nullopt: there was none
    };
    std::vector<std::string> clearedKeys_;
    std::vector<TKept> keptValues_;
};

// Creates a key kept in memory only (REG_OPTION_VOLATILE): the system refuses to create a lasting key
// below it, which is how a test makes the registry refuse a write. "" when done, else the reason.
std::string CreateVolatileKey(const std::string& key);

}  // namespace pck::test
