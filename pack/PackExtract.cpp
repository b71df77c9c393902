// Extraction: the entries of a package read in order and restored into the destination folder, each
// file written new and put in place only once its stored data arrived whole.
#include "pack/cPack.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

#include "pack/EntryNames.h"
#include "pack/MatchName.h"
#include "platform/os/ErrorMode.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileIdentity.h"
#include "platform/os/FileNames.h"

namespace pck {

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

const TFolder& TCustomPack::RestoreFolder(const std::string& NativeFolder) {
    // The walk starts at Directory, the caller's choice, which may itself be reached through links;
    // every folder below it is entered by name from the one above.
    std::string root = IncludeTrailingPathDelimiter(ToNativePath(Directory.view()));
    std::string folder = IncludeTrailingPathDelimiter(NativeFolder);
    std::string start, below;
    if (!Directory.empty() && folder.compare(0, root.size(), root) == 0) {
        start = root;
        below = folder.substr(root.size());
    } else if (Directory.empty() && !IsAbsolutePath(folder)) {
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
        NoteWritten(FWalk.StartFolder);
    }
    // One folder at a time, so that each is checked for a link on its own: split at every delimiter
    // the system takes ('\' and '/' on Windows).
    std::vector<std::string> names;
    for (size_t at = 0, end; at < below.size(); at = end + 1) {
        for (end = at; end < below.size() && !IsPathDelimiter(below[end]);) ++end;
        std::string name = below.substr(at, end - at);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
    }
    // The folders of the entry before that lead here too are open already.
    size_t kept = 0;
    while (kept < names.size() && kept < FWalk.Chain.size() && FWalk.Chain[kept].first == names[kept]) ++kept;
    FWalk.Chain.erase(FWalk.Chain.begin() + static_cast<std::ptrdiff_t>(kept), FWalk.Chain.end());
    for (size_t i = kept; i < names.size(); ++i) {
        TFolder child = (i == 0 ? FWalk.StartFolder : FWalk.Chain.back().second).Child(names[i]);
        NoteWritten(child);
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
    return std::make_unique<TNewFile>(RestoreFolder(folder), name, reading.data(), reading.size(), PendingFiles);
}

void TCustomPack::NoteWritten(const TFolder& Folder) {
    if (SyncEachFile) return;
    uint64_t device = Folder.Device();
    for (const auto& [known, folder] : FWritten)
        if (known == device) return;
    FWritten.emplace_back(device, Folder.Share());
    if (FSyncBehind && TFolder::SyncsFileSystem()) {
        try {
            auto behind = std::make_shared<TFolder>(Folder.Share());
            FSyncBehind->Add([behind] { behind->SyncFileSystem(); });
        } catch (...) {
            // Without it the sync at the end writes everything itself.
        }
    }
}

void TCustomPack::CommitRestoreFile(TNewFile& File) { CommitRestored(File, Entry); }

void TCustomPack::CommitRestored(TNewFile& File, const TEntry& Record) {
    SealRestored(File, Record, FDates);
    File.Commit(SyncEachFile);
}

void TCustomPack::SealRestored(TNewFile& File, const TEntry& Record, TFileDates& Dates) const {
    // A time that cannot be set does not fail the entry.
    Dates.Set(File.Handle(), Record.Time);
    File.SetPermissions(Record.Attr, FCreationMask);
    File.Seal(SyncEachFile);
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
    RestoreInPlace = false;
    if (!OpenRestoreFile(destination, outFile)) {
        if (OnError) OnError(this, destination);
        if (OnClose) OnClose(this, destination);
        return false;
    }
    bool stopped = false;
    try {
        // Read where it lies, the stored data is only passed over here.
        int32_t blocks = RestoreInPlace ? 0 : Entry.Size / FBufferSize;
        for (int32_t i = 0; i < blocks && !stopped; ++i) {
            if (Cancel) {
                stopped = true;
                break;
            }
            int32_t got = ReadBlock(FBufferSize);
            outFile.BlockWrite(Buffer, got);
        }
        if (RestoreInPlace) {
            SkipData(Entry.Size);
        } else if (!stopped) {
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
    FWritten.clear();
    FCreationMask = CreationMask();
    // Every 40 ms: often enough that the final sync finds little left, seldom enough that a run
    // writing small files does not spend its time waiting on the disk.
    if (!SyncEachFile) FSyncBehind = std::make_unique<TSyncBehind>(std::chrono::milliseconds(40));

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
        result = EntriesDone(result && !failure) && !failure;
    } catch (...) {
        RecordError(TPackFault::Package, "");
        if (!failure) failure = std::current_exception();
    }
    try {
        PackFile.Close();
    } catch (...) {
        RecordError(TPackFault::Package, "");
        PackFile.CloseQuietly();
        if (!failure) failure = std::current_exception();
    }
    // Files put in place without being written through each: all of them reach the disk before the
    // run says it is done. A sync behind the run that failed fails it, though the final sync may
    // find nothing left to fail on.
    if (FSyncBehind) {
        if (std::exception_ptr behind = FSyncBehind->Stop()) {
            try {
                std::rethrow_exception(behind);
            } catch (...) {
                RecordError(TPackFault::Package, "");
                result = false;
            }
        }
        FSyncBehind.reset();
    }
    for (const auto& [device, folder] : FWritten) {
        try {
            folder.SyncFileSystem();
        } catch (...) {
            RecordError(TPackFault::Package, "");
            result = false;
        }
    }
    FWritten.clear();
    EndRun(failure);
    FWalk = TWalk();
    FRunning = false;
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace pck
