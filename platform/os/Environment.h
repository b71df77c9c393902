#pragma once
// The process's environment: a variable set for the span of a piece of work and restored after it,
// and the variable that names the folder for temporary files.
#include <optional>
#include <string>

namespace pck {

// The variable GetTempPath reads first.
#ifdef _WIN32
constexpr const char* TempFolderVariable = "TMP";
#else
constexpr const char* TempFolderVariable = "TMPDIR";
#endif

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnvironment(const std::string& Name);
// Sets the variable (nullopt: removes it) for this process and the programs it starts.
void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value);

// Sets a variable while it lives and gives it back its earlier value (or absence) when it ends.
class TEnvironmentSetting {
public:
    TEnvironmentSetting(std::string Name, const std::optional<std::string>& Value);
    ~TEnvironmentSetting();
    TEnvironmentSetting(const TEnvironmentSetting&) = delete;
    TEnvironmentSetting& operator=(const TEnvironmentSetting&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace pck
