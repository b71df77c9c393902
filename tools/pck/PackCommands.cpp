#include "tools/pck/PackCommands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <set>
#include <type_traits>
#include <algorithm>

#include "compress/LZRW1.h"
#include "pack/cPack.h"
#include "pack/cPackLz.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/os/BlockFile.h"
#include "platform/os/BuildFolder.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "platform/os/TempFiles.h"
#include "platform/os/Terminal.h"
#include "tools/pck/Checksums.h"
#include "tools/pck/CompressCommands.h"
#include "tools/pck/ToolEngine.h"

namespace pck {

namespace {

namespace fs = std::filesystem;

const TVerb ListVerb{"l", "", ListUsage, RunList};
const TVerb ExtractVerb{"x", "", ExtractUsage, RunExtract};
const TVerb AddVerb{"a", "", AddUsage, RunAdd};
const TVerb CreateVerb{"c", "", CreateUsage, RunCreate};
const TVerb TestVerb{"t", "", TestUsage, RunTest};

// Entry names come from the file: control characters are shown as '?' so a package cannot drive the
// terminal, and the stored delimiter as the platform's.
std::string Shown(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        else if (c == '\\') c = PathDelim;
    }
    return result;
}

// A path of this system, shown with control characters as '?'.
std::string ShownPath(std::string_view path) {
    std::string result(path);
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return result;
}

std::string AttrText(uint16_t attr) {
    std::string text = "----";
    if (attr & faReadOnly) text[0] = 'R';
    if (attr & faHidden) text[1] = 'H';
    if (attr & faSysFile) text[2] = 'S';
    if (attr & faArchive) text[3] = 'A';
    return text;
}

std::string DosTimeText(uint32_t dos) {
    int year, month, day, hour, minute, second;
    if (!DecodeDosDateTime(dos, year, month, day, hour, minute, second)) return "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\?";
    return Format("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

// The engine's own account of a failed run: the package, the entry concerned and the original message.
std::string EngineError(const TCustomPack& engine, const std::string& package) {
    const TPackError& error = engine.LastError;
    std::string text;
    // Messages about the package itself usually name it already.
    if (error.Message.find(package) == std::string::npos) text = package + ": ";
    if (!error.EntryName.empty()) text += "entry '" + Shown(error.EntryName) + "': ";
    return text + Shown(error.Message);
}

uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Whether stored data starts as a compressed file does: a codec's identifier and a size.
bool LooksCompressed(const uint8_t* head, int32_t length) {
    if (length < 8) return false;
    uint32_t id = Load32(head);
    return (id == LzrwFastIdentifier || id == LzrwGoodIdentifier) && static_cast<int32_t>(Load32(head + 4)) >= 0;
}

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
TSurvey Survey(const std::string& package, bool prompt, const std::function<std::string(const TEntry&)>& copyTo = nullptr) {
    TSurvey survey;
    TToolEngine<TCustomPack> reader;
    reader.PackFileName = package;
    reader.VolumeBase = package;
    reader.Prompt = prompt;
    bool ok = reader.Walk(
        [&](const TEntry& entry, const uint8_t* head, int32_t size) {
            bool compressed = LooksCompressed(head, size);
            const char* method = compressed && Load32(head) == LzrwFastIdentifier ? "Fast" : "Good";
            survey.Entries.push_back({entry, compressed, method, compressed ? static_cast<int32_t>(Load32(head + 4)) : 0});
        },
        copyTo);
    if (!ok) throw Exception(EngineError(reader, package));
    survey.Compressed = !survey.Entries.empty();
    for (const TSurvey::Item& item : survey.Entries) survey.Compressed = survey.Compressed && item.Compressed;
    if (reader.HeaderSize != 0) survey.HeaderData.assign(static_cast<const char*>(reader.HeaderData), reader.HeaderSize);
    survey.Checksums = ParseChecksumRecord(survey.HeaderData.data(), survey.HeaderData.size(), survey.Record);
    return survey;
}

// Whether the package is to be read as a compressed one; a forced kind that its content contradicts
// is an error, never a silent write of compressed bytes.
bool ChooseCompressed(const TSurvey& survey, TForce force, const std::string& package) {
    if (force == TForce::Compressed && !survey.Compressed && !survey.Entries.empty()) {
        for (const TSurvey::Item& item : survey.Entries)
            if (!item.Compressed)
                throw Exception(package + ": entry '" + Shown(item.Entry.Name.view()) +
                                "' holds no compressed file: this is a plain package (leave out --compressed)");
    }
    if (force == TForce::Plain && survey.Compressed)
        throw Exception(package + ": its entries hold compressed files; --plain would write them still compressed "
                                  "(leave out --plain)");
    return force == TForce::None ? survey.Compressed : force == TForce::Compressed;
}

// Asks for disks on the terminal, giving up after a few refusals of one disk so that no input can
// keep it asking.
class TBoundedPrompt : public TMessageBoxHandler {
public:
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

// Refuses --prompt away from a terminal: a script answering prompts could make them loop.
void RequireTerminalForPrompt() {
    if (!IsTerminal(TStdStream::Input) || !IsTerminal(TStdStream::Error))
        throw Exception("--prompt asks for each disk on the terminal, but standard input or error is not one");
}

// A private scratch folder in the temporary folder, where the engines' temporary files go too, so
// that everything the run leaves there can be removed at once, on a signal as well.
class TScratch {
public:
    TScratch() : folder_(TempParent(), "pck-") {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) old_ = old;
        had_ = old != nullptr;
        setenv("TMPDIR", folder_.Path().c_str(), 1);
    }
    ~TScratch() {
        folder_.Remove();
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    TBuildFolder& Folder() { return folder_; }

private:
    static std::string TempParent() {
        std::string parent = GetTempPath(4096);
        if (parent.empty()) throw Exception("the temporary folder's name is too long");
        return parent;
    }
    TBuildFolder folder_;
    bool had_ = false;
    std::string old_;
};

// Glob comparison as users of archivers expect it: '*' any run of characters within one name, '?' one
// character, ASCII case ignored, either delimiter for the other.
bool Glob(std::string_view pattern, std::string_view text) {
    auto same = [](char a, char b) {
        if (IsPathDelimiter(a) && IsPathDelimiter(b)) return true;
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    };
    size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == '?' ? !IsPathDelimiter(text[t]) : same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos && !IsPathDelimiter(text[starT])) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

// A PATTERN without a folder part is compared with the entry's file name at any depth; one with a
// folder part with the whole stored name.
bool PatternMatches(std::string_view Pattern, std::string_view EntryName) {
    bool hasFolder = Pattern.find_first_of("/\\") != std::string_view::npos;
    if (hasFolder) return Glob(Pattern, EntryName);
    size_t cut = EntryName.find_last_of("/\\");
    return Glob(Pattern, cut == std::string_view::npos ? EntryName : EntryName.substr(cut + 1));
}

namespace {

struct TReadOptions {
    TForce Force = TForce::None;
    bool Prompt = false;
};

// Takes --plain, --compressed and --prompt; false when Arg is none of them.
bool TakeReadOption(const std::string& arg, TReadOptions& options) {
    if (arg == "--plain") options.Force = TForce::Plain;
    else if (arg == "--compressed") options.Force = TForce::Compressed;
    else if (arg == "--prompt") options.Prompt = true;
    else return false;
    return true;
}

// Checks the run's checksums once the engine is through: every entry listed was read, and the digest
// over all entries matches. Returns a problem, or "".
template <class Engine>
std::string ChecksumProblem(const Engine& engine, const std::string& package) {
    if (!engine.Record) return "";
    const TChecksumRecord& record = *engine.Record;
    uint32_t read = static_cast<uint32_t>(engine.Ordinal + 1);
    if (read != record.Entries)
        return Format("%s: the package holds %u entries but its checksum record lists %u: volumes or entries are "
                      "missing or damaged",
                      package.c_str(), read, record.Entries);
    if (record.Kind == TChecksumRecord::Digest && engine.Restored.size() == read) {
        std::string list;
        for (const auto& [ordinal, crc] : engine.Restored)
            for (int i = 0; i < 4; ++i) list.push_back(static_cast<char>(crc >> (8 * i)));
        if (Crc32(0, list.data(), list.size()) != record.Crcs[0])
            return package + ": the entries do not match the digest of the checksum record: the package is damaged";
    }
    return "";
}

template <class Engine>
void UseChecksums(Engine& engine, const TSurvey& survey, const std::string& package) {
    if (survey.Checksums == TChecksumState::Present) engine.Record = survey.Record;
    if (survey.Checksums == TChecksumState::Damaged)
        throw Exception(package + ": its checksum record is damaged, so its entries cannot be verified");
}

struct TExtractRun {
    std::string Package, Directory;
    std::vector<std::string> Patterns;
    bool KeepExisting = false;
    TReadOptions Read;
};

template <class Engine>
int Extract(const TExtractRun& run, const TSurvey& survey, const TToolOptions& Options) {
    Engine engine;
    engine.PackFileName = run.Package;
    engine.VolumeBase = run.Package;
    engine.Prompt = run.Read.Prompt;
    engine.Directory = run.Directory;
    UseChecksums(engine, survey, run.Package);

    std::vector<bool> hit(run.Patterns.size(), false);
    int kept = 0;
    engine.Select = [&](const TEntry& entry) {
        bool selected = run.Patterns.empty();
        for (size_t i = 0; i < run.Patterns.size(); ++i)
            if (PatternMatches(run.Patterns[i], entry.Name.view())) selected = hit[i] = true;
        if (selected && run.KeepExisting) {
            std::error_code ec;
            std::string destination = ToNativePath(CombinePathFull(run.Directory.empty() ? "." : run.Directory, entry.Name.view()));
            if (fs::exists(fs::symlink_status(destination, ec))) {
                ++kept;
                return false;
            }
        }
        return selected;
    };
    // Without -C the entries land in the current folder with their names as stored, so a name may
    // use all 255 characters; a name without a folder part gets "./" to have one.
    if (run.Directory.empty())
        engine.OnOpen = [](TComponent*, ShortString& path) {
            if (ExtractFilePath(path.view()).empty() && ShortString::Fits("./" + path.str())) path = "./" + path.str();
        };

    TProgressBar bar(Options);
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) { bar.Update(percent, Shown(name.view())); };
    bool ok = engine.Unpack();
    bar.Done();
    if (!ok) return Fail(EngineError(engine, run.Package));
    int status = 0;
    std::string problem = ChecksumProblem(engine, run.Package);
    if (!problem.empty()) status = Fail(problem);
    for (size_t i = 0; i < run.Patterns.size(); ++i)
        if (!hit[i]) status = Fail(Shown(run.Patterns[i]) + ": no entry of " + run.Package + " matches");
    std::printf("%s: %s, %zu entr%s extracted%s%s\n", run.Package.c_str(), survey.Kind().c_str(), engine.Restored.size(),
                engine.Restored.size() == 1 ? "y" : "ies", engine.Record ? ", checksums verified" : "",
                kept > 0 ? Format(", %d existing file%s kept", kept, kept == 1 ? "" : "s").c_str() : "");
    return status;
}

template <class Engine>
int Test(const std::string& package, const TReadOptions& read, const TSurvey& survey, TScratch& scratch,
         const TToolOptions& Options) {
    Engine engine;
    engine.PackFileName = package;
    engine.VolumeBase = package;
    engine.Prompt = read.Prompt;
    engine.Testing = true;
    engine.Scratch = &scratch.Folder();
    UseChecksums(engine, survey, package);
    TProgressBar bar(Options);
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) { bar.Update(percent, Shown(name.view())); };
    bool ok = engine.Unpack();
    bar.Done();
    if (!ok) {
        const TPackError& error = engine.LastError;
        if (error.Fault == TPackFault::Entry)
            return Fail(package + ": entry '" + Shown(error.EntryName) + "' is damaged: " + Shown(error.Message));
        return Fail(EngineError(engine, package));
    }
    std::string problem = ChecksumProblem(engine, package);
    if (!problem.empty()) return Fail(problem);
    size_t entries = engine.Restored.size();
    std::printf("%s: %zu entr%s tested, all sound (%s, %s)\n", package.c_str(), entries, entries == 1 ? "y" : "ies",
                survey.Kind().c_str(), engine.Record ? "checksums verified" : "no checksums to verify");
    return 0;
}

bool ParseSize(const std::string& text, int64_t& size) {
    if (text.empty() || text.size() > 15) return false;
    size_t used = 0;
    int64_t value = 0;
    while (used < text.size() && text[used] >= '0' && text[used] <= '9') value = value * 10 + (text[used++] - '0');
    if (used == 0) return false;
    std::string suffix = text.substr(used);
    if (suffix == "k" || suffix == "K") value *= 1024;
    else if (suffix == "m" || suffix == "M") value *= 1024 * 1024;
    else if (!suffix.empty()) return false;
    size = value;
    return true;
}

}  // namespace

int RunList(const std::vector<std::string>& Args, const TToolOptions&) {
    std::string package;
    TReadOptions read;
    for (const std::string& arg : Args) {
        if (TakeReadOption(arg, read)) continue;
        if (arg.size() > 1 && arg[0] == '-') return UsageError(ListVerb, "unknown option " + arg);
        if (!package.empty()) return UsageError(ListVerb, "one PACKAGE only");
        package = arg;
    }
    if (package.empty()) return UsageError(ListVerb, "PACKAGE missing");
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    if (read.Prompt) RequireTerminalForPrompt();
    std::unique_ptr<TMessageBoxScope> prompt;
    if (read.Prompt) prompt = std::make_unique<TMessageBoxScope>(std::make_shared<TBoundedPrompt>());

    TSurvey survey = Survey(package, read.Prompt);
    // A listing reads nothing out, so a forced kind only chooses the columns.
    bool compressed = read.Force == TForce::None ? survey.Compressed : read.Force == TForce::Compressed;
    const char* checksums = survey.Checksums == TChecksumState::Present
                                ? (survey.Record.Kind == TChecksumRecord::PerEntry ? "a CRC-32 for every entry" : "one CRC-32 digest over all entries")
                                : survey.Checksums == TChecksumState::Damaged ? "a damaged checksum record"
                                : survey.HeaderData.empty()                   ? "no checksums"
                                                                              : "header data of its own, no checksums";
    std::printf("%s: %s with %s\n", package.c_str(), survey.Kind().c_str(), checksums);
    if (!compressed)
        std::printf("%10s  %-4s  %-19s  %s\n", "Size", "Attr", "Date and time", "Name");
    else
        std::printf("%10s  %-4s  %-19s  %-6s  %10s  %s\n", "Size", "Attr", "Date and time", "Method", "Original", "Name");
    int64_t total = 0;
    for (const TSurvey::Item& item : survey.Entries) {
        const TEntry& entry = item.Entry;
        std::printf("%10" PRId32 "  %s  %s  ", entry.Size, AttrText(entry.Attr).c_str(), DosTimeText(entry.Time).c_str());
        if (compressed) {
            const char* method = "-";
            std::string original = "-";
            if (item.Compressed) {
                method = item.Method;
                original = std::to_string(item.Original);
            }
            std::printf("%-6s  %10s  ", method, original.c_str());
        }
        std::printf("%s\n", Shown(entry.Name.view()).c_str());
        total += entry.Size;
    }
    size_t count = survey.Entries.size();
    std::printf("%10" PRId64 "  %zu entr%s\n", total, count, count == 1 ? "y" : "ies");
    return 0;
}

int RunExtract(const std::vector<std::string>& Args, const TToolOptions& Options) {
    TExtractRun run;
    bool optionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && TakeReadOption(arg, run.Read)) {
        } else if (!optionsEnded && arg == "-k") {
            run.KeepExisting = true;
        } else if (!optionsEnded && arg == "-C") {
            if (++i == Args.size()) return UsageError(ExtractVerb, "-C needs a folder");
            run.Directory = Args[i];
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return UsageError(ExtractVerb, "unknown option " + arg);
        } else if (run.Package.empty()) {
            run.Package = arg;
        } else {
            run.Patterns.push_back(arg);
        }
    }
    if (run.Package.empty()) return UsageError(ExtractVerb, "PACKAGE missing");
    if (!ShortString::Fits(run.Package)) return Fail(run.Package + ": path longer than 255 characters");
    if (!ShortString::Fits(run.Directory)) return Fail(run.Directory + ": path longer than 255 characters");
    if (run.Read.Prompt) RequireTerminalForPrompt();
    std::unique_ptr<TMessageBoxScope> prompt;
    if (run.Read.Prompt) prompt = std::make_unique<TMessageBoxScope>(std::make_shared<TBoundedPrompt>());

