#include "tools/pck/PackCommands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "compress/LZRW1.h"
#include "pack/cPack.h"
#include "pack/cPackLz.h"
#include "platform/os/BlockFile.h"
#include "platform/os/Endian.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "platform/os/TempFiles.h"
#include "tools/pck/CompressCommands.h"

namespace pck {

namespace {

const TVerb ListVerb{"l", "", ListUsage, RunList};
const TVerb ExtractVerb{"x", "", ExtractUsage, RunExtract};
const TVerb AddVerb{"a", "", AddUsage, RunAdd};
const TVerb TestVerb{"t", "", TestUsage, RunTest};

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

    // With Peek, the first bytes of every entry's stored data are read into Buffer (Peeked of them) so
    // that a compressed file's header can be shown.
    bool Peek = false;
    int32_t Peeked = 0;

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
            Peeked = 0;
            if (Peek) Peeked = ReadBlock(std::min<int32_t>(Entry.Size, 8));
            if (!Cancel) SkipData(Entry.Size - Peeked);
            if (!Cancel) visit(Entry);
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


// What the stored data of an entry says about itself when it is a compressed file.
std::string CompressedInfo(const uint8_t* head, int32_t length, std::string& original) {
    original = "-";
    if (length < 8) return "-";
    uint32_t id = LoadLE32(head);
    if (id != LzrwFastIdentifier && id != LzrwGoodIdentifier) return "-";
    auto size = static_cast<int32_t>(LoadLE32(head + 4));
    original = std::to_string(size);
    return id == LzrwFastIdentifier ? "Fast" : "Good";
}

// The compressing engine as pck x uses it: notes the entry whose decompression failed, which the
// engine reports without OnError.
class TToolPackLz : public TPackLz {
public:
    TToolPackLz() : TPackLz(nullptr) {}
    std::string FailedEntry;

protected:
    bool CloseRestoreFile(ShortString& FileName, TBlockFile& F) override {
        bool ok = TPackLz::CloseRestoreFile(FileName, F);
        if (!ok && FailedEntry.empty()) FailedEntry = Entry.Name.str();
        return ok;
    }
};

// The compressing engine as pck t uses it: every entry is decompressed into a scratch temporary file
// that is deleted at once; the destination is never touched.
class TPackTester : public TPackLz {
public:
    TPackTester() : TPackLz(nullptr) {}
    std::string Problem;
    int Tested = 0;

protected:
    bool CloseRestoreFile(ShortString&, TBlockFile& F) override {
        std::string scratch;
        try {
            F.Close();
            scratch = GetTempFileName(GetTempPath(256), "PCK", 0);
            if (scratch.empty()) throw Exception("no temporary file can be created in " + GetTempPath(256));
            Lzrw->InputFile = TempFileName;
            Lzrw->OutputFile = scratch;
            Lzrw->Decompress();
            DeleteFile(scratch);
            DeleteTempFile();
            ++Tested;
            return true;
        } catch (const std::exception& e) {
            if (!scratch.empty()) DeleteFile(scratch);
            Problem = e.what();
            return false;
        }
    }
};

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
    bool plain = false;
    for (const std::string& arg : Args) {
        if (arg == "--plain") {
            plain = true;
            continue;
        }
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
    lister.Peek = !plain;
    int count = 0;
    int64_t total = 0;
    if (plain)
        std::printf("%10s  %-4s  %-19s  %s\n", "Size", "Attr", "Date and time", "Name");
    else
        std::printf("%10s  %-4s  %-19s  %-6s  %10s  %s\n", "Size", "Attr", "Date and time", "Method", "Original", "Name");
    bool ok = lister.List(
        [&](const TEntry& entry) {
            std::printf("%10" PRId32 "  %s  %s  ", entry.Size, AttrText(entry.Attr).c_str(), DosTimeText(entry.Time).c_str());
            if (!plain) {
                std::string original;
                std::string method = CompressedInfo(lister.Buffer, lister.Peeked, original);
                std::printf("%-6s  %10s  ", method.c_str(), original.c_str());
            }
            std::printf("%s\n", Printable(entry.Name.view()).c_str());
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
    std::string directory;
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
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    if (!ShortString::Fits(directory)) return Fail(directory + ": path longer than 255 characters");
    std::string problem;
    if (!CheckPackage(package, problem)) return Fail(problem);

    TToolPackLz compressing;
    TCustomPack basic(nullptr);
    TCustomPack& engine = plain ? basic : compressing;
    engine.PackFileName = package;
    engine.Directory = directory;
    for (const std::string& pattern : patterns) engine.Items().Add(pattern);

    // Without -C the entries land in the current folder with their names as stored, so a name may
    // use all 255 characters; a name without a folder part gets "./" to have one.
    if (directory.empty())
        engine.OnOpen = [](TComponent*, ShortString& path) {
            if (ExtractFilePath(path.view()).empty() && ShortString::Fits("./" + path.str())) path = "./" + path.str();
        };
    std::string shownDirectory = directory.empty() ? "." : directory;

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
            return Fail(package + ": entry '" + entry + "' refused: its name leads outside " + shownDirectory);
        if (!ShortString::Fits(CombinePathFull(directory, failedEntry)))
            return Fail(package + ": entry '" + entry + "' refused: its destination is longer than 255 characters");
        if (engine.Cancel)
            return Fail(package + ": extraction of '" + entry + "' stopped: stored data damaged, cut short or next disk not given");
        return Fail("cannot write " + Printable(failedPath) + " (entry '" + entry + "' of " + package + ")");
    }
    if (!compressing.FailedEntry.empty()) {
        std::string entry = Printable(compressing.FailedEntry);
        return Fail(package + ": entry '" + entry + "' cannot be decompressed to " +
                    Printable(CombinePathFull(shownDirectory, compressing.FailedEntry)) +
                    " (its stored data is damaged or not a compressed file, or the destination cannot be written)");
    }
    if (engine.Cancel) return Fail(package + ": extraction cancelled or next disk not given");
    if (!sawEntry)
        return Fail(package + ": not the first volume of a package, or its header is damaged");
    return Fail(package + ": damaged or cut short after entry '" + Printable(engine.Entry.Name.view()) + "'");
}

int RunAdd(const std::vector<std::string>& Args, const TToolOptions& Options) {
    bool plain = false;
    bool modeGiven = false;
    TCompressMode mode = Good;
    int64_t volumeSize = 0;
    std::string headerFile, directory, package;
    TPathOption pathOption = poRelative;
    std::vector<std::string> items, excludes;
    bool optionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // The argument behind an option, or null when the command line ends.
        auto value = [&]() -> const std::string* { return i + 1 == Args.size() ? nullptr : &Args[++i]; };
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (package.empty())
                package = arg;
            else
                items.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--plain") {
            plain = true;
        } else if (arg == "--mode") {
            const std::string* v = value();
            if (!v || !ParseCompressMode(*v, mode)) return UsageError(AddVerb, "--mode needs good, fast or auto");
            modeGiven = true;
        } else if (arg == "--volume-size") {
            const std::string* v = value();
            if (!v || !ParseSize(*v, volumeSize)) return UsageError(AddVerb, "--volume-size needs a number of bytes (k or m suffix allowed)");
        } else if (arg == "--header") {
            const std::string* v = value();
            if (!v) return UsageError(AddVerb, "--header needs a file");
            headerFile = *v;
        } else if (arg == "-C") {
            const std::string* v = value();
            if (!v) return UsageError(AddVerb, "-C needs a folder");
            directory = *v;
        } else if (arg == "--path") {
            const std::string* v = value();
            if (v && *v == "none") pathOption = poNone;
            else if (v && *v == "full") pathOption = poFullPath;
            else if (v && *v == "relative") pathOption = poRelative;
            else return UsageError(AddVerb, "--path needs none, full or relative");
        } else if (arg == "--exclude") {
            const std::string* v = value();
            if (!v) return UsageError(AddVerb, "--exclude needs a pattern");
            excludes.push_back(*v);
        } else {
            return UsageError(AddVerb, "unknown option " + arg);
        }
    }
    if (package.empty()) return UsageError(AddVerb, "PACKAGE missing");
    if (items.empty()) return UsageError(AddVerb, "no ITEM given");
    if (plain && modeGiven) return UsageError(AddVerb, "--mode applies to the compressing engine, not to --plain");
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    if (!ShortString::Fits(directory)) return Fail(directory + ": path longer than 255 characters");

