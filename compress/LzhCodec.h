#pragma once
// The LZH codec's internals: the adaptive Huffman tree, bit input and output, the encoder's search
// trees and the coding loops, as templates over the callback types. Callers outside compress/ use
// compress/lzh.h; this header is for the file component, the tests that check the parts, and the
// benchmark and fuzz targets that drive the loops the way the file component does.
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compress/lzh.h"

namespace pck {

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
    static constexpr int ScanStep = 8;
    // Entries Nodes and on: sentinels 0xFFFF that stop the upward scans, as many as one scan step reads.
    uint16_t Freq[Nodes + ScanStep];
    uint16_t Parent[Nodes + Symbols];  // 0..626: parent node; 627 + c: node holding symbol c's leaf
    uint16_t Child[Nodes];             // >= Nodes: leaf of symbol (value - Nodes); else left child
    // Nodes whose child entry a copy elsewhere depends on (the decoder's table of the top levels),
    // and whether one of them, or the whole tree, has changed since the copy was made.
    uint8_t Watched[Nodes];
    bool WatchedChanged;

    void Start() {
        std::memset(Watched, 0, sizeof Watched);
        WatchedChanged = true;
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
        for (int i = Nodes; i < Nodes + ScanStep; ++i) Freq[i] = 0xFFFF;
        Parent[Root] = 0;
    }

    void Rebuild() {
        WatchedChanged = true;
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
            // After the last node no heavier than f: the nodes so far are sorted, and i + 1 is one.
            int lo = i + 1, hi = n;
            while (hi - lo > 1) {
                int mid = (lo + hi) / 2;
                if (Freq[mid] <= f) lo = mid;
                else hi = mid;
            }
            int k = hi;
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
    // sentinels stop every search. The runs of equal frequencies an exchange crosses are mostly short
    // (up to 16 nodes), so eight nodes are compared at once where the processor can.
    unsigned LastBelow(unsigned lo, unsigned f) const {
#if defined(__SSE2__)
        return LastBelowByEight(lo, f);
#else
        return LastBelowByGalloping(lo, f);
#endif
    }

#if defined(__SSE2__)
    unsigned LastBelowByEight(unsigned lo, unsigned f) const {
        const __m128i limit = _mm_set1_epi16(static_cast<short>(f - 1));
        for (;;) {
            // The nodes after lo that are below f, a lane of two set bits each, lead the mask.
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&Freq[lo + 1]));
            const unsigned below = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(next, limit), _mm_setzero_si128())));
            if (below != 0xFFFF) return lo + static_cast<unsigned>(__builtin_ctz(~below)) / 2;
            lo += ScanStep;
        }
    }