    TSurvey survey = Survey(run.Package, run.Read.Prompt);
    // The engines' temporary files go to a private folder that is removed whatever happens.
    TScratch scratch;
    TStopGuard guard([&] { scratch.Folder().Remove(); });
    if (ChooseCompressed(survey, run.Read.Force, run.Package)) return Extract<TToolEngine<TPackLz>>(run, survey, Options);
    return Extract<TToolEngine<TCustomPack>>(run, survey, Options);
}

int RunTest(const std::vector<std::string>& Args, const TToolOptions& Options) {
    std::string package;
    TReadOptions read;
    for (const std::string& arg : Args) {
        if (TakeReadOption(arg, read)) continue;
        if (arg.size() > 1 && arg[0] == '-') return UsageError(TestVerb, "unknown option " + arg);
        if (!package.empty()) return UsageError(TestVerb, "one PACKAGE only");
        package = arg;
    }
    if (package.empty()) return UsageError(TestVerb, "PACKAGE missing");
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    if (read.Prompt) RequireTerminalForPrompt();
    std::unique_ptr<TMessageBoxScope> prompt;
    if (read.Prompt) prompt = std::make_unique<TMessageBoxScope>(std::make_shared<TBoundedPrompt>());

    TSurvey survey = Survey(package, read.Prompt);
    TScratch scratch;
    TStopGuard guard([&] { scratch.Folder().Remove(); });
    if (ChooseCompressed(survey, read.Force, package))
        return Test<TToolEngine<TPackLz>>(package, read, survey, scratch, Options);
    return Test<TToolEngine<TCustomPack>>(package, read, survey, scratch, Options);
}

