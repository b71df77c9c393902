/*
 * Lists and checks the packages a setup carries, without installing them. Each package's bytes are
 * written by a TTempPackage to a temporary file, which a TPackLister or TPackTester then reads;
 * the file is removed when the TTempPackage leaves scope. PackageFiles turns the lister's entries
 * into TCarriedFile records, CarriedFiles runs it for one stored package and makes the problem
 * text name the package, and ListCarriedFiles prints the result. CheckSetup reports the setup
 * data's source first, then tests every entry and stops at the first fault with status 1.
 */
#include "setup/SetupInspect.h"

#include <cinttypes>

#include "pack/PackInspect.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "setup/TempPackage.h"
#include "setup/uSetupData.h"
#include "stored/lStored.h"

namespace pck {

namespace {

// The name the messages give a package: the stored data component's.
std::string PackageLabel(const TStoredData& package) { return "package " + package.Name(); }

// Control characters (below 0x20, and DEL) become '?', so a name or message read from a package
// prints on one line; other bytes pass unchanged.
std::string Printable(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return result;
}

}  // namespace

bool PackageFiles(const std::string& FileName, std::vector<TCarriedFile>& Files, std::string& Problem) {
    TPackLister lister;
    lister.PackFileName = FileName;
    lister.Peek = true;
    // List calls the lambda once per entry. When it fails, the entries seen before the fault are
    // already in Files and Problem holds the lister's message.
    bool ok = lister.List(
        [&](const TEntry& entry) {
            std::string original;
            CompressedInfo(lister.Buffer, lister.Peeked, original);
            // A "-" from CompressedInfo takes the entry's stored size, as for entries that are not
            // compressed files. Any other text is parsed with std::stoll, which throws when it is
            // not a number.
            int64_t size = original == "-" ? entry.Size : std::stoll(original);
            Files.push_back({entry.Name.str(), size, entry.Time});
        },
        Problem);
    // A package is carried as a single file: an entry whose data runs on to a next disk is cut short.
    if (!ok && lister.Disk > 1) Problem = FileName + ": entry '" + Printable(lister.Entry.Name.str()) + "' is cut short";
    return ok;
}

bool CarriedFiles(TStoredData& Package, std::vector<TCarriedFile>& Files, std::string& Problem) {
    if (Package.BufferSize() <= 0) {
        Problem = PackageLabel(Package) + " holds no data";
        return false;
    }
    try {
        TTempPackage temp;
        temp.Write(Package.Buffer(), Package.BufferSize());
        std::string problem;
        bool ok = PackageFiles(temp.Name(), Files, problem);
        // The lister names the temporary file; the user knows the package.
        if (!ok) Problem = PackageLabel(Package) + ": " + problem.substr(problem.find(": ") + 2);
        return ok;
    } catch (const std::exception& e) {
        Problem = PackageLabel(Package) + ": " + e.what();
        return false;
    }
}

// Each package's files are printed as they are read, including those before a fault. The first
// failing package ends the run with status 1 and no total line. For example, files of 100 and 1
// bytes end with "101  2 files".
int ListCarriedFiles(const std::vector<TStoredData*>& Packages, std::FILE* Out, std::FILE* Err) {
    int64_t total = 0;
    int count = 0;
    std::fprintf(Out, "%12s  %-19s  %s\n", "Size", "Date and time", "Name");
    for (TStoredData* package : Packages) {
        std::vector<TCarriedFile> files;
        std::string problem;
        bool ok = CarriedFiles(*package, files, problem);
        for (const TCarriedFile& file : files) {
            std::fprintf(Out, "%12" PRId64 "  %s  %s\n", file.Size, DosTimeText(file.Time).c_str(),
                         Printable(ToNativePath(file.Name)).c_str());
            total += file.Size;
            ++count;
        }
        if (!ok) {
            // Flushed first, so the listed lines come out before the error when both streams reach
            // the same terminal.
            std::fflush(Out);
            std::fprintf(Err, "Install: %s\n", problem.c_str());
            return 1;
        }
    }
    std::fprintf(Out, "%12" PRId64 "  %d file%s\n", total, count, count == 1 ? "" : "s");
    return 0;
}

int CheckSetup(const TSetupDataSource& Source, const std::vector<TStoredData*>& Packages, std::FILE* Out,
               std::FILE* Err) {
    switch (Source.Source()) {
        case TSetupSource::Damaged:
            std::fprintf(Err, "Install: the setup's data is damaged: %s\n", Source.Problem().c_str());
            return 1;
        case TSetupSource::Appended: std::fprintf(Out, "setup data: digest verified\n"); break;
        case TSetupSource::BuiltIn: std::fprintf(Out, "setup data: built in (no digest to verify)\n"); break;
    }
    for (TStoredData* package : Packages) {
        std::string label = PackageLabel(*package);
        if (package->BufferSize() <= 0) {
            std::fprintf(Err, "Install: %s holds no data\n", label.c_str());
            return 1;
        }
        try {
            TTempPackage temp;
            temp.Write(package->Buffer(), package->BufferSize());
            TPackTester tester;
            tester.PackFileName = temp.Name();
            std::string refused;
            // Only the first refused entry is kept; a non-empty refused later selects the
            // cut-short message.
            tester.OnError = [&](TComponent*, const ShortString&) {
                if (refused.empty()) refused = tester.Entry.Name.str();
            };
            bool ok = tester.Unpack();
            std::string entry = Printable(tester.Entry.Name.str());
            if (ok) {
                std::fprintf(Out, "%s: %d entr%s tested, all sound\n", label.c_str(), tester.Tested,
                             tester.Tested == 1 ? "y" : "ies");
                continue;
            }
            std::fflush(Out);
            // The tester's Problem text wins. Next comes a refused entry, and last a general
            // message that names the last entry reached, if there is one.
            if (!tester.Problem.empty())
                std::fprintf(Err, "Install: %s: entry '%s' is damaged: %s\n", label.c_str(), entry.c_str(),
                             tester.Problem.c_str());
            else if (!refused.empty())
                std::fprintf(Err, "Install: %s: entry '%s' cannot be read whole: its data is cut short\n",
                             label.c_str(), entry.c_str());
            else
                std::fprintf(Err, "Install: %s is damaged or cut short%s\n", label.c_str(),
                             entry.empty() ? "" : (" after entry '" + entry + "'").c_str());
            return 1;
        } catch (const std::exception& e) {
            std::fflush(Out);
            std::fprintf(Err, "Install: %s: %s\n", label.c_str(), e.what());
            return 1;
        }
    }
    return 0;
}

}  // namespace pck
