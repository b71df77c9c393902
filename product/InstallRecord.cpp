/*
 * Saves an installation's name, uninstall key, optional library, folders and files as a text
 * record in the installation folder, and reads that record back. The record has a signature line
 * followed by "tag value" lines. WriteInstallRecord and ReadInstallRecord add the file location,
 * and read errors are prefixed with the file's path. RecordedName turns a path inside the folder
 * into a relative name, or "." for the folder itself. RecordedPath turns such a name back into a
 * path, and IsNameWithinFolder decides which names count as relative.
 */
#include "product/InstallRecord.h"

#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "product/LineEscape.h"

namespace pck {

namespace {

constexpr std::string_view Signature = "PCK-INSTALL-RECORD 1";

}  // namespace

std::string FormatInstallRecord(const TInstallRecord& record) {
    std::string text(Signature);
    text += '\n';
    auto line = [&text](const char* tag, const std::string& value) { text += std::string(tag) + ' ' + EscapeLine(value) + '\n'; };
    line("name", record.Name);
    line("key", record.UninstallKey);
    // When RegisterLibrary is empty its line is left out, and parsing then leaves that field
    // empty, so the value still round-trips.
    if (!record.RegisterLibrary.empty()) line("library", record.RegisterLibrary);
    for (const auto& folder : record.Folders) line("folder", folder);
    for (const auto& file : record.Files) line("file", file);
    return text;
}

std::optional<TInstallRecord> ParseInstallRecord(std::string_view text, std::string& error) {
    TInstallRecord record;
    size_t number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            error = "the record is cut short after line " + std::to_string(number);
            return std::nullopt;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++number;
        if (number == 1) {
            if (line != Signature) {
                error = "not an installation record";
                return std::nullopt;
            }
            continue;
        }
        // The tag ends at the first space, so a value may contain spaces. A line with no space is
        // reported as unreadable.
        size_t space = line.find(' ');
        std::optional<std::string> value =
            space == std::string_view::npos ? std::nullopt : UnescapeLine(line.substr(space + 1));
        if (!value) {
            error = "line " + std::to_string(number) + " cannot be read";
            return std::nullopt;
        }
        std::string_view tag = line.substr(0, space);
        // Tags may come in any order. For name, key and library the last value wins, and folder
        // and file lines append in the order they are read.
        if (tag == "name") record.Name = *value;
        else if (tag == "key") record.UninstallKey = *value;
        else if (tag == "library") record.RegisterLibrary = *value;
        else if (tag == "folder") record.Folders.push_back(*value);
        else if (tag == "file") record.Files.push_back(*value);
        else {
            error = "line " + std::to_string(number) + " has an unknown tag";
            return std::nullopt;
        }
    }
    if (number == 0) {
        error = "the record is empty";
        return std::nullopt;
    }
    return record;
}

bool IsNameWithinFolder(std::string_view name) {
    if (name == ".") return true;
    if (name.empty() || IsAbsolutePath(name)) return false;
    // A drive, with or without a delimiter after it ("C:\q", "C:q"), is never inside the folder.
    if (PathDelim == '\\' && name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    // The "<=" makes the loop also test the part after the last delimiter. A trailing delimiter, a
    // doubled delimiter, "." or ".." inside the name each give a refused part.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsPathDelimiter(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string RecordedName(const std::string& folder, const std::string& path) {
    // Both delimiters are accepted, and a path often reaches here in the system's form while the
    // folder is still as the user typed it: compared in one form, "C:/q" holds "C:\q\a.dll".
    std::string base = ExcludeTrailingPathDelimiter(ToNativePath(folder));
    std::string native = ToNativePath(path);
    if (native == base || native == IncludeTrailingPathDelimiter(base)) return ".";
    std::string prefix = IncludeTrailingPathDelimiter(base);
    // Because the prefix ends in a delimiter, a sibling such as "C:\qa.dll" does not count as
    // inside "C:\q".
    if (native.size() > prefix.size() && native.compare(0, prefix.size(), prefix) == 0) {
        std::string name = ExcludeTrailingPathDelimiter(native.substr(prefix.size()));
        if (IsNameWithinFolder(name)) return name;
    }
    // A path outside the folder is returned exactly as given, not in native form, and RecordedPath
    // returns such a name unchanged.
    return path;
}

std::string RecordedPath(const std::string& folder, const std::string& name) {
    if (name == ".") return ExcludeTrailingPathDelimiter(folder);
    if (IsNameWithinFolder(name)) return IncludeTrailingPathDelimiter(folder) + name;
    return name;
}

void WriteInstallRecord(const std::string& folder, const TInstallRecord& record) {
    ReplaceFileContents(IncludeTrailingPathDelimiter(folder) + InstallRecordName, FormatInstallRecord(record));
}

std::optional<TInstallRecord> ReadInstallRecord(const std::string& folder, std::string& error) {
    std::string path = IncludeTrailingPathDelimiter(folder) + InstallRecordName;
    std::string reason;
    std::optional<std::string> text = ReadWholeFile(path, reason);
    if (!text) {
        error = path + ": " + reason;
        return std::nullopt;
    }
    std::optional<TInstallRecord> record = ParseInstallRecord(*text, reason);
    if (!record) error = path + ": " + reason;
    return record;
}

}  // namespace pck
