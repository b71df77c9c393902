#pragma once
// The package engine: reads packages (a "PCK10" volume header, then entry records each followed by the
// entry's stored bytes, possibly spread over several volumes that share one path) and extracts them
// entry by entry into a destination folder, and builds them from files. Four virtual operations decide
// how a file becomes stored bytes and back; this base class stores the bytes unchanged, TPackLz
// compresses them.
//
// Building (Pack) works as follows.
// - Items: every line names a file, a folder or a wildcard pattern. A relative line is taken relative
//   to Directory (the current folder when Directory is empty); either delimiter may be used. A file
//   line takes that file. A folder line takes every file below it, sub-folders included; symbolic
//   links to folders are not followed and only regular files are taken. A line whose name part holds
//   "*" or "?" is a pattern: it takes the regular files of its folder (not of the sub-folders) whose
//   names MatchName accepts. A line that takes no file at all is an error, so are wildcards in a
//   folder part and an empty Items list.
// - Excludes: every line is a MatchName pattern that keeps matching files out. A line without a folder
//   part is compared with the file's name alone (so "*.bak" keeps out such files at any depth); a line
//   with a folder part is compared with the name the entry would be stored under.
// - Stored names always use "\" as delimiter. PathOption poNone stores the file name alone;
//   poFullPath the absolute path of the file, "." and ".." resolved, without its leading delimiter;
//   poRelative the path relative to the folder that the Items line names (the folder itself for a
//   folder line, the line's folder part for a file or pattern line).
// - Order: Items lines in their order; below a folder, depth first with the names of each folder in
//   byte order (a sub-folder's files where its name sorts). A file taken by two lines is stored once,
//   where it is first taken. The package file itself is never taken.
// - Refused with an exception before anything is written (the message names the file): a stored name
//   that is empty, longer than 255 characters, holds a control character or would lead out of the
//   destination; a source path longer than 255 characters; two files with one stored name; a file of
//   2 GiB or more. Nothing is ever cut.
// - Disk 1 takes the current date (or FixedDate) as the set date; should the file at PackFileName carry that very
//   date (a package built in the same millisecond), the next larger date value is taken instead.
// - OnPrepared receives the internal list before the first volume is written: one line per entry, in
//   writing order, "StoredName<TAB>SourcePath". The source path is absolute or relative to the current
//   folder, whichever is shorter, and must not exceed 255 characters (the storing operations take it
//   as a ShortString). The handler may delete, reorder or change lines; the engine writes what the
//   list then holds, after checking the names again.
// - HeaderData: whatever the engine holds when Pack starts is written after the first volume's header
//   (SetHeaderData copies bytes into a buffer the engine owns; header data taken by an earlier Unpack is
//   written as well). At most 65,535 bytes.
// - VolumeSize: 0 writes one volume of any size. Otherwise no volume grows beyond VolumeSize bytes:
//   stored data is cut where the volume is full, and cut earlier, inside the data of the entry before,
//   when the next entry record (and any records of empty entries behind it) would not fit whole, so
//   every volume but the last ends inside an entry's stored data. Each further volume is asked for with
//   NextDisk(false) and its prompt. A VolumeSize too small to hold the first volume's header with the
//   first records, or a later header with one data byte and the longest run of records, is refused.
// - Result: true when every entry was written. False when a source cannot be opened or read (OnError and
//   OnClose name the source file), when OnProgress sets Cancel, or when the user cancels a disk prompt.
//   Failures to create or write the package raise EInOutError naming it. After a false result or an
//   exception the volume that is open is deleted, so no package that lacks entries passes for whole;
//   after a cancelled disk prompt no volume is open and those written so far stay as they are. Pack
//   and Unpack do not run on one engine at the same time.
// - OnProgress is called before and after every entry with the entry's stored name and the share of
//   source bytes done, and once more at the end with an empty name and 100, as with Unpack.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/EntryNames.h"
#include "pack/MatchName.h"
#include "pack/PackFormat.h"
#include "pack/SyncBehind.h"
#include "platform/os/BlockFile.h"
#include "platform/classes/Component.h"
#include "platform/os/FileTimes.h"
#include "platform/classes/ShortString.h"
#include "platform/classes/Strings.h"
#include "platform/os/NewFiles.h"

