// Packages made by the tests, damaged systematically: cut at every record boundary and at random
// points, bytes flipped with a fixed seed, header and record fields set to extremes, later volumes
// damaged. Whatever the damage: Unpack ends (no hang) with false or with the entries before the damage
// written correctly, raises nothing it does not promise, writes nothing outside the destination, and
// leaves no temporary file once the engine is gone. The compressing engine also promises that a
// failed entry leaves no file behind.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Environment.h"
#include "compress/LZRW1.h"
#include "platform/os/Exceptions.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/hostile/HostileUtil.h"
#include "pack/cPackLz.h"
#include "tests/pack/PackageFixture.h"

namespace pck::hostile {
namespace {

using test::TDiskChanger;
using test::TFixtureEntry;
using test::TPackageBytes;

Bytes Text(size_t n, uint32_t seed) {
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "QVL2000.dll ", "Uninst.exe\t"};
    TRandom random(seed);
    Bytes out;
    while (out.size() < n) out += random.Next() % 7 ? words[random.Below(6)] : Bytes(20, static_cast<char>(random.Next()));
    out.resize(n);
    return out;
}

// What one run did.
struct TRun {
    bool Result = false;
    bool Raised = false;
    std::string Message;
    std::vector<std::string> Prompts;
};

template <class Engine>
class DamagedPackage : public ::testing::Test {
protected:
    static constexpr bool Compressing = !std::is_same_v<Engine, TCustomPack>;

    void SetUp() override {
        pck::SetEnvironment(pck::TempFolderVariable, tmp.c_str());
        fs::create_directories(tmp);
        // Four entries: a Good file of several 8 KiB blocks, a Fast file in a folder, an empty file,
        // and one deeper down; the base engine stores the same compressed files unchanged.
        const std::vector<std::pair<std::string, TCompressMode>> files = {
            {"QVL2000.dll", Good}, {"sub\\readme.txt", Fast}, {"empty.txt", Good}, {"deep\\er\\x.bin", Fast}};
        const size_t sizes[] = {30000, 5000, 0, 17000};
        for (size_t i = 0; i < files.size(); ++i) {
            Bytes original = Text(sizes[i], static_cast<uint32_t>(i + 1));
            Bytes stored = CompressFile(original, files[i].second);
            package.Entries.push_back({files[i].first, stored, 0x20, 0x26CE11A1});
            expected[ToNative(files[i].first)] = Compressing ? original : stored;
        }
        package.HeaderData = "HEADERDATA";
        bytes = package.Bytes();
    }
    void TearDown() override { pck::SetEnvironment(pck::TempFolderVariable, std::nullopt); }

    static std::string ToNative(std::string name) {
        for (char& c : name)
            if (c == '\\') c = '/';
        return name;
    }

    Bytes CompressFile(const Bytes& data, TCompressMode mode) {
        WriteFile(scratch / "source", data);
        Tlzrw1 lzrw(nullptr);
        lzrw.InputFile = scratch / "source";
        lzrw.OutputFile = scratch / "source.lz";
        lzrw.CompressMode = mode;
        lzrw.Compress();
        Bytes file = ReadFile(scratch / "source.lz");
        fs::remove(scratch / "source");
        fs::remove(scratch / "source.lz");
        return file;
    }

    // Extracts the package file into dest on a fresh engine, answering disk prompts with volumes (then
    // Cancel), and checks what every run must keep to.
    TRun Unpack(const std::vector<Bytes>& laterVolumes = {}) {
        auto disks = std::make_shared<TDiskChanger>(packagePath);
        for (const Bytes& v : laterVolumes) disks->Then(v);
        TMessageBoxScope scope(disks);
        TRun run;
        {
            Engine engine(nullptr);
            engine.PackFileName = ShortString(packagePath);
            engine.Directory = ShortString(dest);
            try {
                run.Result = engine.Unpack();
            } catch (const Exception& e) {
                run.Raised = true;
                run.Message = e.Message();
            }
        }
        run.Prompts = disks->Texts;
        for (const std::string& path : Listing(scratch.Path())) {
            std::string top = path.substr(0, path.find('/'));
            EXPECT_TRUE(top == "package.pck" || top == "dest" || top == "tmp") << "written outside: " << path;
        }
        EXPECT_TRUE(Listing(tmp).empty()) << "a temporary file stayed behind";
        return run;
    }

