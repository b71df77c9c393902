#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "compress/Crc32.h"
#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "compress/lzh.h"
#include "platform/os/FileHandles.h"
#include "tests/compress/TestUtil.h"
#include "tests/support/Fifo.h"

namespace pck {
namespace {

using test::Bytes;
using test::Hex;

class CompressFile : public ::testing::Test {
protected:
    std::string In() const { return dir / "in.dat"; }
    std::string Packed() const { return dir / "in.z"; }
    std::string Out() const { return dir / "out.dat"; }

    // Compresses data into Packed() in the given mode and returns the compressed file.
    Bytes Pack(const Bytes& data, TCompressMode mode) {
        test::WriteFile(In(), data);
        Tlzrw1 z(nullptr);
        z.InputFile = In();
        z.OutputFile = Packed();
        z.CompressMode = mode;
        int32_t written = z.Compress();
        Bytes file = test::ReadExistingBytes(Packed());
        EXPECT_EQ(static_cast<size_t>(written), file.size());
        return file;
    }

    // Decompresses a compressed file's bytes into Out(); the CRC-32 taken while writing must be the
    // one of the file written.
    Bytes Unpack(const Bytes& file) {
        test::WriteFile(Packed(), file);
        Tlzrw1 z(nullptr);
        z.InputFile = Packed();
        z.OutputFile = Out();
        z.TakeOutputCrc = true;
        int32_t written = z.Decompress();
        Bytes out = test::ReadExistingBytes(Out());
        EXPECT_EQ(static_cast<size_t>(written), out.size());
        EXPECT_EQ(z.OutputCrc, Crc32(0, out.data(), out.size()));
        return out;
    }

    // The message of the exception of type E that fn raises ("" and a failure when none).
    template <class E, class F>
    static std::string ErrorOf(F fn) {
        try {
            fn();
        } catch (const E& e) {
            return e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception: " << e.what();
            return "";
        }
        ADD_FAILURE() << "no exception";
        return "";
    }