namespace pck {

enum TPathOption : uint8_t { poNone, poFullPath, poRelative };

// How far a failure reaches, graded as archive libraries grade it: one entry could not be stored or
// restored (its neighbours are unaffected), the package cannot be read or written on, or the user
// or a handler cancelled.
enum class TPackFault : uint8_t { None, Entry, Package, Cancelled };

// Why the last Pack or Unpack reported false or raised: the first failure of the run, since what
// follows it is usually its consequence. EntryName is the stored name of the entry concerned (empty
// when the failure concerns no entry); Message is the original text of the exception or check.
struct TPackError {
    TPackFault Fault = TPackFault::None;
    std::string EntryName;
    std::string Message;
};

// The entry being processed, as its record carries it.
class TEntry {
public:
    int32_t Size = 0;
    uint16_t Attr = 0;
    uint32_t Time = 0;  // DOS date and time, local
    ShortString Name;
};

using TOnProgress =
    std::function<void(TComponent* Sender, const ShortString& FileName, int Percent, bool& Cancel)>;
using TOnIO = std::function<void(TComponent* Sender, ShortString& FileName)>;
using TOnError = std::function<void(TComponent* Sender, const ShortString& FileName)>;
using TOnPrepared = std::function<void(TComponent* Sender, TStrings& PackList)>;

struct TPackItem;

class TCustomPack : public TComponent {
public:
    static constexpr int32_t FBufferSize = 8192;
    // What a package being read is read ahead by (its records are a few bytes each).
    static constexpr int32_t PackReadAhead = 64 * 1024;

    explicit TCustomPack(TComponent* AOwner);
    ~TCustomPack() override;
    std::string ClassName() const override { return "TCustomPack"; }

    // Extracts the package at PackFileName into Directory. False when the package cannot be read, an
    // entry fails or the run is cancelled.
    bool Unpack();
    // Builds the package at PackFileName from Items (see the top of this header).
    bool Pack();

    // Copies Size bytes into a header data buffer that the engine owns, for the next Pack. Size 0 drops
    // the header data.
    void SetHeaderData(const void* Data, uint16_t Size);

    // Properties.
    TStrings& Items() { return FItems; }
    const TStrings& Items() const { return FItems; }
    void SetItems(const TStrings& Value) { FItems.Assign(Value); }
    TStrings& Excludes() { return FExcludes; }
    const TStrings& Excludes() const { return FExcludes; }
    void SetExcludes(const TStrings& Value) { FExcludes.Assign(Value); }

    ShortString PackFileName;
    ShortString Directory;
    TPathOption PathOption = poNone;
    // Largest size of a volume that Pack writes; 0 = one volume.
    int64_t VolumeSize = 0;
    // When not 0, the set date that Pack gives disk 1 instead of the current date, so that the same
    // files give the same package.
    TDateTime FixedDate = 0;
    // Whether Unpack writes every restored file through to the disk before it takes its name. When
    // false, only files that replace others are (see TNewFile::Commit), and Unpack syncs the file
    // systems it wrote to once at its end, whatever its result; a failure to sync fails the run.
    bool SyncEachFile = true;
    // When set, every restored file is registered there while it is written under its temporary
    // name, so that a stop of the run can remove it (see TPendingFiles).
    TPendingFiles* PendingFiles = nullptr;

    TOnPrepared OnPrepared;
    TOnIO OnOpen;
    TOnIO OnClose;
    TOnError OnError;
    TOnProgress OnProgress;

