/*
 * Name checks and folder creation for POSIX paths, after ToNativePath converts them.
 * ResolveExistingName gives a case-insensitive lookup of the last component, which FileExists and
 * the openers in FileHandles use; the other calls take the native name as it stands.
 */
#include "platform/os/FileNames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

namespace pck {

std::string ResolveExistingName(std::string_view path) {
    std::string native = ToNativePath(path);
    struct stat st;
    // An existing name, even a dangling link, or an empty name is returned unchanged; only a
    // missing name is searched for.
    if (native.empty() || lstat(native.c_str(), &st) == 0) return native;
    std::string folder = ExtractFilePath(native);
    std::string name = ExtractFileName(native);
    if (name.empty()) return native;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return native;
    std::string match;
    int matches = 0;
    while (dirent* item = readdir(dir)) {
        if (strcasecmp(item->d_name, name.c_str()) == 0) {
            match = item->d_name;
            ++matches;
        }
    }
    closedir(dir);
    // Exactly one case-insensitive match replaces the name. No match, or several (e.g. both
    // "a.txt" and "A.TXT" when asked for "A.txt"), leaves the name as given, and a later open
    // fails on it.
    return matches == 1 ? folder + match : native;
}

bool FileExists(std::string_view path) {
    struct stat st;
    std::string resolved = ResolveExistingName(path);
    // True for regular files only, following links; a folder gives false.
    return !resolved.empty() && stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st;
    std::string native = ToNativePath(path);
    return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (native.empty()) return false;
    if (DirectoryExists(native)) return true;
    std::string parent = ExtractFileDir(native);
    // Parents are created first by recursion; the check against native stops the recursion when
    // the parent is the name itself.
    if (!parent.empty() && parent != native && !ForceDirectories(parent)) return false;
    if (mkdir(native.c_str(), 0777) == 0) return true;
    // A folder that another process created in the meantime counts as success.
    return errno == EEXIST && DirectoryExists(native);
}

bool DeleteFile(std::string_view path) {
    std::string native = ToNativePath(path);
    return !native.empty() && unlink(native.c_str()) == 0;
}

bool RemoveDir(std::string_view path) {
    std::string native = ToNativePath(path);
    return !native.empty() && rmdir(native.c_str()) == 0;
}

bool NameExists(std::string_view path) {
    struct stat st;
    std::string native = ToNativePath(path);
    return !native.empty() && lstat(native.c_str(), &st) == 0;
}

TNameKind NameKind(std::string_view path) {
    struct stat st;
    std::string native = ToNativePath(path);
    if (native.empty() || lstat(native.c_str(), &st) != 0) return TNameKind::Missing;
    // lstat does not follow links, so a link to a folder is reported as Link.
    if (S_ISLNK(st.st_mode)) return TNameKind::Link;
    return S_ISDIR(st.st_mode) ? TNameKind::Folder : TNameKind::Other;
}

bool MakeFolder(std::string_view path) {
    std::string native = ToNativePath(path);
    if (native.empty()) return false;
    // Parents are not created, and a link to a folder at the name counts as failure.
    return mkdir(native.c_str(), 0777) == 0 || (errno == EEXIST && NameKind(native) == TNameKind::Folder);
}

}  // namespace pck
