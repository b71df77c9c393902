#include "pack/cPack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <set>

#include "platform/dialogs/MessageBox.h"
#include "platform/os/Endian.h"
#include "platform/os/ErrorMode.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileIdentity.h"
#include "platform/os/FileNames.h"
#include "platform/os/ForbiddenNames.h"

namespace pck {

namespace {

bool IsDelimiter(char c) { return IsPathDelimiter(c); }

double LoadDouble(const uint8_t* p) {
    uint64_t bits = LoadLE64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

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
        if (IsDelimiter(path[i - 1])) {
            cut = i;
            break;
        }
    split.FolderLength = std::min<size_t>(cut, 80);
    std::memcpy(split.Folder, path.data(), split.FolderLength);
    std::string_view name = path.substr(cut);
    size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    FillField(split.Base, sizeof split.Base, base);
    FillField(split.Ext, sizeof split.Ext, ext);
    return split;
}

// Puts the caller's error mode in force while the user is asked for a disk and fail-critical-errors
// back afterwards, so volumes are always read with critical errors failing quietly and the mode that
// Unpack saved is intact however many disks are changed.
class TErrorModeSwap {
public:
    explicit TErrorModeSwap(uint16_t& saved) : saved_(saved) { Swap(); }
    ~TErrorModeSwap() { Swap(); }
    TErrorModeSwap(const TErrorModeSwap&) = delete;
    TErrorModeSwap& operator=(const TErrorModeSwap&) = delete;

private:
    void Swap() { saved_ = static_cast<uint16_t>(SetErrorMode(saved_)); }
    uint16_t& saved_;
};

}  // namespace

namespace {

// Length of CombinePathFull's result, without building it.
size_t CombinedLength(std::string_view Folder, std::string_view Name) {
    size_t length = Folder.size() + Name.size();
    if (!Folder.empty() && !IsDelimiter(Folder.back())) ++length;
    if (!Name.empty() && IsDelimiter(Name.front())) --length;
    return length;
}

}  // namespace

std::string CombinePathFull(std::string_view Folder, std::string_view Name) {
    std::string result(Folder);
    if (!result.empty() && !IsDelimiter(result.back())) result += PathDelim;
    if (!Name.empty() && IsDelimiter(Name.front())) Name.remove_prefix(1);
    result.append(Name);
    return result;
}

ShortString CombinePath(const ShortString& Folder, const ShortString& Name) {
    return ShortString(CombinePathFull(Folder.view(), Name.view()));
}

bool MatchName(const ShortString& Pattern, const ShortString& Path) {
    TSplitName pattern = SplitName(Pattern.view());
    TSplitName path = SplitName(Path.view());
    if (pattern.FolderLength != path.FolderLength) return false;
    for (size_t i = 0; i < pattern.FolderLength; ++i) {
        char a = pattern.Folder[i], b = path.Folder[i];
        // Both delimiters name the same separator, so "sub/" and "sub\" are the same folder.
        if (a != b && !(IsDelimiter(a) && IsDelimiter(b))) return false;
    }
    for (size_t i = 0; i < sizeof pattern.Base; ++i)
        if (pattern.Base[i] != '?' && pattern.Base[i] != path.Base[i]) return false;
    for (size_t i = 0; i < sizeof pattern.Ext; ++i)
        if (pattern.Ext[i] != '?' && pattern.Ext[i] != path.Ext[i]) return false;
    return true;
}

bool IsUnsafeEntryName(std::string_view Name) {
    if (Name.find('\0') != std::string_view::npos) return true;
    size_t start = 0;
    for (size_t i = 0; i <= Name.size(); ++i) {
        if (i == Name.size() || IsDelimiter(Name[i])) {
            std::string_view part = Name.substr(start, i - start);
            // Besides "..", what this system would not take as a plain name (Windows: drives,
            // streams, devices, trailing dots and spaces).
            if (part == ".." || IsForbiddenName(part)) return true;
            start = i + 1;
        }
    }
    // The join drops one leading delimiter; a second one would make the name absolute.
    return Name.size() >= 2 && IsDelimiter(Name[0]) && IsDelimiter(Name[1]);
}

TCustomPack::TCustomPack(TComponent* AOwner) : TComponent(AOwner) {}

void TCustomPack::RecordError(TPackFault Fault, const std::string& EntryName, std::string Message) {
    if (LastError.Fault != TPackFault::None) return;
    if (Message.empty()) {
        Message = "unknown failure";
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                Message = e.what();
            } catch (...) {
            }
        }
    }
    LastError = {Fault, EntryName, std::move(Message)};
}

