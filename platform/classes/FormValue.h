#pragma once
// A property value as form streams carry it: the unit of exchange between the form readers, the form
// writer, the text form parser and the property setters of the class registry.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"

namespace pck {

// The type bytes of the binary form format.
enum TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
};

// A value that does not fit what the property expects. The form reader adds the form, component and
// property names to the message.
class EPropertyValueError : public Exception {
public:
    using Exception::Exception;
};

struct TCollectionItem;

struct TValue {
    enum class Kind : uint8_t {
        Null,        // no value (the end marker of lists)
        Int,         // Int
        Float,       // Float; FloatType tells vaExtended, vaSingle, vaCurrency or vaDate
        String,      // Str: bytes (wide and UTF-8 strings arrive as UTF-8)
        Ident,       // Str: an identifier (enumeration value, colour name, handler name)
        Bool,        // Bool
        Binary,      // Str: the raw bytes
        Set,         // Names: the identifiers in the set
        List,        // Items
        Nil,         // an unassigned reference (nil)
        Collection,  // Collection
    };

    Kind kind = Kind::Null;
    int64_t Int = 0;
    double Float = 0;
    TValueType FloatType = vaExtended;
    bool Bool = false;
    std::string Str;
    std::vector<std::string> Names;
    std::vector<TValue> Items;
    std::vector<TCollectionItem> Collection;

    static TValue MakeInt(int64_t v);
    static TValue MakeFloat(double v, TValueType type = vaExtended);
    static TValue MakeString(std::string v);
    static TValue MakeIdent(std::string v);
    static TValue MakeBool(bool v);
    static TValue MakeBinary(std::string bytes);
    static TValue MakeSet(std::vector<std::string> names);
    static TValue MakeList(std::vector<TValue> items);
    static TValue MakeNil();

    // Typed access for setters: raise EPropertyValueError naming what was expected and found.
    int64_t AsInt() const;
    // AsInt within the range of a 32-bit Integer.
    int32_t AsInt32() const;
    double AsFloat() const;  // an integer is accepted too
    const std::string& AsString() const;
    const std::string& AsIdent() const;
    bool AsBool() const;
    const std::string& AsBinary() const;
    const std::vector<std::string>& AsSet() const;
    const std::vector<TValue>& AsList() const;
    // A list of strings (such as the lines of a string list property).
    std::vector<std::string> AsStringList() const;

    // "integer", "string", ... for messages.
    static const char* KindName(Kind kind);

    bool operator==(const TValue& other) const;
};

struct TNamedValue {
    std::string Name;
    TValue Value;
    bool operator==(const TNamedValue& other) const = default;
};

// One item of a collection value: an optional index and the item's properties.
struct TCollectionItem {
    bool HasIndex = false;
    int64_t Index = 0;
    std::vector<TNamedValue> Properties;
    bool operator==(const TCollectionItem& other) const = default;
};

// Appends a code point as UTF-8 (wide characters of forms; U+FFFD for what is not a character).
void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace pck
