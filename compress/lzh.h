#pragma once
// The LZH codec: LZSS over a 4,096-byte ring with matches of 3..60 bytes found through binary search
// trees, literals and match lengths in one adaptive Huffman code of 314 symbols, match positions as a
// fixed prefix code for their upper 6 bits followed by the lower 6 bits as they are. The stream is a
// bit stream, most significant bit first, with no header and no length of its own.
//
// The codec pulls and pushes single bytes through two callbacks. Its core is a template over the
// callback types so that a caller's buffering inlines into the per-byte loop; TLzhIOProc is the
// general callback type and the non-template overloads accept it.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/os/Exceptions.h"

namespace pck {

class ElzhException : public Exception {
public:
    using Exception::Exception;
};

// (Buffer, Count, Done). As reader: store up to Count bytes in Buffer and set Done to their number, 0
// at the end of the input (and every time after). As writer: take the Count bytes of Buffer. The codec
// always passes Count = 1.
using TLzhIOProc = std::function<void(void* Buffer, uint16_t Count, uint16_t& Done)>;

// Encodes everything Reader delivers into an LZH stream written through Writer, final partial byte
// included.
void LzhEncode(const TLzhIOProc& Reader, const TLzhIOProc& Writer);
// Decodes the stream Reader delivers until at least Size bytes have been written through Writer (the
// last match is copied whole, so a stream that does not end at Size yields more). Size <= 0 reads and
// writes nothing.
void LzhDecode(int32_t Size, const TLzhIOProc& Reader, const TLzhIOProc& Writer);

namespace lzh {

inline constexpr int RingSize = 4096;           // the window; positions are taken modulo this
inline constexpr int LookAhead = 60;            // the longest match
inline constexpr int Threshold = 2;             // longer matches than this are sent as matches
inline constexpr int Nil = RingSize;            // no child / no parent in the search trees
inline constexpr int Symbols = 256 - Threshold + LookAhead;  // 314
inline constexpr int Nodes = 2 * Symbols - 1;   // 627
inline constexpr int Root = Nodes - 1;          // 626
inline constexpr unsigned MaxFreq = 0x8000;     // root weight that triggers a rebuild
inline constexpr int StartFill = RingSize - LookAhead;  // 4036: the first position the input fills

// Code lengths of the upper 6 bits of a match position; codes are canonical in increasing order.
struct PositionCode {
    std::array<uint8_t, 64> Len{};
    std::array<uint8_t, 64> Code{};  // left-aligned in the byte
    std::array<uint8_t, 256> DecodeValue{};
    std::array<uint8_t, 256> DecodeLen{};
};

constexpr PositionCode MakePositionCode() {
    PositionCode t;
    constexpr int counts[6] = {1, 3, 8, 12, 24, 16};  // values with code length 3..8
    unsigned code = 0;
    int value = 0;
    for (int len = 3; len <= 8; ++len) {
        for (int n = 0; n < counts[len - 3]; ++n, ++value, ++code) {
            t.Len[value] = static_cast<uint8_t>(len);
            t.Code[value] = static_cast<uint8_t>(code << (8 - len));
            for (unsigned tail = 0; tail < (1u << (8 - len)); ++tail) {
                t.DecodeValue[(code << (8 - len)) | tail] = static_cast<uint8_t>(value);
                t.DecodeLen[(code << (8 - len)) | tail] = static_cast<uint8_t>(len);
            }
        }
        code <<= 1;
    }
    return t;
}

inline constexpr PositionCode Positions = MakePositionCode();

// The adaptive Huffman tree. Nodes are kept in non-decreasing order of frequency; siblings sit at an
// even node and the odd one after it, so a node's parity is the branch bit that leads to it.
struct Huffman {
    uint16_t Freq[Nodes + 1];          // entry Nodes: sentinel 0xFFFF, stops the upward scans
    uint16_t Parent[Nodes + Symbols];  // 0..626: parent node; 627 + c: node holding symbol c's leaf
    uint16_t Child[Nodes];             // >= Nodes: leaf of symbol (value - Nodes); else left child