    // State, open to derived engines and to callers that inspect a run.
    uint16_t SavedErrorMode = 0;
    TDateTime PackDate = 0;
    int32_t Disk = 0;
    bool Cancel = false;
    void* HeaderData = nullptr;
    uint16_t HeaderSize = 0;
    bool OwnsHeaderData = false;
    uint8_t Buffer[FBufferSize] = {};
    TBlockFile PackFile;
    TEntry Entry;

    // Whether the current Entry is to be extracted (Items and Excludes against Directory). Called once
    // for every entry that Unpack reads, in order; a derived engine may select otherwise.
    virtual bool IsSelected() const;

    // Cleared when Pack or Unpack starts; see TPackError.
    TPackError LastError;

protected:
    // Notes a failure in LastError unless the run already holds one. Within a catch block, Message may
    // be left empty to take the text of the exception being handled.
    void RecordError(TPackFault Fault, const std::string& EntryName, std::string Message = {});
    // RecordError for the current Entry.
    void RecordEntryError(std::string Message = {}) { RecordError(TPackFault::Entry, Entry.Name.str(), std::move(Message)); }
    // Records that OnProgress or a prompt cancelled the run at the current Entry; returns false.
    bool Cancelled() {
        RecordError(TPackFault::Cancelled, Entry.Name.str(), "cancelled");
        return false;
    }

    // How an entry's bytes reach the package (building) and a file (extraction). Each catches every
    // exception, records it and reports false.
    virtual bool OpenStoreFile(ShortString& FileName, TBlockFile& F);
    virtual bool CloseStoreFile(ShortString& FileName, TBlockFile& F);
    virtual bool OpenRestoreFile(ShortString& FileName, TBlockFile& F);
    virtual bool CloseRestoreFile(ShortString& FileName, TBlockFile& F);

    // Opens PackFile and reads the volume header for the expected Disk; false when the volume is
    // rejected (it is then closed). Raises "Pack Header size mismatch".
    bool ReadHeader();
    // Reads the next entry record into Entry; false when it is cut short or damaged.
    bool ReadEntry();
    // Reads Count bytes of stored data into Buffer, changing volumes as needed. Never raises: a failure
    // or a cancelled prompt sets Cancel. Returns the number of bytes delivered.
    int32_t ReadBlock(int32_t Count);
    // Passes over Count bytes of stored data by seeking, changing volumes as needed.
    void SkipData(int32_t Count);
    // Creates the volume Disk at PackFileName and writes its header (set date, and for disk 1 the header
    // data; disk 1 also takes a new set date). False when the file already holds a volume of this set,
    // or cannot be created or written; PackFile is then closed.
    bool WriteHeader();
    // Closes the open volume and asks for the next one until it is accepted (Reading) or written (not
    // Reading) or the user cancels. A derived engine may find its volumes elsewhere than at one path.
    virtual bool NextDisk(bool Reading);
    // Extracts the current Entry; false when it failed.
    bool UnpackEntry();

    // Starts the file for the destination FileName and returns it, ready to be written: its folders
    // are walked from Directory one at a time (created when missing) without ever passing through a
    // link, and the file is created new under a temporary name in its final folder; Commit puts it in
    // place. Raises EInOutError naming the file when the path cannot be used: a link, file or special
    // file where a folder is due, anything but a regular file at the name itself, or a volume of the
    // package being read (or the file Reading, when given) at the name. A destination outside
    // Directory (moved by an OnOpen handler) is walked from its own folder. Derived engines call it
    // to write their destination.
    std::unique_ptr<TNewFile> CreateRestoreFile(const ShortString& FileName, const std::string& Reading = {});
    // Sets the entry's time and attributes on File and puts it in place under its name. A derived
    // engine may check the file first: raising there fails the entry, and what stood at the name
    // stays as it was.
    virtual void CommitRestoreFile(TNewFile& File);
    // What CommitRestoreFile does, for the entry of this record.
    void CommitRestored(TNewFile& File, const TEntry& Record);
    // The part of CommitRestored done through File's descriptor: its time and attributes, then
    // TNewFile::Seal. It reads nothing that changes while Unpack runs, so a derived engine may run
    // it on another thread, with Dates of that thread's own; CommitRestored then only gives the
    // file its name.
    void SealRestored(TNewFile& File, const TEntry& Record, TFileDates& Dates) const;
    // Called once the entries are through, whatever the result of the run so far (Result); a derived
    // engine that finishes files after the engine moved on finishes the rest here. Returns the result.
    virtual bool EntriesDone(bool Result) { return Result; }

