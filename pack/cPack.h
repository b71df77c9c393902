#pragma once
// The package engine: reads packages (a "PCK10" volume header, then entry records each followed by the
// entry's stored bytes, possibly spread over several volumes that share one path) and extracts them
// entry by entry into a destination folder. Four virtual operations decide how stored bytes become a
// file; this base class writes them unchanged, TPackLz decompresses them.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/BlockFile.h"
#include "platform/Component.h"
#include "platform/FileTimes.h"
#include "platform/ShortString.h"
#include "platform/Strings.h"

namespace pck {

enum TPathOption : uint8_t { poNone, poFullPath, poRelative };

// Signature that starts every volume.
inline constexpr char PackSignature[5] = {'P', 'C', 'K', '1', '0'};
// Volume header: signature, set date (double), disk number (uint16).
inline constexpr int32_t PackVolumeHeaderSize = 15;
// Fixed part of an entry record: Size (int32), Attr (uint16), Time (uint32), name length (uint8).
inline constexpr int32_t PackEntryFixedSize = 11;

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

// Joins a folder and an entry name: a delimiter is appended to a non-empty folder that lacks one, one
// leading delimiter of the name is dropped. The result is cut at 255 characters.
ShortString CombinePath(const ShortString& Folder, const ShortString& Name);
// The same join without the cut, so a caller can tell when the ShortString would lose characters.
std::string CombinePathFull(std::string_view Folder, std::string_view Name);

// DOS-style wildcard comparison of two paths: equal folder parts, then an 8-character base name and a
// 12-character extension compared position by position, '?' in Pattern matching any character and '*'
// standing for the rest of its field. Base name and extension ignore ASCII case.
bool MatchName(const ShortString& Pattern, const ShortString& Path);

// Whether an entry name could lead out of the destination folder or cannot name a file there: a ".."
// segment (either delimiter), a NUL byte, or an absolute path left after the one leading delimiter
// that the join drops.
bool IsUnsafeEntryName(std::string_view Name);

class TCustomPack : public TComponent {
public:
    static constexpr int32_t FBufferSize = 8192;

    explicit TCustomPack(TComponent* AOwner);
    ~TCustomPack() override;
    std::string ClassName() const override { return "TCustomPack"; }

    // Extracts the package at PackFileName into Directory. False when the package cannot be read, an
    // entry fails or the run is cancelled.
    bool Unpack();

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

    // Whether the current Entry is to be extracted (Items and Excludes against Directory).
    bool IsSelected() const;

protected:
    // How an entry's bytes reach the package (building) and a file (extraction). Each catches every
    // exception and reports false.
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
    // Closes the open volume and asks for the next one until it is accepted or the user cancels.
    // Reading false (building) is not supported by this engine yet and raises.
    bool NextDisk(bool Reading);
    // Extracts the current Entry; false when it failed.
    bool UnpackEntry();

    // Makes ready the destination of a restored file: creates its folder part with all missing parents
    // without ever passing through a symbolic link below Directory, and removes a symbolic link that
    // stands at the path itself. False when the path cannot be used; nothing is created outside
    // Directory. Derived engines call it before they write the destination.
    bool PrepareRestorePath(const ShortString& FileName);

    // Position of the open volume in per cent of its size (0 when no volume is open).
    int Percent() const;
    void Progress(const ShortString& FileName);

private:
    void FreeHeaderData();
    bool UnpackEntries();

    TStringList FItems;
    TStringList FExcludes;
    TStringList FPackList;
    bool FRunning = false;
};

}  // namespace pck
