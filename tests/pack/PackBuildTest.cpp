// Building packages: the bytes Pack writes, which files it takes and under which names, volume
// cutting and the disk prompt in writing mode, refusals, and failures that leave no package behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "compress/LZRW1.h"
#include "pack/cPack.h"
#include "pack/cPackLz.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "tests/pack/PackageFixture.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t ExampleTime = 0x26CE11A1;  // 14 June 1999, 02:13:02

std::vector<std::string> TempFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// Answers the disk prompts of a build: "swap" takes the volume out of the drive (its bytes are kept,
// the file removed) before answering OK; "keep" answers OK with the disk left in; "cancel" cancels.
class TVolumeCollector : public TMessageBoxHandler {
public:
    explicit TVolumeCollector(std::string path) : path_(std::move(path)) {}
    std::vector<std::string> Script;  // one word per prompt; "swap" once the script is used up
    std::vector<std::string> Volumes;
    std::vector<std::string> Texts;
    int Show(const std::string& text, const std::string&, unsigned) override {
        Texts.push_back(text);
        std::string step = next_ < Script.size() ? Script[next_++] : "swap";
        if (step == "cancel") return IDCANCEL;
        if (step == "swap") {
            Volumes.push_back(ReadFile(path_));
            fs::remove(path_);
        }
        return IDOK;
    }
    // The volumes of the set: the ones taken out, then the one still in the drive.
    std::vector<std::string> All() const {
        std::vector<std::string> all = Volumes;
        all.push_back(ReadFile(path_));
        return all;
    }

private:
    std::string path_;
    size_t next_ = 0;
};

struct BuildTest : ::testing::Test {
    ScratchFolder Tmp;
    std::string Src = Tmp / "src";
    std::string Package = Tmp / "set.pck";
    std::string Temp = Tmp / "tmp";
    TTmpDirScope TmpScope{Temp};

    void Put(const std::string& name, const std::string& bytes, uint32_t time = ExampleTime) {
        fs::path path = fs::path(Src) / name;
        fs::create_directories(path.parent_path());
        WriteFile(path, bytes);
        FileSetDate(path.string(), time);
    }
    // The stored names OnPrepared receives.
    static std::vector<std::string> Names(const TStrings& list) {
        std::vector<std::string> names;
        for (const std::string& line : list) names.push_back(line.substr(0, line.find('\t')));
        return names;
    }
};

// The bytes of a package with one small entry: the first volume's header with the build's own date, one record,
// the stored bytes, nothing more. The base engine stores the file, the compressing one the compressed
// file that the compression component makes of it.
TEST_F(BuildTest, OneEntryPackageHasTheExampleForm) {
    std::string data = Pattern(3000, 7).substr(0, 1500) + std::string(1500, 'x');
    Put("QVL2000.dll", data);
    std::string compressed = Tmp / "reference.lz";
    Tlzrw1 reference(nullptr);
    reference.InputFile = Src + "/QVL2000.dll";
    reference.OutputFile = compressed;
    reference.Compress();

    for (bool lz : {false, true}) {
        std::unique_ptr<TCustomPack> engine = lz ? std::make_unique<TPackLz>(nullptr) : std::make_unique<TCustomPack>(nullptr);
        engine->PackFileName = Package;
        engine->Directory = Src;
        engine->Items().Add("QVL2000.dll");
        TDateTime before = Now();
        ASSERT_TRUE(engine->Pack()) << lz;
        TDateTime after = Now();
        EXPECT_GE(engine->PackDate, before);
        EXPECT_LE(engine->PackDate, std::nextafter(after, 1e300));  // a date taken twice moves on
        std::string stored = lz ? ReadFile(compressed) : data;
        std::string expected = VolumeHeader(engine->PackDate, 1) + std::string(2, '\0') +
                               EntryRecord(static_cast<int32_t>(stored.size()), 0x20, ExampleTime, "QVL2000.dll") + stored;
        std::string written = ReadFile(Package);
        EXPECT_EQ(written.size(), PackFirstHeaderSize + PackRecordLength(std::string("QVL2000.dll").size()) + stored.size());
        EXPECT_EQ(written, expected) << lz;
        if (lz) {
            EXPECT_EQ(written.substr(PackFirstHeaderSize + PackRecordLength(std::string("QVL2000.dll").size()), 4), "!HZL");
        }
    }
    EXPECT_TRUE(TempFilesIn(Temp).empty());
}

