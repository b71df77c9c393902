#pragma once
// The block a setup executable carries after its image: the setup's data (its compiled forms and the
// product description), followed by a trailer that seals it. Nothing inside the image is changed, so
// the same works for any executable format whose end ExamineImage can find.
//
// Trailer (56 bytes, the file's last): the signature "PCKBLK01", the block's offset in the file and
// its length (both 64-bit little-endian), and the SHA-256 of the block. The block must start where
// the image ends and end where the trailer starts.
//
// Setup data (the block's content): the signature "PCKSETUP", then records of a kind byte ('F' a
// binary form, 'D' the product description), a 32-bit little-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pck {

inline constexpr char AppendedTrailerSignature[8] = {'P', 'C', 'K', 'B', 'L', 'K', '0', '1'};
inline constexpr size_t AppendedTrailerSize = 56;

enum class TAppendedState {
    Absent,   // the file ends where its image ends: nothing was appended
    Intact,   // a block sealed by a trailer that matches it
    Damaged,  // bytes after the image that are not an intact block (or no image to be found)
};

struct TAppendedBlock {
    TAppendedState State = TAppendedState::Absent;
    // Where the image ends (the block's offset when there is one).
    uint64_t ImageEnd = 0;
    // The block's place in the file when Intact.
    uint64_t Offset = 0;
    uint64_t Length = 0;
    // The block's bytes when Intact (ReadAppendedBlock only).
    std::vector<uint8_t> Data;
    // Why the block is Damaged.
    std::string Problem;
};

// Examines a whole executable file's bytes (Data stays empty).
TAppendedBlock FindAppendedBlock(const uint8_t* File, size_t Size);
// Reads the file (following links) and examines it, with the block's bytes in Data. Raises
// EInOutError naming the file when it cannot be read.
TAppendedBlock ReadAppendedBlock(const std::string& FileName);

// The trailer that seals Block placed at Offset.
std::vector<uint8_t> AppendedTrailer(uint64_t Offset, const std::vector<uint8_t>& Block);

struct TSetupData {
    std::vector<std::vector<uint8_t>> Forms;
    std::string Description;
    bool HasDescription = false;
};

std::vector<uint8_t> EncodeSetupData(const TSetupData& Data);
// False, with the reason, when the bytes are not setup data (a form without the "TPF0" signature,
// a record cut short, two descriptions, an unknown kind).
bool DecodeSetupData(const uint8_t* Bytes, size_t Size, TSetupData& Data, std::string& Problem);

// Reads a whole file, following links (raises EInOutError naming it).
std::vector<uint8_t> ReadFileBytes(const std::string& FileName);

}  // namespace pck