    TPackLz compressing(nullptr);
    TCustomPack basic(nullptr);
    TCustomPack& engine = plain ? basic : compressing;
    compressing.CompressMode = mode;
    engine.PackFileName = package;
    engine.Directory = directory;
    engine.PathOption = pathOption;
    engine.VolumeSize = volumeSize;
    for (const std::string& item : items) engine.Items().Add(item);
    for (const std::string& pattern : excludes) engine.Excludes().Add(pattern);
    if (!headerFile.empty()) {
        TBlockFile file;
        file.Assign(headerFile);
        file.Reset();
        int64_t size = file.FileSize();
        if (size > 0xFFFF) return Fail(headerFile + ": header data of more than 65535 bytes cannot be stored");
        std::string bytes(static_cast<size_t>(size), '\0');
        if (file.BlockRead(bytes.data(), static_cast<int32_t>(size)) != size) return Fail(headerFile + ": cannot be read whole");
        engine.SetHeaderData(bytes.data(), static_cast<uint16_t>(size));
    }

    TProgressBar bar(Options);
    std::string failedSource;
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) { bar.Update(percent, name.str()); };
    engine.OnError = [&](TComponent*, const ShortString& source) {
        if (failedSource.empty()) failedSource = source.str();
    };
    bool ok = engine.Pack();
    bar.Done();
    if (ok) return 0;
    if (!failedSource.empty())
        return Fail("cannot " + std::string(plain ? "read " : "read or compress ") + failedSource + "; " + package +
                    " was not written");
    return Fail(package + ": building cancelled at the prompt for disk " + std::to_string(engine.Disk));
}