TEST_F(BuildTest, HeaderDataIsWrittenAndReadBack) {
    Put("a.txt", "alpha");
    TCustomPack engine(nullptr);
    engine.PackFileName = Package;
    engine.Directory = Src;
    engine.Items().Add("a.txt");
    const char header[] = "0123456789";
    engine.SetHeaderData(header, 10);
    ASSERT_TRUE(engine.Pack());
    std::string bytes = ReadFile(Package);
    EXPECT_EQ(bytes.substr(VolumeField::HeaderSize.Offset, 12), std::string("\x0A\x00", 2) + "0123456789");
    EXPECT_EQ(bytes.substr(PackFirstHeaderSize + 10, EntryField::Size.Size), std::string("\x05\x00\x00\x00", 4));  // the first record behind the header data

    TCustomPack reader(nullptr);
    reader.PackFileName = Package;
    reader.Directory = Tmp / "dest";
    ASSERT_TRUE(reader.Unpack());
    ASSERT_EQ(reader.HeaderSize, 10);
    EXPECT_EQ(std::string(static_cast<const char*>(reader.HeaderData), 10), "0123456789");
    EXPECT_EQ(ReadFile(Tmp / "dest/a.txt"), "alpha");
}

// Which files a build takes, in which order and under which names.
TEST_F(BuildTest, ItemsExcludesAndPathOptions) {
    for (const char* name : {"a.txt", "b.dll", "z.bak", "sub/c.txt", "sub/e.bak", "sub/deep/d.txt"}) Put(name, name);
    // Links to folders are not followed. Wine cannot make one; the cases hold without it.
    std::error_code noLink;
    fs::create_directory_symlink(Src + "/sub", Src + "/loop", noLink);
    std::string full = (fs::path(Src) / "sub/c.txt").relative_path().string();
    std::replace(full.begin(), full.end(), '/', '\\');
    struct Case {
        std::vector<std::string> items, excludes;
        TPathOption option;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"."}, {}, poRelative, {"a.txt", "b.dll", "sub\\c.txt", "sub\\deep\\d.txt", "sub\\e.bak", "z.bak"}},
        {{"sub"}, {}, poRelative, {"c.txt", "deep\\d.txt", "e.bak"}},
        {{"sub"}, {}, poNone, {"c.txt", "d.txt", "e.bak"}},
        {{"*.txt", "sub\\*.*"}, {}, poRelative, {"a.txt", "c.txt", "e.bak"}},
        {{"."}, {"*.bak"}, poRelative, {"a.txt", "b.dll", "sub\\c.txt", "sub\\deep\\d.txt"}},
        {{"."}, {"sub\\*.*"}, poRelative, {"a.txt", "b.dll", "sub\\deep\\d.txt", "z.bak"}},
        // A file taken twice is stored where it is first taken.
        {{"sub/c.txt", "sub"}, {}, poRelative, {"c.txt", "deep\\d.txt", "e.bak"}},
        {{Src + "/sub/c.txt"}, {}, poFullPath, {full}},
        {{"sub/deep/../c.txt"}, {}, poFullPath, {full}},
    };
    for (const Case& c : cases) {
        TCustomPack engine(nullptr);
        engine.PackFileName = Package;
        engine.Directory = Src;
        engine.PathOption = c.option;
        for (const std::string& i : c.items) engine.Items().Add(i);
        for (const std::string& e : c.excludes) engine.Excludes().Add(e);
        std::vector<std::string> prepared;
        engine.OnPrepared = [&](TComponent* sender, TStrings& list) {
            EXPECT_EQ(sender, &engine);
            prepared = Names(list);
        };
        ASSERT_TRUE(engine.Pack()) << c.items[0];
        EXPECT_EQ(prepared, c.names) << c.items[0] << " " << c.option;

        // The package holds exactly these entries.
        std::vector<std::string> stored;
        TCustomPack reader(nullptr);
        reader.PackFileName = Package;
        reader.Directory = Tmp / "out";
        reader.OnProgress = [&](TComponent*, const ShortString& name, int, bool&) {
            if (!name.empty() && (stored.empty() || stored.back() != name.str())) stored.push_back(name.str());
        };
        ASSERT_TRUE(reader.Unpack());
        EXPECT_EQ(stored, c.names);
        RemoveTree(Tmp / "out");
    }
}