TCustomPack::~TCustomPack() { FreeHeaderData(); }

void TCustomPack::FreeHeaderData() {
    if (OwnsHeaderData) delete[] static_cast<uint8_t*>(HeaderData);
    OwnsHeaderData = false;
    HeaderSize = 0;
    HeaderData = nullptr;
}

bool TCustomPack::IsSelected() const {
    ShortString path = CombinePath(Directory, Entry.Name);
    bool selected = FItems.Count() == 0;
    for (int i = 0; !selected && i < FItems.Count(); ++i)
        selected = MatchName(CombinePath(Directory, ShortString(FItems[i])), path);
    if (!selected) return false;
    for (int i = 0; i < FExcludes.Count(); ++i)
        if (MatchName(CombinePath(Directory, ShortString(FExcludes[i])), path)) return false;
    return true;
}

int TCustomPack::Percent() const {
    if (!PackFile.IsOpen()) return 0;
    int64_t size = PackFile.FileSize();
    if (size <= 0) return 100;
    return static_cast<int>(PackFile.FilePos() * 100 / size);
}

void TCustomPack::Progress(const ShortString& FileName) {
    if (OnProgress) OnProgress(this, FileName, Percent(), Cancel);
}

bool TCustomPack::ReadHeader() {
    try {
        PackFile.Reset();
    } catch (const EInOutError&) {
        RecordError(TPackFault::Package, "");
        return false;
    }
    uint8_t header[PackVolumeHeaderSize] = {};
    bool accepted = false;
    uint8_t* allocated = nullptr;
    try {
        accepted = PackFile.BlockRead(header, PackVolumeHeaderSize) == PackVolumeHeaderSize;
        if (accepted && Disk == 1) {
            PackDate = LoadDouble(header + 5);
            uint8_t sizeBytes[2];
            accepted = PackFile.BlockRead(sizeBytes, 2) == 2;
            uint16_t size = accepted ? LoadLE16(sizeBytes) : 0;
            if (size != 0) {
                if (HeaderData == nullptr) {
                    allocated = new uint8_t[size];
                    HeaderData = allocated;
                    HeaderSize = size;
                    OwnsHeaderData = true;
                } else if (HeaderSize != size) {
                    throw Exception("Pack Header size mismatch");
                }
                accepted = PackFile.BlockRead(HeaderData, size) == size;
            }
        }
    } catch (const EInOutError&) {
        RecordError(TPackFault::Package, "");
        accepted = false;
    }
    accepted = accepted && std::memcmp(header, PackSignature, sizeof PackSignature) == 0 &&
               LoadLE16(header + 13) == static_cast<uint32_t>(Disk) && LoadDouble(header + 5) == PackDate;
    if (!accepted) {
        // Header data taken from a file that turned out not to be a package must not bind the engine
        // to its length.
        if (allocated) FreeHeaderData();
        PackFile.CloseQuietly();
        RecordError(TPackFault::Package, "",
                    Format("%s: not volume %d of this package, or its header is damaged", PackFileName.c_str(), Disk));
        return false;
    }
    TFileIdentity volume;
    if (FileIdentity(PackFile.Handle(), volume)) FVolumes.push_back(volume);
    FVolumeSize = PackFile.FileSize();
    return true;
}