namespace {

// Things below the items that the engine passes over, said as warnings: links to folders, special
// files, empty folders.
void WarnSkipped(const fs::path& folder, std::vector<std::string>& warnings) {
    std::error_code ec;
    bool empty = true;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    std::sort(children.begin(), children.end());
    for (const fs::path& path : children) {
        empty = false;
        fs::file_status own = fs::symlink_status(path, ec);
        fs::file_status target = fs::status(path, ec);
        std::string shown = ShownPath(path.string());
        if (fs::is_symlink(own) && fs::is_directory(target))
            warnings.push_back(shown + ": a link to a folder, not followed");
        else if (fs::is_symlink(own) && !fs::exists(target))
            warnings.push_back(shown + ": a link that leads nowhere, not stored");
        else if (fs::is_directory(own))
            WarnSkipped(path, warnings);
        else if (fs::is_fifo(target))
            warnings.push_back(shown + ": a FIFO, not stored");
        else if (fs::is_socket(target))
            warnings.push_back(shown + ": a socket, not stored");
        else if (fs::is_block_file(target) || fs::is_character_file(target))
            warnings.push_back(shown + ": a device, not stored");
    }
    if (empty) warnings.push_back(ShownPath(folder.string()) + ": an empty folder, not stored (packages hold files only)");
}

// Why a pack list line cannot be stored, or "" when it can.
std::string Unstorable(const std::string& stored, const std::string& source) {
    // The source comes in the platform's own form, where '\\' may be part of a name.
    std::string name = source.substr(source.rfind(PathDelim) + 1);
    if (PathDelim != '\\' && name.find('\\') != std::string::npos)
        return "its name holds '\\', which packages use as the folder delimiter";
    if (std::any_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "its name holds a control character";
    if (!ShortString::Fits(stored)) return Format("its stored name would be %zu characters long; 255 is the most", stored.size());
    if (!ShortString::Fits(source)) return "its path is longer than 255 characters";
    return "";
}

struct TBuildRun {
    std::string Package, HeaderFile, Directory;
    bool Create = false, Plain = false, ModeGiven = false, Prompt = false;
    TCompressMode Mode = Good;
    int64_t VolumeSize = 0;
    TPathOption PathOption = poRelative;
    std::vector<std::string> Items, Excludes;
};

// What stands at the package's path before a build.
enum class TTarget : uint8_t { Missing, Package, Other };

TTarget ClassifyTarget(const std::string& package) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(ToNativePath(package), ec);
    if (!fs::exists(status)) return TTarget::Missing;
    if (!fs::is_regular_file(status)) return TTarget::Other;
    TBlockFile file;
    file.Assign(package);
    file.Reset();
    char head[sizeof PackSignature] = {};
    int32_t got = file.BlockRead(head, sizeof head);
    return got == static_cast<int32_t>(sizeof head) && std::memcmp(head, PackSignature, sizeof head) == 0 ? TTarget::Package
                                                                                                        : TTarget::Other;
}

// Writes the checksum record over the placeholder header data of volume 1.
void WriteRecord(const std::string& volume, const std::string& record) {
    int handle = FileOpen(volume, fmOpenReadWrite);
    if (handle < 0) RaiseLastOSError("Cannot open file", volume);
    bool ok = FileSeek(handle, PackVolumeHeaderSize + 2, 0) == PackVolumeHeaderSize + 2 &&
              FileWrite(handle, record.data(), static_cast<int32_t>(record.size())) == static_cast<int32_t>(record.size());
    int code = errno;
    FileClose(handle);
    if (!ok) throw EInOutError(code, "Cannot write to " + volume + ": " + std::strerror(code));
}

template <class Engine>
int Build(const TBuildRun& run, const TToolOptions& Options) {
    TTarget target = ClassifyTarget(run.Package);
    if (target == TTarget::Other)
        return Fail(run.Package + ": exists and is not a package; it is left as it is");
    bool appending = !run.Create && target == TTarget::Package;

    std::vector<std::string> warnings;
    for (const std::string& item : run.Items) {
        fs::path path = run.Directory.empty() ? fs::path(ToNativePath(item)) : fs::path(ToNativePath(run.Directory)) / ToNativePath(item);
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(path, ec))) WarnSkipped(path, warnings);
    }

    TScratch scratch;
    std::unique_ptr<TBuildFolder> site;
    if (!run.Prompt) site = std::make_unique<TBuildFolder>(TBuildFolder::ParentOf(run.Package), "." + ExtractFileName(ToNativePath(run.Package)) + ".part-");
    TStopGuard guard([&] {
        if (site) site->Remove();
        scratch.Folder().Remove();
    });
    std::string volumeName = ExtractFileName(ToNativePath(run.Package));
    std::vector<std::string> volumes;

    Engine engine;
    engine.Scratch = &scratch.Folder();
    if constexpr (std::is_base_of_v<TPackLz, Engine>) engine.CompressMode = run.Mode;
    if (run.Prompt) {
        engine.PackFileName = run.Package;
        engine.Prompt = true;
    } else {
        volumes.push_back(site->CreateFile(volumeName));
        engine.PackFileName = volumes.back();
        engine.CreateVolume = [&](int disk) {
            volumes.push_back(site->CreateFile(VolumeName(volumeName, disk)));
            return volumes.back();
        };
    }
    engine.Directory = run.Directory;
    engine.PathOption = run.PathOption;
    engine.VolumeSize = run.VolumeSize;
    for (const std::string& item : run.Items) engine.Items().Add(item);
    for (const std::string& pattern : run.Excludes) engine.Excludes().Add(pattern);

    bool checksums = run.HeaderFile.empty();
    if (!run.HeaderFile.empty()) {
        TBlockFile file;
        file.Assign(run.HeaderFile);
        file.Reset();
        int64_t size = file.FileSize();
        if (size > 0xFFFF) return Fail(run.HeaderFile + ": header data of more than 65535 bytes cannot be stored");
        std::string bytes(static_cast<size_t>(size), '\0');
        if (file.BlockRead(bytes.data(), static_cast<int32_t>(size)) != size) return Fail(run.HeaderFile + ": cannot be read whole");
        engine.SetHeaderData(bytes.data(), static_cast<uint16_t>(size));
    }

    engine.OnPrepared = [&](TComponent*, TStrings& list) {
        std::vector<std::pair<std::string, std::string>> lines;  // stored name, source
        for (const std::string& line : list) {
            size_t tab = line.find('\t');
            std::string stored = line.substr(0, tab), source = line.substr(tab + 1);
            std::string why = Unstorable(stored, source);
            if (why.empty()) lines.emplace_back(stored, source);
            else warnings.push_back(ShownPath(source) + ": not stored: " + why);
        }
        if (appending) {
            std::map<std::string, size_t> fresh;
            for (size_t i = 0; i < lines.size(); ++i) fresh.emplace(lines[i].first, i);
            std::vector<std::pair<std::string, std::string>> merged;
            std::vector<bool> placed(lines.size(), false);
            int kept = 0;
            TSurvey old = Survey(run.Package, false, [&](const TEntry& entry) -> std::string {
                if (fresh.count(entry.Name.str())) return "";
                return site->CreateFile(Format("kept.%d", kept++));
            });
            bool oldCompressed = old.Compressed || old.Entries.empty();
            if (!old.Entries.empty() && oldCompressed != !run.Plain)
                throw Exception(run.Package + (old.Compressed ? ": holds compressed entries; --plain cannot add to it"
                                                              : ": is a plain package; add to it with --plain"));
            if (old.Checksums == TChecksumState::Damaged) throw Exception(run.Package + ": its checksum record is damaged");
            if (checksums && !old.HeaderData.empty() && old.Checksums == TChecksumState::Absent) {
                // Header data of the package's own is kept as it is; it leaves no room for checksums.
                engine.SetHeaderData(old.HeaderData.data(), static_cast<uint16_t>(old.HeaderData.size()));
                checksums = false;
                warnings.push_back(run.Package + ": keeps its own header data, so it carries no checksums");
            }
            kept = 0;
            for (size_t i = 0; i < old.Entries.size(); ++i) {
                const TEntry& entry = old.Entries[i].Entry;
                auto replaced = fresh.find(entry.Name.str());
                if (replaced != fresh.end()) {
                    if (!placed[replaced->second]) merged.push_back(lines[replaced->second]);
                    placed[replaced->second] = true;
                    continue;
                }
                std::string data = site->At(Format("kept.%d", kept++));
                // The bytes before storing, to check them against the old record and to record them.
                uint32_t crc;
                if (old.Compressed) {
                    std::string plain = scratch.Folder().CreateFile("verify");
                    Tlzrw1 codec(nullptr);
                    codec.InputFile = data;
                    codec.OutputFile = plain;
                    codec.Decompress();
                    crc = FileCrc32(plain);
                    DeleteFile(plain);
                } else {
                    crc = FileCrc32(data);
                }
                if (old.Checksums == TChecksumState::Present && old.Record.Kind == TChecksumRecord::PerEntry &&
                    (i >= old.Record.Crcs.size() || old.Record.Crcs[i] != crc))
                    throw Exception(run.Package + ": entry '" + Shown(entry.Name.view()) +
                                    "' is damaged (its checksum does not match); nothing was changed");
                engine.Kept[data] = {entry, data, crc};
                merged.emplace_back(entry.Name.str(), data);
            }
            for (size_t i = 0; i < lines.size(); ++i)
                if (!placed[i]) merged.push_back(lines[i]);
            lines = std::move(merged);
        }
        list.Clear();
        for (const auto& [stored, source] : lines) list.Add(stored + '\t' + source);
        if (checksums) {
            std::string placeholder(TChecksumRecord::EncodedSize(lines.size()), '\0');
            engine.SetHeaderData(placeholder.data(), static_cast<uint16_t>(placeholder.size()));
        }
    };

    TProgressBar bar(Options);
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) { bar.Update(percent, Shown(name.view())); };
    bool ok = engine.Pack();
    bar.Done();
    for (const std::string& warning : warnings) std::fprintf(stderr, "pck: warning: %s\n", warning.c_str());
    if (!ok) return Fail(EngineError(engine, run.Package) + "; " + run.Package + " was not written");

    if (checksums) {
        uint32_t digest = 0;
        std::string list;
        for (uint32_t crc : engine.Crcs)
            for (int i = 0; i < 4; ++i) list.push_back(static_cast<char>(crc >> (8 * i)));
        digest = Crc32(0, list.data(), list.size());
        WriteRecord(run.Prompt ? run.Package : volumes.front(), TChecksumRecord::For(engine.Crcs, digest).Encode());
    }
    if (!run.Prompt) {
        // The later volumes first: once volume 1 is in place the set is whole.
        for (size_t i = volumes.size(); i-- > 0;)
            site->MoveInto(ExtractFileName(volumes[i]), VolumeName(run.Package, static_cast<int>(i + 1)));
        // Volumes of an earlier, longer set would read as part of this one's name series.
        for (int disk = static_cast<int>(volumes.size()) + 1; ClassifyTarget(VolumeName(run.Package, disk)) == TTarget::Package; ++disk)
            DeleteFile(VolumeName(run.Package, disk));
    }
    if (!warnings.empty())
        std::fprintf(stderr, "pck: %zu warning%s: what they name is not in %s\n", warnings.size(),
                     warnings.size() == 1 ? "" : "s", run.Package.c_str());
    return 0;
}

