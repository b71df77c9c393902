// Writes the fuzz targets' seed corpora, made with the project's own coders and writers, into
// OUTDIR/<target>/ (one file per seed). Usage: fuzz_seeds OUTDIR
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "compress/lzh.h"
#include "pack/cPackLz.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormWriter.h"
#include "platform/registry/RegistryStore.h"
#include "platform/classes/Streams.h"
#include "platform/classes/TextForm.h"
#include "stored/cStored.h"

using namespace pck;
namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// main sets this from the command line before any seed is written, and every helper builds its
// paths under it.
fs::path OutDir;

// Creates the target's folder on demand and overwrites any seed of the same name.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(OutDir / target);
    std::ofstream out(OutDir / target / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the lowest bytes of value, least significant first. For example, 0x1234 with bytes = 2
// gives 0x34 then 0x12; any bits beyond the count are dropped.
void PutLE(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Sample inputs: text with repeats, runs, noise, and the edge lengths of the codecs.
std::vector<std::pair<std::string, Bytes>> Samples() {
    std::vector<std::pair<std::string, Bytes>> s;
    s.push_back({"empty", ""});
    s.push_back({"one", "A"});
    s.push_back({"abc4", "abcabcabcabc"});
    s.push_back({"run17", Bytes(17, 'a')});
    s.push_back({"spaces200", Bytes(200, ' ')});
    Bytes text;
    const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon\t", "QVL2000.dll ", "Uninst.exe "};
    // A fixed seed makes the text and noise samples come out the same on every run.
    std::mt19937 gen(7);
    // The text grows a word or run at a time, so it ends at or a little past 3,000 bytes.
    while (text.size() < 3000) {
        // About one pick in nine appends a run of 16 to 55 copies of one random byte instead of a
        // word.
        if (gen() % 9 == 0) text.append(16 + gen() % 40, static_cast<char>(gen()));
        else text += words[gen() % 7];
    }
    s.push_back({"text", text});
    Bytes noise(700, '\0');
    for (char& c : noise) c = static_cast<char>(gen());
    s.push_back({"noise", noise});
    Bytes distinct;
    // Two copies of 'A' to 'P' make 32 bytes, where the second 16 repeat the first.
    for (int i = 0; i < 2; ++i)
        for (char c = 'A'; c <= 'P'; ++c) distinct.push_back(c);
    s.push_back({"distinct", distinct});
    return s;
}

// Callers pass at most LzrwBlockSize bytes, which the memcpy into a buffer of LzrwBufferSize and
// the cast of the size to uint16_t both rely on.
Bytes CompressBlockOf(const Bytes& input) {
    std::vector<uint8_t> source(LzrwBufferSize), dest(LzrwBufferSize);
    std::memcpy(source.data(), input.data(), input.size());
    uint16_t n = CompressBlock(source.data(), dest.data(), static_cast<uint16_t>(input.size()));
    return Bytes(reinterpret_cast<const char*>(dest.data()), n);
}

Bytes LzhStreamOf(const Bytes& input) {
    Bytes stream;
    size_t at = 0;
    LzhEncode(
        [&](void* buffer, uint16_t, uint16_t& done) {
            // Reports 0 once the input is used up, and on every call after that.
            done = at < input.size() ? 1 : 0;
            if (done) *static_cast<char*>(buffer) = input[at++];
        },
        [&](void* buffer, uint16_t, uint16_t& done) {
            stream.push_back(*static_cast<char*>(buffer));
            done = 1;
        });
    return stream;
}

// Tlzrw1 is driven by file names, so the input goes through a scratch file in OutDir. Both scratch
// files are removed before the next call reuses the same names.
Bytes CompressedFileOf(const Bytes& input, TCompressMode mode) {
    fs::path in = OutDir / ".seed-input", out = OutDir / ".seed-output";
    { std::ofstream(in, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size())); }
    Tlzrw1 lzrw(nullptr);
    lzrw.InputFile = in.string();
    lzrw.OutputFile = out.string();
    lzrw.CompressMode = mode;
    lzrw.Compress();
    Bytes file = ReadAll(out);
    fs::remove(in);
    fs::remove(out);
    return file;
}

// A volume header is the package signature, then the double's bit pattern and the disk number,
// each little-endian in the width its VolumeField gives.
Bytes VolumeHeader(double date, uint16_t disk) {
    Bytes out(PackSignature, sizeof PackSignature);
    uint64_t bits;
    // memcpy moves the double's bit pattern into an integer without breaking aliasing rules.
    std::memcpy(&bits, &date, sizeof bits);
    PutLE(out, bits, VolumeField::Date.Size);
    PutLE(out, disk, VolumeField::Disk.Size);
    return out;
}

// An entry holds the stored size, attributes, time and name length, each little-endian in its
// EntryField width, followed by the name and the stored bytes.
Bytes EntryRecord(const Bytes& stored, uint16_t attr, uint32_t time, const std::string& name) {
    Bytes out;
    PutLE(out, stored.size(), EntryField::Size.Size);
    PutLE(out, attr, EntryField::Attr.Size);
    PutLE(out, time, EntryField::Time.Size);
    PutLE(out, name.size(), EntryField::NameLength.Size);
    return out + name + stored;
}

// Hand-assembled packages for the unpack target. Each starts with a selection byte, and volumes
// are separated by the string |VOL|.
void PackageSeeds(const std::vector<std::pair<std::string, Bytes>>& samples) {
    const double date = 36333.01363090278;
    const uint32_t time = 0x26CE11A1;
    // samples[5] is the text sample.
    Bytes good = CompressedFileOf(samples[5].second, Good);
    Bytes fast = CompressedFileOf(samples[5].second, Fast);
    Bytes small = CompressedFileOf("tiny", Good);
    // The two bytes after the volume header are 0 here. The header-data seed puts 0x0a there,
    // matching the ten bytes of HEADERDATA that follow it.
    Bytes one = VolumeHeader(date, 1) + Bytes("\0\0", 2) + EntryRecord(good, 0x20, time, "QVL2000.dll");
    // The selection byte comes first: 0 takes every entry.
    Seed("unpack", "one-entry", Bytes(1, '\0') + one);
    Seed("unpack", "selected", Bytes(1, '\2') + one + EntryRecord(fast, 0x21, time, "sub\\readme.txt"));
    Bytes header = VolumeHeader(date, 1) + Bytes("\x0a\0", 2) + "HEADERDATA";
    // Mixes an entry with no stored bytes, a small Good file and a Fast file under nested
    // backslash paths.
    Bytes several = header + EntryRecord("", 0x20, time, "empty.dll") + EntryRecord(small, 0x20, time, "sub\\a.tmp") +
                    EntryRecord(fast, 0x01, time, "deep\\er\\b.bin");
    Seed("unpack", "header-data", Bytes(1, '\4') + several);
    Seed("unpack", "no-entries", Bytes(1, '\0') + VolumeHeader(date, 1) + Bytes("\0\0", 2));
    // Two and three volumes: the stored data is cut, the rest follows the next volume's header.
    size_t cut = one.size() - good.size() / 2;
    Seed("unpack", "two-volumes",
         Bytes(1, '\1') + one.substr(0, cut) + "|VOL|" + VolumeHeader(date, 2) + one.substr(cut));
    // cut2 falls three quarters of the way through the stored data, so the pieces hold the data up
    // to the middle, the next quarter and the last quarter.
    size_t cut2 = one.size() - good.size() / 4;
    Seed("unpack", "three-volumes",
         Bytes(1, '\0') + one.substr(0, cut) + "|VOL|" + VolumeHeader(date, 2) + one.substr(cut, cut2 - cut) +
             "|VOL|" + VolumeHeader(date, 3) + one.substr(cut2));
    // The second piece starts with disk 1's header again instead of disk 2's, and the real disk 2
    // follows as a third piece.
    Seed("unpack", "wrong-disk-first",
         Bytes(1, '\0') + one.substr(0, cut) + "|VOL|" + one.substr(0, cut) + "|VOL|" + VolumeHeader(date, 2) +
             one.substr(cut));
    // An entry name that climbs out of the target folder through its .. part.
    Seed("unpack", "dot-dot", Bytes(1, '\0') + VolumeHeader(date, 1) + Bytes("\0\0", 2) +
                                  EntryRecord(small, 0x20, time, "..\\escape.txt"));
}

// Takes each finished volume away from the package's path when the builder asks for the next disk.
class TVolumeCollector : public TMessageBoxHandler {
public:
    explicit TVolumeCollector(fs::path package) : package_(std::move(package)) {}
    // Saves the package as it stands as a finished volume and deletes it, so the next volume
    // starts a new file. It answers IDOK to let packing go on.
    int Show(const std::string&, const std::string&, unsigned) override {
        Volumes.push_back(ReadAll(package_));
        fs::remove(package_);
        return IDOK;
    }
    std::vector<Bytes> Volumes;

private:
    fs::path package_;
};

// Packages built by the compressing engine itself, in both modes, in one volume and cut into volumes.
void BuiltPackageSeeds(const std::vector<std::pair<std::string, Bytes>>& samples) {
    const fs::path source = OutDir / ".seed-source";
    fs::create_directories(source / "sub");
    { std::ofstream(source / "QVL2000.dll", std::ios::binary) << samples[5].second; }
    { std::ofstream(source / "sub" / "readme.txt", std::ios::binary) << samples[2].second; }
    { std::ofstream(source / "empty.txt", std::ios::binary); }
    const fs::path package = OutDir / ".seed.pck";
    for (TCompressMode mode : {Good, Fast}) {
        // Every mode is built with volume sizes 0 and 400; the seed name records how many volumes
        // resulted.
        for (int64_t volumeSize : {int64_t{0}, int64_t{400}}) {
            auto collector = std::make_shared<TVolumeCollector>(package);
            // The scope hands the collector to the message boxes shown during Pack, so each prompt
            // for the next disk reaches Show.
            TMessageBoxScope scope(collector);
            TPackLz engine(nullptr);
            engine.CompressMode = mode;
            engine.PathOption = poRelative;
            engine.VolumeSize = volumeSize;
            engine.Items().Add(source.string());
            engine.PackFileName = ShortString(package.string());
            if (!engine.Pack()) throw std::runtime_error("Pack failed for a seed");
            // The volume still at the package path after Pack is the last one, which no prompt
            // collected.
            collector->Volumes.push_back(ReadAll(package));
            fs::remove(package);
            // The leading 0 is the selection byte, which takes every entry.
            Bytes joined(1, '\0');
            for (size_t i = 0; i < collector->Volumes.size(); ++i) joined += (i ? "|VOL|" : "") + collector->Volumes[i];
            Seed("unpack", std::string("built-") + (mode == Good ? "good-" : "fast-") + std::to_string(collector->Volumes.size()), joined);
        }
    }
    fs::remove_all(source);
}

// Matches the root class that the form target registers and reads into, under the same name.
class TFuzzForm : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TFuzzForm"; }
};

