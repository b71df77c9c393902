// The list of what a build stores: Items walked (files, folders, patterns), Excludes applied, the
// stored names formed, and the list a handler may have changed checked again before anything is
// written.
#include "pack/PackList.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "pack/EntryNames.h"
#include "pack/FolderWalk.h"
#include "pack/MatchName.h"
#include "pack/PackFormat.h"
#include "pack/cPack.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileIdentity.h"
#include "platform/os/FileNames.h"

namespace pck {

namespace {

namespace fs = std::filesystem;

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Stored names use '\' as the delimiter, e.g. "docs/a.txt" becomes "docs\a.txt".
std::string StoredForm(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

}  // namespace

// Each accepted file becomes a line "stored<TAB>source" in FPackList; TakePackList parses and
// checks these lines again later. Any bad item throws and stops the whole preparation.
void TCustomPack::PreparePackList() {
    FPackList.Clear();
    if (FItems.Count() == 0) throw Exception("Nothing to pack into " + PackFileName.str() + ": no items given");
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) throw EInOutError(ec.value(), "Cannot take the current folder: " + ec.message());
    fs::path base = Directory.empty() ? cwd : AbsolutePath(cwd, Directory.view());
    fs::path package = AbsolutePath(cwd, PackFileName.view());
    TFileIdentity packageIdentity;
    // The identity lets the package be skipped even when an item reaches it under another path;
    // packageExists is false before the package is first written.
    bool packageExists = FileIdentity(package.string(), packageIdentity);

    // Source paths already listed, so a file reached by two overlapping items is listed once,
    // under the first item's stored name.
    std::set<std::string> taken;
    for (const std::string& line : FItems) {
        if (line.empty()) continue;
        fs::path item = AbsolutePath(base, line);
        fs::path root;
        std::vector<fs::path> files;
        std::string name = ExtractFileName(line);
        if (HasWildcard(name)) {
            root = item.parent_path();
            if (HasWildcard(root.string()))
                throw Exception(line + ": wildcards are allowed in the name part only");
            // Only regular files in the folder are matched, in the order SortedNames gives.
            for (const std::string& candidate : SortedNames(root))
                if (MatchName(ShortString(name), ShortString(candidate)) && IsRegularFile(root / candidate))
                    files.push_back(root / candidate);
            if (files.empty()) throw Exception(line + ": no file matches");
        } else {
            // A path that does not exist leaves a not-found status, which reaches the ENOENT
            // branch.
            fs::file_status status = fs::status(item, ec);
            if (fs::is_directory(status)) {
                root = item;
                // The folder itself is the root, so with poRelative "src/a/b.c" under item "src"
                // is stored as "a\b.c".
                WalkFolder(item, files);
            } else if (fs::is_regular_file(status)) {
                root = item.parent_path();
                files.push_back(item);
            } else if (fs::exists(status)) {
                throw Exception(item.string() + ": not a file or folder");
            } else {
                throw EInOutError(ENOENT, item.string() + ": no such file or folder");
            }
        }
        for (const fs::path& file : files) {
            TFileIdentity identity;
            if (file == package ||
                (packageExists && FileIdentity(file.string(), identity) && identity == packageIdentity))
                continue;
            std::string stored;
            switch (PathOption) {
                case poNone: stored = file.filename().string(); break;
                case poFullPath: stored = file.relative_path().string(); break;
                case poRelative: stored = file.lexically_relative(root).string(); break;
            }
            stored = StoredForm(stored);
            std::string fileName = file.filename().string();
            bool excluded = false;
            for (int i = 0; !excluded && i < FExcludes.Count(); ++i) {
                const std::string& pattern = FExcludes[i];
                if (pattern.empty()) continue;
                // A pattern with no path part matches the bare file name; one with a path part
                // matches the whole stored name.
                std::string_view against = ExtractFilePath(pattern).empty() ? fileName : stored;
                // A name too long for the comparison cannot match a pattern; it is refused later.
                excluded = ShortString::Fits(against) && MatchName(ShortString(pattern), ShortString(against));
            }
            // The source is reserved only when not excluded, since the exclusion is tested first.
            if (excluded || !taken.insert(file.string()).second) continue;
            // Sources pass to the storing operations as ShortStrings: the shorter form gets the most
            // files through.
            std::string source = file.string();
            std::string relative = file.lexically_relative(cwd).string();
            // With cwd "/home/u", "/home/u/a.txt" is listed as "a.txt".
            if (!relative.empty() && relative.size() < source.size()) source = relative;
            FPackList.Add(stored + '\t' + source);
        }
    }
}

// The list may have been edited by a handler, so every line is checked again; the first bad line
// throws.
std::vector<TPackItem> TCustomPack::TakePackList() const {
    std::vector<TPackItem> list;
    // Maps each stored name to its source so a collision can name both files.
    std::map<std::string, std::string> names;
    for (const std::string& line : FPackList) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) throw Exception("Pack list line without a stored name: " + line);
        TPackItem item{line.substr(0, tab), line.substr(tab + 1), 0};
        const std::string& n = item.Name;
        if (n.empty()) throw Exception(item.Source + ": empty entry name");
        // Names over 255 characters are refused, matching the uint8 NameLength of an entry record.
        if (!ShortString::Fits(n))
            throw Exception(Format("%s: the stored name '%s' is longer than 255 characters (%llu)", item.Source.c_str(),
                                   n.c_str(), static_cast<unsigned long long>(n.size())));
        if (std::any_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            throw Exception(item.Source + ": the stored name holds a control character");
        // A trailing delimiter would name a folder, not a file.
        if (IsUnsafeEntryName(n) || IsPathDelimiter(n.back()))
            throw Exception(item.Source + ": the stored name '" + n + "' would not name a file inside the destination");
        auto [at, fresh] = names.emplace(n, item.Source);
        if (!fresh)
            throw Exception(at->second + " and " + item.Source + " would both be stored as '" + n + "'");
        if (!ShortString::Fits(item.Source))
            throw Exception(item.Source + ": the path of the source is longer than 255 characters");
        // The file is checked now, not when the list was prepared, since it may have changed since
        // then.
        const fs::path native(ToNativePath(item.Source));
        std::error_code ec;
        const fs::file_status status = fs::status(native, ec);
        auto cannotOpen = [&] { return EInOutError(ec.value(), "Cannot open file " + item.Source + ": " + ec.message()); };
        if (ec) throw cannotOpen();
        if (!fs::is_regular_file(status)) throw Exception(item.Source + ": not a file");
        const std::uintmax_t size = fs::file_size(native, ec);
        if (ec) throw cannotOpen();
        // Size is an int32 in the record: 2147483647 bytes pass, 2147483648 are refused.
        if (size > static_cast<std::uintmax_t>(PackMaxEntrySize))
            throw Exception(item.Source + ": files of 2 GiB or more cannot be stored");
        item.Size = static_cast<int64_t>(size);
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace pck
