/*
 * Reads variables with getenv. TEnvironmentSetting saves the current value, or its absence, before
 * setting the new one, and its destructor puts that saved state back.
 */
#include "platform/os/Environment.h"

#include <cstdlib>

namespace pck {

std::optional<std::string> GetEnvironment(const std::string& Name) {
    const char* value = std::getenv(Name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEnvironmentSetting::TEnvironmentSetting(std::string Name, const std::optional<std::string>& Value)
    : name_(std::move(Name)), previous_(GetEnvironment(name_)) {
    SetEnvironment(name_, Value);
}

TEnvironmentSetting::~TEnvironmentSetting() { SetEnvironment(name_, previous_); }

}  // namespace pck