    // Files in dest, by relative path (folders left out).
    std::map<std::string, Bytes> Extracted() const {
        std::map<std::string, Bytes> out;
        for (const std::string& path : Listing(dest))
            if (fs::is_regular_file(fs::path(dest) / path)) out[path] = ReadFile(fs::path(dest) / path);
        return out;
    }

    // Every file written is an entry's whole content. Only the base engine may leave the entry it
    // was writing when the damage struck (index damaged) with other than its content: it writes the
    // stored bytes the record announces, so the file holds the package's bytes from that entry's data
    // on, cut short or running on. When a damaged size misaligns the records behind it, the base
    // engine also writes what it takes for further entries (strangers), while the compressing one
    // refuses them as not compressed.
    void ExpectOnlyWholeFiles(const std::string& what, int damaged = -1, bool strangers = false) {
        const std::string damagedName = damaged >= 0 ? ToNative(package.Entries[static_cast<size_t>(damaged)].Name) : "";
        for (const auto& [path, content] : Extracted()) {
            auto it = expected.find(path);
            if (it == expected.end() && strangers && !Compressing) continue;
            ASSERT_NE(it, expected.end()) << what << ": unexpected file " << path;
            if (!Compressing && path == damagedName) {
                EXPECT_EQ(content, bytes.substr(package.DataOffset(static_cast<size_t>(damaged)), content.size()))
                    << what << ": " << path;
            } else {
                EXPECT_EQ(content, it->second) << what << ": " << path << " is not whole";
            }
        }
    }

    void Reset() {
        std::error_code ignored;
        fs::remove_all(dest, ignored);
    }