bool TCustomPack::ReadEntry() {
    std::string previous = Entry.Name.str();
    auto damaged = [&] {
        RecordError(TPackFault::Package, "",
                    PackFileName.str() + ": the entry record " +
                        (previous.empty() ? std::string("at the start") : "after '" + previous + "'") +
                        " is damaged or cut short");
        return false;
    };
    try {
        uint8_t fixed[PackEntryFixedSize];
        if (PackFile.BlockRead(fixed, PackEntryFixedSize) != PackEntryFixedSize) return damaged();
        Entry.Size = static_cast<int32_t>(LoadLE32(fixed));
        Entry.Attr = LoadLE16(fixed + 4);
        Entry.Time = LoadLE32(fixed + 6);
        uint8_t length = fixed[10];
        Entry.Name.SetLength(0);
        if (PackFile.BlockRead(Entry.Name.data(), length) != length) return damaged();
        Entry.Name.SetLength(length);
        return Entry.Size >= 0 || damaged();
    } catch (const Exception&) {
        RecordError(TPackFault::Package, "");
        return false;
    }
}

int32_t TCustomPack::ReadBlock(int32_t Count) {
    int32_t done = 0;
    try {
        done = PackFile.BlockRead(Buffer, Count);
        while (!Cancel && done < Count) {
            if (!PackFile.Eof()) throw Exception("Error reading data block");
            if (VolumeShrank()) throw Exception(PackFileName.str() + ": the package became shorter while it was read");
            if (NextDisk(true)) done += PackFile.BlockRead(Buffer + done, Count - done);
        }
    } catch (...) {
        RecordError(TPackFault::Package, Entry.Name.str());
        Cancel = true;
    }
    return done;
}

bool TCustomPack::VolumeShrank() const { return PackFile.IsOpen() && PackFile.FileSize() < FVolumeSize; }

void TCustomPack::SkipData(int32_t Count) {
    if (VolumeShrank())
        throw EInOutError(0, PackFileName.str() + ": the package became shorter while it was read");
    int64_t remaining = Count;
    int64_t size = PackFile.FileSize();
    int64_t position = PackFile.FilePos();
    while (!Cancel && position + remaining > size) {
        remaining -= size - position;
        if (NextDisk(true)) {
            size = PackFile.FileSize();
            position = PackFile.FilePos();
        }
    }
    if (!Cancel) PackFile.Seek(position + remaining);
}

bool TCustomPack::NextDisk(bool Reading) {
    PackFile.Close();
    ++Disk;
    // A disk refused before the right one comes is no failure of the run; only the last refusal
    // explains a cancel.
    const TPackError before = LastError;
    std::string refused;
    for (;;) {
        int answer;
        {
            TErrorModeSwap errorMode(SavedErrorMode);
            answer = MessageBox(Format("Please, insert next disk [%d]", Disk), "Information",
                                MB_OKCANCEL | MB_ICONINFORMATION);
        }
        Cancel = answer == IDCANCEL;
        if (Cancel) {
            RecordError(TPackFault::Cancelled, Entry.Name.str(), Format("disk %d was not given", Disk) + refused);
            break;
        }
        LastError = {};
        bool accepted = Reading ? ReadHeader() : WriteHeader();
        if (!accepted) refused = " (" + LastError.Message + ")";
        LastError = before;
        if (accepted) break;
    }
    return !Cancel;
}

const TFolder& TCustomPack::RestoreFolder(const std::string& NativeFolder) {
    // The walk starts at Directory, the caller's choice, which may itself be reached through links;
    // every folder below it is entered by name from the one above.
    std::string root = IncludeTrailingPathDelimiter(ToNativePath(Directory.view()));
    std::string folder = IncludeTrailingPathDelimiter(NativeFolder);
    std::string start, below;
    if (!Directory.empty() && folder.compare(0, root.size(), root) == 0) {
        start = root;
        below = folder.substr(root.size());
    } else if (Directory.empty() && folder.front() != '/') {
        start = ".";
        below = folder;
    } else {
        // A destination that an OnOpen handler moved elsewhere: its folder is that handler's choice.
        start = folder;
    }
    if (!FWalk.StartFolder.IsOpen() || FWalk.Start != start) {
        FWalk.Chain.clear();
        FWalk.StartFolder = TFolder::Open(start);
        FWalk.Start = start;
    }
    std::vector<std::string> names;
    for (size_t at = 0, end; at < below.size(); at = end + 1) {
        end = below.find('/', at);
        if (end == std::string::npos) end = below.size();
        std::string name = below.substr(at, end - at);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
    }
    // The folders of the entry before that lead here too are open already.
    size_t kept = 0;
    while (kept < names.size() && kept < FWalk.Chain.size() && FWalk.Chain[kept].first == names[kept]) ++kept;
    FWalk.Chain.erase(FWalk.Chain.begin() + static_cast<std::ptrdiff_t>(kept), FWalk.Chain.end());
    for (size_t i = kept; i < names.size(); ++i) {
        TFolder child = (i == 0 ? FWalk.StartFolder : FWalk.Chain.back().second).Child(names[i]);
        FWalk.Chain.emplace_back(names[i], std::move(child));
    }
    return FWalk.Chain.empty() ? FWalk.StartFolder : FWalk.Chain.back().second;
}

