#pragma once
// File-name routines. Both '/' and '\' separate folders everywhere. On POSIX ':' is an ordinary
// character, the delimiter this layer appends is '/', and every OS call sees '\' as '/'. On Windows
// the rules are the system's own: '\' is the delimiter appended and seen by the OS, '/' is accepted
// as one, and "X:" is a drive (a name part ends at ':' as at a delimiter).
#include <cstddef>
#include <string>
#include <string_view>

namespace pck {

#ifdef _WIN32
constexpr char PathDelim = '\\';
#else
constexpr char PathDelim = '/';
#endif

// The longest path the system's calls take: on Windows MAX_PATH less its terminating NUL; POSIX sets
// none that a program must check before a call.
#ifdef _WIN32
constexpr size_t MaxNativePath = 259;
#else
constexpr size_t MaxNativePath = static_cast<size_t>(-1);
#endif

inline bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

// The path as the OS must see it: every '\' turned into '/' (on Windows every '/' into '\').
std::string ToNativePath(std::string_view path);

// Whether the path starts at a root: a delimiter, on Windows also a drive and a delimiter ("C:\").
bool IsAbsolutePath(std::string_view path);

// Everything up to and including the last delimiter ("" when there is none).
std::string ExtractFilePath(std::string_view path);
// Like ExtractFilePath but without the trailing delimiter, except for the root "/".
std::string ExtractFileDir(std::string_view path);
// Everything after the last delimiter.
std::string ExtractFileName(std::string_view path);
// The extension of the name part, dot included ("" when there is none).
std::string ExtractFileExt(std::string_view path);
std::string ChangeFileExt(std::string_view path, std::string_view extension);
// Appends '/' to a non-empty path that does not end with a delimiter.
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// Windows names are case-insensitive. When the exact (native) path does not exist, this returns the
// path whose last component is the unique case-insensitive match in its folder; otherwise the native
// path unchanged.
std::string ResolveExistingName(std::string_view path);

// A regular file (following links) exists at the path, or at its unique case-insensitive match.
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(std::string_view path);
// Removes a file (or a link, never its target); true on success.
bool DeleteFile(std::string_view path);
// What stands at the path itself, a link not followed: nothing, a link (on Windows any reparse
// point), a folder, or something else.
enum class TNameKind { Missing, Link, Folder, Other };
TNameKind NameKind(std::string_view path);
// Creates one folder (its parent must exist); true when it was made or a folder already stands there.
bool MakeFolder(std::string_view path);
// Removes an empty folder; true on success.
bool RemoveDir(std::string_view path);
// Whether anything stands at the path: a file, a folder, or a link (not followed, so a dangling one
// counts too).
bool NameExists(std::string_view path);

}  // namespace pck