    ScratchFolder scratch;
    const std::string packagePath = scratch / "package.pck";
    const std::string dest = scratch / "dest";
    const std::string tmp = scratch / "tmp";
    TPackageBytes package;
    Bytes bytes;
    std::map<std::string, Bytes> expected;
};

using Engines = ::testing::Types<TCustomPack, TPackLz>;
TYPED_TEST_SUITE(DamagedPackage, Engines);

TYPED_TEST(DamagedPackage, EveryCut) {
    // Record boundaries: inside the volume header, HeaderSize, HeaderData, each field of each entry
    // record, its name, its stored data; then random points.
    using namespace VolumeField;
    const size_t firstRecord = PackFirstHeaderSize + this->package.HeaderData.size();
    std::vector<size_t> cuts = {0, Signature.End() - 1, Date.Offset, Date.End() - 1, Disk.Offset, Disk.End() - 1,
                                HeaderSize.Offset, HeaderSize.End() - 1, PackFirstHeaderSize, PackFirstHeaderSize + 3,
                                firstRecord};
    std::vector<size_t> entryEnds;
    size_t at = firstRecord;
    for (const TFixtureEntry& e : this->package.Entries) {
        for (size_t field : {size_t{1}, size_t{EntryField::Attr.Offset}, size_t{EntryField::Time.Offset},
                             size_t{EntryField::NameLength.Offset}, size_t{PackEntryFixedSize},
                             static_cast<size_t>(PackRecordLength(e.Name.size()))})
            cuts.push_back(at + field);
        size_t data = at + static_cast<size_t>(PackRecordLength(e.Name.size()));
        cuts.insert(cuts.end(), {data + 1, data + e.Data.size() / 2, data + e.Data.size() - 1});
        at = data + e.Data.size();
        entryEnds.push_back(at);
        cuts.push_back(at);
    }
    TRandom random(31);
    for (int i = 0; i < 40; ++i) cuts.push_back(random.Below(this->bytes.size()));

    for (size_t cut : cuts) {
        if (cut > this->bytes.size()) continue;
        const std::string what = "cut at " + std::to_string(cut);
        WriteFile(this->packagePath, this->bytes.substr(0, cut));
        TRun run = this->Unpack();
        EXPECT_FALSE(run.Raised) << what << ": " << run.Message;
        size_t whole = 0;  // entries that lie whole before the cut
        while (whole < entryEnds.size() && entryEnds[whole] <= cut) ++whole;
        bool atBoundary = cut >= 27 && (cut == 27 || (whole > 0 && entryEnds[whole - 1] == cut));
        // A volume that ends at an entry boundary ends the package there; any other cut fails.
        EXPECT_EQ(run.Result, atBoundary) << what;
        this->ExpectOnlyWholeFiles(what, whole < this->package.Entries.size() ? static_cast<int>(whole) : -1);
        if (atBoundary) {
            EXPECT_EQ(this->Extracted().size(), whole) << what;
        }
        // Inside stored data the engine asks for the next disk (the test cancels).
        this->Reset();
    }
}

TYPED_TEST(DamagedPackage, FlippedBytes) {
    TRandom random(41);
    for (int round = 0; round < 120; ++round) {
        WriteFile(this->packagePath, Flip(this->bytes, random));
        TRun run = this->Unpack();
        // I/O errors while skipping may leave Unpack; nothing else may.
        EXPECT_FALSE(run.Raised) << "round " << round << ": " << run.Message;
        this->Reset();
    }
}

TYPED_TEST(DamagedPackage, ExtremeFields) {
    const size_t secondRecord = this->package.DataOffset(1) - static_cast<size_t>(PackRecordLength(this->package.Entries[1].Name.size()));
    using namespace EntryField;
    // A field of the record or volume header that starts at Base.
    struct Case {
        std::string What;
        size_t Base;
        TPackField Field;
        uint64_t Value;
    };
    const std::vector<Case> cases = {
        {"Size 0", secondRecord, Size, 0},
        {"Size -1", secondRecord, Size, 0xFFFFFFFF},
        {"Size INT_MIN", secondRecord, Size, 0x80000000},
        {"Size INT_MAX", secondRecord, Size, 0x7FFFFFFF},
        {"Size one more", secondRecord, Size, this->package.Entries[1].Data.size() + 1},
        {"Size one less", secondRecord, Size, this->package.Entries[1].Data.size() - 1},
        {"Attr all bits", secondRecord, Attr, 0xFFFF},
        {"Time all bits", secondRecord, Time, 0xFFFFFFFF},
        {"Time zero", secondRecord, Time, 0},
        {"name length 0", secondRecord, NameLength, 0},
        {"name length 255", secondRecord, NameLength, 255},
        {"HeaderSize 0", 0, VolumeField::HeaderSize, 0},
        {"HeaderSize 65535", 0, VolumeField::HeaderSize, 0xFFFF},
        {"Disk 0", 0, VolumeField::Disk, 0},
        {"Disk 65535", 0, VolumeField::Disk, 0xFFFF},
        {"PackDate NaN", 0, VolumeField::Date, 0x7FF8000000000000},
    };
    for (const Case& c : cases) {
        Bytes forged = this->bytes;
        PutLE(forged, c.Base + static_cast<size_t>(c.Field.Offset), c.Value, c.Field.Size);
        WriteFile(this->packagePath, forged);
        TRun run = this->Unpack();
        EXPECT_FALSE(run.Raised) << c.What << ": " << run.Message;
        // The first entry lies before every damaged field of the second record and must come out
        // whole; a damaged second entry may not leave a partial file behind.
        this->ExpectOnlyWholeFiles(c.What, 1, true);
        this->Reset();
    }
    // Attributes and times that no file system takes are ignored: the entry still arrives.
    for (uint64_t time : {uint64_t{0}, uint64_t{0xFFFFFFFF}}) {
        Bytes forged = this->bytes;
        PutLE(forged, secondRecord + Time.Offset, time, Time.Size);
        PutLE(forged, secondRecord + Attr.Offset, 0xFFFF, Attr.Size);
        WriteFile(this->packagePath, forged);
        TRun run = this->Unpack();
        EXPECT_TRUE(run.Result) << "time " << time;
        EXPECT_EQ(this->Extracted().size(), this->package.Entries.size());
        this->Reset();
    }
}

// A header that claims the most it can (64 KiB of header data, a 2 GiB entry) must not make the
// engine take memory by the claim.
TYPED_TEST(DamagedPackage, ClaimedSizesCostNoMemory) {
    if (UnderAddressSanitizer()) GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    Bytes forged = this->bytes;
    PutLE(forged, 27, 0x7FFFFFFF, 4);  // first entry: 2 GiB of stored data
    WriteFile(this->packagePath, forged);
    int status = RunLimited([&] { return !this->Unpack().Result; }, uint64_t{256} << 20, 0);
    EXPECT_EQ(status, 0);
}

TYPED_TEST(DamagedPackage, DamagedLaterVolumes) {
    // Three volumes, cut inside the stored data of the first and third entries.
    const double date = this->package.Date;
    size_t cut1 = this->package.DataOffset(0) + 1000, cut2 = this->package.DataOffset(3) + 100;
    std::vector<Bytes> volumes = test::SplitVolumes(this->bytes, {cut1, cut2}, date);
    Bytes wrongDate = volumes[1];
    wrongDate[5] ^= 1;  // another set: the date differs in its lowest bit
    Bytes wrongDisk = volumes[1];
    PutLE(wrongDisk, 13, 3, 2);
    std::vector<std::pair<std::string, Bytes>> damaged = {
        {"one byte", Bytes(1, '\0')}, {"cut header", volumes[1].substr(0, 14)}, {"not a package", Bytes(200, 'x')},
        {"wrong date", wrongDate}, {"wrong disk", wrongDisk}, {"first volume again", volumes[0]}};
    for (const auto& [what, volume] : damaged) {
        WriteFile(this->packagePath, volumes[0]);
        // The damaged volume is refused and the prompt repeats; the right one then finishes the set.
        TRun run = this->Unpack({volume, volumes[1], volumes[2]});
        EXPECT_TRUE(run.Result) << what;
        ASSERT_GE(run.Prompts.size(), 3u) << what;
        EXPECT_EQ(run.Prompts[0], "Please, insert next disk [2]") << what;
        EXPECT_EQ(run.Prompts[1], "Please, insert next disk [2]") << what;
        EXPECT_EQ(run.Prompts[2], "Please, insert next disk [3]") << what;
        this->ExpectOnlyWholeFiles(what);
        EXPECT_EQ(this->Extracted().size(), this->package.Entries.size()) << what;
        this->Reset();
        // Cancelling at the repeated prompt ends the run: false, and only whole files.
        WriteFile(this->packagePath, volumes[0]);
        run = this->Unpack({volume});
        EXPECT_FALSE(run.Result) << what;
        this->ExpectOnlyWholeFiles(what, 0);
        this->Reset();
    }
}

// Takes each finished volume away from the package's path when the builder asks for the next disk.
class TVolumeCollector : public TMessageBoxHandler {
public:
    explicit TVolumeCollector(std::string package) : package_(std::move(package)) {}
    int Show(const std::string&, const std::string&, unsigned) override {
        Volumes.push_back(ReadFile(package_));
        fs::remove(package_);
        return IDOK;
    }
    std::vector<Bytes> Volumes;

private:
    std::string package_;
};

// A set of volumes built by the compressing engine itself from a folder, then damaged: every volume
// cut at random points or with flipped bytes in turn. The run ends with the entries it could finish
// whole and nothing else, and leaves no temporary file.
TEST(DamagedBuiltPackage, CutsAndFlipsInEveryVolume) {
    ScratchFolder scratch;
    const std::string source = scratch / "source", package = scratch / "package.pck", dest = scratch / "dest",
                      tmp = scratch / "tmp";
    fs::create_directories(fs::path(source) / "sub");
    fs::create_directories(tmp);
    pck::SetEnvironment(pck::TempFolderVariable, tmp.c_str());
    const std::map<std::string, Bytes> files = {
        {"QVL2000.dll", Text(30000, 7)}, {"sub/readme.txt", Text(3000, 8)}, {"Uninst.exe", Text(9000, 9)}};
    for (const auto& [name, content] : files) WriteFile(fs::path(source) / name, content);

    auto collector = std::make_shared<TVolumeCollector>(package);
    {
        TMessageBoxScope scope(collector);
        TPackLz engine(nullptr);
        engine.CompressMode = Good;
        engine.PathOption = poRelative;
        engine.VolumeSize = 2500;
        engine.Items().Add(source);
        engine.PackFileName = ShortString(package);
        ASSERT_TRUE(engine.Pack());
    }
    std::vector<Bytes> volumes = collector->Volumes;
    volumes.push_back(ReadFile(package));
    ASSERT_GE(volumes.size(), 3u);

    // A flipped name gives a whole entry under another name; only then are strangers allowed.
    auto unpack = [&](const std::vector<Bytes>& set, const std::string& what, bool strangers = false) -> bool {
        WriteFile(package, set[0]);
        auto disks = std::make_shared<TDiskChanger>(package);
        for (size_t i = 1; i < set.size(); ++i) disks->Then(set[i]);
        TMessageBoxScope scope(disks);
        bool result = false;
        {
            TPackLz engine(nullptr);
            engine.PackFileName = ShortString(package);
            engine.Directory = ShortString(dest);
            EXPECT_NO_THROW(result = engine.Unpack()) << what;
        }
        for (const std::string& path : Listing(dest)) {
            fs::path full = fs::path(dest) / path;
            if (fs::is_directory(full)) continue;
            auto it = files.find(path);
            if (it == files.end() && strangers) continue;
            // Damaged stored data may decode to other bytes of the right length (the LZH stream is
            // not checked); anything else must be an entry, whole.
            if (it == files.end()) {
                ADD_FAILURE() << what << ": unexpected file " << path;
                continue;
            }
            EXPECT_EQ(fs::file_size(full), it->second.size()) << what << ": " << path << " is not whole";
        }
        for (const std::string& path : Listing(scratch.Path())) {
            std::string top = path.substr(0, path.find('/'));
            EXPECT_TRUE(top == "source" || top == "package.pck" || top == "dest" || top == "tmp") << what << ": " << path;
        }
        EXPECT_TRUE(Listing(tmp).empty()) << what << ": a temporary file stayed";
        std::error_code ignored;
        fs::remove_all(dest, ignored);
        return result;
    };
    ASSERT_TRUE(unpack(volumes, "whole set"));
    TRandom random(71);
    for (size_t v = 0; v < volumes.size(); ++v) {
        for (int round = 0; round < 15; ++round) {
            std::vector<Bytes> set = volumes;
            set[v] = set[v].substr(0, random.Below(set[v].size()));
            EXPECT_FALSE(unpack(set, "volume " + std::to_string(v + 1) + " cut to " + std::to_string(set[v].size())));
            set = volumes;
            set[v] = Flip(set[v], random);
            unpack(set, "volume " + std::to_string(v + 1) + " flipped, round " + std::to_string(round), true);
        }
    }
    pck::SetEnvironment(pck::TempFolderVariable, std::nullopt);
}

}  // namespace
}  // namespace pck::hostile
