/*
 * Carries out pck's a and c verbs. RunBuild parses the arguments into a TBuildRun, checks option
 * combinations and path lengths, then instantiates Build with the plain or the compressing engine.
 * Build refuses a target that is not a package and warns about what folder items hold but the
 * engine skips. It has the engine write volumes into a private build folder beside the package, or
 * straight at the package with --prompt. Its OnPrepared callback drops unstorable names, merges
 * the old entries when appending, and reserves header room for the checksum record. After a
 * successful Pack it writes that record into volume 1 and moves the volumes into place, under a
 * mutex shared with the stop guard.
 */
#include "tools/pck/BuildCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "compress/LZRW1.h"
#include "pack/PackFormat.h"
#include "pack/cPack.h"
#include "pack/cPackLz.h"
#include "platform/os/BlockFile.h"
#include "platform/os/BuildFolder.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "tools/pck/Checksums.h"
#include "tools/pck/CompressAhead.h"
#include "tools/pck/CompressCommands.h"
#include "tools/pck/PackSupport.h"
#include "tools/pck/ToolEngine.h"

namespace pck {

namespace {

namespace fs = std::filesystem;

// Each verb pairs its name with its usage text and run function, for UsageError messages.
const TVerb AddVerb{"a", "", AddUsage, RunAdd};
const TVerb CreateVerb{"c", "", CreateUsage, RunCreate};

// Accepts digits with an optional k/K (×1024) or m/M (×1048576) suffix; e.g. "2k" gives 2048 and
// "10" gives 10. A leading sign, an empty digit part or any other suffix fails.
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

// Things below the items that the engine passes over, said as warnings: links to folders, special
// files, empty folders.
void WarnSkipped(const fs::path& folder, std::vector<std::string>& warnings) {
    std::error_code ec;
    bool empty = true;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        empty = false;
        // A regular file (or a link to one) is never warned about; where the folder's listing tells
        // the type, it costs no further call.
        std::error_code typeError;
        // Entries whose type cannot be determined are also kept for the closer look below.
        if (!it->is_regular_file(typeError) || typeError) children.push_back(it->path());
    }
    // Sorting makes the warnings come out in the same order whatever order the listing returns.
    std::sort(children.begin(), children.end());
    for (const fs::path& path : children) {
        // own describes the entry itself, while target follows a link, so a link to a FIFO is
        // warned about as a FIFO.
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
    // Only the source's last component is checked. On a platform whose delimiter is not '\\', a
    // backslash in a file name would read as a folder split once stored.
    if (PathDelim != '\\' && name.find('\\') != std::string::npos)
        return "its name holds '\\', which packages use as the folder delimiter";
    if (std::any_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "its name holds a control character";
    // Stored names and source paths are kept as ShortString, which holds at most 255 characters.
    if (!ShortString::Fits(stored)) return Format("its stored name would be %zu characters long; 255 is the most", stored.size());
    if (!ShortString::Fits(source)) return "its path is longer than 255 characters";
    return "";
}

// Create separates c from a. ModeGiven records that --mode appeared, so it can be refused together
// with --plain. VolumeSize 0 means no --volume-size was given.
struct TBuildRun {
    std::string Package, HeaderFile, Directory;
    bool Create = false, Plain = false, ModeGiven = false, Prompt = false;
    TCompressMode Mode = Good;
    int64_t VolumeSize = 0;
    int Threads = CoreCount();
    TPathOption PathOption = poRelative;
    std::vector<std::string> Items, Excludes;
};

// What stands at the package's path before a build.
enum class TTarget : uint8_t { Missing, Package, Other };

// symlink_status is used, so a link at the path counts as Other even when it leads to a package.
// Package means a regular file that starts with the whole PackSignature; a shorter file or
// different first bytes count as Other.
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
    // The record is written at offset PackFirstHeaderSize, over the zero placeholder reserved in
    // OnPrepared. errno is saved before FileClose, so closing cannot change the reported code.
    int handle = FileOpen(volume, fmOpenReadWrite);
    if (handle < 0) RaiseLastOSError("Cannot open file", volume);
    bool ok = FileSeek(handle, PackFirstHeaderSize, 0) == PackFirstHeaderSize &&
              FileWrite(handle, record.data(), static_cast<int32_t>(record.size())) == static_cast<int32_t>(record.size());
    int code = errno;
    FileClose(handle);
    if (!ok) throw EInOutError(code, "Cannot write to " + volume + ": " + std::strerror(code));
}

// Engine is TToolEngine over TCustomPack or TPackLz. Returns 0 on success, or the value of Fail.
template <class Engine>
int Build(const TBuildRun& run, const TToolOptions& Options) {
    TTarget target = ClassifyTarget(run.Package);
    if (target == TTarget::Other)
        return Fail(run.Package + ": exists and is not a package; it is left as it is");
    // a on an existing package appends; c, or a with nothing at the path, builds a new package.
    bool appending = !run.Create && target == TTarget::Package;

    std::vector<std::string> warnings;
    for (const std::string& item : run.Items) {
        // Relative items are taken below Directory when it is given.
        fs::path path = run.Directory.empty() ? fs::path(ToNativePath(item)) : fs::path(ToNativePath(run.Directory)) / ToNativePath(item);
        std::error_code ec;
        // Only items that are folders themselves, not links to folders, are walked for warnings.
        if (fs::is_directory(fs::symlink_status(path, ec))) WarnSkipped(path, warnings);
    }

    // The guard stands before the folders exist, so that no signal can come between their making and it.
    std::unique_ptr<TScratch> scratchFolder;
    std::unique_ptr<TBuildFolder> site;
    // Held while the volumes move into place: a stop then waits until the set is whole, since a set
    // left half moved would mix with what stood at the names before.
    std::mutex placing;
    // Each pointer is checked, because a stop can arrive before the folders exist.
    TStopGuard guard([&] {
        std::lock_guard<std::mutex> hold(placing);
        if (site) site->Remove();
        if (scratchFolder) scratchFolder->Folder().Remove();
    });
    scratchFolder = std::make_unique<TScratch>();
    TScratch& scratch = *scratchFolder;
    // With --prompt there is no build folder, and the engine writes straight to run.Package.
    // Otherwise the folder is made in the package's parent, with a name starting "." + package
    // name + ".part-".
    if (!run.Prompt) site = std::make_unique<TBuildFolder>(TBuildFolder::ParentOf(run.Package), "." + ExtractFileName(ToNativePath(run.Package)) + ".part-");
    std::string volumeName = ExtractFileName(ToNativePath(run.Package));
    std::vector<std::string> volumes;

    Engine engine;
    engine.Scratch = &scratch.Folder();
    // Only the compressing engine has a compress mode; the plain engine is compiled without this
    // line.
    if constexpr (std::is_base_of_v<TPackLz, Engine>) engine.CompressMode = run.Mode;
    engine.Threads = run.Threads;
    if (run.Prompt) {
        engine.PackFileName = run.Package;
        engine.Prompt = true;
    } else {
        // Volume 1 takes the package's own file name inside the build folder. Later volumes come
        // through CreateVolume, and volumes keeps each path in disk order for the move.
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

    // Checksums are stored unless --header is given; appending to a package with its own header
    // data turns them off below.
    bool checksums = run.HeaderFile.empty();
    if (!run.HeaderFile.empty()) {
        TBlockFile file;
        file.Assign(run.HeaderFile);
        file.Reset();
        int64_t size = file.FileSize();
        // The length must fit the uint16_t taken by SetHeaderData.
        if (size > 0xFFFF) return Fail(run.HeaderFile + ": header data of more than 65535 bytes cannot be stored");
        std::string bytes(static_cast<size_t>(size), '\0');
        if (file.BlockRead(bytes.data(), static_cast<int32_t>(size)) != size) return Fail(run.HeaderFile + ": cannot be read whole");
        engine.SetHeaderData(bytes.data(), static_cast<uint16_t>(size));
    }

    // Receives the planned "stored\tsource" lines and rewrites the list in its final order.
    // Unstorable names are dropped first; when appending, the old entries are merged in. Planned
    // is rebuilt from the result, and header room is reserved for the checksum record.
    engine.OnPrepared = [&](TComponent*, TStrings& list) {
        std::vector<std::pair<std::string, std::string>> lines;  // stored name, source
        for (const std::string& line : list) {
            size_t tab = line.find('\t');
            // A line without a tab gives npos, and npos + 1 wraps to 0, so both stored and source
            // become the whole line.
            std::string stored = line.substr(0, tab), source = line.substr(tab + 1);
            std::string why = Unstorable(stored, source);
            if (why.empty()) lines.emplace_back(stored, source);
            else warnings.push_back(ShownPath(source) + ": not stored: " + why);
        }
        if (appending) {
            // Maps each new stored name to the index of its first line; emplace keeps the first
            // index when a name repeats.
            std::map<std::string, size_t> fresh;
            for (size_t i = 0; i < lines.size(); ++i) fresh.emplace(lines[i].first, i);
            std::vector<std::pair<std::string, std::string>> merged;
            std::vector<bool> placed(lines.size(), false);
            int kept = 0;
            // Replaced entries get an empty path; each other entry gets a new kept.N file in the
            // build folder. The second pass below numbers kept files the same way, so both passes
            // must meet the kept entries in the same order.
            TSurvey old = Survey(run.Package, false, [&](const TEntry& entry) -> std::string {
                if (fresh.count(entry.Name.str())) return "";
                return site->CreateFile(Format("kept.%d", kept++));
            });
            // An empty old package counts as compressed, and the mode check below is skipped when
            // it has no entries, so either mode may add to it.
            bool oldCompressed = old.Compressed || old.Entries.empty();
            if (!old.Entries.empty() && oldCompressed != !run.Plain)
                throw Exception(run.Package + (old.Compressed ? ": holds compressed entries; --plain cannot add to it"
                                                              : ": is a plain package; add to it with --plain"));
            if (old.Checksums == TChecksumState::Damaged) throw Exception(run.Package + ": its checksum record is damaged");
            // Header data with no checksum record belongs to the package itself.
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
                    // A new line takes the place of the first old entry of its name and is placed
                    // only once. New lines that replace nothing go at the end; e.g. old A,B,C plus
                    // new B,D gives A, new B, C, D.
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
                // Only a per-entry record is checked here: the old entry's position i must have a
                // CRC, and it must match. A digest record is not verified per entry.
                if (old.Checksums == TChecksumState::Present && old.Record.Kind == TChecksumRecord::PerEntry &&
                    (i >= old.Record.Crcs.size() || old.Record.Crcs[i] != crc))
                    throw Exception(run.Package + ": entry '" + Shown(entry.Name.view()) +
                                    "' is damaged (its checksum does not match); nothing was changed");
                // Kept is keyed by the kept file's path, which stands as the source in the merged
                // list. Those sources stay out of Planned, so only the new files are compressed.
                engine.Kept[data] = {entry, data, crc};
                merged.emplace_back(entry.Name.str(), data);
            }
            for (size_t i = 0; i < lines.size(); ++i)
                if (!placed[i]) merged.push_back(lines[i]);
            lines = std::move(merged);
        }
        list.Clear();
        engine.Planned.clear();
        for (const auto& [stored, source] : lines) {
            list.Add(stored + '\t' + source);
            if (!engine.Kept.count(source)) engine.Planned.push_back(source);
        }
        if (checksums) {
            // Zero bytes the size of the encoded record, so the record written after Pack fits
            // exactly over them.
            std::string placeholder(TChecksumRecord::EncodedSize(lines.size()), '\0');
            engine.SetHeaderData(placeholder.data(), static_cast<uint16_t>(placeholder.size()));
        }
    };

    TProgressBar bar(Options);
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool&) { bar.Update(percent, Shown(name.view())); };
    bool ok = engine.Pack();
    bar.Done();
    // Warnings are printed even when Pack failed.
    for (const std::string& warning : warnings) std::fprintf(stderr, "pck: warning: %s\n", warning.c_str());
    if (!ok) return Fail(EngineError(engine, run.Package) + "; " + run.Package + " was not written");

