/*
 * Implements the verbs l, x and t on a package. Each verb parses its command line, then Survey
 * reads the package's description and header data. l prints from that survey alone. x and t choose
 * the compressed engine (TPackLz) or the plain one (TCustomPack) through ChooseCompressed, then
 * configure the engine and run Unpack under a progress bar. After a good run they compare what was
 * read with the checksum record. A stop guard removes the scratch folder, and for x also the new
 * files not yet in place.
 */
#include "tools/pck/PackCommands.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "pack/cPack.h"
#include "pack/cPackLz.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "platform/os/Exceptions.h"
#include "tools/pck/Checksums.h"
#include "tools/pck/CompressAhead.h"
#include "tools/pck/PackSupport.h"
#include "tools/pck/ToolEngine.h"

namespace pck {

namespace {

namespace fs = std::filesystem;

const TVerb ListVerb{"l", "", ListUsage, RunList};
const TVerb ExtractVerb{"x", "", ExtractUsage, RunExtract};
const TVerb TestVerb{"t", "", TestUsage, RunTest};


std::string AttrText(uint16_t attr) {
    // One fixed column per flag; e.g. read-only and archive give "R--A".
    std::string text = "----";
    if (attr & faReadOnly) text[0] = 'R';
    if (attr & faHidden) text[1] = 'H';
    if (attr & faSysFile) text[2] = 'S';
    if (attr & faArchive) text[3] = 'A';
    return text;
}

std::string DosTimeText(uint32_t dos) {
    int year, month, day, hour, minute, second;
    // The question marks keep the 19-character width of a valid stamp, so the columns stay
    // aligned; they are escaped so that no trigraph forms.
    if (!DecodeDosDateTime(dos, year, month, day, hour, minute, second)) return "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\?";
    return Format("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

// Glob comparison as users of archivers expect it: '*' any run of characters within one name, '?' one
// character, ASCII case ignored, either delimiter for the other.
bool Glob(std::string_view pattern, std::string_view text) {
    auto same = [](char a, char b) {
        // Any two delimiters are equal, whatever their kind, and only ASCII letters are folded.
        if (IsPathDelimiter(a) && IsPathDelimiter(b)) return true;
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    };
    // starP is the last '*' seen and starT the first text position that '*' has not yet swallowed;
    // together they allow backtracking without recursion.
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
    // Defaults to as many threads as there are cores.
    int Threads = CoreCount();
};

// Takes --plain, --compressed and --prompt; false when Arg is none of them.
bool TakeReadOption(const std::string& arg, TReadOptions& options) {
    if (arg == "--plain") options.Force = TForce::Plain;
    else if (arg == "--compressed") options.Force = TForce::Compressed;
    else if (arg == "--prompt") options.Prompt = true;
    else return false;
    return true;
}

// Takes the command line of a verb that reads one PACKAGE; the exit status when it is wrong, else -1.
int TakePackageArgs(const TVerb& verb, const std::vector<std::string>& Args, std::string& package, TReadOptions& read,
                    bool threads = false) {
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (TakeReadOption(arg, read)) continue;
        // -j is accepted only for verbs that ask for it; for the others it falls through to
        // "unknown option".
        if (threads && arg == "-j") {
            // i moves past the value either way; when -j is last, null is passed and
            // ParseThreadCount decides.
            if (!ParseThreadCount(++i < Args.size() ? &Args[i] : nullptr, read.Threads)) return UsageError(verb, ThreadCountError);
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') return UsageError(verb, "unknown option " + arg);
        if (!package.empty()) return UsageError(verb, "one PACKAGE only");
        package = arg;
    }
    if (package.empty()) return UsageError(verb, "PACKAGE missing");
    // ShortString holds at most 255 characters.
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    // -1 means "go on", because the callers take any value of 0 or more as an exit status.
    return -1;
}

// Checks the run's checksums once the engine is through: every entry listed was read, and the digest
// over all entries matches. Returns a problem, or "".
template <class Engine>
std::string ChecksumProblem(const Engine& engine, const std::string& package) {
    // Without a record there is nothing to check.
    if (!engine.Record) return "";
    const TChecksumRecord& record = *engine.Record;
    // Ordinal + 1 is taken as the number of entries read; e.g. an engine that ended at ordinal 2
    // has read 3.
    uint32_t read = static_cast<uint32_t>(engine.Ordinal + 1);
    if (read != record.Entries)
        return Format("%s: the package holds %u entries but its checksum record lists %u: volumes or entries are "
                      "missing or damaged",
                      package.c_str(), read, record.Entries);
    // The digest can be recomputed only when every entry was restored; with patterns selecting a
    // subset of the entries, it is skipped.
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
    // An absent record leaves engine.Record empty, so later checks pass; a damaged one stops the
    // run before any entry is read.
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
int Extract(const TExtractRun& run, const TSurvey& survey, TPendingFiles& pending, const TToolOptions& Options) {
    Engine engine;
    engine.PendingFiles = &pending;
    engine.PackFileName = run.Package;
    engine.VolumeBase = run.Package;
    engine.Prompt = run.Read.Prompt;
    engine.Directory = run.Directory;
    // One sync of the file systems at the end instead of one per new file; see TNewFile::Commit.
    engine.SyncEachFile = false;
    engine.Threads = run.Read.Threads;
    UseChecksums(engine, survey, run.Package);

    // Marks which patterns matched at least one entry, so that patterns matching nothing are
    // reported after the run.
    std::vector<bool> hit(run.Patterns.size(), false);
    int kept = 0;
    engine.Select = [&](const TEntry& entry) {
        // No pattern selects every entry; each pattern that matches is marked, not only the first.
        bool selected = run.Patterns.empty();
        for (size_t i = 0; i < run.Patterns.size(); ++i)
            if (PatternMatches(run.Patterns[i], entry.Name.view())) selected = hit[i] = true;
        if (selected && run.KeepExisting) {
            std::error_code ec;
            std::string destination = ToNativePath(CombinePathFull(run.Directory.empty() ? "." : run.Directory, entry.Name.view()));
            // symlink_status also finds a dangling link, and ec keeps a failed look from raising:
            // such a path counts as absent.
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
            // "./" is added only when the longer name still fits in 255 characters.
            if (ExtractFilePath(path.view()).empty() && ShortString::Fits("./" + path.str())) path = "./" + path.str();
        };

    TProgressBar bar(Options);
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) { bar.Update(percent, Shown(name.view())); };
    bool ok = engine.Unpack();
    bar.Done();
    // An engine failure is reported before any checksum check, since the counts would be
    // incomplete.
    if (!ok) return Fail(EngineError(engine, run.Package));
    int status = 0;
    std::string problem = ChecksumProblem(engine, run.Package);
    if (!problem.empty()) status = Fail(problem);
    // Every problem is reported, and status keeps the last Fail's value.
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
    // Testing mode decodes the entries without putting them in place, using the scratch folder
    // that is set next.
    engine.Testing = true;
    engine.Threads = read.Threads;
    engine.Scratch = &scratch.Folder();
    UseChecksums(engine, survey, package);
    TProgressBar bar(Options);
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) { bar.Update(percent, Shown(name.view())); };
    bool ok = engine.Unpack();
    bar.Done();
    if (!ok) {
        const TPackError& error = engine.LastError;
        // A fault in one entry names that entry instead of giving the engine's general message.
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

}  // namespace

int RunList(const std::vector<std::string>& Args, const TToolOptions&) {
    std::string package;
    TReadOptions read;
    if (int status = TakePackageArgs(ListVerb, Args, package, read); status >= 0) return status;
    std::unique_ptr<TMessageBoxScope> prompt = DiskPrompt(read.Prompt);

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
        // Summed in 64 bits, because many 32-bit sizes can overflow a 32-bit total.
        total += entry.Size;
    }
    size_t count = survey.Entries.size();
    std::printf("%10" PRId64 "  %zu entr%s\n", total, count, count == 1 ? "y" : "ies");
    return 0;
}

int RunExtract(const std::vector<std::string>& Args, const TToolOptions& Options) {
    TExtractRun run;
    // Once "--" is seen, every later word is the package or a pattern, even one that begins with
    // '-'.
    bool optionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && TakeReadOption(arg, run.Read)) {
        } else if (!optionsEnded && arg == "-k") {
            run.KeepExisting = true;
        } else if (!optionsEnded && arg == "-j") {
            if (!ParseThreadCount(++i < Args.size() ? &Args[i] : nullptr, run.Read.Threads))
                return UsageError(ExtractVerb, ThreadCountError);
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
    // An empty Directory, meaning no -C, fits as well.
    if (!ShortString::Fits(run.Directory)) return Fail(run.Directory + ": path longer than 255 characters");
    std::unique_ptr<TMessageBoxScope> prompt = DiskPrompt(run.Read.Prompt);

    TSurvey survey = Survey(run.Package, run.Read.Prompt);
    // The engines' temporary files go to a private folder that is removed whatever happens; the new
    // files not yet in place in the destination go on a stop as well.
    TScratch scratch;
    TPendingFiles pending;
    // On a stop, removes the half-written destination files first and then the scratch folder.
    TStopGuard guard([&] {
        pending.RemoveAll();
        scratch.Folder().Remove();
    });
    // The survey, or a forced kind, chooses the engine type that the whole run uses.
    if (ChooseCompressed(survey, run.Read.Force, run.Package)) return Extract<TToolEngine<TPackLz>>(run, survey, pending, Options);
    return Extract<TToolEngine<TCustomPack>>(run, survey, pending, Options);
}

int RunTest(const std::vector<std::string>& Args, const TToolOptions& Options) {
    std::string package;
    TReadOptions read;
    if (int status = TakePackageArgs(TestVerb, Args, package, read, true); status >= 0) return status;
    std::unique_ptr<TMessageBoxScope> prompt = DiskPrompt(read.Prompt);

    TSurvey survey = Survey(package, read.Prompt);
    TScratch scratch;
    // Testing puts no files in a destination, so only the scratch folder needs removing on a stop.
    TStopGuard guard([&] { scratch.Folder().Remove(); });
    if (ChooseCompressed(survey, read.Force, package))
        return Test<TToolEngine<TPackLz>>(package, read, survey, scratch, Options);
    return Test<TToolEngine<TCustomPack>>(package, read, survey, scratch, Options);
}

}  // namespace pck