    // Set by OpenStoreFile when the entry's stored data lies in memory instead of in the file F:
    // StoreEntry then stores the StoreDataSize bytes at StoreData and leaves F alone. Cleared before
    // every OpenStoreFile; the bytes must stay until CloseStoreFile.
    const uint8_t* StoreData = nullptr;
    int64_t StoreDataSize = 0;

    // Set by OpenRestoreFile when the file is restored from the stored data where it lies in the open
    // volume (from StoredDataAt, Entry.Size bytes), read by CloseRestoreFile: Unpack then passes over
    // the stored data instead of copying it into OpenRestoreFile's file.
    bool RestoreInPlace = false;
    int64_t StoredDataAt = 0;

    // Whether the stored data of the entry being restored arrived whole; set before CloseRestoreFile,
    // which puts the file in place only then: a failed entry leaves no partial file behind, and an
    // older file of the same name as it was.
    bool RestoreComplete = false;
    // The file that the base engine's OpenRestoreFile started, until CloseRestoreFile.
    std::unique_ptr<TNewFile> RestoreFile;

    // Position of the open volume in per cent of its size (0 when no volume is open).
    int Percent() const;
    void Progress(const ShortString& FileName);

private:
    void FreeHeaderData();
    // The end of every Pack and Unpack: the final progress call, then the caller's error mode back.
    // An exception of the progress handler becomes Failure unless the run already holds one.
    void EndRun(std::exception_ptr& Failure);
    bool UnpackEntries();
    void PreparePackList();
    std::vector<TPackItem> TakePackList() const;
    bool PackEntries(const std::vector<TPackItem>& List);
    bool StoreEntry(const std::vector<TPackItem>& List, size_t Index, int64_t& Done, int64_t Total);

    // Whether the open volume is shorter than it was when its header was read: a package that
    // shrinks while it is read is damaged, not at its end.
    bool VolumeShrank() const;
    // What is said of a package found shorter than it was (VolumeShrank).
    std::string ShrankMessage() const;
    // The folder of a restored file, from the folders walked for the entries before when they are the
    // same. NativeFolder has no trailing delimiter.
    const TFolder& RestoreFolder(const std::string& NativeFolder);

    // The folders walked for the last restored file: the start folder, then one per name below it.
    struct TWalk {
        std::string Start;
        TFolder StartFolder;
        std::vector<std::pair<std::string, TFolder>> Chain;
    } FWalk;
    // One folder of every file system that files were restored to in this run, for the sync at its
    // end when SyncEachFile is false.
    std::vector<std::pair<uint64_t, TFolder>> FWritten;
    // Syncs the file systems in FWritten behind the run, while Unpack runs without SyncEachFile.
    std::unique_ptr<TSyncBehind> FSyncBehind;
    void NoteWritten(const TFolder& Folder);
    // Every volume read in this run, and the size of the open one when its header was read.
    std::vector<TFileIdentity> FVolumes;
    int64_t FVolumeSize = 0;
    // The process's umask, read once when Unpack starts.
    unsigned FCreationMask = 0;
    TFileDates FDates;  // of the files restored by this thread

    TStringList FItems;
    TStringList FExcludes;
    TStringList FPackList;
    bool FRunning = false;
    // Why the last WriteHeader failed, for the message when the first volume cannot be written.
    std::string FHeaderError;
};

}  // namespace pck