// OnPrepared may change the list; the engine writes what it then holds, after the same checks.
TEST_F(BuildTest, OnPreparedChangesTheList) {
    Put("a.txt", "a");
    Put("b.txt", "b");
    TCustomPack engine(nullptr);
    engine.PackFileName = Package;
    engine.Directory = Src;
    engine.Items().Add("*.txt");
    engine.OnPrepared = [&](TComponent*, TStrings& list) {
        list.Delete(0);
        list[0] = "renamed\\b.txt\t" + list[0].substr(list[0].find('\t') + 1);
    };
    ASSERT_TRUE(engine.Pack());
    TCustomPack reader(nullptr);
    reader.PackFileName = Package;
    reader.Directory = Tmp / "out";
    ASSERT_TRUE(reader.Unpack());
    EXPECT_FALSE(fs::exists(Tmp / "out/a.txt"));
    EXPECT_EQ(ReadFile(Tmp / "out/renamed/b.txt"), "b");

    engine.OnPrepared = [](TComponent*, TStrings& list) { list[0] = "..\\evil.txt\t" + list[0].substr(list[0].find('\t') + 1); };
    EXPECT_THROW(engine.Pack(), Exception);
}

// Refused before anything is written, with a message naming the file concerned.
TEST_F(BuildTest, RefusalsNameTheFileAndWriteNothing) {
    std::string longName(254, 'n');
    Put("d/" + longName, "x");         // stored as "d\" + 254 characters: 256
    Put("top/" + longName, "x");
    Put("one/c.txt", "1");
    Put("two/c.txt", "2");
    std::string huge = Tmp / "big/huge.bin";
    fs::create_directories(Tmp / "big");
    WriteFile(huge, "");
    fs::resize_file(huge, int64_t(1) << 31);  // sparse: 2 GiB exactly
    std::string deep = Tmp / "deep";
    for (int i = 0; i < 6; ++i) deep += "/" + std::string(40, 'p');
    fs::create_directories(deep);
    WriteFile(deep + "/x.txt", "x");

    struct Case {
        std::vector<std::string> items;
        TPathOption option;
        std::string mention;
    };
    const Case cases[] = {
        {{"."}, poRelative, longName},
        {{"one", "two"}, poNone, ToNativePath("two/c.txt")},
        {{Tmp / "big"}, poRelative, ToNativePath(huge)},
#ifdef _WIN32
        // The system reaches no path longer than its limit (260): the walk stops at the folder.
        {{deep}, poRelative, "Cannot read folder " + ToNativePath(deep)},
#else
        {{deep}, poRelative, "longer than 255"},
#endif
        {{"missing"}, poRelative, "missing"},
        {{"nothing*.xyz"}, poRelative, "nothing*.xyz"},
        {{"su*/a.txt"}, poRelative, ToNativePath("su*/a.txt")},
        {{}, poRelative, Package},
    };
    for (const Case& c : cases) {
        for (bool lz : {false, true}) {
            std::unique_ptr<TCustomPack> engine = lz ? std::make_unique<TPackLz>(nullptr) : std::make_unique<TCustomPack>(nullptr);
            engine->PackFileName = Package;
            engine->Directory = Src;
            engine->PathOption = c.option;
            for (const std::string& i : c.items) engine->Items().Add(i);
            try {
                engine->Pack();
                ADD_FAILURE() << "no exception for " << c.mention;
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
            }
            EXPECT_FALSE(fs::exists(Package)) << c.mention;
        }
    }
    // A name of exactly 255 characters is stored whole; its source path is short enough when taken
    // relative to the current folder.
    std::string fits = Tmp / "fits";
    fs::create_directories(fits);
    WriteFile(fits + "/" + std::string(255, 'f'), "x");
    fs::path cwd = fs::current_path();
    fs::current_path(fits);
    TPackLz engine(nullptr);
    engine.PackFileName = Package;
    engine.Items().Add(".");
    engine.PathOption = poRelative;
    bool packed = engine.Pack();
    fs::current_path(cwd);
    ASSERT_TRUE(packed);
    EXPECT_NE(ReadFile(Package).find(std::string(1, '\xFF') + std::string(255, 'f')), std::string::npos);
    EXPECT_TRUE(TempFilesIn(Temp).empty());
}

