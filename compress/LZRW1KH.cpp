#include "compress/LZRW1KH.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pck {

namespace {

constexpr uint16_t MaxDistance = 4095;
constexpr uint16_t MinMatch = 3;
constexpr uint16_t MaxMatch = 18;
constexpr uint16_t MinRun = 16;
constexpr uint16_t MaxRun = 4095;
constexpr uint8_t FlagCoded = 0x40;
constexpr uint8_t FlagStored = 0x80;

inline uint32_t Hash(const uint8_t* p) {
    uint32_t v = ((static_cast<uint32_t>(p[0]) << 4 ^ p[1]) << 4) ^ p[2];
    return ((v * 40543u) >> 4) & 0xFFF;
}

inline void Put16(uint8_t* d, uint32_t v) {
    d[0] = static_cast<uint8_t>(v >> 8);
    d[1] = static_cast<uint8_t>(v);
}

// The run item of r equal bytes v: 00, big-endian r - 16, v.
inline void PutRun(uint8_t* d, uint32_t r, uint8_t v) {
    d[0] = 0;
    Put16(d + 1, r - MinRun);
    d[3] = v;
}

[[noreturn]] void Corrupt(const char* why) {
    throw ELzrw1KHCompressor(std::string("LZRW1KH : corrupt block (") + why + ")");
}

// Length of the agreement of a and b, at most limit (<= 18) bytes. Whole words where the input
// allows reading 24 bytes at a; byte by byte near the end of the block.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit, bool words) {
    if (words) {
        for (uint32_t i = 0; i < 24; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                uint32_t n = i + (static_cast<uint32_t>(__builtin_ctzll(x ^ y)) >> 3);
                return n < limit ? n : limit;
            }
        }
        return limit;
    }
    uint32_t len = 0;
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// The table, reset at the start of every block, holds positions plus 4,096, so that an empty slot
// (0) lies out of reach of every position and one unsigned comparison tells whether a slot offers a
// candidate.
constexpr uint32_t CoderBias = MaxDistance + 1;
constexpr uint64_t ByteLanes = 0x0101010101010101ull;
// Words loaded from the block hold its bytes in increasing order from the low end.
static_assert(std::endian::native == std::endian::little);

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Length of the run of v starting at Source[x], at most limit; the caller knows the first 8 bytes
// equal v.
inline uint32_t RunLength(const uint8_t* Source, uint32_t x, uint32_t limit, uint8_t v) {
    const uint64_t lanes = ByteLanes * v;
    uint32_t r = 8;
    while (r + 8 <= limit) {
        uint64_t d = Load64(Source + x + r) ^ lanes;
        if (d != 0) return r + (static_cast<uint32_t>(__builtin_ctzll(d)) >> 3);
        r += 8;
    }
    while (r < limit && Source[x + r] == v) ++r;
    return r;
}

// Hashes of the 16 positions from p on, as Hash gives them; reads p[0..17]. Made 16 at a time
// from three shifted loads they cost a fraction of the instructions of one at a time, and they are
// ready when the parse reaches a position.
inline void Hash16(const uint8_t* p, uint16_t* out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<short>(40543));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    // In 16-bit lanes the product keeps exactly the low 16 bits that the hash takes bits 4..15 of.
    const __m128i lo = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi16(_mm_unpacklo_epi8(a, zero), 8),
                                                   _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 4)),
                                     _mm_unpacklo_epi8(c, zero));
    const __m128i hi = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi16(_mm_unpackhi_epi8(a, zero), 8),
                                                   _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 4)),
                                     _mm_unpackhi_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srli_epi16(_mm_mullo_epi16(lo, factor), 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_srli_epi16(_mm_mullo_epi16(hi, factor), 4));
#else
    for (uint32_t i = 0; i < 16; ++i) out[i] = static_cast<uint16_t>(Hash(p + i));
#endif
}

}  // namespace

uint16_t CompressBlock(const uint8_t* Source, uint8_t* Dest, uint16_t SourceSize) {
    LzrwCoderTable table;
    return CompressBlock(table, Source, Dest, SourceSize);
}

