/*
 * Converts form descriptions into TFormNode trees: TextParser reads the text format by recursive
 * descent, and ReadTreeNode reads the binary format through TReader. WriteFormTree writes a tree
 * back in the binary layout. The parser keeps one cursor and a line counter over a string_view.
 * Peek and AtWord skip blanks and comments before looking at anything, and every error raises
 * EFormError prefixed with the file name and current line. ParseForm, ParseObject and ParseValue
 * call one another for nested objects and values, and both kinds of recursion are capped at
 * MaxDepth.
 */
#include "platform/classes/TextForm.h"


#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/classes/FormReader.h"
#include "platform/classes/FormWriter.h"
#include "platform/os/TextCompare.h"

namespace pck {

namespace {

// Caps object nesting and value nesting separately, so deeply nested input raises an error instead
// of exhausting the stack.
constexpr int MaxDepth = 64;

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class TextParser {
public:
    TextParser(std::string_view text, const std::string& fileName) : text_(text), fileName_(fileName) {}

    // Exactly one root object is accepted; anything but blanks and comments after its 'end' is an
    // error.
    TFormNode ParseForm() {
        TFormNode root = ParseObject(0);
        SkipSpace();
        if (pos_ < text_.size()) Error("text after the final 'end'");
        return root;
    }

private:
    [[noreturn]] void Error(const std::string& what) const {
        // line_ counts the newlines consumed so far, so the reported line is the one where parsing
        // stopped.
        throw EFormError(fileName_ + "(" + std::to_string(line_) + "): " + what);
    }

    void SkipSpace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    char Peek() {
        SkipSpace();
        // '\0' at the end matches no token character, so callers that expect something report an
        // error.
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    void Expect(char c) {
        if (Peek() != c) Error(std::string("'") + c + "' expected");
        ++pos_;
    }

    // An identifier, dotted when allowDots ("Font.Height").
    std::string Ident(bool allowDots, const char* what) {
        // A dot is taken only when an identifier start follows it, so "Font.Height" is one name
        // while "A.1" stops after "A".
        if (!IsIdentStart(Peek())) Error(std::string(what) + " expected");
        size_t start = pos_;
        while (pos_ < text_.size() &&
               (IsIdentChar(text_[pos_]) ||
                (allowDots && text_[pos_] == '.' && pos_ + 1 < text_.size() && IsIdentStart(text_[pos_ + 1]))))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    bool AtWord(const char* word) {
        SkipSpace();
        size_t n = std::char_traits<char>::length(word);
        // The match ignores case and the word must not run on into identifier characters, so
        // "ending" does not match "end"; the cursor is not moved, and callers advance by the
        // word's length.
        if (pos_ + n > text_.size() || !SameText(std::string_view(text_).substr(pos_, n), word)) return false;
        return pos_ + n == text_.size() || !IsIdentChar(text_[pos_ + n]);
    }

    TFormNode ParseObject(int depth) {
        if (depth > MaxDepth) Error("objects nested too deeply");
        if (!AtWord("object")) Error("'object' expected");
        pos_ += 6;
        TFormNode node;
        std::string first = Ident(false, "a component name");
        // "object Name: Class" sets both fields; "object Class" alone leaves Name empty.
        if (Peek() == ':') {
            ++pos_;
            node.Name = first;
            node.ClassName = Ident(false, "a class name");
        } else {
            node.ClassName = first;
        }
        // Properties and nested objects may be interleaved in the text but are kept in separate
        // lists; the keywords are tested first, so no property can be named end or object.
        for (;;) {
            if (AtWord("end")) {
                pos_ += 3;
                return node;
            }
            if (AtWord("object")) {
                node.Children.push_back(ParseObject(depth + 1));
                continue;
            }
            // Checked before Ident so that running out of text reports a missing 'end'.
            if (pos_ >= text_.size()) Error("'end' expected");
            std::string name = Ident(true, "a property name or 'end'");
            Expect('=');
            // Each property value starts with a fresh value depth of 0.
            node.Properties.push_back({name, ParseValue(0)});
        }
    }

    std::string QuotedOrChar() {
        // One piece of a string: 'text' or #nn.
        std::string out;
        char c = text_[pos_];
        if (c == '\'') {
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size() || text_[pos_] == '\n') Error("unterminated string");
                if (text_[pos_] == '\'') {
                    // A doubled quote stands for one quote, so 'it''s' gives it's; a newline
                    // inside a string is an error.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        out += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return out;
                }
                out += text_[pos_++];
            }
        }
        // The caller has already seen either a quote or '#', so reaching here means '#'.
        ++pos_;  // '#'
        uint32_t code = 0;
        // '$' switches to hex: #65 and #$41 both give code 65, and #$263A gives 9786, which is
        // stored as UTF-8.
        bool hex = pos_ < text_.size() && text_[pos_] == '$';
        if (hex) ++pos_;
        size_t start = pos_;
        while (pos_ < text_.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text_[pos_]))
                                           : std::isdigit(static_cast<unsigned char>(text_[pos_])))) {
            code = code * (hex ? 16 : 10) +
                   static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(text_[pos_]))
                                             ? text_[pos_] - '0'
                                             : std::tolower(static_cast<unsigned char>(text_[pos_])) - 'a' + 10);
            // Checked after every digit, so the code cannot overflow before the range error is
            // raised.
            if (code > 0xFFFF) Error("character code out of range");
            ++pos_;
        }
        if (pos_ == start) Error("character code expected after '#'");
        // Codes up to 255 are the bytes of the single-byte string; larger ones are wide characters.
        if (code < 256)
            out += static_cast<char>(code);
        else
            AppendUtf8(out, code);
        return out;
    }

    TValue ParseString() {
        std::string s;
        for (;;) {
            while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) s += QuotedOrChar();
            // "'abc' +" continues the string on the next line.
            if (Peek() == '+') {
                ++pos_;
                char c = Peek();
                // A '+' must be followed by another string piece.
                if (c != '\'' && c != '#') Error("a string expected after '+'");
                continue;
            }
            return TValue::MakeString(std::move(s));
        }
    }

    TValue ParseNumber() {
        size_t start = pos_;
        if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '$') {
            ++pos_;
            size_t digits = pos_;
            while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            // At most 16 hex digits are accepted, which is the most that fits in 64 bits.
            if (pos_ == digits || pos_ - digits > 16) Error("invalid hexadecimal number");
            std::string hex(text_.substr(digits, pos_ - digits));
            uint64_t v = std::strtoull(hex.c_str(), nullptr, 16);
            auto value = static_cast<int64_t>(v);
            // Up to 8 digits are read as a signed 32-bit value, so $FFFFFFFF gives -1; longer ones
            // are read as 64-bit.
            if (pos_ - digits <= 8) value = static_cast<int32_t>(static_cast<uint32_t>(v));
            // Negation is done in unsigned arithmetic; for example, -$10 gives -16, and a leading
            // '+' changes nothing.
            if (text_[start] == '-') value = static_cast<int64_t>(0 - static_cast<uint64_t>(value));
            return TValue::MakeInt(value);
        }
        size_t digits = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ == digits) Error("a number expected");
        bool isFloat = false;
        // A fraction or an exponent makes the number a float; "1." is accepted.
        if (pos_ < text_.size() && text_[pos_] == '.') {
            isFloat = true;
            ++pos_;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            isFloat = true;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
            size_t exp = pos_;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            if (pos_ == exp) Error("invalid exponent");
        }
        std::string number(text_.substr(start, pos_ - start));
        TValueType floatType = vaExtended;
        // A suffix of s, c or d that is not followed by identifier characters selects single,
        // currency or date and forces a float, so "5c" is currency 5.0; the suffix is not part of
        // the number text.
        if (pos_ < text_.size() && (text_[pos_] == 's' || text_[pos_] == 'c' || text_[pos_] == 'd') &&
            (pos_ + 1 >= text_.size() || !IsIdentChar(text_[pos_ + 1]))) {
            floatType = text_[pos_] == 's' ? vaSingle : text_[pos_] == 'c' ? vaCurrency : vaDate;
            isFloat = true;
            ++pos_;
        }
        // Any other letter, digit or underscore right after the number is rejected, as in "12px".
        if (pos_ < text_.size() && IsIdentChar(text_[pos_])) Error("invalid number");
        // errno is cleared so that ERANGE can only come from the conversion below.
        errno = 0;
        if (isFloat) {
            double v = std::strtod(number.c_str(), nullptr);
            // Only overflow to infinity is an error; underflow toward zero is accepted.
            if (errno == ERANGE && std::isinf(v)) Error("number out of range");
            // The value is what the binary form will hold: singles have float precision, currency
            // counts ten-thousandths.
            if (floatType == vaSingle) {
                if (std::fabs(v) > 3.4e38) Error("number out of range");
                v = static_cast<float>(v);
            } else if (floatType == vaCurrency) {
                if (std::fabs(v) >= 9.2e14) Error("number out of range");
                // Currency is rounded to four decimals, so 1.23456c becomes 1.2346.
                v = std::round(v * 10000.0) / 10000.0;
            }
            return TValue::MakeFloat(v, floatType);
        }
        // An integer outside the 64-bit range sets ERANGE and is rejected.
        long long v = std::strtoll(number.c_str(), nullptr, 10);
        if (errno == ERANGE) Error("number out of range");
        return TValue::MakeInt(v);
    }

    TValue ParseBinary() {
        ++pos_;  // '{'
        std::string bytes;
        int high = -1;
        for (;;) {
            // Blanks and comments may appear between the digits, since SkipSpace runs before each
            // one.
            SkipSpace();
            if (pos_ >= text_.size()) Error("'}' expected");
            char c = text_[pos_++];
            if (c == '}') break;
            if (!std::isxdigit(static_cast<unsigned char>(c))) Error("hexadecimal digit expected in binary data");
            int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            if (high < 0) {
                high = digit;
            } else {
                // Digits pair up high nibble first, so {0A FF} gives the bytes 10 and 255.
                bytes += static_cast<char>(high * 16 + digit);
                high = -1;
            }
        }
        if (high >= 0) Error("odd number of hexadecimal digits in binary data");
        return TValue::MakeBinary(std::move(bytes));
    }

    TValue ParseValue(int depth) {
        if (depth > MaxDepth) Error("values nested too deeply");
        // The first significant character decides the kind of value.
        char c = Peek();
        if (c == '\'' || c == '#') return ParseString();
        if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) return ParseNumber();
        if (c == '{') return ParseBinary();
        if (c == '[') {
            ++pos_;
            std::vector<std::string> names;
            // An empty set "[]" is allowed; elements are separated by commas.
            if (Peek() != ']') {
                for (;;) {
                    names.push_back(Ident(false, "a set element"));
                    if (Peek() == ',') {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            Expect(']');
            return TValue::MakeSet(std::move(names));
        }
        if (c == '(') {
            ++pos_;
            std::vector<TValue> items;
            // List items are separated only by blanks, and nested values count one level deeper.
            while (Peek() != ')') {
                // Needed because Peek returns '\0' at the end, which never equals ')'.
                if (pos_ >= text_.size()) Error("')' expected");
                items.push_back(ParseValue(depth + 1));
            }
            ++pos_;
            return TValue::MakeList(std::move(items));
        }
        if (c == '<') {
            ++pos_;
            TValue v;
            v.kind = TValue::Kind::Collection;
            while (Peek() != '>') {
                // A collection item is "item", an optional [index], properties, then "end"; the
                // items run until '>'.
                if (!AtWord("item")) Error("'item' or '>' expected");
                pos_ += 4;
                TCollectionItem item;
                if (Peek() == '[') {
                    ++pos_;
                    item.HasIndex = true;
                    TValue index = ParseNumber();
                    // An index must be an integer; a float such as 1.5 is rejected.
                    if (index.kind != TValue::Kind::Int) Error("an item index must be an integer");
                    item.Index = index.Int;
                    Expect(']');
                }
                while (!AtWord("end")) {
                    if (pos_ >= text_.size()) Error("'end' expected");
                    std::string name = Ident(true, "a property name or 'end'");
                    Expect('=');
                    item.Properties.push_back({name, ParseValue(depth + 1)});
                }
                pos_ += 3;
                v.Collection.push_back(std::move(item));
            }
            ++pos_;
            return v;
        }
        // A bare keyword is rejected here so that a missing value cannot swallow the next 'end' or
        // 'object'.
        if (AtWord("end") || AtWord("object")) Error("a value expected");
        if (IsIdentStart(c)) {
            std::string ident = Ident(true, "a value");
            // True, False and nil are matched ignoring case; any other identifier, dots included,
            // becomes an identifier value.
            if (SameText(ident, "True")) return TValue::MakeBool(true);
            if (SameText(ident, "False")) return TValue::MakeBool(false);
            if (SameText(ident, "nil")) return TValue::MakeNil();
            return TValue::MakeIdent(std::move(ident));
        }
        // Error does not return, so no value is needed after it.
        Error(pos_ >= text_.size() ? "a value expected" : std::string("unexpected character '") + c + "'");
    }

    std::string_view text_;
    // Held by reference, so the caller's file name must outlive the parser.
    const std::string& fileName_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Reads the layout WriteFormTree writes: class name, name, properties up to an end marker, then
// children up to an end marker.
TFormNode ReadTreeNode(TReader& reader, int depth) {
    if (depth > MaxDepth) reader.Error("components nested too deeply");
    // The error context is cleared while the header is read, then set to the component and
    // property for each value.
    reader.SetContext("", "");
    TFormNode node;
    node.ClassName = reader.ReadStr();
    node.Name = reader.ReadStr();
    while (!reader.EndOfList()) {
        std::string name = reader.ReadStr();
        // A component without a name is identified by its class name in errors.
        reader.SetContext(node.Name.empty() ? node.ClassName : node.Name, name);
        if (name.empty()) reader.Error("a property without name");
        node.Properties.push_back({name, reader.ReadValue()});
    }
    while (!reader.EndOfList()) node.Children.push_back(ReadTreeNode(reader, depth + 1));
    return node;
}

}  // namespace

const TNamedValue* TFormNode::FindProperty(const std::string& name) const {
    for (const TNamedValue& p : Properties)
        if (SameText(p.Name, name)) return &p;
    return nullptr;
}

TFormNode ParseTextForm(std::string_view text, const std::string& fileName) {
    // Editors may put a UTF-8 byte order mark in front.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return TextParser(text, fileName).ParseForm();
}

TFormNode ReadTextFormFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EInOutError(errno, "Cannot open file " + fileName);
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw EInOutError(errno, "Cannot read from " + fileName);
    // The temporary string lives until the end of this full expression, which outlasts the parse
    // that views it.
    return ParseTextForm(content.str(), fileName);
}

TFormNode ReadFormTree(const void* data, size_t size, const std::string& formName) {
    TReader reader(data, size, formName);
    // The signature must be consumed before the root component.
    reader.ReadSignature();
    return ReadTreeNode(reader, 0);
}

// Writes no signature. When writeChild is set, it takes over writing each direct child and
// everything inside it; otherwise this function calls itself for each child.
void WriteFormTree(TWriter& writer, const TFormNode& node, const std::function<void(const TFormNode&)>& writeChild) {
    writer.WriteStr(node.ClassName);
    writer.WriteStr(node.Name);
    for (const TNamedValue& p : node.Properties) {
        writer.WritePropName(p.Name);
        writer.WriteValue(p.Value);
    }
    writer.WriteListEnd();
    for (const TFormNode& child : node.Children) {
        if (writeChild)
            writeChild(child);
        else
            WriteFormTree(writer, child);
    }
    writer.WriteListEnd();
}

}  // namespace pck