std::unique_ptr<TNewFile> TCustomPack::CreateRestoreFile(const ShortString& FileName, const std::string& Reading) {
    std::string target = ToNativePath(FileName.view());
    std::string name = ExtractFileName(target);
    std::string folder = ExtractFilePath(target);
    if (folder.empty() || name.empty())
        throw EInOutError(ENOENT, "Cannot create file " + FileName.str() + ": the path names no folder and file");
    if (folder.size() > 1) folder.pop_back();
    std::vector<TFileIdentity> reading = FVolumes;
    TFileIdentity identity;
    if (!Reading.empty() && FileIdentity(Reading, identity)) reading.push_back(identity);
    return std::make_unique<TNewFile>(RestoreFolder(folder), name, reading.data(), reading.size());
}

void TCustomPack::CommitRestoreFile(TNewFile& File) {
    File.SetPermissions();
    // A time or attribute that cannot be set does not fail the entry.
    FileSetDate(File.Handle(), Entry.Time);
    FileSetAttr(File.Handle(), Entry.Attr);
    File.Commit();
}

bool TCustomPack::OpenStoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        // Read-only: a source needs no write access, and read-only sources are common.
        F.Assign(FileName.str());
        F.Reset();
        return true;
    } catch (...) {
        RecordEntryError();
        return false;
    }
}

bool TCustomPack::CloseStoreFile(ShortString&, TBlockFile& F) {
    try {
        F.Close();
        return true;
    } catch (...) {
        RecordEntryError();
        return false;
    }
}

bool TCustomPack::OpenRestoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        RestoreFile = CreateRestoreFile(FileName);
        F.Assign(RestoreFile->Path());
        F.OpenHandle(RestoreFile->Handle());
        return true;
    } catch (...) {
        RestoreFile.reset();
        RecordEntryError();
        return false;
    }
}

bool TCustomPack::CloseRestoreFile(ShortString&, TBlockFile& F) {
    std::unique_ptr<TNewFile> file = std::move(RestoreFile);
    try {
        F.Close();
        if (!file) return false;
        if (!RestoreComplete) return false;
        CommitRestoreFile(*file);
        return true;
    } catch (...) {
        F.CloseQuietly();
        RecordEntryError();
        return false;
    }
}

bool TCustomPack::UnpackEntry() {
    ShortString destination = CombinePath(Directory, Entry.Name);
    if (IsUnsafeEntryName(Entry.Name.view()) || CombinedLength(Directory.view(), Entry.Name.view()) > ShortString::Capacity) {
        RecordEntryError(IsUnsafeEntryName(Entry.Name.view())
                             ? "the name leads outside the destination folder"
                             : "the destination path would be longer than 255 characters");
        if (OnError) OnError(this, destination);
        if (OnClose) OnClose(this, destination);
        return false;
    }
    if (OnOpen) OnOpen(this, destination);

    TBlockFile outFile;
    if (!OpenRestoreFile(destination, outFile)) {
        if (OnError) OnError(this, destination);
        if (OnClose) OnClose(this, destination);
        return false;
    }
    bool stopped = false;
    try {
        int32_t blocks = Entry.Size / FBufferSize;
        for (int32_t i = 0; i < blocks && !stopped; ++i) {
            if (Cancel) {
                stopped = true;
                break;
            }
            int32_t got = ReadBlock(FBufferSize);
            outFile.BlockWrite(Buffer, got);
        }
        if (!stopped) {
            int32_t rest = Entry.Size % FBufferSize;
            int32_t got = ReadBlock(rest);
            outFile.BlockWrite(Buffer, got);
        }
        // Stored data that did not arrive whole (a failed read or a cancelled disk prompt sets Cancel)
        // leaves an incomplete file, which is a failed entry even when it happened in the last part.
        if (Cancel) stopped = true;
    } catch (...) {
        RecordEntryError();
        stopped = true;
    }
    RestoreComplete = !stopped;
    bool closed = CloseRestoreFile(destination, outFile);
    RestoreFile.reset();
    if (!stopped) return closed;
    RecordEntryError("its stored data did not arrive whole");
    if (OnError) OnError(this, destination);
    if (OnClose) OnClose(this, destination);
    return false;
}

