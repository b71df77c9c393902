#pragma once
// The record a setup leaves in the product's folder of what it installed, so that the uninstaller
// removes exactly that: the uninstall entry it wrote, the library it registered, every folder it
// created and every file it wrote, in the order they appeared. Paths inside the product's folder are
// kept relative to it (so they can never point elsewhere); folders the setup created above it are kept
// whole.
//
// The record is text, one item a line: a line "PCK-INSTALL-RECORD 1" first, then lines of a tag, one
// space and a value: "name", "key", "library", "folder", "file". Within a value, "%", a carriage return and a
// line feed are written as "%25", "%0D" and "%0A".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pck {

// The record's name in the product's folder.
constexpr const char* InstallRecordName = "Uninst.lst";

struct TInstallRecord {
    // The product's name, for the uninstaller's texts.
    std::string Name;
    std::string UninstallKey;
    // Relative to the product's folder; empty when nothing was registered.
    std::string RegisterLibrary;
    // "." is the product's folder itself.
    std::vector<std::string> Folders;
    std::vector<std::string> Files;

    bool operator==(const TInstallRecord&) const = default;
};

std::string FormatInstallRecord(const TInstallRecord& record);
// nullopt when the text is not a record; error tells why (with the line number).
std::optional<TInstallRecord> ParseInstallRecord(std::string_view text, std::string& error);

// Whether name is relative, non-empty, and has no "." or ".." part that would lead out of the folder
// (the folder itself, ".", is allowed). On Windows a name that starts at a drive is not relative.
bool IsNameWithinFolder(std::string_view name);

// The record's name as kept: relative to folder when path lies within it (whichever delimiters each
// uses), in the system's delimiters; else path whole.
std::string RecordedName(const std::string& folder, const std::string& path);
// The path a recorded name stands for.
std::string RecordedPath(const std::string& folder, const std::string& name);

// Writes the record into folder (replacing a former one as a whole); raises EInOutError naming the
// file. Reading gives nullopt with the reason when there is no readable record.
void WriteInstallRecord(const std::string& folder, const TInstallRecord& record);
std::optional<TInstallRecord> ReadInstallRecord(const std::string& folder, std::string& error);

}  // namespace pck