    void Start() {
        for (int i = 0; i < Symbols; ++i) {
            Freq[i] = 1;
            Child[i] = static_cast<uint16_t>(i + Nodes);
            Parent[i + Nodes] = static_cast<uint16_t>(i);
        }
        for (int i = 0, j = Symbols; j <= Root; i += 2, ++j) {
            Freq[j] = static_cast<uint16_t>(Freq[i] + Freq[i + 1]);
            Child[j] = static_cast<uint16_t>(i);
            Parent[i] = Parent[i + 1] = static_cast<uint16_t>(j);
        }
        Freq[Nodes] = 0xFFFF;
        Parent[Root] = 0;
    }

    void Rebuild() {
        int j = 0;
        for (int i = 0; i < Nodes; ++i) {
            if (Child[i] >= Nodes) {
                Freq[j] = static_cast<uint16_t>((Freq[i] + 1u) / 2);
                Child[j] = Child[i];
                ++j;
            }
        }
        for (int i = 0, n = Symbols; n < Nodes; i += 2, ++n) {
            unsigned f = Freq[i] + Freq[i + 1];
            int k = n - 1;
            while (f < Freq[k]) --k;
            ++k;
            std::memmove(&Freq[k + 1], &Freq[k], (n - k) * sizeof Freq[0]);
            Freq[k] = static_cast<uint16_t>(f);
            std::memmove(&Child[k + 1], &Child[k], (n - k) * sizeof Child[0]);
            Child[k] = static_cast<uint16_t>(i);
        }
        for (int i = 0; i < Nodes; ++i) {
            unsigned k = Child[i];
            if (k >= static_cast<unsigned>(Nodes)) Parent[k] = static_cast<uint16_t>(i);
            else Parent[k] = Parent[k + 1] = static_cast<uint16_t>(i);
        }
    }

    // The last node whose frequency is below f, given that node lo's is. Nodes are sorted and the
    // sentinel stops every search; long runs of equal frequencies are crossed by galloping and then
    // halving instead of node by node.
    unsigned LastBelow(unsigned lo, unsigned f) const {
        unsigned hi = lo + 1;
        for (unsigned step = 2; Freq[hi] < f; step <<= 1) {
            lo = hi;
            hi = lo + step;
            if (hi > static_cast<unsigned>(Nodes)) hi = Nodes;
        }
        while (hi - lo > 1) {
            unsigned mid = (lo + hi) / 2;
            if (Freq[mid] < f) lo = mid;
            else hi = mid;
        }
        return lo;
    }

    void Update(unsigned c) {
        if (Freq[Root] == MaxFreq) Rebuild();
        Climb(Parent[c + Nodes]);
    }

    // Update with the symbol whose path from the root the caller has just walked: path[0..depth-1]
    // are the nodes below the root, the leaf's node last. Until the first exchange the path is the
    // chain of node parents, so the climb need not wait for each parent to be loaded.
    void UpdateAlong(const uint16_t* path, unsigned depth, unsigned c) {
        if (Freq[Root] == MaxFreq) {
            Rebuild();
            Climb(Parent[c + Nodes]);
            return;
        }
        for (unsigned d = depth; d-- > 0;) {
            unsigned k = path[d];
            unsigned f = ++Freq[k];
            if (f > Freq[k + 1]) {
                Freq[k] = static_cast<uint16_t>(f - 1);
                Climb(k);
                return;
            }
        }
        ++Freq[Root];
    }

    // Counts node k and everything above it, exchanging nodes to keep the order.
    void Climb(unsigned k) {
        do {
            unsigned f = ++Freq[k];
            if (f > Freq[k + 1]) {
                // k now outweighs the nodes after it: exchange it with the last node still lighter.
                unsigned l = LastBelow(k + 1, f);
                Freq[k] = Freq[l];
                Freq[l] = static_cast<uint16_t>(f);
                unsigned i = Child[k];
                Parent[i] = static_cast<uint16_t>(l);
                if (i < static_cast<unsigned>(Nodes)) Parent[i + 1] = static_cast<uint16_t>(l);
                unsigned j = Child[l];
                Child[l] = static_cast<uint16_t>(i);
                Parent[j] = static_cast<uint16_t>(k);
                if (j < static_cast<unsigned>(Nodes)) Parent[j + 1] = static_cast<uint16_t>(k);
                Child[k] = static_cast<uint16_t>(j);
                k = l;
            }
            k = Parent[k];
        } while (k != 0);
    }
};

// MSB-first bit output. Fewer than 8 bits stay pending at the top of the accumulator.
template <class Writer>
class BitWriter {
public:
    explicit BitWriter(Writer& writer) : writer_(writer) {}

