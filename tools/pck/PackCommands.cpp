#include "tools/pck/PackCommands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pack/cPack.h"
#include "platform/BlockFile.h"
#include "platform/Exceptions.h"
#include "platform/FileTimes.h"

namespace pck {

namespace {

const TVerb ListVerb{"l", "", ListUsage, RunList};
const TVerb ExtractVerb{"x", "", ExtractUsage, RunExtract};

// Entry names come from the file: control characters are shown as '?' so a package cannot drive the
// terminal.
std::string Printable(std::string_view text) {
    std::string result(text);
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

// Opens the package once before the engine does, so a missing file or a file of another kind gets a
// message of its own; the engine only reports false for both.
bool CheckPackage(const std::string& name, std::string& problem) {
    TBlockFile file;
    file.Assign(name);
    try {
        file.Reset();
        char head[sizeof PackSignature] = {};
        int32_t got = file.BlockRead(head, sizeof head);
        if (got != static_cast<int32_t>(sizeof head) || std::memcmp(head, PackSignature, sizeof head) != 0) {
            problem = name + ": not a package (no PCK10 signature)";
            return false;
        }
    } catch (const Exception& e) {
        problem = e.Message();
        return false;
    }
    return true;
}

// Walks the records of a package without extracting: every entry is passed over by seeking, and later
// volumes are asked for as extraction asks for them.
class TPackLister : public TCustomPack {
public:
    TPackLister() : TCustomPack(nullptr) {}

    template <class Visit>
    bool List(Visit visit, std::string& problem) {
        PackFile.Assign(PackFileName.str());
        Cancel = false;
        Disk = 1;
        if (!ReadHeader()) {
            problem = PackFileName.str() + ": not the first volume of a package, or its header is damaged";
            return false;
        }
        bool ok = true;
        while (PackFile.FilePos() < PackFile.FileSize()) {
            if (!ReadEntry()) {
                problem = PackFileName.str() + ": entry record damaged or cut short";
                ok = false;
                break;
            }
            visit(Entry);
            SkipData(Entry.Size);
            if (Cancel) {
                problem = PackFileName.str() + ": listing cancelled at disk " + std::to_string(Disk);
                ok = false;
                break;
            }
        }
        PackFile.Close();
        return ok;
    }
};

}  // namespace

int RunList(const std::vector<std::string>& Args, const TToolOptions&) {
    std::string package;
    for (const std::string& arg : Args) {
        if (arg == "--plain") continue;
        if (arg.size() > 1 && arg[0] == '-') return UsageError(ListVerb, "unknown option " + arg);
        if (!package.empty()) return UsageError(ListVerb, "one PACKAGE only");
        package = arg;
    }
    if (package.empty()) return UsageError(ListVerb, "PACKAGE missing");
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    std::string problem;
    if (!CheckPackage(package, problem)) return Fail(problem);

    TPackLister lister;
    lister.PackFileName = package;
    int count = 0;
    int64_t total = 0;
    std::printf("%10s  %-4s  %-19s  %s\n", "Size", "Attr", "Date and time", "Name");
    bool ok = lister.List(
        [&](const TEntry& entry) {
            std::printf("%10" PRId32 "  %s  %s  %s\n", entry.Size, AttrText(entry.Attr).c_str(),
                        DosTimeText(entry.Time).c_str(), Printable(entry.Name.view()).c_str());
            ++count;
            total += entry.Size;
        },
        problem);
    std::printf("%10" PRId64 "  %d entr%s\n", total, count, count == 1 ? "y" : "ies");
    std::fflush(stdout);
    if (!ok) return Fail(problem);
    return 0;
}

int RunExtract(const std::vector<std::string>& Args, const TToolOptions& Options) {
    bool plain = false;
    std::string directory = ".";
    std::string package;
    std::vector<std::string> patterns;
    bool optionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--plain") {
            plain = true;
        } else if (!optionsEnded && arg == "-C") {
            if (++i == Args.size()) return UsageError(ExtractVerb, "-C needs a folder");
            directory = Args[i];
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return UsageError(ExtractVerb, "unknown option " + arg);
        } else if (package.empty()) {
            package = arg;
        } else {
            patterns.push_back(arg);
        }
    }
    if (package.empty()) return UsageError(ExtractVerb, "PACKAGE missing");
    if (!plain) return UsageError(ExtractVerb, "only --plain extraction (stored bytes unchanged) is available");
    if (directory.empty()) directory = ".";
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    if (!ShortString::Fits(directory)) return Fail(directory + ": path longer than 255 characters");
    std::string problem;
    if (!CheckPackage(package, problem)) return Fail(problem);

    TCustomPack engine(nullptr);
    engine.PackFileName = package;
    engine.Directory = directory;
    for (const std::string& pattern : patterns) engine.Items().Add(pattern);

    TProgressBar bar(Options);
    bool sawEntry = false;
    std::string failedPath, failedEntry;
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) {
        if (!name.empty()) sawEntry = true;
        bar.Update(percent, name.str());
    };
    engine.OnError = [&](TComponent*, const ShortString& path) {
        if (failedPath.empty()) {
            failedPath = path.str();
            failedEntry = engine.Entry.Name.str();
        }
    };
    bool ok = engine.Unpack();
    bar.Done();
    if (ok) return 0;

    if (!failedPath.empty()) {
        std::string entry = Printable(failedEntry);
        if (IsUnsafeEntryName(failedEntry))
            return Fail(package + ": entry '" + entry + "' refused: its name leads outside " + directory);
        if (!ShortString::Fits(CombinePathFull(directory, failedEntry)))
            return Fail(package + ": entry '" + entry + "' refused: its destination is longer than 255 characters");
        if (engine.Cancel)
            return Fail(package + ": extraction of '" + entry + "' stopped: stored data damaged, cut short or next disk not given");
        return Fail("cannot write " + Printable(failedPath) + " (entry '" + entry + "' of " + package + ")");
    }
    if (engine.Cancel) return Fail(package + ": extraction cancelled or next disk not given");
    if (!sawEntry)
        return Fail(package + ": not the first volume of a package, or its header is damaged");
    return Fail(package + ": damaged or cut short after entry '" + Printable(engine.Entry.Name.view()) + "'");
}

}  // namespace pck