void FormSeeds() {
    // Covers integers (negative and above 32 bits), a string with #39 codes, a set, a float, a
    // boolean, a string list, binary data in braces, a collection, an event name and nested
    // objects.
    const char* text = R"(object frmProgress: TfrmProgress
  Left = 192
  Top = -107
  BorderStyle = bsDialog
  Caption = 'Installing '#39'Quenvale 2000'#39
  Font.Height = -11
  Font.Style = [fsBold, fsItalic]
  Ratio = 1.5
  Big = 5000000000
  Visible = True
  Items.Strings = (
    'English'
    'Spanish')
  Picture.Data = {0A0B0C0D}
  Columns = <
    item
      Width = 10
    end>
  OnCreate = FormCreate
  object lblFilename: TLabel
    Caption = ''
  end
  object stdQvl: TStoredFile
    StoredData = 'QVL2000.pck'
  end
end
)";
    Seed("form", "progress.txt", text);
    // The same tree written in binary, signature first, becomes the seed for the binary path.
    TFormNode tree = ParseTextForm(text, "progress.txt");
    TMemoryStream stream;
    TWriter writer(stream);
    writer.WriteSignature();
    WriteFormTree(writer, tree);
    Seed("form", "progress.bin", Bytes(stream.Bytes().begin(), stream.Bytes().end()));

    // A root holding a stored data component with bytes, as the form writer streams it.
    RegisterStoredComponents();
    // Registers the same classes the form target registers before reading.
    RegisterClass("TFuzzForm", "TComponent");
    fs::path data = OutDir / ".seed-stored";
    { std::ofstream(data, std::ios::binary) << "PCK10 stored bytes"; }
    TFuzzForm form(nullptr);
    form.SetName("frmFuzz");
    auto* stored = new TStoredFile(&form);
    stored->SetName("stdPack");
    stored->SetStoredData(data.string());
    // The file is removed before the form is written, so the seed relies on SetStoredData having
    // already read it.
    fs::remove(data);
    TMemoryStream formStream;
    TWriter formWriter(formStream);
    formWriter.WriteRootComponent(form);
    Seed("form", "stored.bin", Bytes(formStream.Bytes().begin(), formStream.Bytes().end()));
}

