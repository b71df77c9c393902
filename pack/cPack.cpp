#include "pack/cPack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/ErrorMode.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/MessageBox.h"

namespace pck {

namespace {

bool IsDelimiter(char c) { return IsPathDelimiter(c); }

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
double LoadDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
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

// lstat of a native path; false when it does not exist.
bool LStat(const std::string& native, struct stat& st) { return lstat(native.c_str(), &st) == 0; }

// A link standing at the file's own path is replaced, never written through. Called only once the
// folders leading to it were checked, so the link removed is always one inside Directory.
bool RemoveLinkAt(const std::string& native) {
    struct stat st;
    return !(LStat(native, st) && S_ISLNK(st.st_mode) && unlink(native.c_str()) != 0);
}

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
            if (Name.substr(start, i - start) == "..") return true;
            start = i + 1;
        }
    }
    // The join drops one leading delimiter; a second one would make the name absolute.
    return Name.size() >= 2 && IsDelimiter(Name[0]) && IsDelimiter(Name[1]);
}

TCustomPack::TCustomPack(TComponent* AOwner) : TComponent(AOwner) {}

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
            uint16_t size = accepted ? LoadU16(sizeBytes) : 0;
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
        accepted = false;
    }
    accepted = accepted && std::memcmp(header, PackSignature, sizeof PackSignature) == 0 &&
               LoadU16(header + 13) == static_cast<uint32_t>(Disk) && LoadDouble(header + 5) == PackDate;
    if (!accepted) {
        // Header data taken from a file that turned out not to be a package must not bind the engine
        // to its length.
        if (allocated) FreeHeaderData();
        PackFile.CloseQuietly();
    }
    return accepted;
}

bool TCustomPack::ReadEntry() {
    try {
        uint8_t fixed[PackEntryFixedSize];
        if (PackFile.BlockRead(fixed, PackEntryFixedSize) != PackEntryFixedSize) return false;
        Entry.Size = static_cast<int32_t>(LoadU32(fixed));
        Entry.Attr = LoadU16(fixed + 4);
        Entry.Time = LoadU32(fixed + 6);
        uint8_t length = fixed[10];
        Entry.Name.SetLength(0);
        if (PackFile.BlockRead(Entry.Name.data(), length) != length) return false;
        Entry.Name.SetLength(length);
        return Entry.Size >= 0;
    } catch (const Exception&) {
        return false;
    }
}

int32_t TCustomPack::ReadBlock(int32_t Count) {
    int32_t done = 0;
    try {
        done = PackFile.BlockRead(Buffer, Count);
        while (!Cancel && done < Count) {
            if (!PackFile.Eof()) throw Exception("Error reading data block");
            if (NextDisk(true)) done += PackFile.BlockRead(Buffer + done, Count - done);
        }
    } catch (...) {
        Cancel = true;
    }
    return done;
}

void TCustomPack::SkipData(int32_t Count) {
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
    if (!Reading) throw Exception("Writing further volumes is not supported by this engine");
    PackFile.Close();
    ++Disk;
    for (;;) {
        int answer;
        {
            TErrorModeSwap errorMode(SavedErrorMode);
            answer = MessageBox(Format("Please, insert next disk [%d]", Disk), "Information",
                                MB_OKCANCEL | MB_ICONINFORMATION);
        }
        Cancel = answer == IDCANCEL;
        if (Cancel || ReadHeader()) break;
    }
    return !Cancel;
}

bool TCustomPack::PrepareRestorePath(const ShortString& FileName) {
    std::string target = ToNativePath(FileName.view());
    std::string folder = ExtractFilePath(target);
    if (folder.empty()) return false;
    struct stat st;

    // Folders below Directory are created one by one and must be real folders, not links: a planted
    // link would carry the entry outside Directory. Directory itself is the caller's choice.
    std::string root = IncludeTrailingPathDelimiter(ToNativePath(Directory.view()));
    size_t start = 0;
    if (!root.empty() && folder.compare(0, root.size(), root) == 0) {
        if (!ForceDirectories(root)) return false;
        start = root.size();
    } else if (!root.empty() || folder.front() == '/') {
        // Outside Directory (a handler moved the destination): only make sure the folder exists.
        return ForceDirectories(folder) && RemoveLinkAt(target);
    }
    for (size_t i = start; i < folder.size(); ++i) {
        if (folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (part.empty() || i == start) continue;
        if (LStat(part, st)) {
            if (!S_ISDIR(st.st_mode)) return false;
        } else if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && LStat(part, st) && S_ISDIR(st.st_mode))) {
            return false;
        }
    }
    return RemoveLinkAt(target);
}

bool TCustomPack::OpenStoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        F.Assign(FileName.str());
        F.Reset();
        return true;
    } catch (...) {
        return false;
    }
}

bool TCustomPack::CloseStoreFile(ShortString&, TBlockFile& F) {
    try {
        F.Close();
        return true;
    } catch (...) {
        return false;
    }
}

bool TCustomPack::OpenRestoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        if (!PrepareRestorePath(FileName)) return false;
        F.Assign(FileName.str());
        F.Rewrite(true);
        return true;
    } catch (...) {
        return false;
    }
}

bool TCustomPack::CloseRestoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        if (F.IsOpen()) FileSetDate(F.Handle(), Entry.Time);
        F.Close();
        FileSetAttr(FileName.view(), Entry.Attr);
        return true;
    } catch (...) {
        return false;
    }
}

bool TCustomPack::UnpackEntry() {
    ShortString destination = CombinePath(Directory, Entry.Name);
    if (IsUnsafeEntryName(Entry.Name.view()) || CombinedLength(Directory.view(), Entry.Name.view()) > ShortString::Capacity) {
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
        stopped = true;
    }
    bool closed = CloseRestoreFile(destination, outFile);
    if (!stopped) return closed;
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
        if (Cancel) return false;
        if (IsSelected())
            failed = !UnpackEntry();
        else
            SkipData(Entry.Size);
        Progress(Entry.Name);
        if (Cancel) return false;
    }
    return !failed;
}

bool TCustomPack::Unpack() {
    if (FRunning) throw Exception("Unpack is already running on this engine");
    FRunning = true;
    SavedErrorMode = static_cast<uint16_t>(SetErrorMode(SEM_FAILCRITICALERRORS));

    bool result = false;
    std::exception_ptr failure;
    try {
        result = UnpackEntries();
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing steps, each one run whatever the ones before did; the first exception wins.
    try {
        PackFile.Close();
    } catch (...) {
        PackFile.CloseQuietly();
        if (!failure) failure = std::current_exception();
    }
    try {
        if (OnProgress) OnProgress(this, ShortString(), 100, Cancel);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    SetErrorMode(SavedErrorMode);
    FRunning = false;
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace pck
