/*
 * Computes SHA-256 incrementally: Update gathers bytes into 64-byte blocks and passes each full
 * block to Compress, which folds it into the eight words of FState. Final appends the padding and
 * bit length through Update, then reads FState out as the digest. FTotal counts the bytes so the
 * length can be encoded. Sha256 wraps one object for a single buffer, and HexDigest renders a
 * digest as text.
 */
#include "stored/Sha256.h"

#include <algorithm>
#include <cstring>

namespace pck {

namespace {

constexpr uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Callers pass n from 2 to 25, so neither shift is by 32.
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads four bytes as a big-endian word, the order in which the block's message words are taken.
uint32_t LoadBig32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

TSha256::TSha256()
    : FState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void TSha256::Compress(const uint8_t* Block) {
    // The first 16 schedule words are the block itself; each later one mixes four earlier words.
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBig32(Block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    uint32_t e = FState[4], f = FState[5], g = FState[6], h = FState[7];
    // 64 rounds run over working copies a..h, and the results are added back into FState rather
    // than stored over it.
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + RoundConstants[i] + w[i];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    FState[4] += e;
    FState[5] += f;
    FState[6] += g;
    FState[7] += h;
}

void TSha256::Update(const void* Data, size_t Size) {
    // Nothing to add; Data may then be null (an empty buffer's), which memcpy must not be given.
    if (Size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    // Counts bytes that are only buffered too, since Final encodes the full length.
    FTotal += Size;
    // Pending bytes are completed to a block first, so blocks are compressed in input order; if
    // the input does not fill it, everything stays buffered.
    if (FPendingSize > 0) {
        size_t take = std::min(Size, sizeof FPending - FPendingSize);
        std::memcpy(FPending + FPendingSize, bytes, take);
        FPendingSize += take;
        bytes += take;
        Size -= take;
        if (FPendingSize < sizeof FPending) return;
        Compress(FPending);
        FPendingSize = 0;
    }
    // Whole blocks are compressed straight from the caller's buffer; fewer than 64 bytes left over
    // are kept for the next call.
    for (; Size >= 64; bytes += 64, Size -= 64) Compress(bytes);
    if (Size > 0) std::memcpy(FPending, bytes, Size);
    FPendingSize = Size;
}

TSha256Digest TSha256::Final() {
    // Taken before padding is added, since the Update below raises FTotal.
    uint64_t bits = FTotal * 8;
    uint8_t tail[72] = {0x80};
    // Pads to 56 bytes past a block boundary, then the message length in bits, big-endian.
    size_t padding = (FPendingSize < 56 ? 56 : 120) - FPendingSize;
    for (int i = 0; i < 8; ++i) tail[padding + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(tail, padding + 8);
    TSha256Digest digest;
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(FState[i] >> (24 - 8 * j));
    return digest;
}

TSha256Digest Sha256(const void* Data, size_t Size) {
    TSha256 hash;
    hash.Update(Data, Size);
    return hash.Final();
}

std::string HexDigest(const TSha256Digest& Digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : Digest) {
        // High nibble first, so byte 0x0f gives "0f".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace pck
