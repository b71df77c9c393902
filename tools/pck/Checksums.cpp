/*
 * Encodes and parses the checksum record kept as package header data. The record is an 8-byte tag,
 * a kind byte and a 4-byte entry count, then 4-byte values, and last a CRC-32 of everything before
 * it, all little-endian. The per-entry kind holds one CRC per entry; when that would exceed 65535
 * bytes, a single digest is stored instead. EncodedSize and For apply the same size rule, so the
 * placeholder reserved before packing matches the record encoded after it.
 */
#include "tools/pck/Checksums.h"

#include <cstring>

namespace pck {

namespace {

constexpr char Tag[8] = {'P', 'C', 'K', 'C', 'R', 'C', '3', '2'};
// Tag, kind byte and count make 13 bytes; every record also ends with a 4-byte CRC.
constexpr size_t FixedSize = sizeof Tag + 1 + 4;
constexpr size_t MaxHeaderData = 0xFFFF;

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// E.g. 10 entries give 13 + 40 + 4 = 57 bytes. From 16380 entries up, the per-entry form would
// pass 65535, and the digest form's 21 bytes is used instead.
size_t TChecksumRecord::EncodedSize(size_t Entries) {
    size_t perEntry = FixedSize + 4 * Entries + 4;
    return perEntry <= MaxHeaderData ? perEntry : FixedSize + 4 + 4;
}

TChecksumRecord TChecksumRecord::For(const std::vector<uint32_t>& EntryCrcs, uint32_t AllDigest) {
    TChecksumRecord record;
    record.Entries = static_cast<uint32_t>(EntryCrcs.size());
    if (FixedSize + 4 * EntryCrcs.size() + 4 <= MaxHeaderData) {
        record.Kind = PerEntry;
        record.Crcs = EntryCrcs;
    } else {
        record.Kind = Digest;
        record.Crcs = {AllDigest};
    }
    return record;
}

std::string TChecksumRecord::Encode() const {
    std::string out(Tag, sizeof Tag);
    out.push_back(static_cast<char>(Kind));
    Put32(out, Entries);
    for (uint32_t crc : Crcs) Put32(out, crc);
    // The trailing CRC covers the tag, kind, count and every value.
    Put32(out, Crc32(0, out.data(), out.size()));
    return out;
}

TChecksumState ParseChecksumRecord(const void* Data, size_t Size, TChecksumRecord& Record) {
    const auto* p = static_cast<const uint8_t*>(Data);
    // Missing data or a missing tag means the header data is not a checksum record (Absent). A
    // record with the tag but a bad shape or CRC is Damaged.
    if (Data == nullptr || Size < sizeof Tag || std::memcmp(p, Tag, sizeof Tag) != 0) return TChecksumState::Absent;
    // The CRC is verified before any field is read.
    if (Size < FixedSize + 4 || Crc32(0, p, Size - 4) != Get32(p + Size - 4)) return TChecksumState::Damaged;
    Record.Kind = static_cast<TChecksumRecord::TKind>(p[sizeof Tag]);
    Record.Entries = Get32(p + sizeof Tag + 1);
    // Counts the 4-byte values between the count and the trailing CRC; e.g. a Size of 57 gives (57
    // − 13 − 4) / 4 = 10.
    size_t values = (Size - FixedSize - 4) / 4;
    if ((Size - FixedSize - 4) % 4 != 0) return TChecksumState::Damaged;
    // A per-entry record needs one value per entry, and a digest record exactly one value; any
    // other kind byte counts as damaged.
    if (Record.Kind == TChecksumRecord::PerEntry ? values != Record.Entries : Record.Kind != TChecksumRecord::Digest || values != 1)
        return TChecksumState::Damaged;
    Record.Crcs.clear();
    for (size_t i = 0; i < values; ++i) Record.Crcs.push_back(Get32(p + FixedSize + 4 * i));
    return TChecksumState::Present;
}

}  // namespace pck