// A source that vanishes before it is stored, and a cancel from OnProgress: false, OnError and
// OnClose name the source, and no package is left.
TEST_F(BuildTest, FailedBuildLeavesNoPackage) {
    Put("a.txt", Pattern(20000, 1));
    Put("b.txt", "b");
    for (bool lz : {false, true}) {
        for (bool cancel : {false, true}) {
            std::unique_ptr<TCustomPack> engine = lz ? std::make_unique<TPackLz>(nullptr) : std::make_unique<TCustomPack>(nullptr);
            engine->PackFileName = Package;
            engine->Directory = Src;
            engine->Items().Add(".");
            std::vector<std::string> log;
            engine->OnProgress = [&](TComponent*, const ShortString& name, int, bool& c) {
                log.push_back("progress " + name.str());
                if (name.view() == "b.txt") {
                    if (cancel) c = true;
                    else fs::rename(Src + "/b.txt", Tmp / "away.txt");
                }
            };
            engine->OnError = [&](TComponent*, const ShortString& f) { log.push_back("error " + f.str()); };
            engine->OnClose = [&](TComponent*, ShortString& f) { log.push_back("close " + f.str()); };
            EXPECT_FALSE(engine->Pack());
            std::vector<std::string> expected = {"progress a.txt", "progress a.txt", "progress b.txt"};
            if (!cancel) {
                expected.push_back("error " + ToNativePath(Src + "/b.txt"));
                expected.push_back("close " + ToNativePath(Src + "/b.txt"));
            }
            expected.push_back("progress ");
            EXPECT_EQ(log, expected) << lz << cancel;
            EXPECT_FALSE(fs::exists(Package));
            if (!cancel) fs::rename(Tmp / "away.txt", Src + "/b.txt");
        }
    }
    EXPECT_TRUE(TempFilesIn(Temp).empty());
}

// A set over several volumes: no volume beyond the size, records never cut, every volume but the last
// ends inside stored data, prompts while the disk is still in the drive, and extraction of the set.
TEST_F(BuildTest, VolumesAreCutInsideStoredData) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.bin", Pattern(3000, 1)}, {"e1", ""}, {"e2", ""}, {"b.bin", "b"},
        {"c.bin", Pattern(20000, 2)}, {"d\\e3", ""}};
    for (const auto& [name, data] : files) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        Put(path, data);
    }
    for (bool lz : {false, true}) {
        for (int64_t size : {int64_t(75), int64_t(120), int64_t(1000), int64_t(9000)}) {
            fs::remove(Package);
            auto disks = std::make_shared<TVolumeCollector>(Package);
            if (size == 1000) disks->Script = {"keep", "keep", "swap"};  // the first disk is still in the drive
            TMessageBoxScope scope(disks);
            std::unique_ptr<TCustomPack> engine = lz ? std::make_unique<TPackLz>(nullptr) : std::make_unique<TCustomPack>(nullptr);
            engine->PackFileName = Package;
            engine->Directory = Src;
            engine->VolumeSize = size;
            for (const auto& f : files) engine->Items().Add(f.first);
            ASSERT_TRUE(engine->Pack()) << size;
            std::vector<std::string> volumes = disks->All();
            ASSERT_GE(volumes.size(), 2u) << size;
            std::vector<std::string> texts;
            for (size_t n = 2; n <= volumes.size(); ++n) {
                if (size == 1000 && n == 2) texts.insert(texts.end(), 2, "Please, insert next disk [2]");
                texts.push_back("Please, insert next disk [" + std::to_string(n) + "]");
            }
            EXPECT_EQ(disks->Texts, texts) << size;
            for (size_t n = 0; n < volumes.size(); ++n) {
                EXPECT_LE(static_cast<int64_t>(volumes[n].size()), size) << n;
                EXPECT_EQ(volumes[n].substr(0, PackVolumeHeaderSize), VolumeHeader(engine->PackDate, static_cast<uint16_t>(n + 1))) << n;
            }
            // Glued together without the later headers, the volumes are the one-volume package, and
            // no volume but the last ends at an entry boundary.
            std::string joined = volumes[0];
            std::vector<size_t> cuts;
            for (size_t n = 1; n < volumes.size(); ++n) {
                cuts.push_back(joined.size());
                joined += volumes[n].substr(PackVolumeHeaderSize);
            }
            std::vector<size_t> boundaries;
            for (size_t at = PackFirstHeaderSize; at < joined.size();) {
                ASSERT_LE(at + PackEntryFixedSize, joined.size());
                uint32_t length = static_cast<uint8_t>(joined[at]) | static_cast<uint8_t>(joined[at + 1]) << 8 |
                                  static_cast<uint8_t>(joined[at + 2]) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(joined[at + 3])) << 24;
                size_t record = at;
                at += PackEntryFixedSize + static_cast<uint8_t>(joined[at + EntryField::NameLength.Offset]);
                for (size_t cut : cuts) EXPECT_FALSE(cut > record && cut < at) << "record cut at " << cut;
                boundaries.push_back(at + length);
                at += length;
            }
            for (size_t cut : cuts)
                EXPECT_EQ(std::count(boundaries.begin(), boundaries.end(), cut), 0) << "volume ends at an entry boundary";

            auto changer = std::make_shared<TDiskChanger>(Package);
            for (size_t n = 1; n < volumes.size(); ++n) changer->Then(volumes[n]);
            TMessageBoxScope readScope(changer);
            WriteFile(Package, volumes[0]);
            std::unique_ptr<TCustomPack> reader = lz ? std::make_unique<TPackLz>(nullptr) : std::make_unique<TCustomPack>(nullptr);
            reader->PackFileName = Package;
            std::string dest = Tmp / ("out" + std::to_string(size) + (lz ? "lz" : ""));
            reader->Directory = dest;
            ASSERT_TRUE(reader->Unpack()) << size;
            EXPECT_EQ(changer->Texts.size(), volumes.size() - 1);
            for (const auto& [name, data] : files) {
                std::string path = name;
                std::replace(path.begin(), path.end(), '\\', '/');
                EXPECT_EQ(ReadFile(dest + "/" + path), data) << name << " " << size;
            }
        }
    }
    EXPECT_TRUE(TempFilesIn(Temp).empty());
}

