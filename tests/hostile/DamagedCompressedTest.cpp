// Compressed files made by the component, damaged systematically: cut at every field and block
// boundary and at random points, bytes flipped with a fixed seed, size and length fields set to
// extremes. Decompress must fail cleanly (and delete its output) or give output of the promised size;
// a forged size must cost neither memory nor disk.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "compress/lzh.h"
#include "tests/hostile/HostileUtil.h"

namespace pck::hostile {
namespace {

// Text with repeats, runs and noise, so both codecs use every item kind.
Bytes Sample(size_t n, uint32_t seed) {
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "QVL2000.dll ", "Uninst.exe\t"};
    TRandom random(seed);
    Bytes out;
    while (out.size() < n) {
        switch (random.Next() % 6) {
            case 0: out.append(16 + random.Below(200), static_cast<char>(random.Next())); break;
            case 1:
                for (size_t k = random.Below(30); k > 0; --k) out.push_back(static_cast<char>(random.Next()));
                break;
            default: out += words[random.Below(6)];
        }
    }
    out.resize(n);
    return out;
}

enum class TOutcome { Failed, Succeeded };

class DamagedCompressed : public ::testing::Test {
protected:
    std::string Source() const { return scratch / "source.dat"; }
    std::string Packed() const { return scratch / "packed.lz"; }
    std::string Output() const { return scratch / "output.dat"; }

    Bytes Compress(const Bytes& data, TCompressMode mode) {
        WriteFile(Source(), data);
        Tlzrw1 lzrw(nullptr);
        lzrw.InputFile = Source();
        lzrw.OutputFile = Packed();
        lzrw.CompressMode = mode;
        lzrw.Compress();
        return ReadFile(Packed());
    }

    // Decompresses file and checks the component's promises whatever the outcome: a failure raises
    // one of the engine's exceptions and leaves no output; a success writes exactly the size the
    // header names. The input file is never changed.
    TOutcome Decompress(const Bytes& file, const std::string& what) {
        WriteFile(Packed(), file);
        WriteFile(Output(), "an older file of the output's name");
        Tlzrw1 lzrw(nullptr);
        lzrw.InputFile = Packed();
        lzrw.OutputFile = Output();
        TOutcome outcome = TOutcome::Failed;
        try {
            int32_t written = lzrw.Decompress();
            outcome = TOutcome::Succeeded;
            int32_t claimed = file.size() >= 8 ? static_cast<int32_t>(static_cast<uint8_t>(file[4]) |
                                                                     static_cast<uint8_t>(file[5]) << 8 |
                                                                     static_cast<uint8_t>(file[6]) << 16 |
                                                                     static_cast<uint32_t>(static_cast<uint8_t>(file[7])) << 24)
                                               : -1;
            EXPECT_EQ(written, claimed) << what;
            EXPECT_EQ(fs::file_size(Output()), static_cast<uintmax_t>(claimed)) << what;
        } catch (const ELzrw1Exception& e) {
            lastMessage = e.Message();
        } catch (const ELzrw1KHCompressor& e) {
            lastMessage = e.Message();
        } catch (const ElzhException& e) {
            lastMessage = e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": an exception of another kind: " << e.what();
        }
        if (outcome == TOutcome::Failed) {
            EXPECT_EQ(ReadFile(Output()), "an older file of the output's name") << what << ": " << lastMessage;
        }
        EXPECT_EQ(ReadFile(Packed()), file) << what;
        return outcome;
    }