    // The digest is the CRC-32 of every entry CRC, each as four little-endian bytes in order. For
    // only stores it when a per-entry record would not fit.
    if (checksums) {
        uint32_t digest = 0;
        std::string list;
        for (uint32_t crc : engine.Crcs)
            for (int i = 0; i < 4; ++i) list.push_back(static_cast<char>(crc >> (8 * i)));
        digest = Crc32(0, list.data(), list.size());
        // With --prompt there is no build folder, so the record is written at the package path
        // itself.
        WriteRecord(run.Prompt ? run.Package : volumes.front(), TChecksumRecord::For(engine.Crcs, digest).Encode());
    }
    if (!run.Prompt) {
        std::lock_guard<std::mutex> hold(placing);
        // Every name is looked at before anything moves: a volume refused halfway would leave the
        // later ones of this set beside the first ones of what stood there.
        for (size_t i = 0; i < volumes.size(); ++i) {
            // Volume 1 is named PACKAGE, and later volumes take their series names.
            std::string name = VolumeName(run.Package, static_cast<int>(i + 1));
            if (ClassifyTarget(name) == TTarget::Other)
                return Fail(name + ": exists and is not a package volume; it is left as it is, and " + run.Package +
                            " was not written");
        }
        // The later volumes first: once volume 1 is in place the set is whole.
        for (size_t i = volumes.size(); i-- > 0;)
            site->MoveInto(ExtractFileName(volumes[i]), VolumeName(run.Package, static_cast<int>(i + 1)));
        // Volumes of an earlier, longer set would read as part of this one's name series.
        for (int disk = static_cast<int>(volumes.size()) + 1; ClassifyTarget(VolumeName(run.Package, disk)) == TTarget::Package; ++disk)
            DeleteFile(VolumeName(run.Package, disk));
    }
    // A summary after the individual warnings, which were printed before any failure check.
    if (!warnings.empty())
        std::fprintf(stderr, "pck: %zu warning%s: what they name is not in %s\n", warnings.size(),
                     warnings.size() == 1 ? "" : "s", run.Package.c_str());
    return 0;
}

// An argument after "--", a bare "-" or anything not starting with '-' is positional. The first is
// PACKAGE and the rest are ITEMs, so options may follow items.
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
        } else if (arg == "-j") {
            // The possibly null value pointer is handed to ParseThreadCount, which reports a
            // missing count.
            if (!ParseThreadCount(value(), run.Threads)) return UsageError(verb, ThreadCountError);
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
    // The scope is held until Build returns, covering every volume written.
    std::unique_ptr<TMessageBoxScope> prompt = DiskPrompt(run.Prompt);
    if (run.Plain) return Build<TToolEngine<TCustomPack>>(run, Options);
    return Build<TToolEngine<TPackLz>>(run, Options);
}

}  // namespace

int RunAdd(const std::vector<std::string>& Args, const TToolOptions& Options) { return RunBuild(AddVerb, false, Args, Options); }

int RunCreate(const std::vector<std::string>& Args, const TToolOptions& Options) {
    return RunBuild(CreateVerb, true, Args, Options);
}

}  // namespace pck
