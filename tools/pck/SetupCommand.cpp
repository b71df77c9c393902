/*
 * Builds a self-installing executable. The options come from the command line or from a
 * description file, and the listed items are packed by the engine into a temporary package. That
 * package, the product's texts and an optional picture are then set into the forms read from a
 * setup stub. The forms and the product description are encoded into one block, which is written
 * after the stub's image, followed by a trailer. Argument mistakes travel as TUsageError and end
 * in the verb's usage message, while other failures raise Exception to the caller.
 */
#include "tools/pck/SetupCommand.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "compress/LZRW1.h"
#include "pack/cPackLz.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/classes/FormWriter.h"
#include "platform/classes/Streams.h"
#include "platform/os/TempFiles.h"
#include "platform/os/FileIdentity.h"
#include "platform/os/NewFiles.h"
#include "platform/os/ProgramFile.h"
#include "platform/os/SignalHold.h"
#include "product/DescriptionText.h"
#include "product/InstallRecord.h"
#include "stored/AppendedBlock.h"
#include "stored/ExecutableImage.h"
#include "tools/pck/CompressCommands.h"
#include "tools/pck/SetupStub.h"

namespace pck {

namespace {

const TVerb SetupVerb{"setup", "", SetupUsage, RunSetup};

constexpr const char* RegisterEntryPoint = "DllRegisterServer";
constexpr unsigned ExecutableMode = 0755;
// Days from the form dates' origin (30 December 1899) to 1 January 1970.
constexpr double UnixEpochDays = 25569.0;

// FolderGiven tells an empty folder option apart from none, because only without one does Describe
// take the product name as the folder.
struct TSetupRequest {
    std::string Output, Name, Version, Publisher, Folder, Register, Picture, Stub, Directory;
    bool FolderGiven = false;
    TCompressMode Mode = Good;
    std::vector<std::string> Items, Excludes;
};

// Raised for argument mistakes so that RunSetup answers with the usage. ReadDescriptionFile turns
// these into Exception carrying the file name and line number.
struct TUsageError {
    std::string Message;
};

// One option of the command line or of a description file into the request. Options that name a file
// are taken relative to base (the description file's folder; empty on the command line).
bool TakeOption(TSetupRequest& request, const std::string& key, const std::string& value, const std::string& base) {
    // A name that is empty or begins with a delimiter is kept as it is; any other name has base
    // prefixed as it stands, so base "pkg/" and "logo.bmp" give "pkg/logo.bmp". Items and excludes
    // are not joined, because they are taken relative to Directory.
    auto path = [&](const std::string& name) {
        return base.empty() || name.empty() || IsPathDelimiter(name[0]) ? name : base + name;
    };
    // Returns false only for an unknown key, so each caller words its own error, while a bad mode
    // value raises TUsageError. A repeated key other than item or exclude replaces the earlier
    // value.
    if (key == "name") request.Name = value;
    else if (key == "version") request.Version = value;
    else if (key == "publisher") request.Publisher = value;
    else if (key == "folder") {
        request.Folder = value;
        request.FolderGiven = true;
    } else if (key == "register") request.Register = value;
    else if (key == "picture") request.Picture = path(value);
    else if (key == "stub") request.Stub = path(value);
    else if (key == "directory") request.Directory = path(value);
    else if (key == "item") request.Items.push_back(value);
    else if (key == "exclude") request.Excludes.push_back(value);
    else if (key == "mode") {
        if (!ParseCompressMode(value, request.Mode)) throw TUsageError{"mode needs good, fast or auto"};
    } else
        return false;
    return true;
}

// Strips spaces, tabs and carriage returns at both ends, so files with CRLF line ends read the
// same: "  a = b \r" gives "a = b", and a line holding only such characters gives "".
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A description file: one "key = value" a line (the options' long names without "--"; "item" and
// "exclude" as often as needed), "#" starts a comment line. Files are found relative to the
// description file, items relative to "directory" (default: the description file's folder).
void ReadDescriptionFile(const std::string& fileName, TSetupRequest& request) {
    std::ifstream in(ToNativePath(fileName), std::ios::binary);
    if (!in) RaiseLastOSError("Cannot open file", fileName);
    std::string base = ExtractFilePath(fileName);
    // Set before any line is read, so that a directory line overrides it.
    request.Directory = base;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        size_t equals = text.find('=');
        // The count includes blank and comment lines, so the message points at the real line of
        // the file.
        std::string where = fileName + "(" + std::to_string(number) + "): ";
        if (equals == std::string::npos) throw Exception(where + "a line of the form key = value expected");
        std::string key = Trim(text.substr(0, equals));
        try {
            // Only the first "=" splits the line, so a value may contain further "=" signs.
            if (!TakeOption(request, key, Trim(text.substr(equals + 1)), base))
                throw Exception(where + "unknown key \"" + key + "\"");
        } catch (const TUsageError& e) {
            throw Exception(where + e.Message);
        }
    }
    if (in.bad()) RaiseLastOSError("Cannot read file", fileName);
}

// The setup executable installed beside pck: in the same folder, in libexec/pck of the same prefix,
// or in the build tree. A Windows program's file is named with its extension.
std::string DefaultStub() {
#ifdef _WIN32
    constexpr const char* Extension = ".exe";
#else
    constexpr const char* Extension = "";
#endif
    // Without the program's own file name no candidate can be formed, and the empty result makes
    // BuildSetup ask for --stub.
    std::string self = ProgramFileName();
    if (self.empty()) return "";
    std::string folder = ExtractFilePath(self);
    // The candidates are tried in this order and the first existing file wins; their "/"
    // separators are converted by ToNativePath.
    for (const char* relative : {"Install", "../libexec/pck/Install", "../../setup/Install"}) {
        std::string stub = folder + ToNativePath(relative) + Extension;
        if (FileExists(stub)) return stub;
    }
    return "";
}

// SOURCE_DATE_EPOCH as a date of the package format, or 0 when it is not set.
double FixedDate() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    // The whole text must be a non-negative decimal within the bound, and anything else is a usage
    // error. For example, "86400" gives 25569 + 1 = 25570.0 and "0" gives 25569.0; only an unset
    // or empty variable gives 0.
    long long seconds = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno != 0 || seconds < 0 || seconds > 253402300799LL)
        throw TUsageError{"SOURCE_DATE_EPOCH must be a number of seconds since 1970"};
    return UnixEpochDays + static_cast<double>(seconds) / 86400.0;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Turns "/" into "\", the delimiter of the stored names, so that --register lib/a.dll can match a
// stored lib\a.dll.
std::string StoredForm(std::string name) {
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// What the checks of the package list found: the stored names, and the stored name of the library
// to register.
struct TPackList {
    std::vector<std::string> StoredNames;
    std::string RegisterName;
};

// Checks the engine's list before anything is written: the names the setup itself installs are
// taken, the output is not among the files, and the library to register is one of them and exports
// its registration entry.
TPackList CheckPackList(const TStrings& list, const TSetupRequest& request, const std::string& uninstaller) {
    // The register name is put into stored form and lower case: Lib/Foo.DLL becomes lib\foo.dll
    // and matches a stored LIB\Foo.dll. Lower folds only A to Z.
    TPackList result;
    std::string wanted = Lower(StoredForm(request.Register));
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& line = list[i];
        // Each list line is the stored name, a tab and the source file. A line without a tab is
        // taken whole as the stored name, with an empty source.
        size_t tab = line.find('\t');
        std::string stored = line.substr(0, tab);
        std::string source = tab == std::string::npos ? "" : line.substr(tab + 1);
        for (const std::string& reserved : {uninstaller, std::string(InstallRecordName)})
            if (Lower(stored) == Lower(reserved))
                throw Exception(source + ": stored as " + stored + ", a name the setup keeps for its own " +
                                (reserved == uninstaller ? "uninstaller" : "install record"));
        if (SameFile(source, request.Output))
            throw Exception(request.Output + ": the output is also one of the files to install");
        // Only the first entry that matches, either by stored name or by being the same file as
        // the register option, is read and checked for the export.
        if (!request.Register.empty() && result.RegisterName.empty() &&
            (Lower(stored) == wanted || SameFile(source, request.Register))) {
            std::vector<uint8_t> library = ReadFileBytes(source);
            // Either format: a setup for the other system can be made here from its stub.
            if (!LibraryExports(library.data(), library.size(), RegisterEntryPoint))
                throw Exception(source + ": the library to register does not export " + RegisterEntryPoint);
            result.RegisterName = stored;
        }
        result.StoredNames.push_back(stored);
    }
    if (!request.Register.empty() && result.RegisterName.empty())
        throw Exception(request.Register + ": the library to register is not among the files to install");
    return result;
}

// Builds the product's package into a private temporary file and returns its bytes.
std::vector<uint8_t> BuildPackage(const TSetupRequest& request, const std::string& uninstaller, const TSignalHold& hold,
                                  const TToolOptions& options, TPackList& list) {
    // Remove deletes the temporary file when this function leaves, by return or by exception. The
    // return value reads the bytes before that happens.
    std::string temp = GetTempFileName(GetTempPath(256), "PCK", 0);
    if (temp.empty()) throw EInOutError(0, "Cannot create a temporary file in " + GetTempPath(256));
    struct Remove {
        const std::string& name;
        ~Remove() { DeleteFile(name); }
    } remove{temp};

    TPackLz engine(nullptr);
    engine.CompressMode = request.Mode;
    engine.PackFileName = temp;
    engine.Directory = request.Directory;
    engine.PathOption = poRelative;
    // FixedDate returns 0 when SOURCE_DATE_EPOCH is unset. A malformed value raises TUsageError,
    // which RunSetup reports as a usage error.
    engine.FixedDate = FixedDate();
    for (const std::string& item : request.Items) engine.Items().Add(item);
    for (const std::string& pattern : request.Excludes) engine.Excludes().Add(pattern);
    // Fills list with CheckPackList's result on the engine's list of stored and source names;
    // Describe reads it after Pack.
    engine.OnPrepared = [&](TComponent*, TStrings& packList) { list = CheckPackList(packList, request, uninstaller); };
    TProgressBar bar(options);
    std::string failedSource;
    bool interrupted = false;
    engine.OnProgress = [&](TComponent*, const ShortString& name, int percent, bool& cancel) {
        bar.Update(percent, name.str());
        // A held signal cancels the run at the next progress call. interrupted records the cause,
        // so the failure is reported as an interruption rather than as a read error.
        if (hold.Pending()) cancel = interrupted = true;
    };
    engine.OnError = [&](TComponent*, const ShortString& source) {
        // Only the first failing source is kept, and it names the failure if Pack returns false.
        if (failedSource.empty()) failedSource = source.str();
    };
    bool ok = engine.Pack();
    bar.Done();
    if (!ok) {
        if (interrupted) throw Exception("interrupted; " + request.Output + " was not written");
        if (!failedSource.empty()) throw Exception("cannot read or compress " + failedSource + "; " + request.Output + " was not written");
        throw Exception("the package for " + request.Output + " could not be built");
    }
    return ReadFileBytes(temp);
}

TFormNode* FindChild(TFormNode& node, const std::string& name) {
    if (node.Name == name) return &node;
    for (TFormNode& child : node.Children)
        if (TFormNode* found = FindChild(child, name)) return found;
    return nullptr;
}

// Replaces the first property of that name, or appends one when there is none, so setting a
// property twice still leaves a single entry.
void SetProperty(TFormNode& node, const std::string& name, TValue value) {
    for (TNamedValue& property : node.Properties)
        if (property.Name == name) {
            property.Value = std::move(value);
            return;
        }
    node.Properties.push_back({name, std::move(value)});
}

void SetCaption(TFormNode& form, const std::string& component, const std::string& caption) {
    TFormNode* node = FindChild(form, component);
    if (!node) throw Exception("the stub's form " + form.ClassName + " has no " + component);
    SetProperty(*node, "Caption", TValue::MakeString(caption));
}

std::vector<uint8_t> FormBinary(const TFormNode& form) {
    TMemoryStream out;
    TWriter writer(out);
    writer.WriteSignature();
    WriteFormTree(writer, form);
    return std::move(out.Bytes());
}

// A picture's stored form: the graphic's class, then the bitmap file with its size.
std::string PictureData(const std::string& fileName) {
    std::vector<uint8_t> bitmap = ReadFileBytes(fileName);
    // Files that are too short or do not start with "BM" are refused before the package is built.
    if (bitmap.size() < 26 || bitmap[0] != 'B' || bitmap[1] != 'M')
        throw Exception(fileName + ": not a bitmap file (BMP)");
    std::string data = "\x07TBitmap";
    uint32_t size = static_cast<uint32_t>(bitmap.size());
    for (int i = 0; i < 4; ++i) data += static_cast<char>(size >> (8 * i));
    data.append(bitmap.begin(), bitmap.end());
    return data;
}

std::string DataBuffer(const std::vector<uint8_t>& bytes) {
    std::string data;
    uint32_t size = static_cast<uint32_t>(bytes.size());
    // Four bytes of length, lowest byte first, then the bytes themselves: a 300-byte package
    // starts 2C 01 00 00.
    for (int i = 0; i < 4; ++i) data += static_cast<char>(size >> (8 * i));
    data.append(bytes.begin(), bytes.end());
    return data;
}

TProductDescription Describe(const TSetupRequest& request, const TPackList& list) {
    TProductDescription product;
    const std::string& name = request.Name;
    product.Name = name;
    product.Version = request.Version;
    // The product name goes into the uninstall key and into most of the texts the setup shows;
    // CheckRequest keeps it to one line of at most 200 characters.
    product.UninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    product.DisplayName = name + " Version " + request.Version;
    product.FolderSuffix = request.FolderGiven ? request.Folder : name;
    product.Question = "Do you want to install " + name + " now?";
    product.BrowseTitle = "Choose the folder where to install " + name;
    product.CancelQuestion = "Are you sure you want to cancel " + name + " installation?";
    product.CompletedMessage = name + " installation completed!";
    product.AbortedMessage = name + " installation aborted!";
    product.RegisterError = "Failed registering " + name;
    product.RegisterLibrary = list.RegisterName;
    product.Files = list.StoredNames;
    // The stored names come in the engine's order, followed by the uninstaller's name, which
    // CheckPackList kept free.
    product.Files.push_back(product.Uninstaller);
    return product;
}

// Runs before the stub, the picture or the items are read. Missing options, multi-line or overlong
// texts, and a folder option that has a delimiter or is "." or ".." are all usage errors. A stub
// or picture that is the output file is also refused.
void CheckRequest(const TSetupRequest& request) {
    if (request.Output.empty()) throw TUsageError{"-o OUT missing"};
    if (request.Name.empty()) throw TUsageError{"--name missing"};
    if (request.Version.empty()) throw TUsageError{"--version missing"};
    if (request.Items.empty()) throw TUsageError{"no ITEM given"};
    if (!ShortString::Fits(request.Directory)) throw Exception(request.Directory + ": path longer than 255 characters");
    for (const std::string& text : {request.Name, request.Version, request.Publisher, request.Folder})
        if (text.find_first_of("\r\n") != std::string::npos || text.size() > 200)
            throw TUsageError{"names and texts must be single lines of at most 200 characters"};
    if (request.Folder.find_first_of("/\\") != std::string::npos || request.Folder == "." || request.Folder == "..")
        throw TUsageError{"--folder is a single folder name"};
    for (const std::string* input : {&request.Stub, &request.Picture})
        if (!input->empty() && SameFile(*input, request.Output))
            throw Exception(request.Output + ": the output is also an input (" + *input + ")");
}

int BuildSetup(const TSetupRequest& request, const TToolOptions& options) {
    CheckRequest(request);
    // Signals are polled through Pending from here on: in the engine's progress callback and
    // before and after the output is written.
    TSignalHold hold;
    std::string stubName = request.Stub.empty() ? DefaultStub() : request.Stub;
    if (stubName.empty()) throw Exception("no setup executable found beside pck: name one with --stub");
    TSetupStub stub = ReadSetupStub(stubName);
    std::string picture = request.Picture.empty() ? "" : PictureData(request.Picture);

    TProductDescription defaults;
    TPackList list;
    // The default description supplies the uninstaller's name, which none of the packed files may
    // use.
    std::vector<uint8_t> package = BuildPackage(request, defaults.Uninstaller, hold, options, list);
    TProductDescription product = Describe(request, list);

    // The progress form's stdDLL component carries the package under its stored name, with its
    // bytes preceded by their length. The vector is emptied right after, since a copy of its bytes
    // now sits in the property.
    TFormNode* productPackage = FindChild(stub.Progress, "stdDLL");
    SetProperty(*productPackage, "StoredData", TValue::MakeString("product.pck"));
    SetProperty(*productPackage, "DataBuffer", TValue::MakeBinary(DataBuffer(package)));
    package.clear();
    package.shrink_to_fit();

    SetProperty(stub.Install, "Caption", TValue::MakeString(request.Name + " Setup"));
    SetCaption(stub.Install, "lblTitle", request.Name + " - Version " + request.Version);
    SetCaption(stub.Install, "lblCopyright", request.Publisher.empty() ? "" : "Copyright (c) " + request.Publisher);
    SetCaption(stub.Install, "lblAllRights", request.Publisher.empty() ? "" : "All rights reserved");
    SetCaption(stub.Options, "lblIntro", "Welcome to the " + request.Name + " easy setup!");
    SetCaption(stub.Options, "lblLang", "Which language would you like to use as default for " + request.Name + " ?");
    if (!picture.empty()) {
        TFormNode* image = FindChild(stub.Options, "Image1");
        if (!image) throw Exception(stubName + ": the destination form has no picture");
        SetProperty(*image, "Picture.Data", TValue::MakeBinary(picture));
    }

    TSetupData data;
    data.Forms = {FormBinary(stub.Install), FormBinary(stub.Options), FormBinary(stub.Progress)};
    data.Description = FormatProductDescription(product);
    data.HasDescription = true;
    std::vector<uint8_t> block = EncodeSetupData(data);
    // The block already holds the encoded forms, so data is reset to release its copies.
    data = TSetupData{};
    std::vector<uint8_t> trailer = AppendedTrailer(stub.Image.size(), block);

    // Checked again after the writes, so SetMode and Commit are reached only when no signal was
    // pending at either point.
    if (hold.Pending()) throw Exception("interrupted; " + request.Output + " was not written");
    std::string outputFolder = ExtractFileDir(request.Output);
    // An output without a folder part goes into the current folder.
    TFolder folder = TFolder::Open(outputFolder.empty() ? "." : outputFolder, false);
    TNewFile output(folder, ExtractFileName(request.Output));
    output.Write(stub.Image.data(), stub.Image.size());
    output.Write(block.data(), block.size());
    output.Write(trailer.data(), trailer.size());
    if (hold.Pending()) throw Exception("interrupted; " + request.Output + " was not written");
    output.SetMode(ExecutableMode);
    output.Commit();
    return 0;
}

}  // namespace