uint16_t CompressBlock(LzrwCoderTable& Table, const uint8_t* Source, uint8_t* Dest, uint16_t SourceSize) {
    assert(SourceSize <= LzrwBlockSize);
    uint16_t* const slots = Table.Slots;
    std::memset(slots, 0, sizeof Table.Slots);
    Dest[0] = FlagCoded;
    uint32_t x = 0, y = 3, z = 1, b = 0;
    uint32_t w = 0;
    const uint32_t size = SourceSize;
    // Away from both ends of the block a group of 16 items is coded without looking at either end:
    // from an item that starts at fastEnd or before, 15 more matches of the longest length still
    // start 24 bytes before the end, so every item may load whole words; and 16 items of at most 4
    // bytes after the control word keep every item's start inside the output's length, where the
    // item by item loop below would stop. A run can jump ahead; the group is left to that loop then.
    constexpr uint32_t FastInput = 24 + 15 * MaxMatch;
    constexpr uint32_t FastOutput = 2 + 15 * 4;
    const uint32_t fastEnd = size >= FastInput ? size - FastInput : 0;
    uint16_t hashes[32];
    uint32_t hashedAt = 0u - 32;  // none made yet
    if (size >= FastInput) {
        // The output as a pointer and the group's bits counted by a marker bit above them (full at
        // bit 16) leave the loop enough registers to keep everything out of the stack.
        uint8_t* op = Dest + y;
        uint8_t* control = Dest + z;
        uint8_t* const opEnd = Dest + (size - FastOutput);
        w = 1;
        while (x <= fastEnd && op <= opEnd) {
            if (w >= 0x10000) {
                Put16(control, w);
                control = op;
                w = 1;
                op += 2;
            }
            do {
                const uint64_t head = Load64(Source + x);
                const uint8_t v = static_cast<uint8_t>(head);
                // A word equal to itself turned by a byte holds one byte value.
                if (head == std::rotr(head, 8)) [[unlikely]] {
                    uint32_t r = RunLength(Source, x, size - x < MaxRun ? size - x : MaxRun, v);
                    if (r >= MinRun) {
                        PutRun(op, r, v);
                        op += 4;
                        x += r;
                        w = w << 1 | 1;
                        if (x > fastEnd) break;
                        continue;
                    }
                }
                // The hashes of the next 32 positions are made at once, some of them for positions a
                // match will skip; the path from a position to the test of its candidate, which a
                // mispredicted item waits for, is then a lookup.
                uint32_t ahead = x - hashedAt;
                if (ahead >= 32) {
                    Hash16(Source + x, hashes);
                    Hash16(Source + x + 16, hashes + 16);
                    hashedAt = x;
                    ahead = 0;
                }
                const uint32_t h = hashes[ahead];
                const uint32_t p = slots[h];
                slots[h] = static_cast<uint16_t>(x + CoderBias);
                // Whether the slot is in reach is a coin toss on input without repeats, so it is never
                // branched on: an empty or out-of-reach slot compares the position with itself, and the
                // low bit flipped in the position's own word (worked out while the slot is loaded)
                // refuses it.
                const uint32_t dist = x + CoderBias - p;
                const uint32_t reach = static_cast<uint32_t>(static_cast<int32_t>(dist - CoderBias) >> 31);
                const uint32_t from = x - (dist & reach);
                const uint64_t diff = Load64(Source + from) ^ (head ^ (~reach & 1u));
                if ((diff & 0xFFFFFF) != 0) {
                    *op++ = v;
                    ++x;
                    w <<= 1;
                } else {
                    uint32_t len;
                    if (diff != 0) {
                        len = static_cast<uint32_t>(__builtin_ctzll(diff)) >> 3;
                    } else {
                        const uint64_t more = Load64(Source + x + 8) ^ Load64(Source + from + 8);
                        if (more != 0) {
                            len = 8 + (static_cast<uint32_t>(__builtin_ctzll(more)) >> 3);
                        } else {
                            const uint64_t rest = Load64(Source + x + 16) ^ Load64(Source + from + 16);
                            len = rest != 0 ? 16 + (static_cast<uint32_t>(__builtin_ctzll(rest)) >> 3) : 24;
                            if (len > MaxMatch) len = MaxMatch;
                        }
                    }
                    Put16(op, (x - from) << 4 | (len - MinMatch));
                    op += 2;
                    x += len;
                    w = w << 1 | 1;
                }
            } while (w < 0x10000);
        }
        b = 31 - static_cast<uint32_t>(__builtin_clz(w));
        w &= (1u << b) - 1;
        y = static_cast<uint32_t>(op - Dest);
        z = static_cast<uint32_t>(control - Dest);
    }
    // Near the ends, item by item.
    while (x < size && y <= size) {
        if (b == 16) {
            Put16(Dest + z, w);
            z = y;
            b = 0;
            y += 2;
        }
        const uint8_t v = Source[x];
        const uint32_t left = size - x;
        // Only 16 or more equal bytes make a run; a word of the look-ahead that is not all v rules it out.
        if (left >= MinRun && Load64(Source + x) == ByteLanes * v) {
            uint32_t r = RunLength(Source, x, left < MaxRun ? left : MaxRun, v);
            if (r >= MinRun) {
                PutRun(Dest + y, r, v);
                y += 4;
                x += r;
                w = w << 1 | 1;
                ++b;
                continue;
            }
        }
        const uint32_t h = Hash(Source + x);
        const uint32_t p = slots[h];
        slots[h] = static_cast<uint16_t>(x + CoderBias);
        const bool inReach = x + CoderBias - p <= MaxDistance;
        const uint32_t from = inReach ? p - CoderBias : x;
        const uint32_t limit = left < MaxMatch ? left : MaxMatch;
        uint32_t len = MatchLength(Source + x, Source + from, limit, x + 24 <= size);
        if (!inReach) len = 0;
        if (len >= MinMatch) {
            Put16(Dest + y, (x - from) << 4 | (len - MinMatch));
            y += 2;
            x += len;
            w = w << 1 | 1;
        } else {
            Dest[y++] = v;
            ++x;
            w <<= 1;
        }
        ++b;
    }
    Put16(Dest + z, (w << (16 - b)) & 0xFFFF);
    if (y > size) {
        std::memmove(Dest + 1, Source, size);
        Dest[0] = FlagStored;
        return static_cast<uint16_t>(size + 1);
    }
    return static_cast<uint16_t>(y);
}