bool TCustomPack::UnpackEntries() {
    PackFile.Assign(PackFileName.str());
    Cancel = false;
    Disk = 1;
    if (!ReadHeader()) return false;
    bool failed = false;
    while (!failed && PackFile.FilePos() < PackFile.FileSize()) {
        if (!ReadEntry()) return false;
        Progress(Entry.Name);
        if (Cancel) return Cancelled();
        if (IsSelected())
            failed = !UnpackEntry();
        else
            SkipData(Entry.Size);
        Progress(Entry.Name);
        if (Cancel) return Cancelled();
    }
    // A package cut while it was read can end exactly behind an entry; it is still damaged.
    return !failed && !VolumeShrank();
}

bool TCustomPack::Unpack() {
    if (FRunning) throw Exception("Unpack is already running on this engine");
    FRunning = true;
    LastError = {};
    SavedErrorMode = static_cast<uint16_t>(SetErrorMode(SEM_FAILCRITICALERRORS));
    FVolumes.clear();
    FVolumeSize = 0;

    bool result = false;
    std::exception_ptr failure;
    try {
        result = UnpackEntries();
    } catch (...) {
        RecordError(TPackFault::Package, Entry.Name.str());
        failure = std::current_exception();
    }
    // Closing steps, each one run whatever the ones before did; the first exception wins.
    try {
        PackFile.Close();
    } catch (...) {
        RecordError(TPackFault::Package, "");
        PackFile.CloseQuietly();
        if (!failure) failure = std::current_exception();
    }
    try {
        if (OnProgress) OnProgress(this, ShortString(), 100, Cancel);
    } catch (...) {
        RecordError(TPackFault::Package, "");
        if (!failure) failure = std::current_exception();
    }
    SetErrorMode(SavedErrorMode);
    FWalk = TWalk();
    FRunning = false;
    if (failure) std::rethrow_exception(failure);
    return result;
}


// ---- Building ----

struct TCustomPack::TPackItem {
    std::string Name;    // stored name, '\' delimited
    std::string Source;  // path of the source file
    int64_t Size;        // source size when the list was taken
};

