// Byte identity of every codec's output over the generated corpus (tests/compress/Corpus.h).
//
// The digests below were recorded once, from the codecs as they stood before their state was moved
// into the caller's run and before the speed work on them, by running this test with
// PCK_RECORD_CORPUS=1 (it then prints the table instead of checking it). Each digest is the SHA-256
// of the family's outputs in order, each output preceded by its length as 8 little-endian bytes. They
// are the contract: an optimisation that changes a single output byte fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "compress/LzhCodec.h"
#include "tests/compress/Corpus.h"
#include "tests/compress/LzhBytes.h"
#include "stored/Sha256.h"

namespace pck {
namespace {

using test::Bytes;

const std::map<std::string, std::string> Recorded = {
    {"block/tiny", "80f7f0f1ad7c0570a0462fd86f6d045ee245f8b0e766929eefad67706159f389"},
    {"block/runs-at-end", "da73a334d30678c5c10f2dcd4e35ef5757bcf08f2c9b27347dee7316314d3e9b"},
    {"block/matches", "1ea2495ed1b3cadd53b9932dd13d73f5bed8628100ef11457d1d31ae8952ea55"},
    {"block/close-matches", "5adc1d3b062f326582de890260cd6202a236edf58cca18a945bcfadc325c2b32"},
    {"block/matches-at-end", "cb78225963d5044d525b0b24a7d1f472930227d87fb35b84ffdff695c9477b46"},
    {"block/late-runs", "5a65d6de17df5493493f5c6186760e8babe7a03ea46a95a75f11db703480409f"},
    {"lzh/late-runs", "bbe56851c4b9ef744fe1a3c7219672a6f5ec01fee678a6a28172460759a5ffeb"},
    {"file-fast/late-runs", "88eb44b7d857e75b196d249e7128e83183f70ca0568736889f65852a7f569a6a"},
    {"file-good/late-runs", "ad8c8dca383d8b9e05a6a76ea425bb3b2873305d4e02900b4c6cba8beaca1599"},
    {"file-auto/late-runs", "ad8c8dca383d8b9e05a6a76ea425bb3b2873305d4e02900b4c6cba8beaca1599"},
    {"block/blocks", "e0f59223662c50333e60a0123365ec1a3a9b65b1c4626bc5da1e184addcd49f9"},
    {"block/files", "57df2f4f0aab66791621d0dbb7979618c64101f58e6f364a0b4b308d0ede73ca"},
    {"lzh/tiny", "568a3dcaf72f531c36e463048193e3289c6e47a1bb9c4678f7d2778139f5386c"},
    {"lzh/runs-at-end", "3040b847758149403921360084e154c81cc4e5b395c80cca131b5c018c9e8082"},
    {"lzh/matches", "9451c40e8f95d33c670ccb585eacd2a7e2242c72728afe70aae2f160f8f5eb61"},
    {"lzh/close-matches", "c22cfe978bb853d525ce335b143836a0465caf89756bc758ab37abd6f996be40"},
    {"lzh/matches-at-end", "0b96fec49b914cd950d863f2b6f33a98dcb6026150ee46b2d797eb455c05d628"},
    {"lzh/blocks", "52208c221f59df006c8eb03c2d17254e960e914f290f6f98e7f96b8967df2593"},
    {"lzh/files", "97eefbd86eb189719758de4fb7ba595eb625f3a1a1dd9993aed1341ba6807717"},
    {"file-fast/tiny", "c51ac09be43580db95d0b5a062082859b9de48f3fb0378995ffb3b274869d62b"},
    {"file-fast/matches", "fd1c7d019a0d09984848f6498804b4f21415aee6dd72900277af1d1aaeca9856"},
    {"file-fast/close-matches", "75b113abd7dafb3cbd325eab448c787767e6977348d9254b3a234cef529efef8"},
    {"file-fast/blocks", "5165a6ada3d9e0e580ce52c72edcab6c75cb4533df8e1f52ce65ea312ae416e9"},
    {"file-fast/files", "0bee0b29a01d7f87644be56e8330ea3b1484a5ee59fa6770abde08bce8252f14"},
    {"file-good/tiny", "cb68a206ab2042393e0774a0c0950c2a9505f553a4a129615d68ba360ef4a3eb"},
    {"file-good/matches", "d6487dede2288768dc070be391134c2658e152aec41610a38e499ac3b1f7a3ce"},
    {"file-good/close-matches", "b0f42b138fdc88d50c6440667786ce268ce7a013d94dc63571d925bd2a0997a4"},
    {"file-good/blocks", "0f16bfaa5a3e33e42f50de714c90f25ee44179da683803c1e0541ccd1964e13a"},
    {"file-good/files", "b593e79b6227c8e291a81f2c69c53ec40d9d69c9b7e545df66abd11a1cc59b75"},
    {"file-auto/tiny", "cb68a206ab2042393e0774a0c0950c2a9505f553a4a129615d68ba360ef4a3eb"},
    {"file-auto/matches", "d6487dede2288768dc070be391134c2658e152aec41610a38e499ac3b1f7a3ce"},
    {"file-auto/close-matches", "b0f42b138fdc88d50c6440667786ce268ce7a013d94dc63571d925bd2a0997a4"},
    {"file-auto/blocks", "0f16bfaa5a3e33e42f50de714c90f25ee44179da683803c1e0541ccd1964e13a"},
    {"file-auto/files", "f12746c1cedf2310e7f564439b0a79c97079df98dca5b98fae715485707c78a2"},
};

// One block codec call per 32,768-byte chunk, as the file component makes them.
Bytes CompressBlocks(const Bytes& input) {
    Bytes out;
    std::vector<uint8_t> source(LzrwBufferSize), dest(LzrwBufferSize);
    for (size_t at = 0; at < input.size() || (at == 0 && input.empty()); at += LzrwBlockSize) {
        size_t n = std::min<size_t>(LzrwBlockSize, input.size() - at);
        std::fill(source.begin(), source.end(), 0);
        std::copy_n(input.begin() + static_cast<ptrdiff_t>(at), n, source.begin());
        uint16_t coded = CompressBlock(source.data(), dest.data(), static_cast<uint16_t>(n));
        Bytes back(LzrwBufferSize);
        Bytes block(dest.begin(), dest.begin() + coded);
        block.resize(coded + 3u);
        uint16_t decoded = DecompressBlock(block.data(), back.data(), coded);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + decoded),
                  Bytes(source.begin(), source.begin() + static_cast<ptrdiff_t>(n)));
        out.push_back(static_cast<uint8_t>(coded));
        out.push_back(static_cast<uint8_t>(coded >> 8));
        out.insert(out.end(), dest.begin(), dest.begin() + coded);
        if (input.empty()) break;
    }
    return out;
}