namespace {

// For a copy distance d below 8: the mask of d bytes, the factor that repeats them across a word,
// and the longest whole number of periods in a word.
struct ShortPeriod {
    uint64_t Mask;
    uint64_t Spread;
    uint32_t Step;
};

constexpr ShortPeriod MakeShortPeriod(uint32_t d) {
    ShortPeriod p{d == 0 ? 0 : (1ull << (8 * d)) - 1, 0, d == 0 ? 8 : 8 / d * d};
    for (uint32_t at = 0; d != 0 && at < 8; at += d) p.Spread |= 1ull << (8 * at);
    return p;
}

constexpr ShortPeriod ShortPeriods[8] = {MakeShortPeriod(0), MakeShortPeriod(1), MakeShortPeriod(2),
                                         MakeShortPeriod(3), MakeShortPeriod(4), MakeShortPeriod(5),
                                         MakeShortPeriod(6), MakeShortPeriod(7)};
static_assert(ShortPeriods[3].Spread == 0x0001000001000001ull && ShortPeriods[3].Step == 6);
static_assert(ShortPeriods[7].Mask == 0x00FFFFFFFFFFFFFFull && ShortPeriods[5].Step == 5);

inline uint32_t Load16BE(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}

// Writes count (3..18) bytes at out copied from d (1..4,095) bytes before it, in whole 8-byte
// stores, the first two whatever the length: a loop over 3..18 bytes mispredicts its end, and a
// third store reaching past 16 bytes for every length costs more in stores than it saves in
// branches. The third store is made every time but lands on the second word (the same bytes again)
// unless the match is longer than 16 bytes, so no branch waits on the length. The overshoot, at most
// 13 bytes past an item that ends the block, stays in the buffer's slack and is rewritten later.
inline void CopyMatch(uint8_t* out, uint32_t d, uint32_t count) {
    const uint8_t* from = out - d;
    if (d >= 8) [[likely]] {
        // Every source byte is final before it is read.
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
        const uint32_t third = count > 16 ? 16 : 8;
        std::memcpy(out + third, from + third, 8);
    } else {
        // A copy from closer than a word repeats its d bytes: a word of that pattern is stored at
        // every multiple of the longest whole number of periods that fits in a word.
        const uint64_t pattern = (Load64(from) & ShortPeriods[d].Mask) * ShortPeriods[d].Spread;
        const uint32_t step = ShortPeriods[d].Step;
        std::memcpy(out, &pattern, 8);
        std::memcpy(out + step, &pattern, 8);
        for (uint32_t i = 2 * step; i < count; i += step) std::memcpy(out + i, &pattern, 8);
    }
}

// Decodes the copy item (match or run) at in into Dest at x, after the caller has made sure the item
// lies inside the block's readable bytes. Returns the item's length in the block; advances x.
inline uint32_t CopyItem(const uint8_t* in, uint8_t* Dest, uint32_t& x) {
    const uint32_t d = static_cast<uint32_t>(in[0]) << 4 | in[1] >> 4;
    if (d == 0) {
        const uint32_t count = (static_cast<uint32_t>(in[1]) << 8 | in[2]) + MinRun;
        if (count > LzrwBlockSize - x) Corrupt("output longer than 32768 bytes");
        std::memset(Dest + x, in[3], count);
        x += count;
        return 4;
    }
    const uint32_t count = (in[1] & 15u) + MinMatch;
    if (d > x) Corrupt("copy from before the start of the block");
    if (count > LzrwBlockSize - x) Corrupt("output longer than 32768 bytes");
    CopyMatch(Dest + x, d, count);
    x += count;
    return 2;
}

// A whole group whose items cannot reach the block's end is decoded without looking at it: its
// items take at most 64 bytes after the control word, and 16 bytes of literals are read at once.
constexpr uint32_t GroupReach = 16 * 4 + 16;
// A group that starts at GroupRoom bytes or more before the output's end cannot fill it without a
// run, however its items are made: the longest match is 18 bytes, and the 16 bytes written for the
// literals stay inside the buffer's slack.
constexpr uint32_t GroupRoom = 16 * MaxMatch;
// A group's control bits at the top of a word, with a bit set below them; the word is shifted as
// its items are decoded and holds this value once the group is done.
constexpr uint32_t GroupDone = 0x80000000u;

inline uint32_t GroupBits(uint32_t control) { return control << 16 | 0x8000; }

// Decodes the items left in a group (bits) that lies inside the block's readable bytes. Each step
// takes the literals before the next copy item, none or more, and then that item: a copy item
// always follows literals, so there is no branch between the two kinds. Without Checked the group
// is known to have room in the output (GroupRoom): no item is checked against the output's end,
// and after a run that takes the output closer than that the function returns with the rest of
// the group in bits.
template <bool Checked>
inline void DecodeGroup(const uint8_t* Source, uint8_t* Dest, uint32_t& x, uint32_t& y, uint32_t& bits) {
    for (;;) {
        const uint32_t k = static_cast<uint32_t>(__builtin_clz(bits));
        if (Checked && k > LzrwBlockSize - x) Corrupt("output longer than 32768 bytes");
        std::memcpy(Dest + x, Source + y, 16);
        x += k;
        y += k;
        bits <<= k;
        if (bits == GroupDone) return;
        bits <<= 1;
        const uint32_t item = Load16BE(Source + y);
        const uint32_t d = item >> 4;
        if (d == 0) [[unlikely]] {
            const uint32_t count = Load16BE(Source + y + 1) + MinRun;
            if (count > LzrwBlockSize - x) Corrupt("output longer than 32768 bytes");
            std::memset(Dest + x, Source[y + 3], count);
            x += count;
            y += 4;
            if (!Checked && x > LzrwBlockSize - GroupRoom) return;
            continue;
        }
        const uint32_t count = (item & 15u) + MinMatch;
        if (d > x) Corrupt("copy from before the start of the block");
        if (Checked && count > LzrwBlockSize - x) Corrupt("output longer than 32768 bytes");
        CopyMatch(Dest + x, d, count);
        x += count;
        y += 2;
        if (bits == GroupDone) return;
    }
}

}  // namespace

