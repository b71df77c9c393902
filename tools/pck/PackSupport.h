#pragma once
// What the package verbs of pck share: how names and failures are shown, the survey of a package's
// records that tells plain from compressed packages, the bounded disk prompt, and the private scratch
// folder where the engines' temporary files go.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pack/cPack.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/os/BuildFolder.h"
#include "platform/os/Environment.h"
#include "tools/pck/Checksums.h"

namespace pck {

// An entry name for the terminal: control characters as '?', the stored delimiter as the platform's.
std::string Shown(std::string_view Text);
// A path of this system, shown with control characters as '?'.
std::string ShownPath(std::string_view Path);
// The engine's own account of a failed run: the package, the entry concerned and the original message.
std::string EngineError(const TCustomPack& Engine, const std::string& Package);

enum class TForce : uint8_t { None, Plain, Compressed };

// What a pass over a package's records tells.
struct TSurvey {
    struct Item {
        TEntry Entry;
        bool Compressed;
        const char* Method;  // "Fast" or "Good" when Compressed
        int32_t Original;    // size before compression, when Compressed
    };
    std::vector<Item> Entries;
    bool Compressed = false;  // every entry holds a compressed file (and there is one)
    std::string HeaderData;
    TChecksumState Checksums = TChecksumState::Absent;
    TChecksumRecord Record;
    std::string Kind() const { return Compressed ? "compressed package" : "plain package"; }
};

// Reads every record of the package (all volumes); CopyTo as with TToolEngine::Walk. Raises with the
// engine's message when the package cannot be read to its end.
TSurvey Survey(const std::string& Package, bool Prompt, const std::function<std::string(const TEntry&)>& CopyTo = nullptr);
// Whether the package is to be read as a compressed one; a forced kind that its content contradicts
// is an error, never a silent write of compressed bytes.
bool ChooseCompressed(const TSurvey& Survey, TForce Force, const std::string& Package);

// With Prompt: refuses a run away from a terminal (a script answering prompts could make them loop)
// and installs a disk prompt on the terminal that gives up after three refusals of one disk.
std::unique_ptr<TMessageBoxScope> DiskPrompt(bool Prompt);

// A private scratch folder in the temporary folder, where the engines' temporary files go too (the
// temporary-folder variable points there while it lives), so that everything the run leaves there can be removed at once, on a
// signal as well.
class TScratch {
public:
    TScratch();
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    TBuildFolder& Folder() { return folder_; }

private:
    TBuildFolder folder_;
    TEnvironmentSetting temp_;
};

}  // namespace pck
