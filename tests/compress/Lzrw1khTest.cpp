#include <gtest/gtest.h>

#include <cstring>

#include "compress/LZRW1KH.h"
#include "tests/compress/TestUtil.h"

namespace pck {
namespace {

using test::Bytes;
using test::Hex;
using test::Repeat;

// Both work buffers as the compressed file component allocates them: the block size plus slack.
struct Buffers {
    Bytes source = Bytes(LzrwBufferSize);
    Bytes dest = Bytes(LzrwBufferSize);
};

Bytes Compress(const Bytes& input) {
    Buffers b;
    std::copy(input.begin(), input.end(), b.source.begin());
    uint16_t n = CompressBlock(b.source.data(), b.dest.data(), static_cast<uint16_t>(input.size()));
    return Bytes(b.dest.begin(), b.dest.begin() + n);
}

// Decodes from a source buffer exactly as long as the block plus the three bytes the decoder may
// read behind it, so that any read further out is caught by the address sanitizer.
Bytes Decompress(const Bytes& block) {
    Bytes source(block);
    source.resize(block.size() + 3);
    Bytes dest(LzrwBufferSize);
    uint16_t n = DecompressBlock(source.data(), dest.data(), static_cast<uint16_t>(block.size()));
    return Bytes(dest.begin(), dest.begin() + n);
}

Bytes Seq(uint8_t from, uint8_t to) {
    Bytes out;
    for (int v = from; v <= to; ++v) out.push_back(static_cast<uint8_t>(v));
    return out;
}

struct BlockCase {
    const char* name;
    Bytes input;
    Bytes block;
};

TEST(CompressLzrw1khBlocks, CodedAndStoredFormsMatchTheTable) {
    Bytes sixteen = Seq(0x41, 0x50);
    Bytes twiceSixteen = Repeat(sixteen, 2);
    Bytes expectTwice = Hex("40 00 00");
    expectTwice.insert(expectTwice.end(), sixteen.begin(), sixteen.end());
    Bytes tail = Hex("80 00 01 0D");
    expectTwice.insert(expectTwice.end(), tail.begin(), tail.end());

    const BlockCase cases[] = {
        {"empty", {}, Hex("80")},
        {"one byte", Hex("61"), Hex("80 61")},
        {"abc", Hex("61 62 63"), Hex("80 61 62 63")},
        {"5 equal", Bytes(5, 0x61), Hex("80 61 61 61 61 61")},
        {"6 equal stays coded", Bytes(6, 0x61), Hex("40 40 00 61 00 12")},
        {"15 equal", Bytes(15, 0x61), Hex("40 40 00 61 00 1B")},
        {"16 equal: run", Bytes(16, 0x61), Hex("40 80 00 00 00 00 61")},
        {"17 equal", Bytes(17, 0x61), Hex("40 80 00 00 00 01 61")},
        {"4095 equal", Bytes(4095, 0x61), Hex("40 80 00 00 0F EF 61")},
        {"4096 equal", Bytes(4096, 0x61), Hex("40 80 00 00 0F EF 61 61")},
        {"abc x4", Repeat(Hex("61 62 63"), 4), Hex("40 10 00 61 62 63 00 36")},
        {"ab x20", Repeat(Hex("61 62"), 20), Hex("40 30 00 61 62 00 2F 01 2F 61 62")},
        {"16 distinct twice", twiceSixteen, expectTwice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = Compress(c.input);
        EXPECT_EQ(test::ToHex(block), test::ToHex(c.block));
        EXPECT_EQ(Decompress(block), c.input);
    }
}

TEST(CompressLzrw1khBlocks, IncompressibleFullBlockIsStored) {
    Bytes input = test::Random(32768, 7);
    Bytes block = Compress(input);
    ASSERT_EQ(block.size(), 32769u);
    EXPECT_EQ(block[0], 0x80);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), block.begin() + 1));
    EXPECT_EQ(Decompress(block), input);
}

TEST(CompressLzrw1khBlocks, TinyBlocksDecodeToNothing) {
    EXPECT_TRUE(Decompress(Hex("80")).empty());
    EXPECT_TRUE(Decompress(Hex("40")).empty());
    EXPECT_TRUE(Decompress({}).empty());
}