uint16_t DecompressBlock(const uint8_t* Source, uint8_t* Dest, uint16_t SourceSize) {
    if (SourceSize <= 1) return 0;
    if (Source[0] == FlagStored) {
        uint32_t n = SourceSize - 1u;
        if (n > LzrwBlockSize) Corrupt("stored block longer than 32768 bytes");
        std::memcpy(Dest, Source + 1, n);
        return static_cast<uint16_t>(n);
    }
    const uint32_t size = SourceSize;
    uint32_t y = 3, x = 0;
    uint32_t bits = GroupBits(static_cast<uint32_t>(Source[1]) << 8 | Source[2]);
    // Groups that end well inside the block, the items of a group with room in the output without
    // checks of its end.
    while (y + GroupReach <= size) {
        if (bits == GroupDone) {
            bits = GroupBits(Load16BE(Source + y));
            y += 2;
        }
        if (x <= LzrwBlockSize - GroupRoom) DecodeGroup<false>(Source, Dest, x, y, bits);
        if (bits != GroupDone) DecodeGroup<true>(Source, Dest, x, y, bits);
    }
    uint32_t b = 0, w = 0;
    if (bits != GroupDone) {
        b = 31 - static_cast<uint32_t>(__builtin_ctz(bits));
        w = bits >> 16;
    }
    // The rest item by item. An item may end up to three bytes past the block (the slack of the
    // caller's buffer), never further.
    const uint32_t end = size + 3;
    while (y < size) {
        if (b == 0) {
            w = static_cast<uint32_t>(Source[y]) << 8 | Source[y + 1];
            b = 16;
            y += 2;
        }
        if ((w & 0x8000) == 0) {
            if (y >= end) Corrupt("item past the end of the block");
            if (x >= LzrwBlockSize) Corrupt("output longer than 32768 bytes");
            Dest[x++] = Source[y++];
        } else {
            if (y + 2 > end) Corrupt("item past the end of the block");
            if (Source[y] == 0 && Source[y + 1] >> 4 == 0 && y + 4 > end) Corrupt("item past the end of the block");
            y += CopyItem(Source + y, Dest, x);
        }
        w <<= 1;
        --b;
    }
    return static_cast<uint16_t>(x);
}

}  // namespace pck
