#pragma once
// The checksum record that pck keeps in a package's header data, so that damaged or missing entries
// are found by pck t and pck x. Readers that do not know it see opaque header data.
//
// Layout (all numbers little-endian):
//   offset  size   field
//   0       8      tag "PCKCRC32"
//   8       1      kind: 1 = one CRC-32 per entry; 2 = one digest: the CRC-32 over the entries'
//                  CRC-32s (4 bytes each, in entry order), for packages with more than 16,379 entries
//   9       4      number of entries in the package
//   13      4*k    kind 1: the CRC-32 of each entry's original bytes, in entry order (k = entries);
//                  kind 2: one CRC-32 (k = 1)
//   13+4k   4      CRC-32 of the bytes before it, so a damaged record is told from a damaged entry
// The CRC-32 is the one of zlib and PNG (reflected polynomial 0xEDB88320, initial and final XOR with
// 0xFFFFFFFF). Kind 1 is used while the record fits the 65,535 bytes of header data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compress/Crc32.h"

namespace pck {

struct TChecksumRecord {
    enum TKind : uint8_t { PerEntry = 1, Digest = 2 };
    TKind Kind = PerEntry;
    uint32_t Entries = 0;
    // Kind PerEntry: one value per entry; kind Digest: the one value.
    std::vector<uint32_t> Crcs;

    // The record for these entry checksums; AllDigest is the CRC-32 over the list of entry checksums
    // (each 4 bytes, little-endian, in entry order), used when the per-entry list does not fit.
    static TChecksumRecord For(const std::vector<uint32_t>& EntryCrcs, uint32_t AllDigest);
    // Size of the encoded record for that many entries.
    static size_t EncodedSize(size_t Entries);
    std::string Encode() const;
};

enum class TChecksumState : uint8_t { Absent, Damaged, Present };

// Reads header data: Absent when it is not a checksum record at all (no tag), Damaged when the tag
// is there but the record does not check out.
TChecksumState ParseChecksumRecord(const void* Data, size_t Size, TChecksumRecord& Record);

}  // namespace pck