// The output depends on the input bytes only, never on what lies in the buffers' slack or on an
// earlier block's hash table entries.
TEST(CompressLzrw1khBlocks, OutputIgnoresSlackAndEarlierBlocks) {
    Bytes input = test::Mixed(5000, 3);
    Bytes first = Compress(input);
    Buffers b;
    LzrwCoderTable table;
    std::fill(b.source.begin(), b.source.end(), 0x20);
    CompressBlock(table, b.source.data(), b.dest.data(), 32768);  // leaves the table full of positions
    std::copy(input.begin(), input.end(), b.source.begin());
    uint16_t n = CompressBlock(table, b.source.data(), b.dest.data(), static_cast<uint16_t>(input.size()));
    EXPECT_EQ(Bytes(b.dest.begin(), b.dest.begin() + n), first);
}

// More than one block is a caller's fault, caught where assertions are compiled in.
TEST(CompressLzrw1khBlocksDeathTest, RefusesMoreThanOneBlock) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out in this build";
#else
    Buffers b;
    b.source.resize(LzrwBlockSize + 1 + LzrwBufferSlack);
    b.dest.resize(b.source.size());
    EXPECT_DEATH(CompressBlock(b.source.data(), b.dest.data(), LzrwBlockSize + 1), "SourceSize");
#endif
}

TEST(CompressLzrw1khBlocks, RoundTripsEveryKindOfLength) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n = 301; n < 32768; n += 211) lengths.push_back(n);
    for (size_t n = 32700; n <= 32768; ++n) lengths.push_back(n);
    const Bytes sources[] = {test::Mixed(32768, 11), test::Random(32768, 12), Bytes(32768, 0x55),
                             Repeat(Hex("00 01 02 03 04 05 06"), 4682)};
    for (const Bytes& src : sources) {
        for (size_t n : lengths) {
            Bytes input(src.begin(), src.begin() + static_cast<long>(std::min(n, src.size())));
            input.resize(n, 0x55);
            Bytes block = Compress(input);
            ASSERT_LE(block.size(), n + 1) << n;
            ASSERT_EQ(Decompress(block), input) << "length " << n;
        }
    }
}

struct CorruptCase {
    const char* name;
    Bytes block;
};

// A coded block from its items, grouped under control words as the coder groups them.
struct Item {
    bool copy;
    Bytes bytes;
};

Bytes Coded(const std::vector<Item>& items) {
    Bytes out{0x40};
    for (size_t g = 0; g < items.size(); g += 16) {
        uint16_t w = 0;
        for (size_t i = 0; i < 16; ++i)
            if (g + i < items.size() && items[g + i].copy) w = static_cast<uint16_t>(w | 0x8000 >> i);
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
        for (size_t i = g; i < items.size() && i < g + 16; ++i)
            out.insert(out.end(), items[i].bytes.begin(), items[i].bytes.end());
    }
    return out;
}

TEST(CompressLzrw1khDecoder, RefusesCorruptBlocks) {
    const Item a{false, Hex("61")};
    std::vector<Item> sixteenLiterals(16, a);
    Bytes itemPastEnd = Coded(sixteenLiterals);
    itemPastEnd.push_back(0xFF);  // a control word at the last byte, then a 4-byte run behind it

    std::vector<Item> runs(8, Item{true, Hex("00 0F EF 61")});  // 8 x 4,095 = 32,760 bytes: fine
    std::vector<Item> matches{a};
    for (int i = 0; i < 1820; ++i) matches.push_back(Item{true, Hex("00 1F")});  // 1 + 1820 x 18 = 32,761

    Bytes storedTooLong(32770, 0x33);
    storedTooLong[0] = 0x80;

    EXPECT_EQ(Decompress(Coded(runs)).size(), 32760u);
    EXPECT_EQ(Decompress(Coded(matches)).size(), 32761u);
    auto runsTooLong = runs;
    runsTooLong.push_back(Item{true, Hex("00 00 00 61")});  // 16 more: 32,776
    auto matchesTooLong = matches;
    matchesTooLong.push_back(Item{true, Hex("00 1F")});  // 18 more: 32,779

    // The same faults in the middle of a long block, where whole groups are decoded at once: a run
    // that overflows the output from well before its end, and a copy from before the start.
    std::vector<Item> literals(200, a);
    auto runTooLongInside = matches;
    runTooLongInside.resize(1 + 1700);  // 30,601 bytes
    runTooLongInside.push_back(Item{true, Hex("00 0F EF 61")});
    runTooLongInside.insert(runTooLongInside.end(), literals.begin(), literals.end());
    std::vector<Item> earlyCopyInside{a, Item{true, Hex("00 2F")}};
    earlyCopyInside.insert(earlyCopyInside.end(), literals.begin(), literals.end());

    const CorruptCase cases[] = {
        {"match before the start", Coded({Item{true, Hex("00 50")}})},
        {"match before the start, long block", Coded(earlyCopyInside)},
        {"run past 32768 bytes, long block", Coded(runTooLongInside)},
        {"match reaching back one too far", Coded({a, Item{true, Hex("00 20")}})},
        {"runs past 32768 bytes", Coded(runsTooLong)},
        {"matches past 32768 bytes", Coded(matchesTooLong)},
        {"item past the end", itemPastEnd},
        {"stored block of 32769 bytes", storedTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Decompress(c.block), ELzrw1KHCompressor);
    }
}

