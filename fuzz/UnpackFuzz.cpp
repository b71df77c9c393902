// Package extraction on any set of volumes. The input is the volumes, separated by the marker
// "|VOL|": the first is the package file, and each time the engine asks for the next disk the message
// box puts the next one at the package's path and answers OK (Cancel when none is left). The byte
// before the first volume chooses the entry selection, so both extraction and skipping are reached.
//
// Checked after every run: nothing exists in the scratch folder outside the destination besides the
// package file, no link was made, and the engine left no temporary file behind once destroyed.
#include <string.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "platform/os/Exceptions.h"
#include "pack/cPackLz.h"
#include "platform/dialogs/MessageBox.h"

using namespace pck;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view Marker = "|VOL|";

std::vector<std::string_view> SplitVolumes(const uint8_t* data, size_t size) {
    std::vector<std::string_view> volumes;
    const char* at = reinterpret_cast<const char*>(data);
    const char* end = at + size;
    for (;;) {
        const void* hit = memmem(at, static_cast<size_t>(end - at), Marker.data(), Marker.size());
        if (!hit) break;
        const char* cut = static_cast<const char*>(hit);
        volumes.emplace_back(at, static_cast<size_t>(cut - at));
        at = cut + Marker.size();
    }
    volumes.emplace_back(at, static_cast<size_t>(end - at));
    return volumes;
}

// Changes the "disk": the next volume replaces the file at the package's path.
class TDiskChanger : public TMessageBoxHandler {
public:
    TDiskChanger(const fs::path& package, std::vector<std::string_view> volumes)
        : package_(package), volumes_(std::move(volumes)) {}
    int Show(const std::string& text, const std::string&, unsigned flags) override {
        fuzz::Check(text.rfind("Please, insert next disk [", 0) == 0, "an unexpected message box");
        fuzz::Check((flags & MB_OKCANCEL) != 0, "the disk prompt offers no Cancel");
        if (next_ >= volumes_.size()) return IDCANCEL;
        std::string_view v = volumes_[next_++];
        fuzz::WriteBytes(package_, reinterpret_cast<const uint8_t*>(v.data()), v.size());
        return IDOK;
    }

private:
    fs::path package_;
    std::vector<std::string_view> volumes_;
    size_t next_ = 1;
};

void CheckScratch(const fs::path& scratch) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(scratch)) {
        fuzz::Check(!e.is_symlink(), "extraction made a link");
        fs::path relative = fs::relative(e.path(), scratch);
        std::string first = relative.begin()->string();
        fuzz::Check(first == "dest" || first == "tmp" || first == "package.pck",
                    "extraction wrote outside the destination folder");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    static const fs::path scratch = fuzz::Scratch() / "unpack";
    static const fs::path package = scratch / "package.pck";
    static const fs::path dest = scratch / "dest";
    static const fs::path tmp = scratch / "tmp";
    static const bool prepared = [] {
        fs::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        return true;
    }();
    (void)prepared;

    const uint8_t selection = data[0];
    std::vector<std::string_view> volumes = SplitVolumes(data + 1, size - 1);
    fuzz::WriteBytes(package, reinterpret_cast<const uint8_t*>(volumes[0].data()), volumes[0].size());

    TMessageBoxScope boxes(std::make_shared<TDiskChanger>(package, volumes));
    {
        TPackLz engine(nullptr);
        engine.PackFileName = ShortString(package.string());
        engine.Directory = ShortString(dest.string());
        static const char* const items[] = {nullptr, "*.*", "?*.dll", "sub\\*.*"};
        if (items[selection & 3]) engine.Items().Add(items[selection & 3]);
        if (selection & 4) engine.Excludes().Add("*.tmp");
        int finalCalls = 0;
        engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) {
            fuzz::Check(percent >= 0 && percent <= 100, "a percentage outside 0..100");
            if (name.view().empty() && percent == 100) ++finalCalls;
        };
        try {
            engine.Unpack();
        } catch (const Exception&) {
            // "Pack Header size mismatch" and I/O errors while skipping leave Unpack as exceptions.
        }
        fuzz::Check(finalCalls >= 1, "Unpack ended without its final progress call");
    }
    CheckScratch(scratch);
    fuzz::Check(fs::is_empty(tmp), "the engine left a temporary file");
    std::error_code ignored;
    fs::remove_all(dest, ignored);
    return 0;
}
