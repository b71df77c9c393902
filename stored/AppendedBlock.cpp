/*
 * Reads and writes the setup data appended after an executable image. The file is the image, then
 * the block, then a trailer. The trailer holds a signature, the block's offset and length as
 * 8-byte little-endian numbers, and the block's SHA-256. The block is a signature followed by
 * records, each a kind byte, a 4-byte little-endian length and the body: 'F' records are forms and
 * a single 'D' record is the product description. FindAppendedBlock and DecodeSetupData check this
 * layout; AppendedTrailer and EncodeSetupData build it.
 */
#include "stored/AppendedBlock.h"

#include <cstring>
#include <limits>
#include <optional>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "stored/ExecutableImage.h"
#include "stored/Sha256.h"

namespace pck {

namespace {

constexpr char SetupDataSignature[8] = {'P', 'C', 'K', 'S', 'E', 'T', 'U', 'P'};
constexpr uint8_t FormRecord = 'F';
constexpr uint8_t DescriptionRecord = 'D';

// Little-endian: the bytes 01 02 give 0x0201, that is 513.
uint64_t LoadLe(const uint8_t* p, unsigned length) {
    uint64_t value = 0;
    for (unsigned i = 0; i < length; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

void PutLe(std::vector<uint8_t>& out, uint64_t value, unsigned length) {
    for (unsigned i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Builds a Damaged result that still records where the image ends.
TAppendedBlock Damaged(uint64_t imageEnd, std::string problem) {
    TAppendedBlock block;
    block.State = TAppendedState::Damaged;
    block.ImageEnd = imageEnd;
    block.Problem = std::move(problem);
    return block;
}

void AddRecord(std::vector<uint8_t>& out, uint8_t kind, const uint8_t* bytes, size_t size) {
    // The length field is 4 bytes, so a body of 2^32 bytes or more could not be described.
    if (size > std::numeric_limits<uint32_t>::max()) throw Exception("setup data: a record of 4 GiB or more cannot be stored");
    out.push_back(kind);
    PutLe(out, size, 4);
    out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

TAppendedBlock FindAppendedBlock(const uint8_t* File, size_t Size) {
    std::optional<TImageInfo> image = ExamineImage(File, Size);
    if (!image) return Damaged(0, "the file is not an executable image");
    // Nothing follows the image: the result has only ImageEnd set and keeps its default state.
    if (image->End == Size) {
        TAppendedBlock block;
        block.ImageEnd = image->End;
        return block;
    }
    const uint64_t end = image->End;
    // Checks go from cheapest to costliest. The trailer must fit and carry its signature, then it
    // must describe exactly the bytes between the image's end and the trailer, and only then is
    // the hash computed.
    if (Size - end < AppendedTrailerSize) return Damaged(end, "bytes after the image but no trailer");
    const uint8_t* trailer = File + Size - AppendedTrailerSize;
    if (std::memcmp(trailer, AppendedTrailerSignature, sizeof AppendedTrailerSignature) != 0)
        return Damaged(end, "bytes after the image but no trailer");
    uint64_t offset = LoadLe(trailer + 8, 8);
    uint64_t length = LoadLe(trailer + 16, 8);
    // Example: with the image ending at 1000 in a 1500-byte file, offset must be 1000 and length
    // must be 500 minus the trailer's size.
    if (offset != end || length != Size - AppendedTrailerSize - end)
        return Damaged(end, "the trailer does not describe the bytes after the image");
    TSha256Digest digest = Sha256(File + offset, static_cast<size_t>(length));
    if (std::memcmp(digest.data(), trailer + 24, digest.size()) != 0)
        return Damaged(end, "the block does not match its SHA-256");
    TAppendedBlock block;
    block.State = TAppendedState::Intact;
    block.ImageEnd = end;
    block.Offset = offset;
    block.Length = length;
    return block;
}

std::vector<uint8_t> ReadFileBytes(const std::string& FileName) {
    int handle = FileOpen(FileName, fmOpenRead);
    if (handle < 0) RaiseLastOSError("Cannot open file", FileName);
    // Closes the handle on every exit, including a raised read error.
    struct Close {
        int handle;
        ~Close() { FileClose(handle); }
    } close{handle};
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        int32_t got = FileRead(handle, chunk, sizeof chunk);
        if (got < 0) RaiseLastOSError("Cannot read file", FileName);
        // A read of zero bytes is the end of the file.
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

TAppendedBlock ReadAppendedBlock(const std::string& FileName) {
    std::vector<uint8_t> file = ReadFileBytes(FileName);
    TAppendedBlock block = FindAppendedBlock(file.data(), file.size());
    if (block.State == TAppendedState::Intact) {
        // The file's bytes become the block's, without a second copy of a large payload.
        file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(block.Offset));
        // After the erase the block starts at index 0; resizing to Length drops the trailer.
        file.resize(static_cast<size_t>(block.Length));
        block.Data = std::move(file);
    }
    return block;
}

// Writes the trailer in the layout FindAppendedBlock reads. That function accepts it only when
// Offset is the image's end and the block sits right before the trailer.
std::vector<uint8_t> AppendedTrailer(uint64_t Offset, const std::vector<uint8_t>& Block) {
    std::vector<uint8_t> trailer(std::begin(AppendedTrailerSignature), std::end(AppendedTrailerSignature));
    PutLe(trailer, Offset, 8);
    PutLe(trailer, Block.size(), 8);
    TSha256Digest digest = Sha256(Block.data(), Block.size());
    trailer.insert(trailer.end(), digest.begin(), digest.end());
    return trailer;
}

std::vector<uint8_t> EncodeSetupData(const TSetupData& Data) {
    std::vector<uint8_t> out(std::begin(SetupDataSignature), std::end(SetupDataSignature));
    // Forms come first, in their order, then the description if there is one.
    for (const std::vector<uint8_t>& form : Data.Forms) AddRecord(out, FormRecord, form.data(), form.size());
    if (Data.HasDescription)
        AddRecord(out, DescriptionRecord, reinterpret_cast<const uint8_t*>(Data.Description.data()), Data.Description.size());
    return out;
}

bool DecodeSetupData(const uint8_t* Bytes, size_t Size, TSetupData& Data, std::string& Problem) {
    // Starts from an empty Data, so nothing from a previous decode carries over.
    Data = TSetupData{};
    if (Size < sizeof SetupDataSignature || std::memcmp(Bytes, SetupDataSignature, sizeof SetupDataSignature) != 0) {
        Problem = "no setup data signature";
        return false;
    }
    size_t at = sizeof SetupDataSignature;
    // A block holding only the signature decodes as no forms and no description.
    while (at < Size) {
        if (Size - at < 5) {
            Problem = "a record cut short";
            return false;
        }
        uint8_t kind = Bytes[at];
        uint64_t length = LoadLe(Bytes + at + 1, 4);
        at += 5;
        // The length is compared with the bytes left rather than added to at, so a huge length
        // cannot wrap the sum.
        if (length > Size - at) {
            Problem = "a record cut short";
            return false;
        }
        const uint8_t* body = Bytes + at;
        at += static_cast<size_t>(length);
        if (kind == FormRecord) {
            if (length < 4 || std::memcmp(body, "TPF0", 4) != 0) {
                Problem = "a form without its signature";
                return false;
            }
            Data.Forms.emplace_back(body, body + length);
        } else if (kind == DescriptionRecord && !Data.HasDescription) {
            Data.Description.assign(reinterpret_cast<const char*>(body), static_cast<size_t>(length));
            Data.HasDescription = true;
        } else {
            Problem = kind == DescriptionRecord ? "two product descriptions" : "a record of unknown kind";
            return false;
        }
    }
    return true;
}

}  // namespace pck
