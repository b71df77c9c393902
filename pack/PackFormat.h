#pragma once
// The PCK10 package layout, the one place that knows where each field of a volume header and of an
// entry record lies. Numbers are little-endian; the date is an IEEE double (days since 30 December
// 1899, as TDateTime counts them).
//
// Volume header, at the start of every volume:
//
//    0          5          13         15           17
//    +----------+----------+----------+------------+------------------------+
//    | "PCK10"  | Date     | Disk     | HeaderSize | header data            |
//    | 5 bytes  | double   | uint16   | uint16     | HeaderSize bytes       |
//    +----------+----------+----------+------------+------------------------+
//    |<-------- every volume -------->|<-------- first volume only -------->|
//
//  Date is the set date, the same in every volume of a set; Disk counts volumes from 1.
//
// Entry record, after the header (data) and after each entry's stored data:
//
//    0          4          6          10          11
//    +----------+----------+----------+-----------+---------------------+------------------+
//    | Size     | Attr     | Time     | NameLength| Name                | stored data      |
//    | int32    | uint16   | uint32   | uint8     | NameLength bytes    | Size bytes       |
//    +----------+----------+----------+-----------+---------------------+------------------+
//
//  Size is never negative; Time is a DOS date and time (local); Name uses "\" as delimiter. A record
//  never spans two volumes; the stored data may run on into the next volume, behind its header.
#include <cstdint>
#include <cstring>

#include "platform/os/Endian.h"

namespace pck {

// Where a field lies: its offset from the start of its structure and its length in bytes.
struct TPackField {
    int32_t Offset;
    int32_t Size;
    constexpr int32_t End() const { return Offset + Size; }
};

inline constexpr char PackSignature[5] = {'P', 'C', 'K', '1', '0'};

namespace VolumeField {
inline constexpr TPackField Signature{0, sizeof PackSignature};
inline constexpr TPackField Date{Signature.End(), 8};
inline constexpr TPackField Disk{Date.End(), 2};
// First volume only.
inline constexpr TPackField HeaderSize{Disk.End(), 2};
}  // namespace VolumeField

namespace EntryField {
inline constexpr TPackField Size{0, 4};
inline constexpr TPackField Attr{Size.End(), 2};
inline constexpr TPackField Time{Attr.End(), 4};
inline constexpr TPackField NameLength{Time.End(), 1};
}  // namespace EntryField

// The header every volume starts with.
inline constexpr int32_t PackVolumeHeaderSize = VolumeField::Disk.End();
// The first volume's header up to its header data.
inline constexpr int32_t PackFirstHeaderSize = VolumeField::HeaderSize.End();
// An entry record up to its name.
inline constexpr int32_t PackEntryFixedSize = EntryField::NameLength.End();
// The largest stored data an entry can carry (Size is an int32).
inline constexpr int64_t PackMaxEntrySize = 0x7FFFFFFF;

static_assert(PackVolumeHeaderSize == 15 && PackFirstHeaderSize == 17 && PackEntryFixedSize == 11,
              "the PCK10 layout is fixed");

// The fields of a volume header that every volume carries.
struct TVolumeHeader {
    double Date = 0;
    uint16_t Disk = 0;

    // Whether Bytes (PackVolumeHeaderSize of them) start with the signature.
    static bool HasSignature(const uint8_t* Bytes) {
        return std::memcmp(Bytes + VolumeField::Signature.Offset, PackSignature, sizeof PackSignature) == 0;
    }
    static TVolumeHeader Load(const uint8_t* Bytes) {
        uint64_t bits = LoadLE64(Bytes + VolumeField::Date.Offset);
        TVolumeHeader header;
        std::memcpy(&header.Date, &bits, sizeof header.Date);
        header.Disk = LoadLE16(Bytes + VolumeField::Disk.Offset);
        return header;
    }
    // Writes PackVolumeHeaderSize bytes, the signature included.
    void Store(uint8_t* Bytes) const {
        std::memcpy(Bytes + VolumeField::Signature.Offset, PackSignature, sizeof PackSignature);
        uint64_t bits;
        std::memcpy(&bits, &Date, sizeof bits);
        StoreLE64(Bytes + VolumeField::Date.Offset, bits);
        StoreLE16(Bytes + VolumeField::Disk.Offset, Disk);
    }
};

// The fixed part of an entry record.
struct TEntryFixed {
    int32_t Size = 0;
    uint16_t Attr = 0;
    uint32_t Time = 0;
    uint8_t NameLength = 0;

    static TEntryFixed Load(const uint8_t* Bytes) {
        return {static_cast<int32_t>(LoadLE32(Bytes + EntryField::Size.Offset)), LoadLE16(Bytes + EntryField::Attr.Offset),
                LoadLE32(Bytes + EntryField::Time.Offset), Bytes[EntryField::NameLength.Offset]};
    }
    // Writes PackEntryFixedSize bytes.
    void Store(uint8_t* Bytes) const {
        StoreLE32(Bytes + EntryField::Size.Offset, static_cast<uint32_t>(Size));
        StoreLE16(Bytes + EntryField::Attr.Offset, Attr);
        StoreLE32(Bytes + EntryField::Time.Offset, Time);
        Bytes[EntryField::NameLength.Offset] = NameLength;
    }
};

// The length of a whole entry record (without the stored data) for a name of NameLength bytes.
constexpr int64_t PackRecordLength(size_t NameLength) { return PackEntryFixedSize + static_cast<int64_t>(NameLength); }

}  // namespace pck
