#include <gtest/gtest.h>

#include "compress/LzhCodec.h"
#include "tests/compress/LzhBytes.h"
#include "tests/compress/TestUtil.h"

namespace pck {
namespace {

using test::Bytes;
using test::Hex;

Bytes Encode(const Bytes& input) { return test::LzhEncodeBytes(input); }

struct Decoded {
    Bytes out;
    int64_t reads = 0;      // calls of the read callback
    int64_t pastEnd = 0;    // calls that found the stream used up
};

Decoded Decode(const Bytes& stream, int32_t size) {
    Decoded d;
    size_t at = 0;
    LzhDecode(
        size,
        [&](void* b, uint16_t, uint16_t& done) {
            ++d.reads;
            if (at < stream.size()) { *static_cast<uint8_t*>(b) = stream[at++]; done = 1; }
            else { ++d.pastEnd; done = 0; }
        },
        [&](void* b, uint16_t c, uint16_t&) {
            d.out.insert(d.out.end(), static_cast<uint8_t*>(b), static_cast<uint8_t*>(b) + c);
        });
    return d;
}

// The stream an encoder must produce for a given sequence of symbols (and positions after match
// symbols), built with the codec's own Huffman tree and bit writer: this checks the encoder's match
// decisions, the tree's adaptation is checked by the vectors and by lhasa.
struct Sym {
    unsigned symbol;
    int position = -1;
};

Bytes StreamOf(const std::vector<Sym>& symbols) {
    Bytes out;
    auto sink = [&](void* b, uint16_t, uint16_t&) { out.push_back(*static_cast<uint8_t*>(b)); };
    lzh::Huffman tree;
    tree.Start();
    lzh::BitWriter<decltype(sink)> w(sink);
    for (const Sym& s : symbols) {
        lzh::EncodeSymbol(tree, w, s.symbol);
        if (s.position >= 0) {
            unsigned pos = static_cast<unsigned>(s.position);
            w.Put(static_cast<uint32_t>(lzh::Positions.Code[pos >> 6]) << 24, lzh::Positions.Len[pos >> 6]);
            w.Put((pos & 0x3F) << 26, 6);
        }
    }
    w.Finish();
    return out;
}

Sym Match(unsigned length, int position) { return Sym{253 + length, position}; }

TEST(CompressLzhVectors, ShortInputs) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes stream;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"A", Hex("41"), Hex("E6 80")},
        {"AB", Hex("41 42"), Hex("E6 F3 80")},
        // Ring positions the input has not filled hold zeros: the match is the nearest full one.
        {"three spaces", Hex("20 20 20"), Hex("8C 00 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Encode(c.input);
        EXPECT_EQ(test::ToHex(stream), test::ToHex(c.stream));
        EXPECT_EQ(Decode(stream, static_cast<int32_t>(c.input.size())).out, c.input);
    }
}

TEST(CompressLzhVectors, LongRunsAreSentAsMatches) {
    // 200 spaces: the initial space string at 3976, inserted last, replaced the others in its tree.
    Bytes spaces(200, 0x20);
    EXPECT_EQ(Encode(spaces), StreamOf({Match(60, 59), Match(60, 0), Match(60, 0), Match(20, 0)}));
    EXPECT_EQ(Decode(Encode(spaces), 200).out, spaces);

    std::vector<Sym> as{Sym{0x61}};
    for (int i = 0; i < 166; ++i) as.push_back(Match(60, 0));
    as.push_back(Match(39, 0));
    Bytes a(10000, 0x61);
    EXPECT_EQ(Encode(a), StreamOf(as));
    EXPECT_EQ(Decode(Encode(a), 10000).out, a);
}

TEST(CompressLzhVectors, DecoderRingStartsAsSpacesThenZeros) {
    // Matches reaching back before the first byte: positions 0..4035 hold spaces, 4036..4095 zeros.
    EXPECT_EQ(Decode(StreamOf({Match(3, 59)}), 3).out, Bytes(3, 0x20));   // from 3976
    EXPECT_EQ(Decode(StreamOf({Match(3, 4091)}), 3).out, Bytes(3, 0x00)); // from 4040
    EXPECT_EQ(Decode(StreamOf({Match(4, 0)}), 4).out, Bytes(4, 0x20));    // from 4035, then itself
}

TEST(CompressLzhVectors, PositionCodeIsCanonical) {
    // First and last code of each length, as the position code table gives them.
    struct Row {
        unsigned value, len, code;
    };
    const Row rows[] = {{0, 3, 0b000},       {1, 4, 0b0010},       {3, 4, 0b0100},
                        {4, 5, 0b01010},     {11, 5, 0b10001},     {12, 6, 0b100100},
                        {23, 6, 0b101111},   {24, 7, 0b1100000},   {47, 7, 0b1110111},
                        {48, 8, 0b11110000}, {63, 8, 0b11111111}};
    for (const Row& r : rows) {
        EXPECT_EQ(lzh::Positions.Len[r.value], r.len) << r.value;
        EXPECT_EQ(lzh::Positions.Code[r.value] >> (8 - r.len), r.code) << r.value;
        EXPECT_EQ(lzh::Positions.DecodeValue[r.code << (8 - r.len)], r.value);
        EXPECT_EQ(lzh::Positions.DecodeLen[r.code << (8 - r.len)], r.len);
    }
}

TEST(CompressLzhRoundTrip, LengthsAcrossBuffersAndRebuilds) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    for (size_t n : {4095u, 4096u, 4097u, 32767u, 32768u, 32769u, 65535u, 65536u, 65537u, 70000u})
        lengths.push_back(n);
    for (size_t n = 131; n < 70000; n += 9973) lengths.push_back(n);
    const Bytes sources[] = {test::Mixed(70000, 1), test::Random(70000, 2)};
    for (const Bytes& src : sources) {
        for (size_t n : lengths) {
            Bytes input(src.begin(), src.begin() + static_cast<long>(n));
            Bytes stream = Encode(input);
            Decoded d = Decode(stream, static_cast<int32_t>(n));
            ASSERT_EQ(d.out, input) << "length " << n;
            // A well-formed stream costs its decoder exactly one read beyond its end (none for 0).
            EXPECT_EQ(d.pastEnd, n == 0 ? 0 : 1) << "length " << n;
            EXPECT_EQ(d.reads, static_cast<int64_t>(stream.size()) + (n == 0 ? 0 : 1));
        }
    }
}