int RunTest(const std::vector<std::string>& Args, const TToolOptions& Options) {
    std::string package;
    for (const std::string& arg : Args) {
        if (arg.size() > 1 && arg[0] == '-') return UsageError(TestVerb, "unknown option " + arg);
        if (!package.empty()) return UsageError(TestVerb, "one PACKAGE only");
        package = arg;
    }
    if (package.empty()) return UsageError(TestVerb, "PACKAGE missing");
    if (!ShortString::Fits(package)) return Fail(package + ": path longer than 255 characters");
    std::string problem;
    if (!CheckPackage(package, problem)) return Fail(problem);

    TPackTester tester;
    tester.PackFileName = package;
    TProgressBar bar(Options);
    int progressCalls = 0;
    std::string refused;
    tester.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) {
        ++progressCalls;
        bar.Update(percent, name.str());
    };
    tester.OnError = [&](TComponent*, const ShortString&) {
        if (refused.empty()) refused = tester.Entry.Name.str();
    };
    bool ok = tester.Unpack();
    bar.Done();
    std::string entry = Printable(tester.Entry.Name.view());
    int entries = tester.Tested;
    if (ok) {
        std::printf("%s: %d entr%s tested, all sound\n", package.c_str(), entries, entries == 1 ? "y" : "ies");
        return 0;
    }
    if (!tester.Problem.empty()) return Fail(package + ": entry '" + entry + "' is damaged: " + tester.Problem);
    if (!refused.empty()) {
        if (IsUnsafeEntryName(refused)) return Fail(package + ": entry '" + entry + "' has a name that leads outside the destination");
        return Fail(package + ": entry '" + entry + "': stored data cut short, or next disk not given");
    }
    if (progressCalls <= 1) return Fail(package + ": not the first volume of a package, or its header is damaged");
    return Fail(package + ": damaged or cut short after entry '" + entry + "'");
}

}  // namespace pck