void RegistrySeeds() {
    Seed("registry", "standard-root.reg", FormatRegistryText(StandardRegistryData(true, "/root")));
    TRegistryData data = StandardRegistryData(false, "/home/user");
    // Values with quotes and backslashes, an empty name, CRLF, binary with 0x00 and 0xff, and a
    // raw type number 7 give the formatter's escaping something to do. The DWORD holds 42 in
    // little-endian bytes.
    TRegKeyData& key = data.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000");
    key.SetValue("DISPLAYNAME", REG_SZ, "Quenvale 2000 - \"Version\" 1.0\\");
    key.SetValue("UNINSTALLSTRING", REG_SZ, "/opt/QUENVALE 2000/Uninst.exe");
    key.SetValue("", REG_SZ, "default");
    key.SetValue("Count", REG_DWORD, Bytes("\x2a\0\0\0", 4));
    key.SetValue("Blob", REG_BINARY, Bytes("\x01\x02\x00\xff", 4));
    key.SetValue("Lines", REG_SZ, "one\r\ntwo");
    key.SetValue("Path", REG_EXPAND_SZ, "%HOME%/x");
    key.SetValue("Other", 7, Bytes("A\0\0", 3));
    Seed("registry", "values.reg", FormatRegistryText(data));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        // Status 2 means a wrong argument count.
        return 2;
    }
    OutDir = argv[1];
    fs::create_directories(OutDir);
    auto samples = Samples();
    // Each sample becomes seeds for every target: a coded block, a size-prefixed LZH stream, Good
    // and Fast files, and round-trip inputs with mode bytes 0, 1 and 2.
    for (const auto& [name, input] : samples) {
        Seed("decompress_block", name, CompressBlockOf(input));
        Bytes sized;
        // Two little-endian size bytes, as the LZH target reads them; for example, spaces200 gets
        // C8 00.
        PutLE(sized, input.size(), 2);
        Seed("lzh_decode", name, sized + LzhStreamOf(input));
        Seed("decompress_file", name + ".good", CompressedFileOf(input, Good));
        Seed("decompress_file", name + ".fast", CompressedFileOf(input, Fast));
        for (char mode = 0; mode < 3; ++mode) Seed("roundtrip", name + "." + std::to_string(mode), Bytes(1, mode) + input);
    }
    // A Fast file of two blocks: a full one and a short one.
    Bytes big = samples[5].second;
    while (big.size() < 40000) big += samples[5].second;
    Seed("decompress_file", "two-blocks.fast", CompressedFileOf(big, Fast));
    // The first LzrwBlockSize bytes make a block of the largest size CompressBlockOf accepts.
    Seed("decompress_block", "full-block", CompressBlockOf(big.substr(0, LzrwBlockSize)));
    PackageSeeds(samples);
    BuiltPackageSeeds(samples);
    FormSeeds();
    RegistrySeeds();
    return 0;
}