// Two sets built from the same files: a volume of the other set is refused at the prompt, however
// alike the two are.
TEST_F(BuildTest, VolumeOfAnotherSetIsRefused) {
    Put("a.bin", Pattern(6000, 1));
    Put("b.bin", Pattern(6000, 2));
    std::vector<std::vector<std::string>> sets;
    for (int n = 0; n < 2; ++n) {
        fs::remove(Package);
        auto disks = std::make_shared<TVolumeCollector>(Package);
        TMessageBoxScope scope(disks);
        TPackLz engine(nullptr);
        engine.PackFileName = Package;
        engine.Directory = Src;
        engine.Items().Add(".");
        engine.VolumeSize = 5000;
        ASSERT_TRUE(engine.Pack());
        sets.push_back(disks->All());
        ASSERT_EQ(sets.back().size(), 3u);
    }
    ASSERT_NE(sets[0][1].substr(5, 8), sets[1][1].substr(5, 8)) << "two sets share a date";

    auto changer = std::make_shared<TDiskChanger>(Package);
    changer->Then(sets[1][1]);  // the other set's second volume
    changer->Then(sets[0][1]);
    changer->Then(sets[1][2]);
    changer->Then(sets[0][2]);
    TMessageBoxScope scope(changer);
    WriteFile(Package, sets[0][0]);
    TPackLz reader(nullptr);
    reader.PackFileName = Package;
    reader.Directory = Tmp / "out";
    ASSERT_TRUE(reader.Unpack());
    EXPECT_EQ(changer->Texts, (std::vector<std::string>{"Please, insert next disk [2]", "Please, insert next disk [2]",
                                                        "Please, insert next disk [3]", "Please, insert next disk [3]"}));
    EXPECT_EQ(ReadFile(Tmp / "out/a.bin"), Pattern(6000, 1));
    EXPECT_EQ(ReadFile(Tmp / "out/b.bin"), Pattern(6000, 2));
}

TEST_F(BuildTest, VolumeSizeTooSmallOrCancelledPrompt) {
    Put("a.bin", Pattern(5000, 1));
    Put("b.bin", Pattern(5000, 2));
    TCustomPack engine(nullptr);
    engine.PackFileName = Package;
    engine.Directory = Src;
    engine.Items().Add(".");
    engine.VolumeSize = 30;  // the first header (17) and a record of 16 do not fit
    try {
        engine.Pack();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("too small"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(Package));

    // Cancel at the prompt for the third disk: the volumes written so far stay where they are (by then
    // the drive may hold anything), and Pack reports false.
    auto disks = std::make_shared<TVolumeCollector>(Package);
    disks->Script = {"swap", "cancel"};
    TMessageBoxScope scope(disks);
    engine.VolumeSize = 4000;
    EXPECT_FALSE(engine.Pack());
    EXPECT_TRUE(engine.Cancel);
    EXPECT_EQ(disks->Texts, (std::vector<std::string>{"Please, insert next disk [2]", "Please, insert next disk [3]"}));
    ASSERT_EQ(disks->Volumes.size(), 1u);
    EXPECT_EQ(ReadFile(Package).substr(0, PackVolumeHeaderSize), VolumeHeader(engine.PackDate, 2));
}

}  // namespace