    // Decompress of a prepared file into an output that existed before: the message, and the older
    // output is checked to be as it was, with nothing of the failed run left beside it.
    template <class E = ELzrw1Exception>
    std::string DecompressFailure(const Bytes& file) {
        test::WriteFile(Packed(), file);
        test::WriteFile(Out(), Hex("01 02 03"));
        Tlzrw1 z(nullptr);
        z.InputFile = Packed();
        z.OutputFile = Out();
        std::string message = ErrorOf<E>([&] { z.Decompress(); });
        EXPECT_EQ(test::ReadExistingBytes(Out()), Hex("01 02 03")) << message;
        for (const auto& left : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_NE(left.path().filename().string().substr(0, 4), ".pck") << message;
        return message;
    }

    test::ScratchFolder dir;
};

TEST_F(CompressFile, FastSmallInputsHaveTheExactLayout) {
    std::vector<std::pair<int32_t, int32_t>> progress;
    std::vector<int32_t> finished;
    test::WriteFile(In(), Bytes{});
    Tlzrw1 z(nullptr);
    z.InputFile = In();
    z.OutputFile = Packed();
    z.CompressMode = Fast;
    z.OnProgress = [&](TComponent* sender, int32_t i, int32_t o) {
        EXPECT_EQ(sender, &z);
        progress.emplace_back(i, o);
    };
    z.OnFinished = [&](TComponent*, int32_t p) { finished.push_back(p); };
    EXPECT_EQ(z.Compress(), 8);
    EXPECT_EQ(test::ToHex(test::ReadExistingBytes(Packed())), "57 52 5A 4C 00 00 00 00");
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(finished, std::vector<int32_t>{0});  // an empty input still reports, with 0
    EXPECT_TRUE(Unpack(test::ReadExistingBytes(Packed())).empty());

    EXPECT_EQ(test::ToHex(Pack(Hex("61"), Fast)), "57 52 5A 4C 01 00 00 00 02 00 80 61");
    EXPECT_EQ(Unpack(test::ReadExistingBytes(Packed())), Hex("61"));

    // Exactly one chunk: one block, no further length field.
    Bytes chunk = test::Mixed(32768, 1);
    Bytes file = Pack(chunk, Fast);
    uint32_t len = file[8] | file[9] << 8;
    EXPECT_EQ(file.size(), 10u + len);
    EXPECT_EQ(Unpack(file), chunk);
}

TEST_F(CompressFile, RoundTripsInBothModes) {
    const Bytes sources[] = {test::Mixed(70000, 2), test::Random(70000, 3)};
    for (const Bytes& src : sources) {
        for (size_t n : {0u, 1u, 2u, 59u, 60u, 61u, 118u, 119u, 1000u, 32767u, 32768u, 32769u, 50000u,
                         65535u, 65536u, 65537u, 70000u}) {
            Bytes data(src.begin(), src.begin() + static_cast<long>(n));
            for (TCompressMode mode : {Good, Fast}) {
                SCOPED_TRACE(testing::Message() << "length " << n << " mode " << int(mode));
                Bytes file = Pack(data, mode);
                ASSERT_GE(file.size(), 8u);
                EXPECT_EQ(test::ToHex(Bytes(file.begin(), file.begin() + 4)),
                          mode == Fast ? "57 52 5A 4C" : "21 48 5A 4C");
                EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24, static_cast<int>(n));
                ASSERT_EQ(Unpack(file), data);
            }
        }
    }
}

TEST_F(CompressFile, ProgressCountersFollowTheRun) {
    Bytes data = test::Mixed(70000, 4);
    std::vector<std::pair<int32_t, int32_t>> events;
    std::vector<int32_t> finished;
    auto run = [&](TCompressMode mode, bool compress) {
        events.clear();
        finished.clear();
        Tlzrw1 z(nullptr);
        z.InputFile = compress ? In() : Packed();
        z.OutputFile = compress ? Packed() : Out();
        z.CompressMode = mode;
        z.OnProgress = [&](TComponent*, int32_t i, int32_t o) { events.emplace_back(i, o); };
        z.OnFinished = [&](TComponent*, int32_t p) { finished.push_back(p); };
        if (compress) z.Compress();
        else z.Decompress();
    };
    test::WriteFile(In(), data);

    // Fast: one event per block, after its length field and bytes.
    run(Fast, true);
    Bytes file = test::ReadExistingBytes(Packed());
    std::vector<std::pair<int32_t, int32_t>> expect;
    size_t at = 8;
    int32_t read = 0;
    std::vector<uint32_t> lengths;
    while (at < file.size()) {
        uint32_t len = file[at] | file[at + 1] << 8;
        lengths.push_back(len);
        at += 2 + len;
        read = std::min<int32_t>(read + 32768, 70000);
        expect.emplace_back(read, static_cast<int32_t>(at));
    }
    EXPECT_EQ(events, expect);
    EXPECT_EQ(finished, std::vector<int32_t>{static_cast<int32_t>(file.size() * 100 / 70000)});

    run(Fast, false);
    expect.clear();
    int32_t in = 8, out = 0;
    for (uint32_t len : lengths) {
        in += static_cast<int32_t>(2 + len);
        out = std::min<int32_t>(out + 32768, 70000);
        expect.emplace_back(in, out);
    }
    EXPECT_EQ(events, expect);
    EXPECT_EQ(finished, std::vector<int32_t>{static_cast<int32_t>(70000LL * 100 / file.size())});

    // Good: after every refill (including the one that finds the end) and every buffer write.
    run(Good, true);
    file = test::ReadExistingBytes(Packed());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), std::make_pair(32768, 8));
    EXPECT_EQ(events.back(), std::make_pair(70000, static_cast<int32_t>(file.size())));
    int refillsAtEnd = 0;
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_GE(events[i].first, events[i - 1].first);
        EXPECT_GE(events[i].second, events[i - 1].second);
        EXPECT_EQ((events[i].second - 8) % 32768 == 0 || i + 1 == events.size(), true);
        if (events[i].first == 70000 && events[i].second == events[i - 1].second) ++refillsAtEnd;
    }
    EXPECT_GE(refillsAtEnd, 1);
    EXPECT_EQ(finished, std::vector<int32_t>{static_cast<int32_t>(file.size() * 100 / 70000)});

    run(Good, false);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), std::make_pair(static_cast<int32_t>(std::min<size_t>(file.size(), 8 + 32768)), 0));
    EXPECT_EQ(events.back(), std::make_pair(static_cast<int32_t>(file.size()), 70000));
    EXPECT_EQ(finished, std::vector<int32_t>{static_cast<int32_t>(70000LL * 100 / file.size())});
}

