// New files in their folders: a new file holds its folder itself, so it is written, named or removed
// in the right folder after the caller's TFolder is gone; a file sealed on one thread is named on
// another with the mode it was given, and a stop between the two still removes it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/os/Exceptions.h"
#include "platform/os/NewFiles.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

using namespace pck;
using pck::test::ReadFile;
using pck::test::ScratchFolder;
using pck::test::WriteFile;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

#ifndef _WIN32
unsigned ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
#endif

}  // namespace

TEST(NewFiles, ANewFileOutlivesItsFolder) {
    enum class TEnd { Commit, Discard, Stop };
    struct Case {
        const char* name;
        TEnd end;
    };
    const Case cases[] = {{"named", TEnd::Commit}, {"discarded", TEnd::Discard}, {"stopped", TEnd::Stop}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder tmp;
        const std::string dir = tmp / "dest";
        fs::create_directories(dir);
        TPendingFiles pending;
        std::unique_ptr<TNewFile> file;
        {
            TFolder folder = TFolder::Open(dir);
            file = std::make_unique<TNewFile>(folder, "file", nullptr, 0, &pending);
        }
        // The folder the caller opened is closed; the file still writes and names where it began.
        EXPECT_EQ(Names(dir).size(), 1u);
        file->Write("the bytes", 9);
        switch (c.end) {
            case TEnd::Commit:
                file->Commit(false);
                EXPECT_EQ(Names(dir), std::set<std::string>{"file"});
                EXPECT_EQ(ReadFile(dir + "/file"), "the bytes");
                break;
            case TEnd::Discard:
                file->Discard();
                EXPECT_TRUE(Names(dir).empty());
                break;
            case TEnd::Stop:
                pending.RemoveAll();
#ifndef _WIN32
                // Windows marks an open file for removal; its name goes with its handle, just below.
                EXPECT_TRUE(Names(dir).empty());
#endif
                EXPECT_THROW(file->Commit(false), EInOutError);
                EXPECT_TRUE(Names(dir).empty());
                break;
        }
        file.reset();
    }
}

TEST(NewFiles, SealedOnAnotherThreadThenNamed) {
    ScratchFolder tmp;
    const std::string dir = tmp / "dest";
    fs::create_directories(dir);
    TPendingFiles pending;
    TFolder folder = TFolder::Open(dir);
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped between sealing and naming" : "named");
        fs::remove(dir + "/older");
        WriteFile(dir + "/older", "older bytes");
#ifndef _WIN32
        ASSERT_EQ(chmod((dir + "/older").c_str(), 0750), 0);
#endif
        TNewFile file(folder, "older", nullptr, 0, &pending);
        file.Write("newer bytes", 11);
        std::thread sealing([&] {
            file.SetPermissions(0, CreationMask());
            file.Seal(false);
        });
        sealing.join();
        EXPECT_LT(file.Handle(), 0);
        if (stopped) {
            pending.RemoveAll();
            EXPECT_THROW(file.Commit(false), EInOutError);
            EXPECT_EQ(Names(dir), std::set<std::string>{"older"});
            EXPECT_EQ(ReadFile(dir + "/older"), "older bytes");
        } else {
            file.Commit(false);
            EXPECT_EQ(Names(dir), std::set<std::string>{"older"});
            EXPECT_EQ(ReadFile(dir + "/older"), "newer bytes");
        }
#ifndef _WIN32
        // The replaced file's mode, given while the file was sealed, not the private mode it was made with.
        EXPECT_EQ(ModeOf(dir + "/older"), 0750u);
#endif
    }
}