namespace {

namespace fs = std::filesystem;

constexpr int64_t MaxEntrySize = 0x7FFFFFFF;

void PutDouble(uint8_t* p, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    StoreLE64(p, bits);
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// An absolute, lexically normal native path: relative paths are taken below base.
fs::path AbsolutePath(const fs::path& base, std::string_view path) {
    fs::path p(ToNativePath(path));
    if (!p.is_absolute()) p = base / p;
    return p.lexically_normal();
}

std::string StoredForm(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The names in a folder, in byte order.
std::vector<std::string> SortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) throw EInOutError(ec.value(), "Cannot read folder " + folder.string() + ": " + ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

// Every regular file below folder, depth first, names in byte order; links to folders are not followed.
void WalkFolder(const fs::path& folder, std::vector<fs::path>& files) {
    for (const std::string& name : SortedNames(folder)) {
        fs::path path = folder / name;
        std::error_code ec;
        fs::file_status own = fs::symlink_status(path, ec);
        if (fs::is_directory(own))
            WalkFolder(path, files);
        else if (IsRegularFile(path))
            files.push_back(path);
    }
}

}  // namespace

void TCustomPack::SetHeaderData(const void* Data, uint16_t Size) {
    FreeHeaderData();
    if (Size == 0) return;
    uint8_t* copy = new uint8_t[Size];
    std::memcpy(copy, Data, Size);
    HeaderData = copy;
    HeaderSize = Size;
    OwnsHeaderData = true;
}

bool TCustomPack::WriteHeader() {
    FHeaderError.clear();
    if (Disk == 1) PackDate = FixedDate != 0 ? FixedDate : Now();
    try {
        // A disk that still holds a volume of this set must not be overwritten.
        TBlockFile existing;
        existing.Assign(PackFileName.str());
        bool sameSet = false;
        try {
            existing.Reset();
            uint8_t header[PackVolumeHeaderSize];
            sameSet = existing.BlockRead(header, PackVolumeHeaderSize) == PackVolumeHeaderSize &&
                      std::memcmp(header, PackSignature, sizeof PackSignature) == 0 && LoadDouble(header + 5) == PackDate;
        } catch (const EInOutError&) {
        }
        existing.CloseQuietly();
        if (sameSet && Disk == 1) {
            // A package built at the same millisecond: the new set takes the next date value, so its
            // later volumes can never pass for volumes of the other set.
            PackDate = std::nextafter(PackDate, 1e300);
            sameSet = false;
        }
        if (sameSet) {
            FHeaderError = PackFileName.str() + " holds a volume of the package being written";
            RecordError(TPackFault::Package, "", FHeaderError);
            return false;
        }

        uint8_t header[PackVolumeHeaderSize + 2];
        std::memcpy(header, PackSignature, sizeof PackSignature);
        PutDouble(header + 5, PackDate);
        StoreLE16(header + 13, static_cast<uint16_t>(Disk));
        StoreLE16(header + 15, HeaderSize);
        PackFile.Assign(PackFileName.str());
        PackFile.Rewrite();
        PackFile.BlockWrite(header, Disk == 1 ? PackVolumeHeaderSize + 2 : PackVolumeHeaderSize);
        if (Disk == 1 && HeaderSize != 0) PackFile.BlockWrite(HeaderData, HeaderSize);
        return true;
    } catch (const std::exception& e) {
        FHeaderError = e.what();
        RecordError(TPackFault::Package, "");
        PackFile.CloseQuietly();
        return false;
    }
}

void TCustomPack::PreparePackList() {
    FPackList.Clear();
    if (FItems.Count() == 0) throw Exception("Nothing to pack into " + PackFileName.str() + ": no items given");
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) throw EInOutError(ec.value(), "Cannot take the current folder: " + ec.message());
    fs::path base = Directory.empty() ? cwd : AbsolutePath(cwd, Directory.view());
    fs::path package = AbsolutePath(cwd, PackFileName.view());
    TFileIdentity packageIdentity;
    bool packageExists = FileIdentity(package.string(), packageIdentity);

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
            for (const std::string& candidate : SortedNames(root))
                if (MatchName(ShortString(name), ShortString(candidate)) && IsRegularFile(root / candidate))
                    files.push_back(root / candidate);
            if (files.empty()) throw Exception(line + ": no file matches");
        } else {
            fs::file_status status = fs::status(item, ec);
            if (fs::is_directory(status)) {
                root = item;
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
                std::string_view against = ExtractFilePath(pattern).empty() ? fileName : stored;
                // A name too long for the comparison cannot match a pattern; it is refused later.
                excluded = ShortString::Fits(against) && MatchName(ShortString(pattern), ShortString(against));
            }
            if (excluded || !taken.insert(file.string()).second) continue;
            // Sources pass to the storing operations as ShortStrings: the shorter form gets the most
            // files through.
            std::string source = file.string();
            std::string relative = file.lexically_relative(cwd).string();
            if (!relative.empty() && relative.size() < source.size()) source = relative;
            FPackList.Add(stored + '\t' + source);
        }
    }
}

