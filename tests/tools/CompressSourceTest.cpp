// A build's compression of one source: the bytes stored are the codec's output for the source, the
// checksum is of exactly the bytes compressed, large outputs go to a private scratch file that goes
// with its owner, and a source that changes while it is read fails the entry with its own message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compress/LZRW1.h"
#include "platform/os/BuildFolder.h"
#include "tests/compress/TestUtil.h"
#include "tests/support/Fifo.h"
#include "tools/pck/Checksums.h"
#include "tools/pck/CompressAhead.h"
#include "tools/pck/ToolEngine.h"

namespace pck {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct CompressSourceTest : ::testing::Test {
    test::ScratchFolder dir;
    TBuildFolder scratch{dir.Path(), "scratch-"};
    std::string Source = dir / "source.dat";

    // What the codec writes for the source as a file of its own.
    std::string FileOutput(TCompressMode mode) {
        Tlzrw1 z(nullptr);
        z.InputFile = Source;
        z.OutputFile = dir / "expected.z";
        z.CompressMode = mode;
        z.Compress();
        return test::ReadFile(dir / "expected.z");
    }

    size_t ScratchFiles() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.Path())) ++n;
        return n;
    }

    // The message of what CompressSource raises, "" and a failure when it does not.
    std::string Failure(const std::function<void()>& between, size_t memory = 1 << 20) {
        try {
            CompressSource(scratch, Source, Good, memory, "data", between);
        } catch (const Exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "no failure";
        return "";
    }
};

TEST_F(CompressSourceTest, StoresTheCodecOutputInMemoryOrInAScratchFile) {
    struct Case {
        size_t length;
        bool noise;
        TCompressMode mode;
        size_t memory;
        bool spilled;
    };
    const Case cases[] = {
        {0, false, Good, 1 << 20, false},     // an empty source: the header alone
        {5000, false, Good, 1 << 20, false},  // small: in memory
        {200000, true, Fast, 1 << 20, false},
        {200000, true, Auto, 1000, true},    // past the limit: the bytes kept so far move to the file
        {70000, false, Good, 8, true},       // the header alone fills the limit
        {300000, true, Good, 50000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " mode " << int(c.mode) << " memory " << c.memory);
        Bytes data = c.noise ? test::Random(c.length, 31) : test::Mixed(c.length, 31);
        test::WriteFile(Source, data);
        std::string expected = FileOutput(c.mode);
        std::string spillPath;
        {
            TCompressed stored = CompressSource(scratch, Source, c.mode, c.memory, "data");
            EXPECT_EQ(stored.Crc, Crc32(0, data.data(), data.size()));
            ASSERT_EQ(!stored.File.empty(), c.spilled);
            if (c.spilled) {
                EXPECT_TRUE(stored.Bytes.empty());
                EXPECT_EQ(test::ReadFile(stored.File), expected);
#ifndef _WIN32
                // Windows files have no such bits: they take the access rules of the folder they are in.
                EXPECT_EQ(fs::status(stored.File).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
            } else {
                EXPECT_EQ(stored.Bytes, expected);
            }
            // Moved, the file goes with its new owner only.
            TCompressed moved = std::move(stored);
            stored.Drop();
            if (c.spilled) {
                EXPECT_TRUE(fs::exists(moved.File));
            }
        }
        EXPECT_EQ(ScratchFiles(), 0u);
    }
}

TEST_F(CompressSourceTest, SourceThatChangesWhileReadFailsTheEntry) {
    const std::string changed = Source + " changed while it was packed; pack it again when it is left alone";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"grows", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
        {"shrinks", [](const std::string& path) { fs::resize_file(path, 1000); }},
        {"is written at the same size",
         [](const std::string& path) {
             fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
         }},
    };
    for (const Case& c : cases) {
        // Small enough to spill, so that the scratch file is seen to go too.
        for (size_t memory : {size_t(1) << 20, size_t(100)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", memory " << memory);
            test::WriteFile(Source, test::Mixed(100000, 32));
            bool done = false;
            EXPECT_EQ(Failure(
                          [&] {
                              if (!done) c.change(Source);
                              done = true;
                          },
                          memory),
                      changed);
            EXPECT_EQ(ScratchFiles(), 0u);
        }
    }
}

#ifndef _WIN32
// Listed as a file, the source may be replaced by a FIFO or a device before it is opened: refused
// at once with the name and why, never waited on, and nothing left in the scratch folder.
TEST_F(CompressSourceTest, SourceThatIsNoLongerAFileIsRefused) {
    const std::string why = ": not a regular file (a FIFO, a device, a socket or a folder)";
    // The plain build copies the source instead of compressing it, with the same guard.
    auto snapshotFailure = [&] {
        std::string snapshot = scratch.CreateFile("snapshot");
        try {
            SnapshotWithCrc(Source, snapshot);
        } catch (const Exception& e) {
            DeleteFile(snapshot);
            return std::string(e.what());
        }
        DeleteFile(snapshot);
        return std::string("no failure");
    };
    {
        test::Fifo fifo(Source);
        EXPECT_EQ(Failure(nullptr), "Cannot open file " + Source + why);
        EXPECT_EQ(snapshotFailure(), "Cannot open file " + Source + why);
    }
    fs::create_symlink("/dev/null", Source);
    EXPECT_EQ(Failure(nullptr), "Cannot open file " + Source + why);
    EXPECT_EQ(snapshotFailure(), "Cannot open file " + Source + why);
    EXPECT_EQ(ScratchFiles(), 0u);
}
#endif

TEST_F(CompressSourceTest, MissingSourceAndAbandonedWork) {
    std::string message = Failure(nullptr);
    EXPECT_NE(message.find("Cannot open file " + Source), std::string::npos) << message;

    // What Between raises ends the work and takes the scratch file with it.
    struct TStop {};
    test::WriteFile(Source, test::Random(200000, 33));
    int calls = 0;
    EXPECT_THROW(CompressSource(scratch, Source, Good, 100, "data", [&] {
        if (++calls == 3) throw TStop{};
    }),
                 TStop);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ScratchFiles(), 0u);
}

}  // namespace
}  // namespace pck
