#pragma once
// Test fixtures for packages: bytes written by hand, field by field in the order pack/PackFormat.h
// draws them (volume header, header data, entry records, stored data), volume splitting, and a message box that changes the "disk" (the file
// at the package's path) when the engine asks for the next one.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pack/PackFormat.h"
#include "platform/os/Environment.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace pck::test {

inline void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string VolumeHeader(double date, uint16_t disk) {
    std::string out(PackSignature, sizeof PackSignature);
    uint64_t bits;
    std::memcpy(&bits, &date, sizeof bits);
    PutLe(out, bits, VolumeField::Date.Size);
    PutLe(out, disk, VolumeField::Disk.Size);
    return out;
}

inline std::string EntryRecord(int32_t size, uint16_t attr, uint32_t time, const std::string& name) {
    std::string out;
    PutLe(out, static_cast<uint32_t>(size), EntryField::Size.Size);
    PutLe(out, attr, EntryField::Attr.Size);
    PutLe(out, time, EntryField::Time.Size);
    PutLe(out, name.size(), EntryField::NameLength.Size);
    out += name;
    return out;
}

// Deterministic stored bytes of a given length, different for every seed.
inline std::string Pattern(size_t length, unsigned seed = 1) {
    std::string out(length, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

struct TFixtureEntry {
    std::string Name;
    std::string Data;
    uint16_t Attr = 0x20;
    uint32_t Time = 0x26CE11A1;  // 14 June 1999, 02:13:02
};

// A package in one volume.
struct TPackageBytes {
    double Date = 36333.01363090278;
    std::string HeaderData;
    std::vector<TFixtureEntry> Entries;

    std::string Bytes() const {
        std::string out = VolumeHeader(Date, 1);
        PutLe(out, HeaderData.size(), VolumeField::HeaderSize.Size);
        out += HeaderData;
        for (const TFixtureEntry& e : Entries) {
            out += EntryRecord(static_cast<int32_t>(e.Data.size()), e.Attr, e.Time, e.Name);
            out += e.Data;
        }
        return out;
    }
    // Offset in Bytes() of the first stored byte of entry i.
    size_t DataOffset(size_t i) const {
        size_t offset = PackFirstHeaderSize + HeaderData.size();
        for (size_t k = 0; k <= i; ++k) {
            offset += PackEntryFixedSize + Entries[k].Name.size();
            if (k < i) offset += Entries[k].Data.size();
        }
        return offset;
    }
};

// Cuts a one-volume package at the given offsets (increasing) into volumes; every later volume gets
// its own volume header with the next disk number and the given date.
inline std::vector<std::string> SplitVolumes(const std::string& bytes, const std::vector<size_t>& cuts, double date) {
    std::vector<std::string> volumes;
    size_t start = 0;
    for (size_t cut : cuts) {
        volumes.push_back((start ? VolumeHeader(date, static_cast<uint16_t>(volumes.size() + 1)) : "") +
                          bytes.substr(start, cut - start));
        start = cut;
    }
    volumes.push_back(VolumeHeader(date, static_cast<uint16_t>(volumes.size() + 1)) + bytes.substr(start));
    return volumes;
}

// Answers disk prompts: each answer first puts the given bytes at the package path (an empty string
// leaves the disk as it is), then returns the button. Records every prompt. With no answers left it
// cancels.
class TDiskChanger : public TMessageBoxHandler {
public:
    struct Step {
        std::string Volume;
        int Answer;
    };
    explicit TDiskChanger(std::string packagePath) : path_(std::move(packagePath)) {}
    void Then(std::string volume, int answer = IDOK) { steps_.push_back({std::move(volume), answer}); }
    int Show(const std::string& text, const std::string& caption, unsigned flags) override {
        Texts.push_back(text);
        Flags.push_back(flags);
        (void)caption;
        if (next_ >= steps_.size()) return IDCANCEL;
        const Step& step = steps_[next_++];
        if (!step.Volume.empty()) WriteFile(path_, step.Volume);
        return step.Answer;
    }
    std::vector<std::string> Texts;
    std::vector<unsigned> Flags;

private:
    std::string path_;
    std::vector<Step> steps_;
    size_t next_ = 0;
};

// Points TMPDIR at a folder of the test for its lifetime, so temporary files can be counted.
class TTmpDirScope {
public:
    explicit TTmpDirScope(const std::string& folder) {
        const char* old = std::getenv(pck::TempFolderVariable);
        had_ = old != nullptr;
        if (had_) old_ = old;
        std::filesystem::create_directories(folder);
        pck::SetEnvironment(pck::TempFolderVariable, folder.c_str());
    }
    ~TTmpDirScope() {
        if (had_) pck::SetEnvironment(pck::TempFolderVariable, old_.c_str());
        else pck::SetEnvironment(pck::TempFolderVariable, std::nullopt);
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace pck::test