std::vector<TCustomPack::TPackItem> TCustomPack::TakePackList() const {
    std::vector<TPackItem> list;
    std::map<std::string, std::string> names;
    for (const std::string& line : FPackList) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) throw Exception("Pack list line without a stored name: " + line);
        TPackItem item{line.substr(0, tab), line.substr(tab + 1), 0};
        const std::string& n = item.Name;
        if (n.empty()) throw Exception(item.Source + ": empty entry name");
        if (!ShortString::Fits(n))
            throw Exception(Format("%s: the stored name '%s' is longer than 255 characters (%zu)", item.Source.c_str(),
                                   n.c_str(), n.size()));
        if (std::any_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            throw Exception(item.Source + ": the stored name holds a control character");
        if (IsUnsafeEntryName(n) || IsDelimiter(n.back()))
            throw Exception(item.Source + ": the stored name '" + n + "' would not name a file inside the destination");
        auto [at, fresh] = names.emplace(n, item.Source);
        if (!fresh)
            throw Exception(at->second + " and " + item.Source + " would both be stored as '" + n + "'");
        if (!ShortString::Fits(item.Source))
            throw Exception(item.Source + ": the path of the source is longer than 255 characters");
        struct stat st;
        if (stat(ToNativePath(item.Source).c_str(), &st) != 0) RaiseLastOSError("Cannot open file", item.Source);
        if (!S_ISREG(st.st_mode)) throw Exception(item.Source + ": not a file");
        if (st.st_size > MaxEntrySize) throw Exception(item.Source + ": files of 2 GiB or more cannot be stored");
        item.Size = st.st_size;
        list.push_back(std::move(item));
    }
    return list;
}

namespace {

int64_t RecordLength(const std::string& name) { return PackEntryFixedSize + static_cast<int64_t>(name.size()); }

}  // namespace

bool TCustomPack::Pack() {
    if (FRunning) throw Exception("The package engine is already running");
    FRunning = true;
    LastError = {};
    struct TRunning {
        bool& flag;
        ~TRunning() { flag = false; }
    } running{FRunning};

    PreparePackList();
    if (OnPrepared) OnPrepared(this, FPackList);
    std::vector<TPackItem> list = TakePackList();

    if (VolumeSize > 0) {
        // The records from entry i up to the first one whose data can take a cut must share a volume.
        auto tail = [&](size_t i) {
            int64_t length = 0;
            for (; i < list.size(); ++i) {
                length += RecordLength(list[i].Name);
                if (list[i].Size > 0) break;
            }
            return length;
        };
        int64_t need = PackVolumeHeaderSize + 2 + HeaderSize + (list.empty() ? 0 : tail(0));
        for (size_t i = 1; i < list.size(); ++i) need = std::max(need, PackVolumeHeaderSize + 1 + tail(i));
        if (need > VolumeSize)
            throw Exception(Format("%s: a volume size of %lld bytes is too small for this package; at least %lld are needed",
                                   PackFileName.c_str(), static_cast<long long>(VolumeSize), static_cast<long long>(need)));
    }

    SavedErrorMode = static_cast<uint16_t>(SetErrorMode(SEM_FAILCRITICALERRORS));
    bool result = false;
    std::exception_ptr failure;
    try {
        result = PackEntries(list);
    } catch (...) {
        RecordError(TPackFault::Package, Entry.Name.str());
        failure = std::current_exception();
    }
    if (failure || !result) {
        // A package that lacks entries must not pass for a whole one. Only the volume this run has
        // open is removed: after a cancelled disk prompt the drive may hold anything.
        if (PackFile.IsOpen()) {
            PackFile.CloseQuietly();
            DeleteFile(PackFileName.view());
        }
    } else {
        try {
            PackFile.Close();
        } catch (...) {
            RecordError(TPackFault::Package, "");
            PackFile.CloseQuietly();
            DeleteFile(PackFileName.view());
            failure = std::current_exception();
        }
    }
    try {
        if (OnProgress) OnProgress(this, ShortString(), 100, Cancel);
    } catch (...) {
        RecordError(TPackFault::Package, "");
        if (!failure) failure = std::current_exception();
    }
    SetErrorMode(SavedErrorMode);
    if (failure) std::rethrow_exception(failure);
    return result;
}

bool TCustomPack::PackEntries(const std::vector<TPackItem>& List) {
    Cancel = false;
    Disk = 1;
    PackFile.Assign(PackFileName.str());
    if (!WriteHeader()) throw EInOutError(0, "Cannot write " + PackFileName.str() + ": " + FHeaderError);
    int64_t total = 0, done = 0;
    for (const TPackItem& item : List) total += item.Size;
    for (size_t i = 0; i < List.size(); ++i) {
        if (!StoreEntry(List, i, done, total)) return false;
    }
    return true;
}

