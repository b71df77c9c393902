// Building: the pack list's files stored one entry after the other, cut into volumes where
// VolumeSize asks for it.
#include "pack/cPack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "pack/PackFormat.h"
#include "pack/PackList.h"
#include "pack/VolumePlan.h"
#include "platform/os/ErrorMode.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"

namespace pck {

// Refuses a second run on the same engine. The TRunning guard clears FRunning on every way out,
// throws included. OnPrepared sees the prepared list before TakePackList takes it.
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

    // Checked before the package file is opened, so a volume size that is too small throws without
    // leaving any file behind.
    if (VolumeSize > 0) {
        const int64_t need = SmallestVolumeSize(list, HeaderSize);
        if (need > VolumeSize)
            throw Exception(Format("%s: a volume size of %lld bytes is too small for this package; at least %lld are needed",
                                   PackFileName.c_str(), static_cast<long long>(VolumeSize), static_cast<long long>(need)));
    }

    // The previous mode is kept in SavedErrorMode; NextDisk swaps it back in only while the disk
    // prompt is shown.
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
        // Even a run whose entries all succeeded fails if the last close throws. The package is
        // then removed and that exception becomes the run's failure.
        try {
            PackFile.Close();
        } catch (...) {
            RecordError(TPackFault::Package, "");
            PackFile.CloseQuietly();
            DeleteFile(PackFileName.view());
            failure = std::current_exception();
        }
    }
    EndRun(failure);
    if (failure) std::rethrow_exception(failure);
    return result;
}

bool TCustomPack::PackEntries(const std::vector<TPackItem>& List) {
    Cancel = false;
    Disk = 1;
    PackFile.Assign(PackFileName.str());
    if (!WriteHeader()) throw EInOutError(0, "Cannot write " + PackFileName.str() + ": " + FHeaderError);
    // The sum of the listed sizes; it is the divisor for every progress percentage.
    int64_t total = 0, done = 0;
    for (const TPackItem& item : List) total += item.Size;
    for (size_t i = 0; i < List.size(); ++i) {
        if (!StoreEntry(List, i, done, total)) return false;
    }
    return true;
}

// Returns false when the entry fails or the run is cancelled, and either ends the whole build.
// Faults that spoil the package itself are thrown instead: data of 2 GiB or more, or a record that
// no longer fits its volume.
bool TCustomPack::StoreEntry(const std::vector<TPackItem>& List, size_t Index, int64_t& Done, int64_t Total) {
    const TPackItem& item = List[Index];
    ShortString source(item.Source);
    // Done 50 of Total 200 gives 25. A Total of 0 gives 0 instead of dividing by zero.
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
    // Reset so that an earlier entry's memory data is never reused. If StoreData is set after
    // OpenStoreFile, the entry is written from memory and its size is StoreDataSize; otherwise it
    // is read from the file.
    StoreData = nullptr;
    StoreDataSize = 0;
    if (!OpenStoreFile(source, sourceFile)) return failed();
    // Closes the source on an early return or throw. It is disarmed at the end so that the
    // explicit close there can report its own failure.
    struct TCloser {
        TCustomPack& self;
        ShortString& name;
        TBlockFile& file;
        bool closed = false;
        ~TCloser() {
            if (!closed) self.CloseStoreFile(name, file);
        }
    } closer{*this, source, sourceFile};

    int64_t size = StoreDataSize;
    try {
        if (!StoreData) size = sourceFile.FileSize();
    } catch (...) {
        return failed();
    }
    if (size > PackMaxEntrySize)
        throw Exception(item.Source + ": the data to store is 2 GiB or more and cannot be stored");
    // PackMaxEntrySize keeps the size within what the 32-bit Size field can hold.
    Entry.Size = static_cast<int32_t>(size);

    // The record and the name in one write.
    uint8_t record[PackEntryFixedSize + 255];
    TEntryFixed{Entry.Size, Entry.Attr, Entry.Time, static_cast<uint8_t>(Entry.Name.size())}.Store(record);
    std::copy(Entry.Name.data(), Entry.Name.data() + Entry.Name.size(), record + PackEntryFixedSize);
    const int64_t recordLength = PackRecordLength(item.Name.size());
    if (VolumeSize > 0 && PackFile.FilePos() + recordLength > VolumeSize)
        // Only a source that changed since the list was taken (it had data, now it has none) gets here.
        throw Exception(item.Source + " changed while the package was written: its entry record does not fit the volume");
    PackFile.BlockWrite(record, static_cast<int32_t>(PackEntryFixedSize + Entry.Name.size()));

    // The records that must follow this entry's data in the same volume.
    const int64_t followingRun = RecordRunLength(List, Index + 1);

    int64_t remaining = size;
    // Each pass writes one chunk. With volumes, PlanChunk is given the room left in the current
    // volume, the records that must follow in it and whether this is the last entry. plan.Cut then
    // opens the next volume through NextDisk and WriteHeader. An empty entry never enters the
    // loop.
    while (remaining > 0) {
        TVolumeChunk plan{remaining, false};
        if (VolumeSize > 0)
            plan = PlanChunk(remaining, VolumeSize - PackFile.FilePos(), followingRun, Index + 1 == List.size());
        int64_t chunk = plan.Size;
        if (StoreData) {
            // Straight from memory, in pieces a 32-bit count can carry.
            const uint8_t* from = StoreData + (size - remaining);
            for (int64_t left = chunk; left > 0;) {
                // A 1.5 GiB chunk goes out as 1 GiB, then 0.5 GiB.
                int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, int64_t(1) << 30));
                PackFile.BlockWrite(from, piece);
                from += piece;
                left -= piece;
            }
            remaining -= chunk;
            chunk = 0;
        }
        while (chunk > 0) {
            int32_t block = static_cast<int32_t>(std::min<int64_t>(chunk, FBufferSize));
            int32_t got;
            try {
                got = sourceFile.BlockRead(Buffer, block);
            } catch (...) {
                return failed();
            }
            // A short read means the source is smaller than its size said, so the entry fails
            // before a partial block can be written.
            if (got != block) return failed(item.Source + " shrank while it was stored");
            PackFile.BlockWrite(Buffer, block);
            chunk -= block;
            remaining -= block;
        }
        if (plan.Cut && !NextDisk(false)) return false;
    }
    closer.closed = true;
    if (!CloseStoreFile(source, sourceFile)) return failed();
    Done = 0;
    // Recomputed from the listed sizes, so progress stays on the same scale as Total even when a
    // file's real size differed.
    for (size_t j = 0; j <= Index; ++j) Done += List[j].Size;
    if (OnProgress) OnProgress(this, Entry.Name, percent(), Cancel);
    // Returns true unless Cancel was set by the handler; a cancelled run returns what Cancelled()
    // gives.
    return !Cancel || Cancelled();
}


bool TCustomPack::OpenStoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        // Read-only: a source needs no write access, and read-only sources are common.
        F.Assign(FileName.str());
        F.Reset();
        return true;
    } catch (...) {
        // Any exception from assigning or opening becomes this entry's recorded error rather than
        // a failure of the run.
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

}  // namespace pck