// What a block of items decodes to, one byte at a time.
Bytes Expand(const std::vector<Item>& items) {
    Bytes out;
    for (const Item& i : items) {
        if (!i.copy) {
            out.push_back(i.bytes[0]);
            continue;
        }
        const size_t d = static_cast<size_t>(i.bytes[0]) << 4 | i.bytes[1] >> 4;
        if (d == 0) {
            out.insert(out.end(), (static_cast<size_t>(i.bytes[1]) << 8 | i.bytes[2]) + 16, i.bytes[3]);
            continue;
        }
        for (size_t n = (i.bytes[1] & 15u) + 3; n > 0; --n) out.push_back(out[out.size() - d]);
    }
    return out;
}

// Matches of every length at distances around the word sizes the decoder copies in, after literals
// and after other matches, decoded in the middle of a block (whole groups at once) and at the end of
// a full block (item by item, checked against the output's end).
TEST(CompressLzrw1khDecoder, DecodesEveryLengthAtEveryDistance) {
    std::vector<Item> sequence;
    for (int i = 0; i < 64; ++i) sequence.push_back(Item{false, Bytes{static_cast<uint8_t>(i * 37 + 1)}});
    for (uint32_t d : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 40u}) {
        for (uint32_t len = 3; len <= 18; ++len) {
            sequence.push_back(Item{true, Bytes{static_cast<uint8_t>(d >> 4), static_cast<uint8_t>((d & 15) << 4 | (len - 3))}});
            if (len % 3 == 0) sequence.push_back(Item{false, Bytes{static_cast<uint8_t>(len * 11)}});
        }
    }
    std::vector<Item> middle = sequence;
    middle.insert(middle.end(), 300, Item{false, Hex("5A")});

    std::vector<Item> atEnd(7, Item{true, Hex("00 0F EF 33")});  // 7 x 4,095 bytes
    const size_t fill = 32768 - 7 * 4095 - Expand(sequence).size();
    ASSERT_GE(fill, 16u);
    atEnd.push_back(Item{true, Bytes{0, static_cast<uint8_t>((fill - 16) >> 8), static_cast<uint8_t>(fill - 16), 0x44}});
    atEnd.insert(atEnd.end(), sequence.begin(), sequence.end());

    for (const auto& [name, items] : {std::pair{"middle", middle}, std::pair{"at the end", atEnd}}) {
        SCOPED_TRACE(name);
        const Bytes expected = Expand(items);
        EXPECT_EQ(Decompress(Coded(items)), expected);
    }
    EXPECT_EQ(Expand(atEnd).size(), 32768u);
}

// Damaged blocks of every shape: the decoder either returns at most one block's bytes or refuses,
// and the sanitizers see no access outside the buffers.
TEST(CompressLzrw1khDecoder, SurvivesDamagedBlocks) {
    std::mt19937 gen(99);
    Bytes good = Compress(test::Mixed(32768, 5));
    for (int round = 0; round < 3000; ++round) {
        Bytes block;
        if (round % 2 == 0) {
            block = good;
            for (int k = 1 + gen() % 8; k > 0; --k) block[1 + gen() % (block.size() - 1)] = static_cast<uint8_t>(gen());
            block.resize(1 + gen() % block.size());
        } else {
            block = test::Random(gen() % 200, static_cast<uint32_t>(round));
            if (!block.empty()) block[0] = 0x40;
        }
        try {
            EXPECT_LE(Decompress(block).size(), 32768u);
        } catch (const ELzrw1KHCompressor&) {
        }
    }
}

}  // namespace
}  // namespace pck