    ScratchFolder scratch;
    std::string lastMessage;
};

// Offsets where a field or a block of a Fast file begins, and the end.
std::vector<size_t> FastBoundaries(const Bytes& file) {
    std::vector<size_t> cuts = {0, 1, 2, 3, 4, 5, 7, 8};
    for (size_t at = 8; at + 2 <= file.size();) {
        size_t length = static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8;
        cuts.insert(cuts.end(), {at + 1, at + 2, at + 3, at + 2 + length - 1, at + 2 + length});
        at += 2 + length;
    }
    return cuts;
}

TEST_F(DamagedCompressed, EveryCutFails) {
    // Three Fast blocks (two full, one short) and a Good stream.
    const Bytes data = Sample(70000, 1);
    for (TCompressMode mode : {Fast, Good}) {
        const Bytes file = Compress(data, mode);
        std::vector<size_t> cuts = mode == Fast ? FastBoundaries(file) : std::vector<size_t>{0, 1, 3, 4, 5, 7, 8, 9};
        TRandom random(mode == Fast ? 11 : 12);
        for (int i = 0; i < 60; ++i) cuts.push_back(random.Below(file.size()));
        cuts.push_back(file.size() - 1);
        for (size_t cut : cuts) {
            if (cut >= file.size()) continue;
            EXPECT_EQ(Decompress(file.substr(0, cut), "cut at " + std::to_string(cut)), TOutcome::Failed)
                << "mode " << int(mode) << ", cut at " << cut << " of " << file.size();
        }
        EXPECT_EQ(Decompress(file, "whole file"), TOutcome::Succeeded);
        EXPECT_EQ(ReadFile(Output()), data);
    }
}

TEST_F(DamagedCompressed, FlippedBytesFailOrKeepTheSize) {
    const Bytes data = Sample(40000, 2);
    for (TCompressMode mode : {Fast, Good}) {
        const Bytes file = Compress(data, mode);
        TRandom random(mode == Fast ? 21 : 22);
        int failed = 0;
        for (int round = 0; round < 150; ++round)
            if (Decompress(Flip(file, random), "flip round " + std::to_string(round)) == TOutcome::Failed) ++failed;
        // Flips in literal bytes decode to other bytes of the same length; most flips break more.
        EXPECT_GT(failed, 0);
    }
}

// Single-bit flips in the body of each codec's file: how many the decoder detects, how many change
// nothing, and how many give wrong output of the right size (a literal's bits, say, which neither
// codec can tell). The figures are printed and recorded with the test's result; the component's
// promises are checked for every flip.
TEST_F(DamagedCompressed, SingleBitFlipsInTheBody) {
    const Bytes data = Sample(40000, 5);
    for (TCompressMode mode : {Fast, Good}) {
        const Bytes file = Compress(data, mode);
        TRandom random(mode == Fast ? 31 : 32);
        constexpr int Rounds = 200;
        int detected = 0, harmless = 0, wrong = 0;
        for (int round = 0; round < Rounds; ++round) {
            Bytes flipped = file;
            const size_t bit = 64 + random.Below((file.size() - 8) * 8);
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            if (Decompress(flipped, "bit " + std::to_string(bit)) == TOutcome::Failed) ++detected;
            else if (ReadFile(Output()) == data) ++harmless;
            else ++wrong;
        }
        const std::string codec = mode == Fast ? "fast" : "good";
        RecordProperty(codec + "_detected", detected);
        RecordProperty(codec + "_harmless", harmless);
        RecordProperty(codec + "_wrong_output", wrong);
        std::printf("%s: %d single-bit flips in the body: %.1f %% detected, %.1f %% harmless, %.1f %% wrong output\n",
                    codec.c_str(), Rounds, 100.0 * detected / Rounds, 100.0 * harmless / Rounds,
                    100.0 * wrong / Rounds);
    }
}

TEST_F(DamagedCompressed, ExtremeSizeAndLengthFields) {
    const Bytes data = Sample(40000, 3);
    for (TCompressMode mode : {Fast, Good}) {
        const Bytes file = Compress(data, mode);
        for (int64_t size : {int64_t{-1}, int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{39999},
                             int64_t{40001}}) {
            Bytes forged = file;
            PutLE(forged, 4, static_cast<uint64_t>(size), 4);
            EXPECT_EQ(Decompress(forged, "size " + std::to_string(size)), TOutcome::Failed) << size;
        }
        // A size that ends between two items (0, or 1 behind the first literal) leaves a Good stream
        // going on behind it and a Fast block decoding to more: both are corruption.
        for (uint64_t size : {0u, 1u}) {
            Bytes cut = file;
            PutLE(cut, 4, size, 4);
            EXPECT_EQ(Decompress(cut, "size " + std::to_string(size)), TOutcome::Failed);
        }
    }
    // The first block's length field of a Fast file: empty, a lone flag, one past a stored chunk, and
    // the largest the field holds.
    const Bytes fast = Compress(data, Fast);
    for (uint32_t length : {0u, 1u, 2u, 32770u, 32784u, 65535u}) {
        Bytes forged = fast;
        PutLE(forged, 8, length, 2);
        EXPECT_EQ(Decompress(forged, "block length " + std::to_string(length)), TOutcome::Failed) << length;
    }
}

// A header may claim 2 GiB over a stream of a few bytes. The run must fail on its own evidence, in
// bounded memory and without writing anywhere near the claimed size first.
TEST_F(DamagedCompressed, ForgedSizeCostsNeitherMemoryNorDisk) {
    const uint64_t memory = UnderAddressSanitizer() ? 0 : uint64_t{512} << 20;  // sanitizers reserve terabytes
    // Where no file-size limit can be set (Windows), the memory half is shown alone.
    const uint64_t fileSize = *NoFullDisk() ? 0 : uint64_t{4} << 20;
    for (TCompressMode mode : {Good, Fast}) {
        Bytes file = Compress(Sample(100, 4), mode);
        PutLE(file, 4, INT32_MAX, 4);
        WriteFile(Packed(), file);
        int status = RunLimited(
            [&] {
                Tlzrw1 lzrw(nullptr);
                lzrw.InputFile = Packed();
                lzrw.OutputFile = Output();
                try {
                    lzrw.Decompress();
                } catch (const ELzrw1Exception& e) {
                    return e.Message() == (mode == Good ? "Lzrw1/LZH : Sizes do not match !! Corruption"
                                                        : "Lzrw1/KH : Sizes do not match !! Corruption");
                }
                return false;
            },
            memory, fileSize);
        EXPECT_EQ(status, 0) << "mode " << int(mode) << " (1: another message, e.g. a write failing at the limit)";
        EXPECT_FALSE(fs::exists(Output()));
    }
}

}  // namespace
}  // namespace pck::hostile