Bytes LzhStream(const Bytes& input) {
    Bytes out = test::LzhEncodeBytes(input);
    // The stream ends exactly where the decoder stops: it reads every byte and exactly one more
    // (none at all for an empty input), the rule by which the file component tells a stream with
    // data behind it or one cut short.
    Bytes back;
    size_t from = 0, pastEnd = 0;
    LzhDecode(
        static_cast<int32_t>(input.size()),
        [&](void* b, uint16_t, uint16_t& done) {
            if (from < out.size()) { *static_cast<uint8_t*>(b) = out[from++]; done = 1; }
            else { ++pastEnd; done = 0; }
        },
        [&](void* b, uint16_t c, uint16_t&) { back.insert(back.end(), static_cast<uint8_t*>(b), static_cast<uint8_t*>(b) + c); });
    EXPECT_EQ(back, input);
    EXPECT_EQ(from, out.size());
    EXPECT_EQ(pastEnd, input.empty() ? 0u : 1u);
    return out;
}

Bytes CompressedFile(const test::ScratchFolder& dir, const Bytes& input, TCompressMode mode) {
    test::WriteFile(dir / "in", input);
    Tlzrw1 z(nullptr);
    z.InputFile = dir / "in";
    z.OutputFile = dir / "in.z";
    z.CompressMode = mode;
    z.Compress();
    Bytes file = test::ReadExistingBytes(dir / "in.z");
    z.InputFile = dir / "in.z";
    z.OutputFile = dir / "out";
    z.Decompress();
    EXPECT_EQ(test::ReadExistingBytes(dir / "out"), input);
    return file;
}

class CorpusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { corpus = new std::vector<test::CorpusFamily>(test::CodecCorpus()); }
    static void TearDownTestSuite() {
        delete corpus;
        corpus = nullptr;
    }

    // Every family for the codecs proper. The file component only adds its chunking, which the many
    // small inputs of the "-at-end" families do not reach; a file each would make the test slow.
    template <class Coder>
    void Check(const std::string& codec, Coder code) {
        const bool record = std::getenv("PCK_RECORD_CORPUS") != nullptr;
        for (const auto& family : *corpus) {
            const std::string key = codec + "/" + family.name;
            auto it = Recorded.find(key);
            if (codec.starts_with("file-") && (family.name == "runs-at-end" || family.name == "matches-at-end"))
                continue;
            TSha256 sha;
            for (const Bytes& input : family.inputs) {
                Bytes out = code(input);
                uint8_t length[8];
                for (size_t i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(uint64_t{out.size()} >> (8 * i));
                sha.Update(length, sizeof length);
                sha.Update(out.data(), out.size());
            }
            const std::string digest = HexDigest(sha.Final());
            if (record) {
                std::printf("    {\"%s\", \"%s\"},\n", key.c_str(), digest.c_str());
                continue;
            }
            ASSERT_NE(it, Recorded.end()) << key;
            EXPECT_EQ(digest, it->second) << key;
        }
    }

    static std::vector<test::CorpusFamily>* corpus;
};

std::vector<test::CorpusFamily>* CorpusTest::corpus = nullptr;

TEST_F(CorpusTest, BlockCodecOutputIsUnchanged) { Check("block", CompressBlocks); }

TEST_F(CorpusTest, LzhStreamsAreUnchanged) { Check("lzh", LzhStream); }

TEST_F(CorpusTest, CompressedFilesAreUnchangedInEveryMode) {
    test::ScratchFolder dir;
    for (auto [name, mode] : {std::pair{"fast", Fast}, {"good", Good}, {"auto", Auto}})
        Check(std::string("file-") + name, [&](const Bytes& in) { return CompressedFile(dir, in, mode); });
}

}  // namespace
}  // namespace pck