TEST_F(CompressFile, FailuresBeforeTheOutputExistsLeaveNoOutput) {
    Tlzrw1 z(nullptr);
    z.InputFile = dir / "missing.dat";
    z.OutputFile = Out();
    EXPECT_EQ(ErrorOf<ELzrw1Exception>([&] { z.Compress(); }), "Lzrw1 : Cannot obtain size of " + z.InputFile);
    EXPECT_EQ(ErrorOf<ELzrw1Exception>([&] { z.Advise(); }), "Lzrw1 : Cannot obtain size of " + z.InputFile);
    EXPECT_EQ(ErrorOf<ELzrw1Exception>([&] { z.Decompress(); }),
              "Lzrw1 : Inputfile " + z.InputFile + " not found !");
    EXPECT_FALSE(test::Exists(Out()));

    test::WriteFile(In(), Hex("01 02 03 04 05 06 07 08 09"));
    z.InputFile = In();
    z.OutputFile = dir / "no-such-folder/out.dat";
    EXPECT_EQ(ErrorOf<ELzrw1Exception>([&] { z.Compress(); }),
              "Lzrw1 : Outputfile " + z.OutputFile + " can not be opened !");
    EXPECT_EQ(ErrorOf<ELzrw1Exception>([&] { z.Decompress(); }),
              "Lzrw1 : Outputfile " + z.OutputFile + " can not be opened !");

    // The same file as input and output would be truncated before it is read.
    z.OutputFile = In();
    EXPECT_EQ(ErrorOf<ELzrw1Exception>([&] { z.Compress(); }),
              "Lzrw1 : Outputfile " + In() + " can not be opened !");
    EXPECT_EQ(test::ReadExistingBytes(In()), Hex("01 02 03 04 05 06 07 08 09"));
}

TEST_F(CompressFile, DamagedFilesFailAndLoseTheirOutput) {
    const std::string readError = "Lzrw1 : ERROR READING FROM " + Packed() + " !";
    EXPECT_EQ(DecompressFailure(Hex("57 52 5A")), readError);
    EXPECT_EQ(DecompressFailure(Hex("57 52 5A 4D 00 00 00 00")),
              "Lzrw1 : " + Packed() + " : NOT A COMPRESSED FILE !");

    Bytes data = test::Mixed(40000, 5);
    Bytes fast = Pack(data, Fast);
    uint32_t first = fast[8] | fast[9] << 8;
    size_t afterFirst = 10 + first;
    EXPECT_EQ(DecompressFailure(Bytes(fast.begin(), fast.begin() + 9)), readError);  // in a length field
    EXPECT_EQ(DecompressFailure(Bytes(fast.begin(), fast.begin() + 20)), readError);  // in a block
    EXPECT_EQ(DecompressFailure(Bytes(fast.begin(), fast.begin() + static_cast<long>(afterFirst) + 1)),
              readError);
    // Cut right after a full block: the header promised more.
    EXPECT_EQ(DecompressFailure(Bytes(fast.begin(), fast.begin() + static_cast<long>(afterFirst))),
              "Lzrw1/KH : Sizes do not match !! Corruption");
    Bytes bigger = fast;
    bigger[4] = static_cast<uint8_t>(bigger[4] + 1);
    EXPECT_EQ(DecompressFailure(bigger), "Lzrw1/KH : Sizes do not match !! Corruption");

    // A block that refers before its own start, and a length no block can have.
    Bytes badBlock = Hex("57 52 5A 4C 05 00 00 00 05 00 40 80 00 00 50");
    EXPECT_EQ(DecompressFailure<ELzrw1KHCompressor>(badBlock).find("in " + Packed()) != std::string::npos, true);
    Bytes tooLong = Hex("57 52 5A 4C 05 00 00 00 02 80");
    tooLong.resize(10 + 32770, 0x11);
    EXPECT_NE(DecompressFailure<ELzrw1KHCompressor>(tooLong).find("32770"), std::string::npos);

    Bytes good = Pack(data, Good);
    const std::string lzhMismatch = "Lzrw1/LZH : Sizes do not match !! Corruption";
    EXPECT_EQ(DecompressFailure(Bytes(good.begin(), good.end() - 20)), lzhMismatch);
    EXPECT_EQ(DecompressFailure(Bytes(good.begin(), good.end() - 1)), lzhMismatch);
    Bytes goodBigger = good;
    goodBigger[4] = static_cast<uint8_t>(goodBigger[4] + 1);
    EXPECT_EQ(DecompressFailure(goodBigger), lzhMismatch);
}

