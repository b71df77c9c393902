/*
 * Keeps the POSIX registry as an in-memory map of keys, turns it into the REGEDIT4-style text and
 * back, and reads and replaces the file that holds it. TRegistryData keys every TRegKeyData by its
 * case-folded full path in an ordered map, so a parent sorts before its children, and CreateKey
 * adds every missing parent. FormatRegistryText walks that map; the Parser reads the text back
 * line by line, checking the end marker before the header, and throws ERegistryException on the
 * first flaw. TRegistryStore::Read parses the file, or hands back the standard content while none
 * exists. Update takes the lock file, reads, applies the caller's change and renames a freshly
 * written file over the store.
 */
#include "platform/registry/RegistryStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/os/DurableFiles.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"

namespace pck {

namespace {

// The first line of every store; Run rejects text whose first line is anything else, including a
// blank line.
const char* const kHeader = "REGEDIT4";
// Must be the very last line; FormatRegistryText always ends with it, and Run checks for it before
// parsing anything else.
const char* const kEndMarker = "; end of registry";
// Far beyond any real store; keeps a runaway file from exhausting memory.
constexpr int64_t kMaxStoreSize = 64 * 1024 * 1024;

// Pairs a root handle with its name; the numbers match the HKEY_* constants of Registry.h.
struct RootName {
    uint32_t key;
    const char* name;
};
// StandardRegistryData and Run create each of these keys, and Section accepts only key paths whose
// first component folds to one of these names.
const RootName kRoots[] = {
    {0x80000000u, "HKEY_CLASSES_ROOT"},  {0x80000001u, "HKEY_CURRENT_USER"},
    {0x80000002u, "HKEY_LOCAL_MACHINE"}, {0x80000003u, "HKEY_USERS"},
    {0x80000005u, "HKEY_CURRENT_CONFIG"},
};

// Splits at each '\' without dropping empty parts: "A\\B" gives "A", "", "B", a trailing '\' gives
// a trailing "", and "" gives one empty part.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string ErrnoText(int code) { return std::strerror(code); }

}  // namespace

// ---- the data -------------------------------------------------------------------------------------

std::string RegistryFoldCase(std::string_view name) {
    // Only a to z change; bytes above 0x7F stay as they are, so non-ASCII names must match byte
    // for byte.
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

// A linear search over kRoots, so 0x80000004, which is not listed, gives "".
std::string RegistryRootName(uint32_t rootKey) {
    for (const RootName& root : kRoots)
        if (root.key == rootKey) return root.name;
    return std::string();
}

// The registry's own limits on a key: 512 levels, and a path short enough for the Windows calls. They
// also keep a damaged store, whose every key brings all its parents, from taking memory by the square
// of a line's length.
constexpr size_t MaxKeyDepth = 512;
constexpr size_t MaxKeyPathLength = 32767;

// For example, "HKEY_CURRENT_USER\Software" is two valid parts. "HKEY_CURRENT_USER\" ends in an
// empty part and an empty path is one empty part, so both give false.
bool IsValidRegistryKeyPath(std::string_view path) {
    if (path.size() > MaxKeyPathLength) return false;
    size_t depth = 0;
    for (std::string_view part : SplitKeyPath(path)) {
        // The depth is counted before the test, so 512 parts pass and the 513th fails.
        if (++depth > MaxKeyDepth || part.empty() || part.size() > 255) return false;
        for (char c : part)
            if (c == '\0' || c == '\r' || c == '\n') return false;
    }
    return true;
}

const TRegValueData* TRegKeyData::FindValue(std::string_view name) const {
    // The lookup folds the name, so "count" finds a value stored as "Count".
    auto it = Values.find(RegistryFoldCase(name));
    return it == Values.end() ? nullptr : &it->second;
}

void TRegKeyData::SetValue(std::string_view name, uint32_t type, std::string data) {
    // operator[] inserts an empty value when the name is new; its empty Name marks it as new.
    TRegValueData& value = Values[RegistryFoldCase(name)];
    // Keeps the first spelling: writing "Count" and then "COUNT" leaves the name "Count". The
    // default value keeps its empty name either way.
    if (value.Name.empty()) value.Name = std::string(name);
    value.Type = type;
    value.Data = std::move(data);
}

// erase on a map returns 0 or 1, which gives the result directly.
bool TRegKeyData::DeleteValue(std::string_view name) { return Values.erase(RegistryFoldCase(name)) != 0; }

TRegKeyData* TRegistryData::FindKey(std::string_view path) {
    auto it = keys_.find(RegistryFoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

const TRegKeyData* TRegistryData::FindKey(std::string_view path) const {
    auto it = keys_.find(RegistryFoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

// Visits each prefix that ends before a '\': for "A\B\C" it tries "A", "A\B" and "A\B\C". It does
// not check the path itself.
TRegKeyData& TRegistryData::CreateKey(std::string_view path) {
    TRegKeyData* key = nullptr;
    size_t from = 0;
    for (;;) {
        size_t end = path.find('\\', from);
        // On the last pass end is npos, and substr(0, npos) is the whole path.
        std::string_view prefix = path.substr(0, end);
        auto [it, inserted] = keys_.try_emplace(RegistryFoldCase(prefix));
        // Only a new key takes this spelling; an existing key keeps the Path it was first created
        // with.
        if (inserted) it->second.Path = std::string(prefix);
        key = &it->second;
        if (end == std::string_view::npos) return *key;
        from = end + 1;
    }
}

bool TRegistryData::DeleteKey(std::string_view path) {
    std::string folded = RegistryFoldCase(path);
    auto it = keys_.find(folded);
    if (it == keys_.end()) return false;
    // Subkeys sort right after their key: everything that starts with "<key>\".
    std::string childPrefix = folded + "\\";
    auto last = std::next(it);
    while (last != keys_.end() && last->first.compare(0, childPrefix.size(), childPrefix) == 0) ++last;
    keys_.erase(it, last);
    return true;
}

TRegistryData StandardRegistryData(bool isRoot, std::string_view home) {
    // Root gets "/opt"; anyone else gets a folder below the home, so a home of /home/u gives
    // /home/u/.local/opt.
    std::string programFiles = isRoot ? std::string("/opt")
                                      : ExcludeTrailingPathDelimiter(home) + "/.local/opt";
    TRegistryData data;
    // The root keys come first, so every new store lists all five even when nothing is stored
    // under them.
    for (const RootName& root : kRoots) data.CreateKey(root.name);
    data.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes");
    TRegKeyData& current = data.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    current.SetValue("ProgramFilesPath", REG_SZ, programFiles);
    current.SetValue("ProgramFilesDir", REG_SZ, programFiles);
    current.SetValue("CommonFilesDir", REG_SZ, programFiles + "/Common Files");
    data.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    data.CreateKey("HKEY_CURRENT_USER\\Software");
    return data;
}

// ---- text form ------------------------------------------------------------------------------------

namespace {

// Escapes only '\' and '"', the exact inverse of Parser::Quoted: a"b is written as "a\"b".
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// Writes lowercase two-digit bytes joined by commas. Before byte 25, 50 and so on the separator
// becomes ",\", a newline and two spaces, so each line holds 25 bytes. terminate adds one 00 byte.
void AppendHex(std::string& out, std::string_view prefix, std::string_view bytes, bool terminate) {
    static const char digits[] = "0123456789abcdef";
    out += prefix;
    size_t count = bytes.size() + (terminate ? 1 : 0);
    for (size_t i = 0; i < count; ++i) {
        auto byte = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
        if (i > 0) out += (i % 25 == 0) ? ",\\\n  " : ",";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
}

// The explicit length 3 puts the NUL into the set; the plain literal would end at it and leave NUL
// out.
bool FitsOneLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

// Each key is written as a "[path]" line with its values under it in folded-name order, then a
// blank line. A value with an empty name is written as '@'.
std::string FormatRegistryText(const TRegistryData& data) {
    std::string out = kHeader;
    out += "\n\n";
    for (const auto& [folded, key] : data.Keys()) {
        out += '[';
        out += key.Path;
        out += "]\n";
        for (const auto& [foldedName, value] : key.Values) {
            if (value.Name.empty())
                out += '@';
            else
                AppendQuoted(out, value.Name);
            out += '=';
            // Picks the form: a one-line REG_SZ is quoted, a 4-byte REG_DWORD is a dword, a
            // REG_BINARY is plain hex. All else takes hex(type), such as a REG_SZ "a\nb" as
            // hex(1):61,0a,62,00.
            if (value.Type == REG_SZ && FitsOneLine(value.Data)) {
                AppendQuoted(out, value.Data);
            } else if (value.Type == REG_DWORD && value.Data.size() == 4) {
                uint32_t number = 0;
                // Reads the 4 bytes little-endian: 2a,00,00,00 gives 0x2a, written
                // "dword:0000002a".
                for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.Data[static_cast<size_t>(i)]);
                out += Format("dword:%08x", number);
            } else if (value.Type == REG_BINARY) {
                AppendHex(out, "hex:", value.Data, false);
            } else {
                // Only texts get the terminating 00, which Value strips again when parsing.
                bool text = value.Type == REG_SZ || value.Type == REG_EXPAND_SZ;
                AppendHex(out, Format("hex(%x):", value.Type), value.Data, text);
            }
            out += '\n';
        }
        out += '\n';
    }
    out += kEndMarker;
    out += '\n';
    return out;
}

namespace {

// Reads one store text into data_. text_ and pos_ walk the text one line at a time, and
// lineNumber_ feeds the error messages. fileName_ is a reference, so the name must outlive the
// Parser; ParseRegistryText keeps both alive for the one Run call.
class Parser {
public:
    Parser(std::string_view text, const std::string& fileName) : text_(text), fileName_(fileName) {}

    TRegistryData Run() {
        if (text_.empty()) Fail("it is empty");
        std::string_view endLine = std::string_view(kEndMarker);
        // The end marker must be the last line: anything cut short lacks it.
        if (text_.back() != '\n') Truncated();
        // For "REGEDIT4\n\n; end of registry\n", body drops the final '\n'. lastStart then points
        // at "; end of registry", and text_ becomes "REGEDIT4\n\n", so the loop never sees the
        // marker.
        std::string_view body = text_.substr(0, text_.size() - 1);
        size_t lastStart = body.rfind('\n');
        lastStart = lastStart == std::string_view::npos ? 0 : lastStart + 1;
        if (StripCR(body.substr(lastStart)) != endLine) Truncated();
        text_ = text_.substr(0, lastStart);

        std::string_view line;
        if (!NextLine(line) || line != kHeader) Fail(Format("line 1: the header \"%s\" is missing", kHeader));
        TRegKeyData* key = nullptr;
        while (NextLine(line)) {
            // Key and value lines must start in the first column; a line starting with a space
            // fails below.
            if (line.empty() || line.front() == ';') continue;
            if (line.front() == '[') {
                // Values that follow belong to the most recent key line.
                key = &Section(line);
            } else if (line.front() == '"' || line.front() == '@') {
                if (key == nullptr) Fail(AtLine("a value comes before any key"));
                Value(line, *key);
            } else {
                Fail(AtLine("the line is neither a key, a value nor a comment"));
            }
        }
        // The root keys always exist, whatever a hand-edited store lists.
        for (const RootName& root : kRoots) data_.CreateKey(root.name);
        // data_ is not used after Run, so it is moved out rather than copied.
        return std::move(data_);
    }

private:
    // Every parse error throws from here, so a damaged store aborts the whole read and nothing
    // partial is returned.
    [[noreturn]] void Fail(const std::string& what) {
        throw ERegistryException("The registry store " + fileName_ + " is damaged: " + what +
                                 "; it has been left as it is");
    }
    [[noreturn]] void Truncated() {
        throw ERegistryException("The registry store " + fileName_ +
                                 " is incomplete (it lacks its end marker, so it may have been cut short); "
                                 "it has been left as it is");
    }
    // lineNumber_ is the last line read, so an error inside a continued hex value names the
    // continuation line.
    std::string AtLine(const std::string& what) const { return Format("line %zu: ", lineNumber_) + what; }

    static std::string_view StripCR(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    // A last line without '\n' ends at the end of the text. A trailing CR is dropped, so CRLF
    // files parse too.
    bool NextLine(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = StripCR(text_.substr(pos_, end - pos_));
        pos_ = end + 1;
        ++lineNumber_;
        return true;
    }

    // A key listed twice returns the same TRegKeyData, so the values of both sections are merged.
    TRegKeyData& Section(std::string_view line) {
        if (line.size() < 2 || line.back() != ']') Fail(AtLine("a key line does not end with ']'"));
        std::string_view path = line.substr(1, line.size() - 2);
        if (!IsValidRegistryKeyPath(path)) Fail(AtLine("the key name is not valid"));
        std::string_view root = path.substr(0, path.find('\\'));
        bool known = false;
        // The first component is folded, so "[hkey_users\X]" is accepted as well.
        for (const RootName& r : kRoots) known = known || RegistryFoldCase(root) == r.name;
        if (!known) Fail(AtLine("the key does not begin with a root key"));
        return data_.CreateKey(path);
    }

    // A quoted text starting at line[pos] (the opening quote); pos ends after the closing quote.
    std::string Quoted(std::string_view line, size_t& pos) {
        std::string out;
        // Skips the opening quote; callers call this only where line[pos] is '"'.
        ++pos;
        while (pos < line.size()) {
            char c = line[pos++];
            if (c == '"') return out;
            if (c == '\\') {
                if (pos >= line.size() || (line[pos] != '\\' && line[pos] != '"'))
                    Fail(AtLine("a backslash in a quoted text is followed by neither '\\' nor '\"'"));
                c = line[pos++];
            }
            out += c;
        }
        // The line ended before a closing quote.
        Fail(AtLine("a quoted text is not closed"));
    }

    // -1 marks a character that is not a hex digit; callers test for it.
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Bytes "aa,bb,..." up to the end of the line; a line ending in '\' continues on the next.
    std::string HexBytes(std::string_view rest) {
        std::string bytes;
        for (;;) {
            // A trailing '\' is removed here, and the next line is read below with its leading
            // spaces dropped.
            bool continued = !rest.empty() && rest.back() == '\\';
            if (continued) rest.remove_suffix(1);
            size_t i = 0;
            while (i < rest.size()) {
                while (i < rest.size() && rest[i] == ' ') ++i;
                if (i == rest.size()) break;
                // Each byte needs exactly two digits, so "1,2" fails. Spaces around bytes are
                // allowed, and a trailing comma ends the line harmlessly: "01," gives one byte.
                if (i + 1 >= rest.size() || HexDigit(rest[i]) < 0 || HexDigit(rest[i + 1]) < 0)
                    Fail(AtLine("a byte of a hex value is not two hexadecimal digits"));
                bytes += static_cast<char>(HexDigit(rest[i]) << 4 | HexDigit(rest[i + 1]));
                i += 2;
                while (i < rest.size() && rest[i] == ' ') ++i;
                if (i < rest.size()) {
                    if (rest[i] != ',') Fail(AtLine("the bytes of a hex value are not separated by commas"));
                    ++i;
                }
            }
            if (!continued) return bytes;
            std::string_view next;
            // NextLine moves pos_, so Run's loop resumes after the last continuation line.
            if (!NextLine(next)) Fail(AtLine("a hex value continues past the end of the store"));
            size_t lead = next.find_first_not_of(' ');
            rest = lead == std::string_view::npos ? std::string_view() : next.substr(lead);
        }
    }

    void Value(std::string_view line, TRegKeyData& key) {
        size_t pos = 0;
        std::string name;
        // '@' is the default value, kept under the name "".
        if (line.front() == '@')
            pos = 1;
        else
            name = Quoted(line, pos);
        if (pos >= line.size() || line[pos] != '=') Fail(AtLine("a value name is not followed by '='"));
        std::string_view rest = line.substr(pos + 1);
        if (!rest.empty() && rest.front() == '"') {
            size_t at = 0;
            std::string text = Quoted(rest, at);
            if (at != rest.size()) Fail(AtLine("text follows a quoted value"));
            key.SetValue(name, REG_SZ, std::move(text));
        } else if (rest.substr(0, 6) == "dword:") {
            std::string_view digits = rest.substr(6);
            // At most 8 digits, so the number fits 32 bits: "dword:2a" gives 0x2a, stored as
            // 2a,00,00,00.
            if (digits.empty() || digits.size() > 8) Fail(AtLine("a dword value is not 1 to 8 hexadecimal digits"));
            uint32_t number = 0;
            for (char c : digits) {
                int d = HexDigit(c);
                if (d < 0) Fail(AtLine("a dword value is not 1 to 8 hexadecimal digits"));
                number = number << 4 | static_cast<uint32_t>(d);
            }
            std::string data(4, '\0');
            // Stores the number little-endian, the order FormatRegistryText reads back.
            for (size_t i = 0; i < 4; ++i) data[i] = static_cast<char>(number >> (8 * i) & 0xFF);
            key.SetValue(name, REG_DWORD, std::move(data));
        } else if (rest.substr(0, 4) == "hex:") {
            key.SetValue(name, REG_BINARY, HexBytes(rest.substr(4)));
        } else if (rest.substr(0, 4) == "hex(") {
            size_t close = rest.find(')');
            // In "hex(7):41,00,00" the ')' is at index 5 and the bytes start at index 7. close at
            // 4 would mean no type digits, and above 12 more than 8. Nothing after ')' fails,
            // while "hex(7):" gives an empty value.
            if (close == std::string_view::npos || close == 4 || close > 12 || close + 1 >= rest.size() ||
                rest[close + 1] != ':')
                Fail(AtLine("a typed hex value is not written as hex(type):"));
            uint32_t type = 0;
            for (char c : rest.substr(4, close - 4)) {
                int d = HexDigit(c);
                if (d < 0) Fail(AtLine("the type of a hex value is not hexadecimal"));
                type = type << 4 | static_cast<uint32_t>(d);
            }
            std::string bytes = HexBytes(rest.substr(close + 2));
            // Texts carry their terminator in hex form.
            if ((type == REG_SZ || type == REG_EXPAND_SZ) && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
            key.SetValue(name, type, std::move(bytes));
        } else {
            Fail(AtLine("the value is neither a quoted text, a dword nor hex bytes"));
        }
    }

    std::string_view text_;
    const std::string& fileName_;
    size_t pos_ = 0;
    size_t lineNumber_ = 0;
    TRegistryData data_;
};

}  // namespace

TRegistryData ParseRegistryText(std::string_view text, const std::string& fileName) {
    return Parser(text, fileName).Run();
}

// ---- the file -------------------------------------------------------------------------------------

namespace {

// Throws rather than building a store path on an empty home.
std::string UserHome() {
    std::string home = HomeFolder();
    if (!home.empty()) return home;
    throw ERegistryException("Cannot find the registry store: neither XDG_DATA_HOME nor HOME is set");
}

// A handle that closes itself.
class Fd {
public:
    // -1 stands for no handle.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) FileClose(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the handle over, so the destructor will not close it; Update passes it to
    // CloseReporting, which closes it once.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The file that a store name stands for: a store that is a symbolic link (a settings folder kept
// elsewhere) is its target, followed through any chain of links, so that the link itself stays.
std::string StoreTarget(const std::string& fileName) {
    namespace fs = std::filesystem;
    std::string path = fileName;
    // Follows at most 40 links and then throws ELOOP, so a cycle of links cannot loop forever.
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        // A path that is not a link, or whose status cannot be read, is taken as the target as it
        // stands.
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        std::string to = fs::read_symlink(path, ec).string();
        if (ec || to.empty()) return path;
        // A relative target is joined to the folder part of the link that names it.
        path = fs::path(to).is_absolute() ? to : ExtractFilePath(path) + to;
    }
    throw ERegistryException("Cannot write the registry store " + fileName + ": " + ErrnoText(ELOOP));
}

}  // namespace

// XDG_DATA_HOME counts only when it starts with '/'. Otherwise the home is used, so home /home/u
// gives /home/u/.local/share/pcksetup/registry.reg.
std::string RegistryStoreFileName() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Relative settings are to be ignored, as for every XDG base folder.
    std::string base = dataHome != nullptr && dataHome[0] == '/' ? std::string(dataHome)
                                                                  : UserHome() + "/.local/share";
    return IncludeTrailingPathDelimiter(base) + "pcksetup/registry.reg";
}

// Root and other users start from different standard content, as RunsAsAdministrator reports.
TRegistryStore::TRegistryStore() : TRegistryStore(RegistryStoreFileName(), StandardRegistryData(RunsAsAdministrator(), UserHome())) {}

TRegistryStore::TRegistryStore(std::string fileName, TRegistryData standard)
    : fileName_(std::move(fileName)), standard_(std::move(standard)) {}

// Takes no lock. A missing file gives a copy of standard_, and nothing is written until Update
// runs.
TRegistryData TRegistryStore::Read() const {
    Fd fd(OpenExactForReading(fileName_));
    if (fd.get() < 0) {
        // Only a missing file counts as empty; any other open error throws.
        if (errno == ENOENT) return standard_;
        throw ERegistryException("Cannot read the registry store " + fileName_ + ": " + ErrnoText(errno));
    }
    if (!HandleIsRegularFile(fd.get()))
        throw ERegistryException("Cannot read the registry store " + fileName_ + ": it is not a regular file");
    // The size is checked before reading, and again in the loop, because the file may grow while
    // it is being read.
    int64_t size = GetFileSize(fd.get());
    if (size < 0) throw ERegistryException("Cannot read the registry store " + fileName_ + ": " + ErrnoText(errno));
    if (size > kMaxStoreSize)
        throw ERegistryException("Cannot read the registry store " + fileName_ + ": it is implausibly large");
    std::string text;
    char buffer[65536];
    for (;;) {
        int32_t n = FileRead(fd.get(), buffer, sizeof buffer);
        if (n < 0) throw ERegistryException("Cannot read the registry store " + fileName_ + ": " + ErrnoText(errno));
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (static_cast<int64_t>(text.size()) > kMaxStoreSize)
            throw ERegistryException("Cannot read the registry store " + fileName_ + ": it is implausibly large");
    }
    return ParseRegistryText(text, fileName_);
}

// The order matters: find the target, make its folder, lock, read, change, write and flush the
// .new file, close it, rename it over the target, flush the folder. The lock file sits beside the
// target, so writers that reach the store through a link and through its own name share one lock.
void TRegistryStore::Update(const std::function<bool(TRegistryData&)>& change) {
    // Throws every time; each call below ends Update.
    auto fail = [this](const std::string& what) {
        throw ERegistryException("Cannot write the registry store " + fileName_ + ": " + what);
    };
    // The new content replaces the file the store name stands for, in that file's own folder (a
    // rename cannot cross file systems).
    const std::string store = StoreTarget(fileName_);
    std::string folder = ExtractFileDir(store);
    // Skipped when the target has no folder part.
    if (!folder.empty() && !ForceDirectories(folder)) fail("cannot create its folder " + folder);

    // The lock holds until this Fd is destroyed at return, so it covers the read, the write and
    // the rename.
    Fd lock(OpenLockFile(store + ".lock"));
    if (lock.get() < 0) fail("cannot open its lock file: " + ErrnoText(errno));
    if (!LockExclusiveWaiting(lock.get())) fail("cannot lock it: " + ErrnoText(errno));

    // Reading only after the lock is held means no other writer's change can land between this
    // read and the rename below.
    TRegistryData data = Read();
    // Nothing changed: no file is written, and the lock is released on return.
    if (!change(data)) return;
    std::string text = FormatRegistryText(data);

    // The new content goes to a file beside the store and replaces it only once it is complete on
    // disk. The lock keeps other writers away from this name; whatever a killed writer (or anyone
    // else) left there goes first, and the file is made new, so nothing standing at the name, a
    // FIFO or a link, is ever opened.
    std::string fresh = store + ".new";
    std::string reason;
    // Only a failed removal stops the write; a .new file that is not there is fine.
    if (RemoveOneFile(fresh, reason) == TRemoveResult::Failed) fail("cannot remove the stale " + fresh + ": " + reason);
    // Mode 0600 makes the store readable by its owner only.
    Fd out(FileCreateExclusive(fresh, 0600));
    if (out.get() < 0) fail("cannot create " + fresh + ": " + ErrnoText(errno));
    // A short write counts as a failure, just as a failed flush does.
    if (FileWrite(out.get(), text.data(), static_cast<int32_t>(text.size())) != static_cast<int32_t>(text.size()) ||
        !FlushToDisk(out.get())) {
        // errno is saved before RemoveOneFile can change it.
        int code = errno;
        RemoveOneFile(fresh, reason);
        fail(ErrnoText(code));
    }
    if (!CloseReporting(out.release())) {
        int code = errno;
        RemoveOneFile(fresh, reason);
        fail(ErrnoText(code));
    }
    // Within one folder the rename swaps in the whole new file at once, so readers see the old
    // content or the new, never a mix.
    if (std::rename(fresh.c_str(), store.c_str()) != 0) {
        int code = errno;
        RemoveOneFile(fresh, reason);
        fail(ErrnoText(code));
    }
    // Makes the rename itself durable. The new content is in place whatever this reports, so a
    // failure here is not turned into a failed write.
    FlushFolder(folder);
}

}  // namespace pck
