#pragma once
// A generated corpus that drives every path of both codecs: block and stream ends, every run length
// near a block's end, every match length at short, word-sized and far distances, Huffman rebuilds,
// incompressible data, long runs, and the file component's 32,768-byte chunking. Inputs are grouped in
// families so that a change in output points to the kind of input that shows it.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/compress/TestUtil.h"

namespace pck::test {

struct CorpusFamily {
    std::string name;
    std::vector<Bytes> inputs;
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every input of every family is at most one block (32,768 bytes) unless the family's name says
// "files": those are meant for the file component and the stream codec, and span blocks.
inline std::vector<CorpusFamily> CodecCorpus() {
    std::vector<CorpusFamily> corpus;
    auto add = [&](std::string name) -> std::vector<Bytes>& {
        corpus.push_back({std::move(name), {}});
        return corpus.back().inputs;
    };

    // Every short length, where a block is all end: text-like, equal bytes and noise.
    auto& tiny = add("tiny");
    for (uint32_t n = 0; n <= 72; ++n) {
        tiny.push_back(Mixed(n, 100 + n));
        tiny.push_back(Bytes(n, 'z'));
        tiny.push_back(Random(n, 200 + n));
    }

    // A run of every length near the threshold and near the longest run item, ending at each distance
    // from the end of the block (the coder's word loads stop 24 bytes before it).
    auto& runs = add("runs-at-end");
    for (uint32_t r : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 14u, 15u, 16u, 17u, 18u, 19u, 23u, 24u, 25u, 31u, 32u, 33u,
                       4094u, 4095u, 4096u, 4097u, 4111u, 4112u})
        for (uint32_t e = 0; e <= 30; ++e)
            runs.push_back(Concat({Mixed(120 + e, r * 31 + e), Bytes(r, static_cast<uint8_t>(r + e)),
                                   Random(e, r * 7 + e)}));

    // Every match length at distances around word size, around the coder's reach and beyond it, each
    // copy followed by a literal so that the next one starts fresh.
    auto& matches = add("matches");
    for (uint32_t d : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1000u, 4000u, 4094u, 4095u,
                       4096u, 4097u, 4098u, 5000u}) {
        Bytes in = Random(d, d);
        uint32_t salt = d;
        for (uint32_t len = 1; len <= 64; ++len) {
            for (uint32_t i = 0; i < len; ++i) in.push_back(in[in.size() - d]);
            in.push_back(static_cast<uint8_t>(salt = salt * 1103515245u + 12345u));
        }
        if (in.size() > 32768) in.resize(32768);
        matches.push_back(std::move(in));
    }

    // Every distance closer than a word, where a copy repeats a pattern shorter than the decoder's
    // word stores, with every length (the longest item is 18 bytes, so the longer ones are copies of
    // several items in a row).
    auto& close = add("close-matches");
    for (uint32_t d = 1; d <= 8; ++d) {
        Bytes in = Random(d, 300 + d);
        uint32_t salt = d;
        for (uint32_t len = 1; len <= 40; ++len) {
            for (uint32_t i = 0; i < len; ++i) in.push_back(in[in.size() - d]);
            in.push_back(static_cast<uint8_t>(salt = salt * 1103515245u + 12345u));
        }
        close.push_back(std::move(in));
    }

    // A match of every length ending at each distance from the end of the block.
    auto& matchEnds = add("matches-at-end");
    for (uint32_t len = 3; len <= 20; ++len)
        for (uint32_t e = 0; e <= 26; ++e) {
            Bytes pattern = Random(len, len * 13 + e);
            matchEnds.push_back(Concat({pattern, Mixed(60, len + e), pattern, Random(e, len * 17 + e)}));
        }

    // Full blocks with a run that starts before the last 288 bytes of the output and ends inside
    // them, followed by enough incompressible bytes that the block's coded form goes on well after
    // the run's group (decoders treat groups near the output's end apart from the rest).
    auto& lateRuns = add("late-runs");
    for (uint32_t start : {32180u, 32300u, 32400u, 32470u, 32479u, 32480u})
        for (uint32_t r : {16u, 20u, 100u, 180u})
            if (start + r > 32480 && start + r + 90 <= 32768)
                lateRuns.push_back(Concat({Mixed(start, start + r), Bytes(r, static_cast<uint8_t>(r)),
                                           Random(32768 - start - r, start ^ r)}));

    // Whole blocks around the block size, incompressible or not.
    auto& blocks = add("blocks");
    for (uint32_t n : {32704u, 32744u, 32767u, 32768u}) {
        blocks.push_back(Mixed(n, n));
        blocks.push_back(Random(n, n));
        blocks.push_back(Bytes(n, 0));
        blocks.push_back(Concat({Mixed(n / 2, n + 1), Random(n - n / 2, n + 2)}));
    }

    // Inputs spanning blocks: sizes around the chunk size and its multiples, runs that cross a chunk's
    // end, long runs, skewed alphabets (deep Huffman trees) and text long enough for many rebuilds.
    auto& files = add("files");
    for (uint32_t n : {32767u, 32768u, 32769u, 65535u, 65536u, 65537u}) files.push_back(Mixed(n, n));
    for (uint32_t k : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 23u, 24u, 25u, 40u})
        files.push_back(Concat({Mixed(32768 - k, k), Bytes(40, 'r'), Mixed(100, k + 1)}));
    files.push_back(Random(100000, 5));
    files.push_back(Bytes(200000, 0));
    {
        Bytes skewed = Random(150000, 6);
        for (auto& b : skewed) b = static_cast<uint8_t>((b & 0x0F) == 0 ? b : (b & 1) + 'a');
        files.push_back(std::move(skewed));
    }
    files.push_back(Mixed(400000, 8));
    return corpus;
}

}  // namespace pck::test