bool TCustomPack::StoreEntry(const std::vector<TPackItem>& List, size_t Index, int64_t& Done, int64_t Total) {
    const TPackItem& item = List[Index];
    ShortString source(item.Source);
    auto percent = [&] { return Total > 0 ? static_cast<int>(Done * 100 / Total) : 0; };
    // Called within a catch block the exception's text is recorded; elsewhere the reason given.
    auto failed = [&](std::string reason = {}) {
        RecordEntryError(std::move(reason));
        if (OnError) OnError(this, source);
        if (OnClose) OnClose(this, source);
        return false;
    };

    Entry.Name = item.Name;
    int attr = FileGetAttr(item.Source);
    int64_t time = FileGetDate(item.Source);
    if (attr < 0 || time < 0) return failed("Cannot read the attributes of " + item.Source + ": " + std::strerror(errno));
    Entry.Attr = static_cast<uint16_t>(attr & (faReadOnly | faHidden | faSysFile | faArchive));
    Entry.Time = static_cast<uint32_t>(time);

    if (OnProgress) OnProgress(this, Entry.Name, percent(), Cancel);
    if (Cancel) return Cancelled();

    TBlockFile sourceFile;
    if (!OpenStoreFile(source, sourceFile)) return failed();
    struct TCloser {
        TCustomPack& self;
        ShortString& name;
        TBlockFile& file;
        bool closed = false;
        ~TCloser() {
            if (!closed) self.CloseStoreFile(name, file);
        }
    } closer{*this, source, sourceFile};

    int64_t size;
    try {
        size = sourceFile.FileSize();
    } catch (...) {
        return failed();
    }
    if (size > MaxEntrySize)
        throw Exception(item.Source + ": the data to store is 2 GiB or more and cannot be stored");
    Entry.Size = static_cast<int32_t>(size);

    uint8_t record[PackEntryFixedSize];
    StoreLE32(record, static_cast<uint32_t>(Entry.Size));
    StoreLE16(record + 4, Entry.Attr);
    StoreLE32(record + 6, Entry.Time);
    record[10] = static_cast<uint8_t>(Entry.Name.size());
    int64_t recordLength = RecordLength(item.Name);
    if (VolumeSize > 0 && PackFile.FilePos() + recordLength > VolumeSize)
        // Only a source that changed since the list was taken (it had data, now it has none) gets here.
        throw Exception(item.Source + " changed while the package was written: its entry record does not fit the volume");
    PackFile.BlockWrite(record, PackEntryFixedSize);
    PackFile.BlockWrite(Entry.Name.data(), static_cast<int32_t>(Entry.Name.size()));

    // The records that must follow this entry's data in the same volume.
    int64_t tail = 0;
    for (size_t j = Index + 1; j < List.size(); ++j) {
        tail += RecordLength(List[j].Name);
        if (List[j].Size > 0) break;
    }

    int64_t remaining = size;
    while (remaining > 0) {
        int64_t chunk = remaining;
        bool cut = false;
        if (VolumeSize > 0) {
            int64_t room = VolumeSize - PackFile.FilePos();
            bool last = Index + 1 == List.size();
            if (last ? remaining > room : remaining + tail > room) {
                // Leave at least one byte for the next volume, so this one ends inside the data.
                chunk = std::min(remaining - 1, room);
                cut = true;
            }
        }
        while (chunk > 0) {
            int32_t block = static_cast<int32_t>(std::min<int64_t>(chunk, FBufferSize));
            int32_t got;
            try {
                got = sourceFile.BlockRead(Buffer, block);
            } catch (...) {
                return failed();
            }
            if (got != block) return failed(item.Source + " shrank while it was stored");
            PackFile.BlockWrite(Buffer, block);
            chunk -= block;
            remaining -= block;
        }
        if (cut && !NextDisk(false)) return false;
    }
    closer.closed = true;
    if (!CloseStoreFile(source, sourceFile)) return failed();
    Done = 0;
    for (size_t j = 0; j <= Index; ++j) Done += List[j].Size;
    if (OnProgress) OnProgress(this, Entry.Name, percent(), Cancel);
    return !Cancel || Cancelled();
}

}  // namespace pck