// Any TUsageError raised while parsing or building, such as one from a bad SOURCE_DATE_EPOCH, ends
// in the verb's usage message; other exceptions go to the caller.
int RunSetup(const std::vector<std::string>& Args, const TToolOptions& Options) {
    TSetupRequest request;
    std::string from;
    std::vector<std::string> lineItems;
    bool lineOptions = false;
    try {
        for (size_t i = 0; i < Args.size(); ++i) {
            const std::string& arg = Args[i];
            // Takes the next argument as the option's value and moves i past it. An option that
            // needs a value but comes last is a usage error.
            auto value = [&]() -> const std::string& {
                if (i + 1 == Args.size()) throw TUsageError{arg + " needs a value"};
                return Args[++i];
            };
            if (arg == "-o") request.Output = value();
            else if (arg == "--from") from = value();
            else if (arg == "-C") {
                request.Directory = value();
                lineOptions = true;
            } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                const std::string key = arg.substr(2);
                if (key == "name" || key == "version" || key == "publisher" || key == "folder" || key == "register" ||
                    key == "picture" || key == "stub" || key == "mode" || key == "exclude") {
                    TakeOption(request, key, value(), "");
                    // The stub is the builder's choice, not the product's: it may go with --from.
                    lineOptions = lineOptions || key != "stub";
                } else
                    throw TUsageError{"unknown option " + arg};
            } else if (arg.size() > 1 && arg[0] == '-') {
                throw TUsageError{"unknown option " + arg};
            } else {
                // Anything not starting with "-", and a lone "-", counts as an item.
                lineItems.push_back(arg);
            }
        }
        if (!from.empty()) {
            // lineOptions is set by -C or by any long option except --stub, so --from allows only
            // -o and --stub beside it.
            if (lineOptions || !lineItems.empty()) throw TUsageError{"--from takes everything but -o and --stub from the file"};
            std::string stub = request.Stub;
            ReadDescriptionFile(from, request);
            // The description file may name a stub of its own, but the one from the command line
            // is restored and wins.
            if (!stub.empty()) request.Stub = stub;
            if (SameFile(from, request.Output)) throw Exception(request.Output + ": the output is also an input (" + from + ")");
        } else {
            request.Items = lineItems;
        }
        return BuildSetup(request, Options);
    } catch (const TUsageError& e) {
        return UsageError(SetupVerb, e.Message);
    }
}

}  // namespace pck
