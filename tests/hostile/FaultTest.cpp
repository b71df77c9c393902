// Faults of the machine rather than of the input: a full disk while decompressing, extracting and
// saving stored data, a destination that cannot be written, a temporary folder that cannot take a
// file, a registry store that cannot be written. Each must give its message and leave no half-written
// output where the component promises that.
//
// A full disk is a tmpfs of a few kilobytes mounted by the test (root only; skipped with the reason
// otherwise), and, as a second way that needs no privilege, a file-size limit in a forked child.
// Read-only places are read-only mounts, since root writes through permission bits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/Environment.h"
#include "compress/LZRW1.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/dialogs/MessageBox.h"
#ifndef _WIN32
#include "platform/registry/RegistryStore.h"
#endif
#include "stored/lStored.h"
#include "tests/hostile/HostileUtil.h"
#include "pack/cPackLz.h"
#include "tests/pack/PackageFixture.h"

namespace pck::hostile {
namespace {

constexpr size_t DiskSize = 64 * 1024;

Bytes Noise(size_t n, uint32_t seed) {
    TRandom random(seed);
    Bytes out(n, '\0');
    for (char& c : out) c = static_cast<char>(random.Next());
    return out;
}

// The message of the Exception that step raises ("" when none).
template <class F>
std::string MessageOf(F step) {
    try {
        step();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(scratch / "tmp");
        pck::SetEnvironment(pck::TempFolderVariable, (scratch / "tmp").c_str());
    }
    void TearDown() override { pck::SetEnvironment(pck::TempFolderVariable, std::nullopt); }

    // A compressed file of 200 KB of noise (it hardly shrinks), in the given mode.
    std::string CompressedNoise(TCompressMode mode) {
        const std::string source = scratch / "noise.bin", packed = scratch / (mode == Fast ? "noise.fast" : "noise.good");
        WriteFile(source, Noise(200 * 1024, 7));
        Tlzrw1 lzrw(nullptr);
        lzrw.InputFile = source;
        lzrw.OutputFile = packed;
        lzrw.CompressMode = mode;
        lzrw.Compress();
        return packed;
    }

    // A package whose one entry is that compressed file (stored as it is by the base engine).
    std::string PackageOf(const std::string& compressed, const std::string& name) {
        test::TPackageBytes p;
        p.Entries.push_back({name, ReadFile(compressed)});
        const std::string package = scratch / "package.pck";
        WriteFile(package, p.Bytes());
        return package;
    }

    // The same package in two volumes, cut inside the entry's stored data, so that extraction collects
    // it in a temporary file; disk 2 is given when the engine asks while the returned scope lives.
    std::unique_ptr<TMessageBoxScope> SpreadOverTwoVolumes(const std::string& package) {
        test::TPackageBytes p;
        std::string bytes = ReadFile(package);
        std::vector<std::string> volumes = test::SplitVolumes(bytes, {bytes.size() / 2}, p.Date);
        WriteFile(package, volumes[0]);
        auto disks = std::make_shared<test::TDiskChanger>(package);
        disks->Then(volumes[1]);
        return std::make_unique<TMessageBoxScope>(disks);
    }

    // Extracts package into dest with the compressing engine the setup uses; events records OnError
    // and OnClose with their paths.
    static bool Extract(const std::string& package, const std::string& dest, std::vector<std::string>& events) {
        TPackLz engine(nullptr);
        engine.PackFileName = ShortString(package);
        engine.Directory = ShortString(dest);
        engine.OnError = [&](TComponent*, const ShortString& f) { events.push_back("error " + f.str()); };
        engine.OnClose = [&](TComponent*, ShortString& f) { events.push_back("close " + f.str()); };
        return engine.Unpack();
    }

    ScratchFolder scratch;
};

TEST_F(Faults, FullDiskWhileDecompressing) {
    if (*NoFullDisk()) GTEST_SKIP() << NoFullDisk();
    const std::string packed[] = {CompressedNoise(Fast), CompressedNoise(Good)};
    auto decompress = [&](const std::string& input, const std::string& output) {
        Tlzrw1 lzrw(nullptr);
        lzrw.InputFile = input;
        lzrw.OutputFile = output;
        return MessageOf([&] { lzrw.Decompress(); });
    };
    // Through a file-size limit in a child.
    for (const std::string& input : packed) {
        const std::string limited = scratch / "limited.out";
        int status = RunLimited(
            [&] { return decompress(input, limited) == "Lzrw1 : ERROR WRITING TO " + limited + " !"; }, 0, DiskSize);
        EXPECT_EQ(status, 0) << input;
        EXPECT_FALSE(fs::exists(limited)) << input;
    }
    // On a full tmpfs.
    TSmallDisk disk(scratch / "disk", DiskSize);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    for (const std::string& input : packed) {
        const std::string output = scratch / "disk/output.dll";
        EXPECT_EQ(decompress(input, output), "Lzrw1 : ERROR WRITING TO " + output + " !") << input;
        EXPECT_FALSE(fs::exists(output)) << input << ": a half-written output stayed";
    }
}

// Extraction into a destination that fills up: the entry fails with OnError and OnClose, Unpack
// reports false, and the compressing engine leaves neither the entry's file nor a temporary file.
TEST_F(Faults, FullDiskWhileExtracting) {
    if (*NoFullDisk()) GTEST_SKIP() << NoFullDisk();
    const std::string package = PackageOf(CompressedNoise(Good), "QVL2000.dll");
    // Through a file-size limit in a child.
    const std::string limited = scratch / "limited";
    int status = RunLimited(
        [&] {
            std::vector<std::string> events;
            return !Extract(package, limited, events);
        },
        0, DiskSize);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(limited + "/QVL2000.dll")) << "a half-written entry stayed";
    EXPECT_TRUE(Listing(scratch / "tmp").empty());
    // On a full tmpfs. The temporary file takes the stored data; the decompression then meets the
    // full disk, which fails the entry without OnError (its copy had ended).
    TSmallDisk disk(scratch / "disk", DiskSize);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string dest = scratch / "disk/dest";
    std::vector<std::string> events;
    EXPECT_FALSE(Extract(package, dest, events));
    EXPECT_TRUE(Listing(scratch / "tmp").empty()) << "a temporary file stayed";
    EXPECT_FALSE(fs::exists(dest + "/QVL2000.dll")) << "a half-written entry stayed";
    EXPECT_TRUE(events.empty());
}

// The temporary folder fills up while stored data spread over volumes is collected in it: the copy stops, OnError
// and OnClose name the destination, and no file is left in either place.
TEST_F(Faults, FullTemporaryFolderWhileExtracting) {
    const std::string package = PackageOf(CompressedNoise(Fast), "QVL2000.dll");
    TSmallDisk disk(scratch / "tmpdisk", DiskSize);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    pck::SetEnvironment(pck::TempFolderVariable, (scratch / "tmpdisk").c_str());
    std::vector<std::string> events;
    // Stored data that lies whole in the package is read where it lies: the temporary folder is not used.
    EXPECT_TRUE(Extract(package, scratch / "whole", events));
    EXPECT_TRUE(events.empty());
    auto disks = SpreadOverTwoVolumes(package);
    EXPECT_FALSE(Extract(package, scratch / "dest", events));
    const std::string path = scratch / "dest" + PathDelim + "QVL2000.dll";  // as the engine joins it
    EXPECT_EQ(events, (std::vector<std::string>{"error " + path, "close " + path}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(Listing(scratch / "tmpdisk").empty()) << "a temporary file stayed";
}

// A temporary folder that cannot take a file at all (missing, or read-only): for stored data spread
// over volumes OpenRestoreFile fails, the entry fails with OnError and OnClose, nothing is written.
TEST_F(Faults, TemporaryFolderThatTakesNoFile) {
    const std::string package = PackageOf(CompressedNoise(Fast), "QVL2000.dll");
    TSmallDisk readOnly(scratch / "rotmp", DiskSize, true);
    std::vector<std::string> folders = {scratch / "missing"};
    if (readOnly.Mounted()) folders.push_back(scratch / "rotmp");
    for (const std::string& folder : folders) {
        pck::SetEnvironment(pck::TempFolderVariable, folder.c_str());
        std::vector<std::string> events;
        EXPECT_TRUE(Extract(package, scratch / "whole", events)) << "read where it lies, it needs no temporary file";
        fs::remove_all(scratch / "whole");
        std::string whole = ReadFile(package);
        auto disks = SpreadOverTwoVolumes(package);
        EXPECT_FALSE(Extract(package, scratch / "dest", events)) << folder;
        WriteFile(package, whole);
        const std::string path = scratch / "dest" + PathDelim + "QVL2000.dll";  // as the engine joins it
        EXPECT_EQ(events, (std::vector<std::string>{"error " + path, "close " + path})) << folder;
        EXPECT_FALSE(fs::exists(path)) << folder;
    }
    if (!readOnly.Mounted()) GTEST_SKIP() << "only the missing folder was tried; " << readOnly.Why();
}

TEST_F(Faults, FullDiskWhileSavingStoredData) {
    if (*NoFullDisk()) GTEST_SKIP() << NoFullDisk();
    const std::string source = scratch / "package.pck";
    WriteFile(source, Noise(200 * 1024, 9));
    TStoredData stored(nullptr);
    stored.SetStoredData(source);
    ASSERT_EQ(stored.BufferSize(), 200 * 1024);
    auto save = [&](const std::string& target) { return MessageOf([&] { stored.SaveToFile(target); }); };
    const std::string limited = scratch / "limited.pck";
    EXPECT_EQ(RunLimited([&] { return save(limited).find(limited) != std::string::npos; }, 0, DiskSize), 0)
        << "a write cut short must raise an error naming the file";
    TSmallDisk disk(scratch / "disk", DiskSize);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string target = scratch / "disk/setup.pck";
    std::string message = save(target);
    EXPECT_NE(message.find(target), std::string::npos) << message;
}

// Destinations that cannot be written: under a regular file, a folder in the file's place, and a
// read-only file system.
TEST_F(Faults, DestinationThatCannotBeWritten) {
    const std::string packed = CompressedNoise(Fast);
    WriteFile(scratch / "plain", "a file, not a folder");
    fs::create_directories(scratch / "folder.dll");
    TSmallDisk readOnly(scratch / "ro", DiskSize, true);
    std::vector<std::string> outputs = {scratch / "plain/out.dll", scratch / "folder.dll"};
    if (readOnly.Mounted()) outputs.push_back(scratch / "ro/out.dll");
    for (const std::string& output : outputs) {
        Tlzrw1 lzrw(nullptr);
        lzrw.InputFile = packed;
        lzrw.OutputFile = output;
        EXPECT_EQ(MessageOf([&] { lzrw.Decompress(); }), "Lzrw1 : Outputfile " + output + " can not be opened !");
    }
    EXPECT_TRUE(fs::is_directory(scratch / "folder.dll")) << "a folder in the output's place was removed";

    // Saving stored data there: the platform's "Cannot create file %s".
    TStoredData stored(nullptr);
    stored.SetStoredData(packed);
    ASSERT_GT(stored.BufferSize(), 0);
    for (const std::string& output : outputs)
        EXPECT_EQ(MessageOf([&] { stored.SaveToFile(output); }).rfind("Cannot create file " + output, 0), 0u) << output;

    const std::string package = PackageOf(packed, "sub\\QVL2000.dll");
    std::vector<std::string> dests = {scratch / "plain", scratch / "plain/below"};
    if (readOnly.Mounted()) dests.push_back(scratch / "ro");
    for (const std::string& dest : dests) {
        // The stored data goes to the temporary file; making the destination's folder then fails,
        // which fails the entry without OnError.
        std::vector<std::string> events;
        EXPECT_FALSE(Extract(package, dest, events)) << dest;
        EXPECT_TRUE(events.empty()) << dest;
    }
    EXPECT_EQ(ReadFile(scratch / "plain"), "a file, not a folder");
    EXPECT_TRUE(Listing(scratch / "tmp").empty());
    if (!readOnly.Mounted()) GTEST_SKIP() << "the read-only file system was not tried; " << readOnly.Why();
}

#ifndef _WIN32
// (The registry store is POSIX's file behind TRegistry; Windows has the system's registry instead.)
// A registry store that cannot be written: its folder cannot be made, its file system is full, or
// read-only. Update raises naming the store; an existing store keeps its content and nothing is left
// beside it.
TEST_F(Faults, RegistryStoreThatCannotBeWritten) {
    auto update = [](TRegistryStore& store) {
        return MessageOf([&] {
            store.Update([](TRegistryData& data) {
                TRegKeyData& key = data.CreateKey(
                    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000");
                key.SetValue("DISPLAYNAME", REG_SZ, std::string(8 * 1024, 'Q'));
                return true;
            });
        });
    };
    WriteFile(scratch / "plain", "a file, not a folder");
    {
        TRegistryStore store(scratch / "plain/pcksetup/registry.reg", StandardRegistryData(true, "/root"));
        std::string message = update(store);
        EXPECT_NE(message.find(store.FileName()), std::string::npos) << message;
    }
    // A full file system: the store exists, the update needs more room than is left.
    TSmallDisk disk(scratch / "disk", 16 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string file = scratch / "disk/registry.reg";
    const Bytes before = FormatRegistryText(StandardRegistryData(true, "/root"));
    WriteFile(file, before);
    WriteFile(scratch / "disk/filler", Bytes(16 * 1024 - before.size() - 4096, 'f'));  // about a page left
    {
        TRegistryStore store(file, StandardRegistryData(true, "/root"));
        std::string message = update(store);
        EXPECT_NE(message.find(file), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFile(file), before);
    for (const std::string& name : Listing(scratch / "disk"))
        EXPECT_TRUE(name == "registry.reg" || name == "filler" || name.find(".lock") != std::string::npos)
            << "left behind: " << name;
}
#endif

}  // namespace
}  // namespace pck::hostile
