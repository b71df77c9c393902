/*
 * Compares a pattern path with a path the DOS way, after SplitName turns each into the same fixed
 * layout. The folder part, up to and including the last delimiter, is kept byte for byte but cut
 * at 80 characters, so two longer folders that differ only beyond that compare equal. The name is
 * then split at its last dot into an 8-wide base and a 12-wide extension field. Characters past a
 * field's width are never compared.
 */
#include "pack/MatchName.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/os/FileNames.h"

namespace pck {

namespace {

// One side of the name comparison: folder part, 8-character base, 12-character extension.
struct TSplitName {
    char Folder[81];
    size_t FolderLength;
    char Base[8];
    char Ext[12];
};

void FillField(char* field, size_t width, std::string_view text) {
    bool star = false;
    for (size_t i = 0; i < width; ++i) {
        char c = i < text.size() ? text[i] : ' ';
        if (c == '*') star = true;
        if (star) c = '?';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        field[i] = c;
    }
}

TSplitName SplitName(std::string_view path) {
    TSplitName split{};
    size_t cut = 0;
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathDelimiter(path[i - 1])) {
            cut = i;
            break;
        }
    split.FolderLength = std::min<size_t>(cut, 80);
    std::memcpy(split.Folder, path.data(), split.FolderLength);
    std::string_view name = path.substr(cut);
    // The last dot splits, so "a.tar.gz" has base "A.TAR" and extension "GZ". A name without a dot
    // has an all-space extension, so the pattern "*" matches only such names while "*.*" matches
    // every extension.
    size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    FillField(split.Base, sizeof split.Base, base);
    FillField(split.Ext, sizeof split.Ext, ext);
    return split;
}

}  // namespace

bool MatchName(const ShortString& Pattern, const ShortString& Path) {
    TSplitName pattern = SplitName(Pattern.view());
    TSplitName path = SplitName(Path.view());
    if (pattern.FolderLength != path.FolderLength) return false;
    for (size_t i = 0; i < pattern.FolderLength; ++i) {
        char a = pattern.Folder[i], b = path.Folder[i];
        // Both delimiters name the same separator, so "sub/" and "sub\" are the same folder.
        if (a != b && !(IsPathDelimiter(a) && IsPathDelimiter(b))) return false;
    }
    for (size_t i = 0; i < sizeof pattern.Base; ++i)
        if (pattern.Base[i] != '?' && pattern.Base[i] != path.Base[i]) return false;
    for (size_t i = 0; i < sizeof pattern.Ext; ++i)
        if (pattern.Ext[i] != '?' && pattern.Ext[i] != path.Ext[i]) return false;
    return true;
}

}  // namespace pck