    // Appends the top len bits (len <= 32) of a left-aligned 32-bit code.
    void Put(uint32_t code, unsigned len) {
        acc_ |= static_cast<uint64_t>(code) << (32 - count_);
        count_ += len;
        while (count_ >= 8) {
            Emit(static_cast<uint8_t>(acc_ >> 56));
            acc_ <<= 8;
            count_ -= 8;
        }
    }
    // Writes the pending bits, if any, as one last byte.
    void Finish() {
        if (count_ > 0) Emit(static_cast<uint8_t>(acc_ >> 56));
        acc_ = 0;
        count_ = 0;
    }

private:
    void Emit(uint8_t byte) {
        uint16_t done;
        writer_(&byte, 1, done);
    }
    Writer& writer_;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

// MSB-first bit input with the stream's refill rule: before any bit or byte is taken, bytes are
// fetched one by one while 8 or fewer bits are held; a fetch that yields nothing counts as a zero
// byte. A well-formed stream therefore costs exactly one fetch beyond its end.
template <class Reader>
class BitReader {
public:
    explicit BitReader(Reader& reader) : reader_(reader) {}

    unsigned Bit() {
        Fill();
        unsigned bit = buf_ >> 31;
        buf_ <<= 1;
        --count_;
        return bit;
    }
    unsigned Byte() {
        Fill();
        unsigned byte = buf_ >> 24;
        buf_ <<= 8;
        count_ -= 8;
        return byte;
    }

private:
    void Fill() {
        while (count_ <= 8) {
            uint8_t byte = 0;
            uint16_t done = 0;
            reader_(&byte, 1, done);
            if (done == 0) byte = 0;
            buf_ |= static_cast<uint32_t>(byte) << (24 - count_);
            count_ += 8;
        }
    }
    Reader& reader_;
    uint32_t buf_ = 0;  // valid bits at the top
    unsigned count_ = 0;
};

struct EncoderTables {
    // The ring, its first 59 bytes repeated behind it so a 60-byte string never wraps, and 8 bytes
    // more so the string comparison may load whole words.
    uint8_t Ring[RingSize + LookAhead - 1 + 8];
    uint16_t Left[RingSize + 1];
    uint16_t Right[RingSize + 1 + 256];  // 4097 + b: root of the tree of strings beginning with b
    uint16_t Parent[RingSize + 1];       // entry Nil takes the writes for missing children
    Huffman Tree;
    int MatchLength;
    int MatchPosition;

    void Init() {
        std::memset(Ring, 0, sizeof Ring);
        std::memset(Ring, ' ', StartFill);
        for (int i = RingSize + 1; i <= RingSize + 256; ++i) Right[i] = Nil;
        for (int i = 0; i <= RingSize; ++i) Parent[i] = Nil;
        Tree.Start();
        MatchLength = 0;
        MatchPosition = 0;
    }

    // Leading equal bytes of the 60-byte strings at a and b, given that their first `from` bytes are
    // equal, and the sign of the first difference.
    static int Compare(const uint8_t* a, const uint8_t* b, int from, int& cmp) {
        for (int i = from; i < LookAhead; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                int at = i + (__builtin_ctzll(x ^ y) >> 3);
                if (at >= LookAhead) break;
                cmp = a[at] < b[at] ? -1 : 1;
                return at;
            }
        }
        cmp = 1;
        return LookAhead;
    }

