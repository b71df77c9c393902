/*
 * Each factory builds one TValue kind with its payload, and each accessor checks the kind before
 * handing back that payload, raising EPropertyValueError with the texts from KindName. String,
 * Ident and Binary all keep their bytes in Str, and Float carries FloatType as well, so kind alone
 * tells these values apart. Equality compares only the payload that belongs to the kind, and
 * AppendUtf8 turns code points from wide form strings into UTF-8.
 */
#include "platform/classes/FormValue.h"

#include <cmath>
#include <limits>

namespace pck {

// Every factory starts from a default TValue, so the fields of other kinds keep their zero or
// empty defaults.
TValue TValue::MakeInt(int64_t v) {
    TValue r;
    r.kind = Kind::Int;
    r.Int = v;
    return r;
}

// FloatType records which stream type the number came from, so that the writer can emit the same
// type again.
TValue TValue::MakeFloat(double v, TValueType type) {
    TValue r;
    r.kind = Kind::Float;
    r.Float = v;
    r.FloatType = type;
    return r;
}

TValue TValue::MakeString(std::string v) {
    TValue r;
    r.kind = Kind::String;
    r.Str = std::move(v);
    return r;
}

TValue TValue::MakeIdent(std::string v) {
    TValue r;
    r.kind = Kind::Ident;
    r.Str = std::move(v);
    return r;
}

TValue TValue::MakeBool(bool v) {
    TValue r;
    r.kind = Kind::Bool;
    r.Bool = v;
    return r;
}

// The raw bytes share Str with strings and identifiers, so AsString on a binary value raises even
// though the bytes are there.
TValue TValue::MakeBinary(std::string bytes) {
    TValue r;
    r.kind = Kind::Binary;
    r.Str = std::move(bytes);
    return r;
}

TValue TValue::MakeSet(std::vector<std::string> names) {
    TValue r;
    r.kind = Kind::Set;
    r.Names = std::move(names);
    return r;
}

TValue TValue::MakeList(std::vector<TValue> items) {
    TValue r;
    r.kind = Kind::List;
    r.Items = std::move(items);
    return r;
}

TValue TValue::MakeNil() {
    TValue r;
    r.kind = Kind::Nil;
    return r;
}

const char* TValue::KindName(Kind kind) {
    switch (kind) {
        case Kind::Null: return "no value";
        case Kind::Int: return "an integer";
        case Kind::Float: return "a floating-point number";
        case Kind::String: return "a string";
        case Kind::Ident: return "an identifier";
        case Kind::Bool: return "a boolean";
        case Kind::Binary: return "binary data";
        case Kind::Set: return "a set";
        case Kind::List: return "a list";
        case Kind::Nil: return "nil";
        case Kind::Collection: return "a collection";
    }
    // Reached only for a kind byte outside the enumeration, since every listed kind returns inside
    // the switch.
    return "an unknown value";
}

namespace {

[[noreturn]] void Mismatch(const char* expected, TValue::Kind found) {
    // A string value asked for as an integer gives the message "an integer expected, found a
    // string".
    throw EPropertyValueError(std::string(expected) + " expected, found " + TValue::KindName(found));
}

}  // namespace

int64_t TValue::AsInt() const {
    if (kind != Kind::Int) Mismatch("an integer", kind);
    return Int;
}

int32_t TValue::AsInt32() const {
    // For example, 3000000000 passes AsInt but is above 2147483647, so it raises "the integer
    // 3000000000 is out of range".
    int64_t v = AsInt();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EPropertyValueError(Format("the integer %lld is out of range", static_cast<long long>(v)));
    return static_cast<int32_t>(v);
}

double TValue::AsFloat() const {
    // Integers are widened to double, which rounds beyond 2^53.
    if (kind == Kind::Int) return static_cast<double>(Int);
    if (kind != Kind::Float) Mismatch("a number", kind);
    return Float;
}

const std::string& TValue::AsString() const {
    if (kind != Kind::String) Mismatch("a string", kind);
    return Str;
}

const std::string& TValue::AsIdent() const {
    if (kind != Kind::Ident) Mismatch("an identifier", kind);
    return Str;
}

bool TValue::AsBool() const {
    if (kind != Kind::Bool) Mismatch("a boolean", kind);
    return Bool;
}

const std::string& TValue::AsBinary() const {
    if (kind != Kind::Binary) Mismatch("binary data", kind);
    return Str;
}

const std::vector<std::string>& TValue::AsSet() const {
    if (kind != Kind::Set) Mismatch("a set", kind);
    return Names;
}

const std::vector<TValue>& TValue::AsList() const {
    if (kind != Kind::List) Mismatch("a list", kind);
    return Items;
}

std::vector<std::string> TValue::AsStringList() const {
    std::vector<std::string> lines;
    for (const TValue& item : AsList()) {
        // The first item that is not a string aborts the whole conversion.
        if (item.kind != Kind::String) Mismatch("a list of strings with a string", item.kind);
        lines.push_back(item.Str);
    }
    return lines;
}

bool TValue::operator==(const TValue& other) const {
    // Different kinds are never equal, so Int 1 and Float 1.0 compare unequal.
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::Null:
        case Kind::Nil: return true;
        case Kind::Int: return Int == other.Int;
        case Kind::Float:
            // Both values must have the same FloatType, so a vaSingle 1.0 differs from a
            // vaExtended 1.0. Two NaNs count as equal here, although IEEE comparison calls them
            // unequal.
            return FloatType == other.FloatType &&
                   (Float == other.Float || (std::isnan(Float) && std::isnan(other.Float)));
        case Kind::String:
        case Kind::Ident:
        case Kind::Binary: return Str == other.Str;
        case Kind::Bool: return Bool == other.Bool;
        case Kind::Set: return Names == other.Names;
        case Kind::List: return Items == other.Items;
        case Kind::Collection: return Collection == other.Collection;
    }
    return false;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    // Surrogates and values above 0x10FFFF become U+FFFD, which is written as EF BF BD.
    if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two-byte form: for example, 0xE9 gives C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four-byte form for 0x10000 through 0x10FFFF: for example, 0x1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace pck