int RunBuild(const TVerb& verb, bool create, const std::vector<std::string>& Args, const TToolOptions& Options) {
    TBuildRun run;
    run.Create = create;
    bool optionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // The argument behind an option, or null when the command line ends.
        auto value = [&]() -> const std::string* { return i + 1 == Args.size() ? nullptr : &Args[++i]; };
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (run.Package.empty()) run.Package = arg;
            else run.Items.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--plain") {
            run.Plain = true;
        } else if (arg == "--prompt") {
            run.Prompt = true;
        } else if (arg == "--mode") {
            const std::string* v = value();
            if (!v || !ParseCompressMode(*v, run.Mode)) return UsageError(verb, "--mode needs good, fast or auto");
            run.ModeGiven = true;
        } else if (arg == "--volume-size") {
            const std::string* v = value();
            if (!v || !ParseSize(*v, run.VolumeSize)) return UsageError(verb, "--volume-size needs a number of bytes (k or m suffix allowed)");
        } else if (arg == "--header") {
            const std::string* v = value();
            if (!v) return UsageError(verb, "--header needs a file");
            run.HeaderFile = *v;
        } else if (arg == "-C") {
            const std::string* v = value();
            if (!v) return UsageError(verb, "-C needs a folder");
            run.Directory = *v;
        } else if (arg == "--path") {
            const std::string* v = value();
            if (v && *v == "none") run.PathOption = poNone;
            else if (v && *v == "full") run.PathOption = poFullPath;
            else if (v && *v == "relative") run.PathOption = poRelative;
            else return UsageError(verb, "--path needs none, full or relative");
        } else if (arg == "--exclude") {
            const std::string* v = value();
            if (!v) return UsageError(verb, "--exclude needs a pattern");
            run.Excludes.push_back(*v);
        } else {
            return UsageError(verb, "unknown option " + arg);
        }
    }
    if (run.Package.empty()) return UsageError(verb, "PACKAGE missing");
    if (run.Items.empty()) return UsageError(verb, "no ITEM given");
    if (run.Plain && run.ModeGiven) return UsageError(verb, "--mode applies to the compressing engine, not to --plain");
    if (run.Prompt && run.VolumeSize == 0) return UsageError(verb, "--prompt goes with --volume-size");
    // Room for the number of later volumes, so every volume name fits where the engine keeps it.
    if (!ShortString::Fits(run.Package + ".000")) return Fail(run.Package + ": path longer than 251 characters");
    if (!ShortString::Fits(run.Directory)) return Fail(run.Directory + ": path longer than 255 characters");
    if (run.Prompt) RequireTerminalForPrompt();
    std::unique_ptr<TMessageBoxScope> prompt;
    if (run.Prompt) prompt = std::make_unique<TMessageBoxScope>(std::make_shared<TBoundedPrompt>());
    if (run.Plain) return Build<TToolEngine<TCustomPack>>(run, Options);
    return Build<TToolEngine<TPackLz>>(run, Options);
}

}  // namespace

int RunAdd(const std::vector<std::string>& Args, const TToolOptions& Options) { return RunBuild(AddVerb, false, Args, Options); }

int RunCreate(const std::vector<std::string>& Args, const TToolOptions& Options) {
    return RunBuild(CreateVerb, true, Args, Options);
}

}  // namespace pck