TEST(CompressLzhDecoder, ShortAndOverlongSizes) {
    Bytes input = test::Mixed(5000, 8);
    Bytes stream = Encode(input);
    EXPECT_TRUE(Decode(stream, 0).out.empty());
    EXPECT_EQ(Decode(stream, 0).reads, 0);
    EXPECT_TRUE(Decode(stream, -5).out.empty());

    // Cut short: still Size bytes, completed with zero bits, at the cost of extra reads past the end.
    Bytes cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    Decoded d = Decode(cut, 5000);
    EXPECT_GE(d.out.size(), 5000u);
    EXPECT_GT(d.pastEnd, 1);

    // A Size that falls inside the last match: the match is copied whole.
    Bytes runs(100, 'x');
    Bytes runStream = Encode(runs);  // a literal, then matches of 60 and 39
    Decoded over = Decode(runStream, 30);
    EXPECT_EQ(over.out.size(), 61u);
}

// An exchange looks for the last node lighter than the counted one across a run of equal weights.
// Every search the build may use finds what a node-by-node scan finds, for runs shorter and longer
// than one step of eight, and for runs that end at the sentinels behind the last node.
TEST(CompressLzhHuffman, EverySearchFindsTheLastLighterNode) {
    struct Case {
        const char* name;
        std::vector<unsigned> runs;  // lengths of the runs of equal weight, lightest first
    };
    const Case cases[] = {
        {"runs of one", {1}},
        {"runs of two and three", {2, 3}},
        {"runs around one step", {7, 8, 9}},
        {"runs around two steps", {15, 16, 17}},
        {"one long run", {1, 300, 1}},
        {"every node equal", {unsigned(lzh::Nodes)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lzh::Huffman tree;
        tree.Start();
        unsigned weight = 1;
        size_t next = 0;
        for (int k = 0; k < lzh::Nodes;) {
            for (unsigned n = 0; n < c.runs[next] && k < lzh::Nodes; ++n) tree.Freq[k++] = uint16_t(weight);
            ++weight;
            next = (next + 1) % c.runs.size();
        }
        using Search = unsigned (lzh::Huffman::*)(unsigned, unsigned) const;
        std::vector<std::pair<const char*, Search>> searches = {
            {"galloping", &lzh::Huffman::LastBelowByGalloping}, {"chosen", &lzh::Huffman::LastBelow}};
#if defined(__SSE2__)
        searches.push_back({"by eight", &lzh::Huffman::LastBelowByEight});
#endif
        for (unsigned lo = 0; lo < unsigned(lzh::Nodes); ++lo) {
            for (unsigned f : {tree.Freq[lo] + 1u, tree.Freq[lo] + 2u}) {
                unsigned last = lo;
                while (tree.Freq[last + 1] < f) ++last;
                for (const auto& [name, search] : searches)
                    ASSERT_EQ((tree.*search)(lo, f), last) << name << " from node " << lo << ", weight " << f;
            }
        }
    }
}

// Extremely skewed symbol counts push leaves deeper than 16 levels; those codes are sent in full.
TEST(CompressLzhHuffman, CodesLongerThanSixteenBitsRoundTrip) {
    std::vector<unsigned> symbols;
    // Fibonacci weights over a few symbols give the deepest tree the counts allow.
    uint64_t a = 1, b = 1;
    for (unsigned s = 0; s < 22; ++s) {
        for (uint64_t i = 0; i < a && symbols.size() < 60000; ++i) symbols.push_back(s * 13 % 314);
        uint64_t next = a + b;
        a = b;
        b = next;
    }
    std::reverse(symbols.begin(), symbols.end());
    Bytes out;
    auto sink = [&](void* p, uint16_t, uint16_t&) { out.push_back(*static_cast<uint8_t*>(p)); };
    lzh::Huffman enc;
    enc.Start();
    lzh::BitWriter<decltype(sink)> w(sink);
    unsigned deepest = 0;
    for (unsigned s : symbols) {
        unsigned depth = 0;
        for (unsigned k = enc.Parent[s + lzh::Nodes]; k != lzh::Root; k = enc.Parent[k]) ++depth;
        deepest = std::max(deepest, depth + 1);
        lzh::EncodeSymbol(enc, w, s);
    }
    w.Finish();
    EXPECT_GT(deepest, 16u);

    size_t at = 0;
    auto source = [&](void* p, uint16_t, uint16_t& done) {
        done = at < out.size() ? 1 : 0;
        *static_cast<uint8_t*>(p) = done ? out[at++] : 0;
    };
    lzh::DecodingTree dec;
    dec.Start();
    lzh::BitReader<decltype(source)> r(source);
    for (size_t i = 0; i < symbols.size(); ++i) ASSERT_EQ(lzh::DecodeSymbol(dec, r), symbols[i]) << i;
}

// Damaged streams decode into wrong bytes but never outside the tables.
TEST(CompressLzhDecoder, SurvivesDamagedStreams) {
    std::mt19937 gen(5);
    Bytes good = Encode(test::Mixed(20000, 4));
    for (int round = 0; round < 200; ++round) {
        Bytes s = round % 2 ? test::Random(gen() % 3000, static_cast<uint32_t>(round)) : good;
        if (round % 2 == 0)
            for (int k = 0; k < 5; ++k) s[gen() % s.size()] = static_cast<uint8_t>(gen());
        Decoded d = Decode(s, 20000);
        EXPECT_GE(d.out.size(), 20000u);
        EXPECT_LT(d.out.size(), 20060u);
    }
}

// The nodes of each search tree in order, as the tree's shape gives it, against the order kept beside
// the tree: each node's neighbours, the tree's root node closing the ring.
void ExpectOrderMatchesTrees(const lzh::EncoderTables& t) {
    for (unsigned top = lzh::RingSize + 1; top <= lzh::RingSize + 256; ++top) {
        std::vector<unsigned> inOrder, stack;
        for (unsigned n = t.Kid[top][1];;) {
            for (; n != static_cast<unsigned>(lzh::Nil); n = t.Kid[n][0]) stack.push_back(n);
            if (stack.empty()) break;
            n = stack.back();
            stack.pop_back();
            inOrder.push_back(n);
            n = t.Kid[n][1];
        }
        unsigned prev = top;
        for (unsigned n : inOrder) {
            ASSERT_EQ(t.Order[prev][1], n) << "tree " << top - lzh::RingSize - 1;
            ASSERT_EQ(t.Order[n][0], prev) << "tree " << top - lzh::RingSize - 1;
            prev = n;
        }
        ASSERT_EQ(t.Order[prev][1], top);
        ASSERT_EQ(t.Order[top][0], prev);
    }
}

// Positions inside a match are hung into the search trees from a node nearby instead of from the top.
// Whatever node of the same tree that starts from (next to the new string in the order, a few nodes
// away or anywhere, on either side, at the tree's ends, an equal string), the trees must come out as
// the walk from the top makes them, and so must every match found later.
TEST(CompressLzhSearchTrees, InsertFromAnyNodeMakesTheSameTrees) {
    Bytes twoLetters = test::Random(24000, 11);
    for (auto& b : twoLetters) b = static_cast<uint8_t>('a' + (b & 1));
    Bytes fewRuns;
    for (uint32_t i = 0; fewRuns.size() < 24000; ++i) fewRuns.insert(fewRuns.end(), 1 + i * 7 % 90, "xyz"[i % 3]);
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {{"text", test::Mixed(24000, 12)},
                          {"two letters", twoLetters},
                          {"runs", fewRuns},
                          {"noise", test::Random(24000, 13)}};
    enum Start { MatchSource, LastSameByte, AnyNode };
    std::mt19937 gen(14);
    for (const Case& c : cases) {
        for (Start start : {MatchSource, LastSameByte, AnyNode}) {
            SCOPED_TRACE(std::string(c.name) + ", start " + std::to_string(start));
            auto top = lzh::AllocateTables<lzh::EncoderTables>();
            auto near = lzh::AllocateTables<lzh::EncoderTables>();
            int s = 0, r = lzh::StartFill;
            size_t at = 0;
            for (; at < static_cast<size_t>(lzh::LookAhead); ++at) top->Ring[r + at] = near->Ring[r + at] = c.data[at];
            for (int i = 1; i <= lzh::LookAhead + 1; ++i) {
                top->Insert(i <= lzh::LookAhead ? r - i : r);
                near->Insert(i <= lzh::LookAhead ? r - i : r);
            }
            for (int step = 1; at < c.data.size(); ++at, ++step) {
                const int previousMatch = top->MatchPosition;
                top->Overwrite(s, c.data[at]);
                near->Overwrite(s, c.data[at]);
                s = (s + 1) & (lzh::RingSize - 1);
                r = (r + 1) & (lzh::RingSize - 1);
                int back = previousMatch + 1;
                if (start != MatchSource) {
                    // A node in r's tree: the latest one, or one taken at random.
                    for (int tries = 0; tries < 4096; ++tries) {
                        back = start == LastSameByte ? tries + 1 : 1 + static_cast<int>(gen() % 4095);
                        const unsigned f = static_cast<unsigned>(r - back) & (lzh::RingSize - 1);
                        if (near->Parent[f] != lzh::Nil && near->Ring[f] == near->Ring[r]) break;
                    }
                }
                top->Insert(r);
                if (step % 5 == 0) {
                    near->Insert(r);
                    ASSERT_EQ(near->MatchLength, top->MatchLength) << "at " << at;
                    // Without a match (3 bytes or more) the position is left from before and unused.
                    if (top->MatchLength > lzh::Threshold) {
                        ASSERT_EQ(near->MatchPosition, top->MatchPosition) << "at " << at;
                    }
                } else {
                    near->InsertNear(r, back);
                }
                if (step % 50 == 0 || at + 1 == c.data.size()) {
                    ASSERT_EQ(std::memcmp(near->Kid, top->Kid, sizeof top->Kid), 0) << "at " << at;
                    ASSERT_EQ(std::memcmp(near->Parent, top->Parent, sizeof top->Parent), 0) << "at " << at;
                }
                if (step % 2000 == 0) {
                    ExpectOrderMatchesTrees(*near);
                    ExpectOrderMatchesTrees(*top);
                }
            }
        }
    }
}

TEST(CompressLzhCallbacks, GeneralCallbackTypeGivesTheSameStream) {
    Bytes input = test::Mixed(3000, 6);
    size_t at = 0;
    Bytes out;
    TLzhIOProc reader = [&](void* b, uint16_t, uint16_t& done) {
        done = at < input.size() ? 1 : 0;
        if (done) *static_cast<uint8_t*>(b) = input[at++];
    };
    TLzhIOProc writer = [&](void* b, uint16_t, uint16_t&) { out.push_back(*static_cast<uint8_t*>(b)); };
    LzhEncode(reader, writer);
    EXPECT_EQ(out, Encode(input));
}

}  // namespace
}  // namespace pck
