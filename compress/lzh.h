#pragma once
// The LZH codec: LZSS over a 4,096-byte ring with matches of 3..60 bytes found through binary search
// trees, literals and match lengths in one adaptive Huffman code of 314 symbols, match positions as a
// fixed prefix code for their upper 6 bits followed by the lower 6 bits as they are. The stream is a
// bit stream, most significant bit first, with no header and no length of its own.
//
// The codec pulls and pushes single bytes through two callbacks. Every call allocates its own tables,
// so calls in several threads at once are independent. compress/LzhCodec.h holds the codec itself,
// a template over the callback types for callers whose buffering should inline into the per-byte loop.
#include <cstdint>
#include <functional>

#include "platform/os/Exceptions.h"

namespace pck {

class ElzhException : public Exception {
public:
    using Exception::Exception;
};

// (Buffer, Count, Done). As reader: store up to Count bytes in Buffer and set Done to their number, 0
// at the end of the input (and every time after); the codec asks for one byte at a time. As writer:
// take the Count bytes of Buffer; the encoder writes one byte at a time, the decoder a literal or a
// whole match (3 to 60 bytes) at once, save a match that wraps around its window, byte by byte.
using TLzhIOProc = std::function<void(void* Buffer, uint16_t Count, uint16_t& Done)>;

// Encodes everything Reader delivers into an LZH stream written through Writer, final partial byte
// included.
void LzhEncode(const TLzhIOProc& Reader, const TLzhIOProc& Writer);
// Decodes the stream Reader delivers until at least Size bytes have been written through Writer (the
// last match is copied whole, so a stream that does not end at Size yields more). Size <= 0 reads and
// writes nothing.
void LzhDecode(int32_t Size, const TLzhIOProc& Reader, const TLzhIOProc& Writer);

}  // namespace pck
