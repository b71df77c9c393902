#pragma once
// The fast block codec: single-pass LZ77 over one block of at most 32,768 bytes, one hash probe per
// position, 12-bit distances, lengths 3..18, a run item for 16..4,095 equal bytes, and a stored form
// for blocks that do not shrink.
//
// Block layout: flag byte 0x40 (coded) or 0x80 (stored). A coded block is a sequence of groups, each a
// big-endian 16-bit control word (bit 15 first; 0 literal, 1 copy item) followed by up to 16 items:
//   literal  1 byte
//   match    2 bytes, big-endian distance * 16 + (length - 3), distance 1..4095
//   run      4 bytes: 00, big-endian count - 16, the byte
#include <cstdint>

#include "platform/os/Exceptions.h"

namespace pck {

class ELzrw1KHCompressor : public Exception {
public:
    using Exception::Exception;
};

// Largest input of one block, and the slack both work buffers need beyond it: the coder reads two
// bytes and writes up to six bytes past the input length before it settles on the stored form, and the
// decoder lets an item reach three bytes past the block.
inline constexpr uint32_t LzrwBlockSize = 32768;
inline constexpr uint32_t LzrwBufferSlack = 16;
inline constexpr uint32_t LzrwBufferSize = LzrwBlockSize + LzrwBufferSlack;

// The coder's hash table: 4,096 slots of recent positions. A caller that codes many blocks keeps one
// and passes it to every call; its content between calls does not matter (each block starts afresh).
struct LzrwCoderTable {
    uint16_t Slots[4096];
};

// Codes SourceSize (at most 32,768) bytes of Source into Dest and returns the block's length (at most
// SourceSize + 1). Source must be readable and Dest writable for SourceSize + 16 bytes. Calls with
// tables of their own may run in parallel.
uint16_t CompressBlock(LzrwCoderTable& Table, const uint8_t* Source, uint8_t* Dest, uint16_t SourceSize);
// The same with a table on the stack.
uint16_t CompressBlock(const uint8_t* Source, uint8_t* Dest, uint16_t SourceSize);

// Decodes the block of SourceSize bytes at Source into Dest and returns the number of bytes decoded.
// Source must be readable for SourceSize + 3 bytes, Dest writable for LzrwBufferSize bytes (copies may
// overshoot the decoded length into the slack). A block that
// would write more than 32,768 bytes, copy from before the start of its output, or hold an item
// reaching more than three bytes past its end raises ELzrw1KHCompressor; nothing outside the buffers
// is touched.
uint16_t DecompressBlock(const uint8_t* Source, uint8_t* Dest, uint16_t SourceSize);

}  // namespace pck
