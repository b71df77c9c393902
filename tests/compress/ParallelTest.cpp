// Both codecs and the file component in several threads at once: each thread's output must equal what
// the same work gives alone. A table shared between the threads would let one thread's positions into
// another's block and change what it codes.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "tests/compress/LzhBytes.h"

namespace pck {
namespace {

using test::Bytes;

constexpr int Threads = 4;

struct Outputs {
    Bytes blocks, stream, fast, good;
    bool operator==(const Outputs&) const = default;
};

// Blocks are short work: each thread codes its input several times over, so that the threads overlap.
constexpr int BlockPasses = 20;

// Codes input every way there is; every thread waits at start before each codec, so that all of them
// run the same codec at the same time.
Outputs CodeEverything(const Bytes& input, const std::string& dir, std::barrier<>* start = nullptr) {
    auto ready = [&] {
        if (start) start->arrive_and_wait();
    };
    Outputs out;
    LzrwCoderTable table;
    std::vector<uint8_t> source(LzrwBufferSize), dest(LzrwBufferSize);
    ready();
    for (int pass = 0; pass < BlockPasses; ++pass)
        for (size_t at = 0; at < input.size(); at += LzrwBlockSize) {
            size_t n = std::min<size_t>(LzrwBlockSize, input.size() - at);
            std::copy_n(input.begin() + static_cast<ptrdiff_t>(at), n, source.begin());
            uint16_t coded = CompressBlock(table, source.data(), dest.data(), static_cast<uint16_t>(n));
            out.blocks.insert(out.blocks.end(), dest.begin(), dest.begin() + coded);
        }
    ready();
    out.stream = test::LzhEncodeBytes(input);
    test::WriteFile(dir + "/in", input);
    for (auto [mode, file] : {std::pair{Fast, &out.fast}, {Good, &out.good}}) {
        ready();
        Tlzrw1 z(nullptr);
        z.InputFile = dir + "/in";
        z.OutputFile = dir + "/in.z";
        z.CompressMode = mode;
        z.Compress();
        *file = test::ReadExistingBytes(dir + "/in.z");
    }
    return out;
}

TEST(CompressInParallel, EveryThreadGetsWhatItWouldAlone) {
    test::ScratchFolder scratch;
    std::vector<Bytes> inputs;
    std::vector<Outputs> alone;
    for (int i = 0; i < Threads; ++i) {
        // Text of different seeds mixed with noise, so that the threads' hash slots disagree.
        inputs.push_back(test::Mixed(160000, 40 + static_cast<uint32_t>(i)));
        std::filesystem::create_directory(scratch / std::to_string(i));
        alone.push_back(CodeEverything(inputs.back(), scratch / std::to_string(i)));
    }
    std::vector<Outputs> together(Threads);
    std::vector<std::thread> threads;
    std::barrier<> start(Threads);
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&, i] {
            const auto k = static_cast<size_t>(i);
            together[k] = CodeEverything(inputs[k], scratch / std::to_string(i), &start);
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < Threads; ++i) {
        EXPECT_EQ(together[i].blocks, alone[i].blocks) << "block codec, thread " << i;
        EXPECT_EQ(together[i].stream, alone[i].stream) << "LZH, thread " << i;
        EXPECT_EQ(together[i].fast, alone[i].fast) << "Fast file, thread " << i;
        EXPECT_EQ(together[i].good, alone[i].good) << "Good file, thread " << i;
    }
}

}  // namespace
}  // namespace pck
