/*
 * Supports the package verbs. Survey walks every record of a package through a TToolEngine, marks
 * each entry as compressed when its stored head reads as a plausible compressed header, and parses
 * the header data for checksums. ChooseCompressed then weighs that survey against --plain or
 * --compressed. Names from the package reach messages through Shown, and EngineError builds
 * messages from the engine's LastError. DiskPrompt and TScratch hold the prompt and the
 * temporary-folder redirection for as long as their returned objects live.
 */
#include "tools/pck/PackSupport.h"

#include <cstdio>
#include <cstdlib>

#include "pack/PackInspect.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/TempFiles.h"
#include "platform/os/Terminal.h"
#include "tools/pck/ToolEngine.h"

namespace pck {

namespace {

// Asks for disks on the terminal, giving up after a few refusals of one disk so that no input can
// keep it asking.
class TBoundedPrompt : public TMessageBoxHandler {
public:
    // Counts consecutive requests with the same text, and a different text resets the count. The
    // terminal is asked three times for one disk; a fourth request in a row returns IDCANCEL
    // without asking.
    int Show(const std::string& text, const std::string& caption, unsigned flags) override {
        if (text != last_) asked_ = 0;
        last_ = text;
        if (++asked_ > 3) {
            std::fprintf(stderr, "pck: %s: refused three times, giving up\n", text.c_str());
            return IDCANCEL;
        }
        return terminal_.Show(text, caption, flags);
    }

private:
    TTerminalMessageBox terminal_;
    std::string last_;
    int asked_ = 0;
};

std::string TempParent() {
    std::string parent = GetTempPath(4096);
    if (parent.empty()) throw Exception("the temporary folder's name is too long");
    return parent;
}

}  // namespace

std::unique_ptr<TMessageBoxScope> DiskPrompt(bool Prompt) {
    if (!Prompt) return nullptr;
    if (!IsTerminal(TStdStream::Input) || !IsTerminal(TStdStream::Error))
        throw Exception("--prompt asks for each disk on the terminal, but standard input or error is not one");
    return std::make_unique<TMessageBoxScope>(std::make_shared<TBoundedPrompt>());
}

// temp_ is declared after folder_, so the variable is set only once the folder exists, and it is
// destroyed before the folder.
TScratch::TScratch() : folder_(TempParent(), "pck-"), temp_(TempFolderVariable, folder_.Path()) {}

// Entry names come from the file: control characters are shown as '?' so a package cannot drive the
// terminal.
std::string Shown(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // Bytes from 0x80 up are kept, so multibyte names pass through unchanged; only Shown turns
        // a stored backslash into PathDelim, while ShownPath keeps it.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        else if (c == '\\') c = PathDelim;
    }
    return result;
}

std::string ShownPath(std::string_view path) {
    std::string result(path);
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return result;
}

std::string EngineError(const TCustomPack& engine, const std::string& package) {
    const TPackError& error = engine.LastError;
    std::string text;
    // Messages about the package itself usually name it already.
    if (error.Message.find(package) == std::string::npos) text = package + ": ";
    if (!error.EntryName.empty()) text += "entry '" + Shown(error.EntryName) + "': ";
    return text + Shown(error.Message);
}

TSurvey Survey(const std::string& package, bool prompt, const std::function<std::string(const TEntry&)>& copyTo) {
    TSurvey survey;
    TToolEngine<TCustomPack> reader;
    reader.PackFileName = package;
    reader.VolumeBase = package;
    reader.Prompt = prompt;
    bool ok = reader.Walk(
        [&](const TEntry& entry, const uint8_t* head, int32_t size) {
            TCompressedHead info = ReadCompressedHead(head, size);
            bool compressed = info.Plausible();
            // Entries without a plausible head still get "Good" and 0, which mean something only
            // when Compressed is set.
            survey.Entries.push_back({entry, compressed, compressed ? info.Method : "Good", compressed ? info.Original : 0});
        },
        copyTo);
    if (!ok) throw Exception(EngineError(reader, package));
    // An empty package counts as plain, and one entry without a plausible head makes the whole
    // package plain: two compressed entries and one plain give false.
    survey.Compressed = !survey.Entries.empty();
    for (const TSurvey::Item& item : survey.Entries) survey.Compressed = survey.Compressed && item.Compressed;
    if (reader.HeaderSize != 0) survey.HeaderData.assign(static_cast<const char*>(reader.HeaderData), reader.HeaderSize);
    survey.Checksums = ParseChecksumRecord(survey.HeaderData.data(), survey.HeaderData.size(), survey.Record);
    return survey;
}

bool ChooseCompressed(const TSurvey& survey, TForce force, const std::string& package) {
    // When this holds, at least one entry is plain, so the loop always throws and names the first
    // plain entry. An empty package forced to compressed passes and returns true.
    if (force == TForce::Compressed && !survey.Compressed && !survey.Entries.empty()) {
        for (const TSurvey::Item& item : survey.Entries)
            if (!item.Compressed)
                throw Exception(package + ": entry '" + Shown(item.Entry.Name.view()) +
                                "' holds no compressed file: this is a plain package (leave out --compressed)");
    }
    // A mixed package is not refused here, because survey.Compressed is false for it; with --plain
    // it is read as plain.
    if (force == TForce::Plain && survey.Compressed)
        throw Exception(package + ": its entries hold compressed files; --plain would write them still compressed "
                                  "(leave out --plain)");
    return force == TForce::None ? survey.Compressed : force == TForce::Compressed;
}

}  // namespace pck
