// The package format read and written: volume headers, entry records and stored data, across the
// volumes of a set.
#include "pack/cPack.h"

#include <cmath>
#include <cstring>

#include "pack/PackFormat.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileIdentity.h"

namespace pck {

bool TCustomPack::ReadHeader() {
    try {
        PackFile.Reset();
        // Records are read a few bytes at a time: one read of the system serves many of them.
        PackFile.ReadAhead(PackReadAhead);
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
            PackDate = TVolumeHeader::Load(header).Date;
            uint8_t sizeBytes[VolumeField::HeaderSize.Size];
            accepted = PackFile.BlockRead(sizeBytes, VolumeField::HeaderSize.Size) == VolumeField::HeaderSize.Size;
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
    const TVolumeHeader read = TVolumeHeader::Load(header);
    accepted = accepted && TVolumeHeader::HasSignature(header) && read.Disk == Disk && read.Date == PackDate;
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
                    VolumeShrank() ? ShrankMessage()
                                   : PackFileName.str() + ": the entry record " +
                                         (previous.empty() ? std::string("at the start") : "after '" + previous + "'") +
                                         " is damaged or cut short");
        return false;
    };
    try {
        uint8_t fixed[PackEntryFixedSize];
        if (PackFile.BlockRead(fixed, PackEntryFixedSize) != PackEntryFixedSize) return damaged();
        const TEntryFixed record = TEntryFixed::Load(fixed);
        Entry.Size = record.Size;
        Entry.Attr = record.Attr;
        Entry.Time = record.Time;
        const uint8_t length = record.NameLength;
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
            if (VolumeShrank()) throw Exception(ShrankMessage());
            if (!PackFile.Eof()) throw Exception("Error reading data block");
            if (NextDisk(true)) done += PackFile.BlockRead(Buffer + done, Count - done);
        }
    } catch (...) {
        RecordError(TPackFault::Package, Entry.Name.str());
        Cancel = true;
    }
    return done;
}

bool TCustomPack::VolumeShrank() const { return PackFile.IsOpen() && PackFile.MeasureSize() < FVolumeSize; }

std::string TCustomPack::ShrankMessage() const { return PackFileName.str() + ": the package became shorter while it was read"; }

void TCustomPack::SkipData(int32_t Count) {
    int64_t remaining = Count;
    int64_t size = PackFile.FileSize();
    int64_t position = PackFile.FilePos();
    while (!Cancel && position + remaining > size) {
        // Data that goes on in the next volume, unless this one was cut while it was read. A cut
        // that the skip does not reach is met by the next read, which says so.
        if (VolumeShrank())
            throw EInOutError(0, ShrankMessage());
        remaining -= size - position;
        if (NextDisk(true)) {
            size = PackFile.FileSize();
            position = PackFile.FilePos();
        }
    }
    if (!Cancel) PackFile.Seek(position + remaining);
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
                      TVolumeHeader::HasSignature(header) && TVolumeHeader::Load(header).Date == PackDate;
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

        uint8_t header[PackFirstHeaderSize];
        TVolumeHeader{PackDate, static_cast<uint16_t>(Disk)}.Store(header);
        StoreLE16(header + VolumeField::HeaderSize.Offset, HeaderSize);
        PackFile.Assign(PackFileName.str());
        PackFile.Rewrite();
        PackFile.BlockWrite(header, Disk == 1 ? PackFirstHeaderSize : PackVolumeHeaderSize);
        if (Disk == 1 && HeaderSize != 0) PackFile.BlockWrite(HeaderData, HeaderSize);
        return true;
    } catch (const std::exception& e) {
        FHeaderError = e.what();
        RecordError(TPackFault::Package, "");
        PackFile.CloseQuietly();
        return false;
    }
}

}  // namespace pck