    // Hangs position r into the tree of its first byte and leaves the longest match (nearest among
    // equals) in MatchLength and MatchPosition. A full-length match replaces the older node.
    void Insert(int r) {
        const uint8_t* key = &Ring[r];
        int cmp = 1;
        int p = RingSize + 1 + key[0];
        Right[r] = Left[r] = Nil;
        MatchLength = 0;
        // Common prefix of the key with the nearest node passed on the right and on the left. Every
        // node below lies between those two in the tree's order, so it shares at least the shorter
        // prefix with the key and the comparison can start there. (Byte 0 is equal within a tree.)
        int lowerLen = 1, upperLen = 1;
        for (;;) {
            if (cmp >= 0) {
                if (Right[p] != Nil) p = Right[p];
                else { Right[p] = static_cast<uint16_t>(r); Parent[r] = static_cast<uint16_t>(p); return; }
            } else {
                if (Left[p] != Nil) p = Left[p];
                else { Left[p] = static_cast<uint16_t>(r); Parent[r] = static_cast<uint16_t>(p); return; }
            }
            int i = Compare(key, &Ring[p], lowerLen < upperLen ? lowerLen : upperLen, cmp);
            if (cmp >= 0) lowerLen = i;
            else upperLen = i;
            if (i > Threshold) {
                int d = ((r - p) & (RingSize - 1)) - 1;
                if (i > MatchLength) {
                    MatchPosition = d;
                    MatchLength = i;
                    if (i >= LookAhead) break;
                } else if (i == MatchLength && d < MatchPosition) {
                    MatchPosition = d;
                }
            }
        }
        Parent[r] = Parent[p];
        Left[r] = Left[p];
        Right[r] = Right[p];
        Parent[Left[p]] = static_cast<uint16_t>(r);
        Parent[Right[p]] = static_cast<uint16_t>(r);
        if (Right[Parent[p]] == p) Right[Parent[p]] = static_cast<uint16_t>(r);
        else Left[Parent[p]] = static_cast<uint16_t>(r);
        Parent[p] = Nil;
    }

    void Delete(int p) {
        if (Parent[p] == Nil) return;
        int q;
        if (Right[p] == Nil) q = Left[p];
        else if (Left[p] == Nil) q = Right[p];
        else {
            q = Left[p];
            if (Right[q] != Nil) {
                do q = Right[q];
                while (Right[q] != Nil);
                Right[Parent[q]] = Left[q];
                Parent[Left[q]] = Parent[q];
                Left[q] = Left[p];
                Parent[Left[p]] = static_cast<uint16_t>(q);
            }
            Right[q] = Right[p];
            Parent[Right[p]] = static_cast<uint16_t>(q);
        }
        Parent[q] = Parent[p];
        if (Right[Parent[p]] == p) Right[Parent[p]] = static_cast<uint16_t>(q);
        else Left[Parent[p]] = static_cast<uint16_t>(q);
        Parent[p] = Nil;
    }
};

struct DecoderTables {
    uint8_t Ring[RingSize];
    Huffman Tree;