#endif

    // Long runs are crossed by galloping and then halving instead of node by node.
    unsigned LastBelowByGalloping(unsigned lo, unsigned f) const {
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
        const uint16_t* p = path + depth;
        do {
            size_t k = *--p;
            unsigned f = Freq[k];
            // Counted, k would outweigh the node after it: from here on the climb exchanges.
            if (f >= Freq[k + 1]) [[unlikely]] return Climb(k);
            Freq[k] = static_cast<uint16_t>(f + 1);
        } while (p != path);
        ++Freq[Root];
    }

    // Counts node k and everything above it, exchanging nodes to keep the order.
    void Climb(size_t k) {
        do {
            unsigned f = Freq[k];
            if (f >= Freq[k + 1]) [[unlikely]] {
                // Counted, k would outweigh the nodes after it: exchange it with the last node still
                // lighter.
                ++f;
                size_t l = LastBelow(static_cast<unsigned>(k) + 1, f);
                WatchedChanged |= (Watched[k] | Watched[l]) != 0;
                Freq[k] = Freq[l];
                Freq[l] = static_cast<uint16_t>(f);
                size_t i = Child[k];
                Parent[i] = static_cast<uint16_t>(l);
                if (i < static_cast<unsigned>(Nodes)) Parent[i + 1] = static_cast<uint16_t>(l);
                size_t j = Child[l];
                Child[l] = static_cast<uint16_t>(i);
                Parent[j] = static_cast<uint16_t>(k);
                if (j < static_cast<unsigned>(Nodes)) Parent[j + 1] = static_cast<uint16_t>(k);
                Child[k] = static_cast<uint16_t>(j);
                k = l;
            } else {
                Freq[k] = static_cast<uint16_t>(f + 1);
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

// MSB-first bit input with the stream's refill rule: before any bit is taken, bytes are fetched one
// by one while 8 or fewer bits are held; a fetch that yields nothing counts as a zero byte. A
// well-formed stream therefore costs exactly one fetch beyond its end. Every take leaves 8 bits or
// more, so a reading starts with a Peek (or a Take), which may find the buffer empty.
template <class Reader>
class BitReader {
public:
    explicit BitReader(Reader& reader) : reader_(reader) {}

    // Every take leaves at least 8 bits: one byte at most is due.
    unsigned Bit() {
        assert(count_ >= 8);
        if (count_ <= 8) Fetch();
        unsigned bit = buf_ >> 31;
        buf_ <<= 1;
        --count_;
        return bit;
    }
    // The next n (<= 8) bits, left in the stream.
    unsigned Peek(unsigned n) {
        Fill();
        return buf_ >> (32 - n);
    }
    // Takes n (1..8) bits that Peek has shown. The buffer is refilled before the last of them as
    // taking them one by one would have done: the bytes fetched, and so the fetches past the
    // stream's end, stay the same.
    void Skip(unsigned n) {
        // Peek left more than 8 bits: one byte at most is due.
        assert(count_ > 8 && n <= 8);
        if (count_ <= n + 7) Fetch();
        buf_ <<= n;
        count_ -= n;
    }
    // Takes n (1..16) bits at once, fetching what taking them one by one would have fetched: the
    // last of them finds more than 8 bits held.
    unsigned Take(unsigned n) {
        while (count_ <= n + 7) Fetch();
        unsigned bits = buf_ >> (32 - n);
        buf_ <<= n;
        count_ -= n;
        return bits;
    }

private:
    void Fill() {
        while (count_ <= 8) Fetch();
    }
    void Fetch() {
        uint8_t byte = 0;
        uint16_t done = 0;
        reader_(&byte, 1, done);
        if (done == 0) byte = 0;
        buf_ |= static_cast<uint32_t>(byte) << (24 - count_);
        count_ += 8;
    }
    Reader& reader_;
    uint32_t buf_ = 0;  // valid bits at the top
    unsigned count_ = 0;
};

struct EncoderTables {
    // The ring, its first 59 bytes repeated behind it so a 60-byte string never wraps, and 8 bytes
    // more so the string comparison may load whole words.
    uint8_t Ring[RingSize + LookAhead - 1 + 8];
    // Both children of a node side by side, the left one first, so that the walk down takes the one
    // the comparison picks without a branch. Nodes 4097 + b are the roots of the trees of strings
    // beginning with b (they have right children only); node Nil takes the writes for missing ones.
    uint16_t Kid[RingSize + 1 + 256][2];
    uint16_t Parent[RingSize + 1];
    // Each node's neighbours in its tree's order, the lower one first; a tree's root node 4097 + b
    // closes the ring of its nodes, so it follows the last and precedes the first.
    uint16_t Order[RingSize + 1 + 256][2];
    Huffman Tree;
    int MatchLength;
    int MatchPosition;

    void Init() {
        std::memset(Ring, 0, sizeof Ring);
        std::memset(Ring, ' ', StartFill);
        for (int i = RingSize + 1; i <= RingSize + 256; ++i) {
            Kid[i][0] = Kid[i][1] = Nil;
            Order[i][0] = Order[i][1] = static_cast<uint16_t>(i);
        }
        for (int i = 0; i <= RingSize; ++i) Parent[i] = Nil;
        Tree.Start();
        MatchLength = 0;
        MatchPosition = 0;
    }

    // Hangs position r into the tree of its first byte and leaves the longest match (nearest among
    // equals) in MatchLength and MatchPosition. A full-length match replaces the older node.
    void Insert(int r) {
        const uint8_t* key = &Ring[r];
        unsigned p = static_cast<unsigned>(RingSize + 1 + key[0]);
        Kid[r][0] = Kid[r][1] = Nil;
        int matchLength = 0, matchPosition = MatchPosition;
        // Every node below those passed lies between the nearest passed on its right and on its
        // left, so it shares at least the shorter of their prefixes with the key, and the comparison
        // starts there. Byte 0 is equal within a tree.
        Walk w{Kid[p][1], 0, 1, 1, 1, 1};
        w.word = LoadWord(&Ring[w.next + 1]);
        for (;;) {
            if (w.next == static_cast<unsigned>(Nil)) {
                Attach(r, p, w.after);
                MatchLength = matchLength;
                MatchPosition = matchPosition;
                return;
            }
            p = w.next;
            const int i = StepDown(key, p, w);
            if (i > Threshold) {
                int d = ((r - static_cast<int>(p)) & (RingSize - 1)) - 1;
                if (i > matchLength) {
                    matchPosition = d;
                    matchLength = i;
                    if (i >= LookAhead) break;
                } else if (i == matchLength && d < matchPosition) {
                    matchPosition = d;
                }
            }
        }
        MatchLength = matchLength;
        MatchPosition = matchPosition;
        Replace(p, r);
    }

    // Hangs position r where Insert would, without looking for a match, when the node `back`
    // positions before it is in the same tree (equal first byte); that node is usually near r in the
    // tree's order. A binary search tree has one place for a new key, below its nearest lower or
    // upper node, so any way there makes the same tree; only the match needs the path from the top.
    void InsertNear(int r, int back) {
        const unsigned f = static_cast<unsigned>(r - back) & (RingSize - 1);
        if (Parent[f] == Nil || Ring[f] != Ring[r]) return Insert(r);
        Kid[r][0] = Kid[r][1] = Nil;
        const uint8_t* key = &Ring[r];
        const unsigned top = static_cast<unsigned>(RingSize + 1 + Ring[r]);
        unsigned side;  // 1 when r sorts after f
        int nearLen = Compare(key, &Ring[f], 1, side);
        if (nearLen >= LookAhead) return Replace(f, r);
        // First along the order: r is most often next to f, or a few nodes away.
        unsigned near = f;
        for (int step = 0; step < NearSteps; ++step) {
            const unsigned beyond = Order[near][side];
            unsigned after = !side;  // the top closes the order on both ends
            int len = beyond == top ? 0 : Compare(key, &Ring[beyond], 1, after);
            if (len >= LookAhead) return Replace(beyond, r);
            if (after != side) {
                // r lies between near and beyond: of two neighbours, the lower one has no right
                // child or the upper one no left child.
                if (Kid[near][side] == Nil) Attach(r, near, side);
                else Attach(r, beyond, !side);
                return;
            }
            near = beyond;
            nearLen = len;
        }
        // Further away, through the tree: up from near to its nearest ancestor beyond r, or to the
        // top, and down from the last node passed that lies before r. Ancestors on near's side of r
        // are passed without a comparison.
        unsigned from = near, node = near;
        int farLen = 1;
        for (;;) {
            const unsigned up = Parent[node];
            if (up > static_cast<unsigned>(RingSize)) break;  // the tree's top
            if (Kid[up][side] != node) {
                unsigned after;
                int len = Compare(key, &Ring[up], 1, after);
                if (len >= LookAhead) return Replace(up, r);
                if (after != side) {
                    farLen = len;
                    break;
                }
                from = up;
                nearLen = len;
            }
            node = up;
        }
        Descend(r, from, side, side ? nearLen : farLen, side ? farLen : nearLen);
    }

    static uint64_t LoadWord(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }

    // Leading equal bytes of the 60-byte strings at a and b, given that their first `from` bytes are
    // equal, and whether a sorts at or after b.
    static int Compare(const uint8_t* a, const uint8_t* b, int from, unsigned& after) {
        for (int i = from; i < LookAhead; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                int at = i + (__builtin_ctzll(x ^ y) >> 3);
                if (at >= LookAhead) break;
                // Byte-swapped, the words compare as the strings do from their first byte on.
                after = __builtin_bswap64(x) > __builtin_bswap64(y);
                return at;
            }
        }
        after = 1;
        return LookAhead;
    }

    // Takes the oldest position s out of the trees and puts byte c there (and in its copy behind the
    // ring).
    void Overwrite(int s, uint8_t c) {
        Delete(s);
        Ring[s] = c;
        if (s < LookAhead - 1) Ring[s + RingSize] = c;
    }

    void Delete(int p) {
        if (Parent[p] == Nil) return;
        int q;
        if (Kid[p][1] == Nil) q = Kid[p][0];
        else if (Kid[p][0] == Nil) q = Kid[p][1];
        else {
            q = Kid[p][0];
            if (Kid[q][1] != Nil) {
                do q = Kid[q][1];
                while (Kid[q][1] != Nil);
                Kid[Parent[q]][1] = Kid[q][0];
                Parent[Kid[q][0]] = Parent[q];
                Kid[q][0] = Kid[p][0];
                Parent[Kid[p][0]] = static_cast<uint16_t>(q);
            }
            Kid[q][1] = Kid[p][1];
            Parent[Kid[p][1]] = static_cast<uint16_t>(q);
        }
        Parent[q] = Parent[p];
        Kid[Parent[p]][Kid[Parent[p]][1] == p] = static_cast<uint16_t>(q);
        Parent[p] = Nil;
        Order[Order[p][0]][1] = Order[p][1];
        Order[Order[p][1]][0] = Order[p][0];
    }

private:
    static constexpr int NearSteps = 4;

    // A walk down a tree: the next node and its word at `at`, the common prefixes of the key with the
    // nearest nodes passed on the right and on the left, and the side of the last node the key is on.
    // The walk's cost is the chain from a node to its child's bytes. So the words of both children at
    // the shorter prefix are loaded while the node itself is compared, and the comparison picks one;
    // the child's comparison starts from where its word was loaded (its bytes before that are equal
    // to the key's). A missing child (Nil) reads the ring's tail.
    struct Walk {
        unsigned next;
        uint64_t word;
        int at, lowerLen, upperLen;
        unsigned after;
    };

    // Compares the key with node p, the walk's next, and moves the walk on to p's child on the key's
    // side. Returns their common prefix, LookAhead when they are equal.
    int StepDown(const uint8_t* key, unsigned p, Walk& w) const {
        const int shorter = w.lowerLen < w.upperLen ? w.lowerLen : w.upperLen;
        const unsigned left = Kid[p][0], right = Kid[p][1];
        const uint64_t leftWord = LoadWord(&Ring[left + shorter]);
        const uint64_t rightWord = LoadWord(&Ring[right + shorter]);
        const uint64_t mine = LoadWord(key + w.at);
        int i;
        if (mine != w.word) {
            i = w.at + (__builtin_ctzll(mine ^ w.word) >> 3);
            // Byte-swapped, the words compare as the strings do from their first byte on.
            w.after = i >= LookAhead || __builtin_bswap64(mine) > __builtin_bswap64(w.word);
            if (i > LookAhead) i = LookAhead;
        } else {
            i = Compare(key, &Ring[p], w.at + 8, w.after);
        }
        if (w.after) w.lowerLen = i;
        else w.upperLen = i;
        w.next = w.after ? right : left;
        w.word = w.after ? rightWord : leftWord;
        w.at = shorter;
        return i;
    }

    // The walk to r's place from node p's child on side `dir`, without the match: as in Insert, every
    // node below shares at least the shorter of lowerLen and upperLen bytes with r.
    void Descend(int r, unsigned p, unsigned dir, int lowerLen, int upperLen) {
        const uint8_t* key = &Ring[r];
        const int at = lowerLen < upperLen ? lowerLen : upperLen;
        Walk w{Kid[p][dir], 0, at, lowerLen, upperLen, dir};
        w.word = LoadWord(&Ring[w.next + at]);
        while (w.next != static_cast<unsigned>(Nil)) {
            p = w.next;
            if (StepDown(key, p, w) >= LookAhead) return Replace(p, r);
        }
        Attach(r, p, w.after);
    }

    // Node r takes node p's place; p leaves the tree.
    void Replace(unsigned p, int r) {
        Parent[r] = Parent[p];
        Kid[r][0] = Kid[p][0];
        Kid[r][1] = Kid[p][1];
        Parent[Kid[p][0]] = static_cast<uint16_t>(r);
        Parent[Kid[p][1]] = static_cast<uint16_t>(r);
        Kid[Parent[p]][Kid[Parent[p]][1] == p] = static_cast<uint16_t>(r);
        Parent[p] = Nil;
        Order[r][0] = Order[p][0];
        Order[r][1] = Order[p][1];
        Order[Order[p][0]][1] = static_cast<uint16_t>(r);
        Order[Order[p][1]][0] = static_cast<uint16_t>(r);
    }

    // Hangs r as p's child on side `after` (a missing one), next to p in the order.
    void Attach(int r, unsigned p, unsigned after) {
        Kid[p][after] = static_cast<uint16_t>(r);
        Parent[r] = static_cast<uint16_t>(p);
        const unsigned beyond = Order[p][after];
        Order[r][after] = static_cast<uint16_t>(beyond);
        Order[r][!after] = static_cast<uint16_t>(p);
        Order[p][after] = static_cast<uint16_t>(r);
        Order[beyond][!after] = static_cast<uint16_t>(r);
    }
};

// The decoder's tree: the adaptive tree and a table of its top levels, so that the first bits of a
// code are taken in one step instead of one dependent load per level. The table is made again before
// a symbol whenever a node it was made from has changed; near the root exchanges are rare.
struct DecodingTree : Huffman {
    static constexpr unsigned TopBits = 5;
    // One 16-byte entry: the walk copies it whole, and takes the node it goes on from without
    // waiting for the copy.
    struct alignas(16) Step {
        uint16_t Path[TopBits];  // the nodes the walk passes, the root's child first
        uint16_t Last;           // the last of them
        uint8_t Depth;           // how many of them: fewer than TopBits where a leaf ends the code
    };
    Step Top[1u << TopBits];

    void MakeTop() {
        std::memset(Watched, 0, sizeof Watched);
        Watched[Root] = 1;
        for (unsigned bits = 0; bits < (1u << TopBits); ++bits) {
            Step& step = Top[bits];
            unsigned c = Child[Root];
            unsigned d = 0;
            for (;;) {
                unsigned node = c + (bits >> (TopBits - 1 - d) & 1);
                step.Path[d++] = static_cast<uint16_t>(node);
                if (d == TopBits) break;
                // The entry copies which child the walk takes here, or that it ends here.
                Watched[node] = 1;
                c = Child[node];
                if (c >= static_cast<unsigned>(Nodes)) break;
            }
            for (unsigned rest = d; rest < TopBits; ++rest) step.Path[rest] = 0;
            step.Last = step.Path[d - 1];
            step.Depth = static_cast<uint8_t>(d);
        }
        WatchedChanged = false;
    }
};

struct DecoderTables {
    uint8_t Ring[RingSize];
    DecodingTree Tree;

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

// Receives one symbol: the top levels from the table, the rest of the walk down by the stream's
// bits, then count it.
template <class Reader>
[[gnu::always_inline]] inline unsigned DecodeSymbol(DecodingTree& tree, BitReader<Reader>& in) {
    if (tree.WatchedChanged) tree.MakeTop();
    const DecodingTree::Step& step = tree.Top[in.Peek(DecodingTree::TopBits)];
    in.Skip(step.Depth);
    uint16_t path[Nodes];
    static_assert(sizeof step == 16 && sizeof path >= sizeof step);
    std::memcpy(path, &step, sizeof step);
    unsigned depth = step.Depth;
    unsigned c = tree.Child[step.Last];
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

// LzhEncode and LzhDecode of compress/lzh.h for any callables with TLzhIOProc's signature.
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
        // Only the match of the position after the sent one counts; the positions inside the match
        // need their place in the trees alone, found from the node as far back as the match's source.
        const int back = t.MatchPosition + 1;
        auto insert = [&](int i) {
            if (i + 1 < matched) t.InsertNear(r, back);
            else t.Insert(r);
        };
        int i = 0;
        for (; i < matched && getByte(c); ++i) {
            t.Overwrite(s, c);
            s = (s + 1) & (RingSize - 1);
            r = (r + 1) & (RingSize - 1);
            insert(i);
        }
        for (; i < matched; ++i) {
            t.Delete(s);
            s = (s + 1) & (RingSize - 1);
            r = (r + 1) & (RingSize - 1);
            if (--len) insert(i);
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
    DecodingTree& tree = t.Tree;
    unsigned r = StartFill;
    uint16_t done;
    int64_t count = 0;
    while (count < Size) {
        unsigned c = DecodeSymbol(tree, in);
        if (c < 256) {
            ring[r] = static_cast<uint8_t>(c);
            writer(&ring[r], 1, done);
            r = (r + 1) & (RingSize - 1);
            ++count;
            continue;
        }
        // The position's code and its lower 6 bits in one take; its first 8 bits tell the length.
        unsigned first = in.Peek(8);
        unsigned bits = in.Take(Positions.DecodeLen[first] + 6u);
        unsigned pos = static_cast<unsigned>(Positions.DecodeValue[first]) << 6 | (bits & 0x3F);
        unsigned from = (r - pos - 1) & (RingSize - 1);
        unsigned length = c - 255 + Threshold;
        if (from + length <= RingSize && r + length <= RingSize) [[likely]] {
            // Neither the copy nor its source wraps around the ring: the match goes to the writer in
            // one piece. Byte by byte all the same: the source may be the bytes just written.
            for (unsigned k = 0; k < length; ++k) ring[r + k] = ring[from + k];
            writer(&ring[r], static_cast<uint16_t>(length), done);
            r = (r + length) & (RingSize - 1);
        } else {
            for (unsigned k = 0; k < length; ++k) {
                ring[r] = ring[(from + k) & (RingSize - 1)];
                writer(&ring[r], 1, done);
                r = (r + 1) & (RingSize - 1);
            }
        }
        count += length;
    }
}

}  // namespace pck