TEST_F(CompressFile, GoodHeaderSizeInsideOrBetweenItems) {
    // 100 x 'x' is a literal and matches of 60 and 39: 30 falls inside the first match, 1 between
    // the literal and it, where the stream goes on.
    Bytes file = Pack(Bytes(100, 'x'), Good);
    for (uint8_t size : {uint8_t{30}, uint8_t{1}}) {
        Bytes forged = file;
        forged[4] = size;
        EXPECT_EQ(DecompressFailure(forged), "Lzrw1/LZH : Sizes do not match !! Corruption") << int(size);
    }
}

// The stream the encoder writes ends where the decoder reaches the promised size: anything else in
// the file is corruption, however well the decoded bytes look.
TEST_F(CompressFile, GoodStreamEndsAtTheDeclaredSize) {
    const Bytes data = test::Mixed(3000, 9);
    const Bytes file = Pack(data, Good);
    struct Case {
        const char* what;
        Bytes forged;
    };
    auto withSize = [&](uint32_t size) {
        Bytes f = file;
        for (int i = 0; i < 4; ++i) f[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
        return f;
    };
    auto appended = [&](const Bytes& tail) {
        Bytes f = file;
        f.insert(f.end(), tail.begin(), tail.end());
        return f;
    };
    const Case cases[] = {
        {"a size of 0 over the whole body", withSize(0)},
        {"a size of 0 over a body of one byte", Hex("21 48 5A 4C 00 00 00 00 00")},
        {"one zero byte behind the stream", appended(Hex("00"))},
        {"one byte behind the stream", appended(Hex("5A"))},
        {"five bytes behind the stream", appended(Hex("01 02 03 04 05"))},
        {"a second copy of the stream behind it", appended(Bytes(file.begin() + 8, file.end()))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecompressFailure(c.forged), "Lzrw1/LZH : Sizes do not match !! Corruption") << c.what;
    EXPECT_EQ(Unpack(file), data);
}

// A Fast file whose blocks decode to more than its header promises stops before the first byte past
// that size is written, however many blocks follow.
TEST_F(CompressFile, FastOutputStopsAtTheDeclaredSize) {
    const Bytes data = test::Mixed(10 * LzrwBlockSize, 10);
    const Bytes file = Pack(data, Fast);
    for (uint32_t declared : {0u, 10u, LzrwBlockSize - 1, LzrwBlockSize, 3 * LzrwBlockSize + 5}) {
        Bytes forged = file;
        for (int i = 0; i < 4; ++i) forged[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(declared >> (8 * i));
        test::WriteFile(Packed(), forged);
        Tlzrw1 z(nullptr);
        z.InputFile = Packed();
        z.OutputFile = Out();
        int64_t mostWritten = 0;
        z.OnProgress = [&](TComponent*, int32_t, int32_t out) { mostWritten = std::max<int64_t>(mostWritten, out); };
        EXPECT_EQ(ErrorOf<ELzrw1Exception>([&] { z.Decompress(); }), "Lzrw1/KH : Sizes do not match !! Corruption")
            << declared;
        EXPECT_LE(mostWritten, declared);
        EXPECT_FALSE(test::Exists(Out()));
    }
}

TEST_F(CompressFile, HeaderOnlyFilesGiveEmptyOutputs) {
    EXPECT_TRUE(Unpack(Hex("21 48 5A 4C 00 00 00 00")).empty());
    EXPECT_TRUE(Unpack(Hex("57 52 5A 4C 00 00 00 00")).empty());
}

TEST_F(CompressFile, HandlerFailures) {
    Bytes data = test::Mixed(50000, 6);
    test::WriteFile(In(), data);
    Tlzrw1 z(nullptr);
    z.InputFile = In();
    z.OutputFile = Packed();
    z.OnFinished = [](TComponent*, int32_t) { throw Exception("handler"); };
    for (TCompressMode mode : {Good, Fast}) {
        z.CompressMode = mode;
        // Compress raises OnFinished after closing both files: the output stays.
        EXPECT_EQ(ErrorOf<Exception>([&] { z.Compress(); }), "handler");
        EXPECT_TRUE(test::Exists(Packed()));
        // Decompress raises it before: the output goes.
        Tlzrw1 d(nullptr);
        d.InputFile = Packed();
        d.OutputFile = Out();
        d.OnFinished = z.OnFinished;
        EXPECT_EQ(ErrorOf<Exception>([&] { d.Decompress(); }), "handler");
        EXPECT_FALSE(test::Exists(Out()));
    }
    z.OnFinished = nullptr;
    z.OnProgress = [](TComponent*, int32_t, int32_t) { throw Exception("progress"); };
    // A failed run leaves the output of the run before as it was.
    Bytes before = test::ReadExistingBytes(Packed());
    EXPECT_EQ(ErrorOf<Exception>([&] { z.Compress(); }), "progress");
    EXPECT_EQ(test::ReadExistingBytes(Packed()), before);
    std::filesystem::remove(Packed());
    EXPECT_EQ(ErrorOf<Exception>([&] { z.Compress(); }), "progress");
    EXPECT_FALSE(test::Exists(Packed()));
}

TEST_F(CompressFile, AdviseSamplesTwoChunks) {
    Tlzrw1 z(nullptr);
    z.InputFile = In();
    z.OutputFile = Packed();

    test::WriteFile(In(), Bytes(98303, 0));
    z.CompressMode = Fast;
    EXPECT_EQ(z.Advise(), Good);
    EXPECT_EQ(z.CompressMode, Good);

    // 98,304 bytes: the samples are the chunks at 32,768 and 65,536.
    Bytes sampledZero = test::Random(98304, 7);
    std::fill(sampledZero.begin() + 32768, sampledZero.end(), 0);
    test::WriteFile(In(), sampledZero);
    z.CompressMode = Fast;
    EXPECT_EQ(z.Advise(), Fast);
    EXPECT_EQ(z.CompressMode, Fast);

    Bytes sampledRandom(98304, 0);
    Bytes noise = test::Random(65536, 8);
    std::copy(noise.begin(), noise.end(), sampledRandom.begin() + 32768);
    test::WriteFile(In(), sampledRandom);
    EXPECT_EQ(z.Advise(), Good);

    // Auto: small input gives a Good file and leaves Good behind; a large repetitive one a Fast file.
    test::WriteFile(In(), Bytes(5000, 'q'));
    z.CompressMode = Auto;
    z.Compress();
    EXPECT_EQ(test::ReadExistingBytes(Packed())[0], 0x21);
    EXPECT_EQ(z.CompressMode, Good);
    test::WriteFile(In(), test::Repeat(Hex("61 62 63 64"), 50000));
    z.CompressMode = Auto;
    z.Compress();
    EXPECT_EQ(test::ReadExistingBytes(Packed())[0], 0x57);
    EXPECT_EQ(z.CompressMode, Auto);
}

// A read-only input is compressed: its size is taken through a read-only open. Run as an ordinary
// user when the tests run as root, for whom permission bits do not stop an open for writing.
// A range of a larger open file as input, and a sink as output, give the bytes a whole file gives in
// every mode; the input is shown to OnInput exactly once, in order.
TEST_F(CompressFile, InPlaceInputAndSinkGiveTheFileOutput) {
    struct Case {
        size_t length;
        TCompressMode mode;
    };
    // Auto on more than the advice threshold samples the range, of text (Good) and of noise (Fast).
    const Case cases[] = {{0, Good}, {1, Fast}, {5000, Good}, {32768, Fast}, {70000, Good}, {70000, Fast},
                          {200000, Auto}};
    for (const Case& c : cases) {
        for (bool noise : {false, true}) {
            SCOPED_TRACE(testing::Message() << "length " << c.length << " mode " << int(c.mode) << " noise " << noise);
            Bytes data = noise ? test::Random(c.length, 21) : test::Mixed(c.length, 21);
            Bytes expected = Pack(data, c.mode);
            // The same bytes inside a file, with others before and behind them.
            Bytes outer = test::Random(4099, 22);
            outer.insert(outer.end(), data.begin(), data.end());
            Bytes behind = test::Random(40000, 23);
            outer.insert(outer.end(), behind.begin(), behind.end());
            std::string outerPath = dir / "outer.dat";
            test::WriteFile(outerPath, outer);
            int handle = FileOpen(outerPath, fmOpenRead);
            ASSERT_GE(handle, 0);
            Bytes sunk, shown;
            Tlzrw1 z(nullptr);
            z.InputFile = outerPath;
            z.InputHandle = handle;
            z.InputOffset = 4099;
            z.InputSize = static_cast<int64_t>(data.size());
            z.OutputFile = "sink";
            z.CompressMode = c.mode;
            z.OnInput = [&](const uint8_t* d, int32_t n) { shown.insert(shown.end(), d, d + n); };
            z.OutputSink = [&](const uint8_t* d, int32_t n) { sunk.insert(sunk.end(), d, d + n); };
            int32_t written = z.Compress();
            FileClose(handle);
            EXPECT_EQ(static_cast<size_t>(written), sunk.size());
            EXPECT_EQ(sunk, expected);
            EXPECT_EQ(shown, data);
            EXPECT_FALSE(std::filesystem::exists(dir / "sink"));
        }
    }
}

// An input that grows or shrinks while it is read would get a header with the wrong size: the
// compression fails and leaves no output.
TEST_F(CompressFile, InputThatChangesSizeWhileReadFails) {
    for (TCompressMode mode : {Good, Fast}) {
        for (bool grow : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (grow ? " growing" : " shrinking"));
            test::WriteFile(In(), test::Mixed(100000, 24));
            Tlzrw1 z(nullptr);
            z.InputFile = In();
            z.OutputFile = Packed();
            z.CompressMode = mode;
            bool changed = false;
            int64_t seen = 0;
            // Once the first block is read, before the next one.
            z.OnInput = [&](const uint8_t*, int32_t size) {
                seen += size;
                if (changed) return;
                changed = true;
                if (grow) {
                    std::ofstream(In(), std::ios::binary | std::ios::app) << std::string(5000, 'x');
                } else {
                    std::filesystem::resize_file(In(), 40000);
                }
            };
            std::string message = ErrorOf<ELzrw1Exception>([&] { z.Compress(); });
            EXPECT_NE(message.find("changed its size while it was compressed"), std::string::npos) << message;
            EXPECT_NE(message.find(In()), std::string::npos) << message;
            EXPECT_FALSE(std::filesystem::exists(Packed()));
            // Nothing past the promised size is read: an input that grows without end is not read
            // without end.
            EXPECT_LE(seen, 100000);
        }
    }
}

#ifndef _WIN32
// A FIFO would keep the codec waiting for a writer, a device has no size for the header (and may
// give bytes without end): both are refused before a byte is read, and no output is made.
TEST_F(CompressFile, InputThatIsNoRegularFileIsRefused) {
    test::Fifo fifo(dir / "fifo");
    for (const std::string& input : {fifo.Path(), std::string("/dev/null")}) {
        for (TCompressMode mode : {Good, Fast, Auto}) {
            SCOPED_TRACE(testing::Message() << input << " mode " << int(mode));
            Tlzrw1 z(nullptr);
            z.InputFile = input;
            z.OutputFile = Packed();
            z.CompressMode = mode;
            std::string message = ErrorOf<ELzrw1Exception>([&] { z.Compress(); });
            EXPECT_NE(message.find(input + " is not a regular file"), std::string::npos) << message;
            EXPECT_FALSE(std::filesystem::exists(Packed()));
        }
    }
}
#endif

TEST_F(CompressFile, ReadOnlyInputCompresses) {
    Bytes data = test::Mixed(3000, 9);
    test::WriteFile(In(), data);
    ASSERT_EQ(chmod(In().c_str(), 0444), 0);
#ifdef _WIN32
    // The read-only attribute binds every user alike.
    Tlzrw1 z(nullptr);
    z.InputFile = In();
    z.OutputFile = Packed();
    z.Compress();
#else
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        try {
            Tlzrw1 z(nullptr);
            z.InputFile = In();
            z.OutputFile = Packed();
            z.Compress();
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
#endif
    EXPECT_EQ(Unpack(test::ReadExistingBytes(Packed())), data);
}

}  // namespace
}  // namespace pck