    void Init() {
        std::memset(Ring, ' ', StartFill);
        std::memset(Ring + StartFill, 0, RingSize - StartFill);
        Tree.Start();
    }
};

template <class T>
std::unique_ptr<T> AllocateTables() {
    std::unique_ptr<T> tables(new (std::nothrow) T);
    if (!tables) throw ElzhException("LZH : Cannot get memory for dictionary tables");
    tables->Init();
    return tables;
}

// Sends symbol c with the tree's current code, then counts it. The code is the path from the root:
// walk up from the leaf collecting parities. Its length is not limited to 16 bits; a tree whose root
// weighs at most 0x8000 is far less than 64 levels deep.
template <class Writer>
void EncodeSymbol(Huffman& tree, BitWriter<Writer>& out, unsigned c) {
    uint64_t code = 0;
    unsigned len = 0;
    unsigned k = tree.Parent[c + Nodes];
    do {
        code = code >> 1 | static_cast<uint64_t>(k & 1) << 63;
        ++len;
        k = tree.Parent[k];
    } while (k != static_cast<unsigned>(Root));
    if (len > 32) {
        out.Put(static_cast<uint32_t>(code >> 32), 32);
        out.Put(static_cast<uint32_t>(code), len - 32);
    } else {
        out.Put(static_cast<uint32_t>(code >> 32), len);
    }
    tree.Update(c);
}

// Receives one symbol: walk down from the root by the stream's bits, then count it.
template <class Reader>
unsigned DecodeSymbol(Huffman& tree, BitReader<Reader>& in) {
    uint16_t path[Nodes];
    unsigned depth = 0;
    unsigned c = tree.Child[Root];
    while (c < static_cast<unsigned>(Nodes)) {
        unsigned node = c + in.Bit();
        path[depth++] = static_cast<uint16_t>(node);
        c = tree.Child[node];
    }
    c -= Nodes;
    tree.UpdateAlong(path, depth, c);
    return c;
}

}  // namespace lzh

template <class Reader, class Writer>
void LzhEncode(Reader&& reader, Writer&& writer) {
    using namespace lzh;
    auto tables = AllocateTables<EncoderTables>();
    EncoderTables& t = *tables;
    BitWriter<std::remove_reference_t<Writer>> out(writer);

    auto getByte = [&](uint8_t& c) {
        uint16_t done = 0;
        reader(&c, 1, done);
        return done != 0;
    };
    auto putSymbol = [&](unsigned c) { EncodeSymbol(t.Tree, out, c); };

    int s = 0;
    int r = StartFill;
    int len = 0;
    uint8_t c;
    while (len < LookAhead && getByte(c)) t.Ring[r + len++] = c;
    for (int i = 1; i <= LookAhead; ++i) t.Insert(r - i);
    t.Insert(r);
    if (len == 0) return;
    do {
        if (t.MatchLength > len) t.MatchLength = len;
        int matched;
        if (t.MatchLength <= Threshold) {
            matched = 1;
            putSymbol(t.Ring[r]);
        } else {
            matched = t.MatchLength;
            putSymbol(static_cast<unsigned>(255 - Threshold + matched));
            unsigned pos = static_cast<unsigned>(t.MatchPosition);
            out.Put(static_cast<uint32_t>(Positions.Code[pos >> 6]) << 24, Positions.Len[pos >> 6]);
            out.Put((pos & 0x3F) << 26, 6);
        }
        int i = 0;
        for (; i < matched && getByte(c); ++i) {
            t.Delete(s);
            t.Ring[s] = c;
            if (s < LookAhead - 1) t.Ring[s + RingSize] = c;
            s = (s + 1) & (RingSize - 1);
            r = (r + 1) & (RingSize - 1);
            t.Insert(r);
        }
        for (; i < matched; ++i) {
            t.Delete(s);
            s = (s + 1) & (RingSize - 1);
            r = (r + 1) & (RingSize - 1);
            if (--len) t.Insert(r);
        }
    } while (len > 0);
    out.Finish();
}

template <class Reader, class Writer>
void LzhDecode(int32_t Size, Reader&& reader, Writer&& writer) {
    using namespace lzh;
    auto tables = AllocateTables<DecoderTables>();
    DecoderTables& t = *tables;
    BitReader<std::remove_reference_t<Reader>> in(reader);
    uint8_t* ring = t.Ring;
    Huffman& tree = t.Tree;
    unsigned r = StartFill;
    auto put = [&](uint8_t byte) {
        uint16_t done;
        writer(&byte, 1, done);
        ring[r] = byte;
        r = (r + 1) & (RingSize - 1);
    };
    int64_t count = 0;
    while (count < Size) {
        unsigned c = DecodeSymbol(tree, in);
        if (c < 256) {
            put(static_cast<uint8_t>(c));
            ++count;
        } else {
            unsigned byte = in.Byte();
            unsigned upper = Positions.DecodeValue[byte];
            unsigned extra = Positions.DecodeLen[byte] - 2u;
            while (extra--) byte = (byte << 1) + in.Bit();
            unsigned pos = upper << 6 | (byte & 0x3F);
            unsigned from = (r - pos - 1) & (RingSize - 1);
            unsigned length = c - 255 + Threshold;
            for (unsigned k = 0; k < length; ++k) put(ring[(from + k) & (RingSize - 1)]);
            count += length;
        }
    }
}

}  // namespace pck
