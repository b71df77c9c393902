/*
 * Reads a binary form stream into an existing root component. After the TPF0 signature comes the
 * root: a class name, a component name, properties up to a null byte, then nested components in
 * the same layout up to a null byte. The reader looks up each property in the class registry;
 * otherwise it offers the property name to the component's filer definitions. Events are bound to
 * methods the root's class publishes, and nested components are bound to the root's published
 * fields. Every failure raises EFormError naming the form, the current component and property, and
 * the byte offset. Loaded runs only after the whole stream has been read.
 */
#include "platform/classes/FormReader.h"


#include <any>
#include <cmath>
#include <cstring>

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/Component.h"
#include "platform/classes/DesignPosition.h"
#include "platform/classes/Streams.h"
#include "platform/os/Endian.h"
#include "platform/os/TextCompare.h"

namespace pck {

namespace {

// Crafted streams must not exhaust the stack through nesting.
constexpr int MaxComponentDepth = 64;
// Limits how deeply lists and collections may nest inside a single value.
constexpr int MaxValueDepth = 32;

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const uint8_t* data, size_t units) {
    // The input is little-endian UTF-16, and each code point is passed to AppendUtf8.
    std::string out;
    auto put = [&out](uint32_t cp) { AppendUtf8(out, cp); };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = LoadLE16(data + 2 * i);
        // A high surrogate followed by a low one forms a pair, for example D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t v = LoadLE16(data + 2 * i + 2);
            if (v >= 0xDC00 && v < 0xE000) {
                put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        // A unit that does not form a pair is passed on as it is.
        put(u);
    }
    return out;
}

}  // namespace

// Decodes the 80-bit extended layout: a 64-bit mantissa with an explicit integer bit, then 15
// exponent bits biased by 16383, with the sign in the top bit of byte 9.
double ExtendedToDouble(const uint8_t bytes[10]) {
    uint64_t mantissa = LoadLE64(bytes);
    int exponent = LoadLE16(bytes + 8) & 0x7FFF;
    bool negative = (bytes[9] & 0x80) != 0;
    double value;
    if (exponent == 0 && mantissa == 0) {
        value = 0;
    } else if (exponent == 0x7FFF) {
        // The shift drops the explicit integer bit; if nothing else is set the value is infinity,
        // otherwise it is NaN.
        value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    } else {
        // The integer bit sits at bit 63, hence the extra 63, so 1.0, stored as mantissa 2^63 with
        // exponent 16383, gives ldexp(2^63, -63) = 1.
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}

void DoubleToExtended(double value, uint8_t bytes[10]) {
    uint64_t mantissa = 0;
    int exponent = 0;
    bool negative = std::signbit(value);
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        // NaN is written with the integer bit and the top fraction bit set.
        mantissa = 0xC000000000000000ULL;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ULL;
    } else if (value != 0) {
        int e = 0;
        double fraction = std::frexp(std::fabs(value), &e);  // value = fraction * 2^e, fraction in [0.5, 1)
        // The fraction scaled by 2^64 lies in [2^63, 2^64), so the integer bit lands on bit 63 and
        // the double's 53 bits fit exactly.
        mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
        // frexp counts from a fraction of 0.5, so one is taken off: 1.0 gives fraction 0.5 and e
        // 1, hence exponent 16383.
        exponent = e - 1 + 16383;
    }
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
    bytes[8] = static_cast<uint8_t>(exponent & 0xFF);
    bytes[9] = static_cast<uint8_t>(((exponent >> 8) & 0x7F) | (negative ? 0x80 : 0));
}

TReader::TReader(const void* data, size_t size, std::string formName)
    : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0), formName_(std::move(formName)) {}

void TReader::Error(const std::string& detail) const {
    // The message names the form, then Component.Property when either is known, then the offset;
    // the function always throws.
    std::string where = "Error reading form " + formName_;
    if (!component_.empty() || !property_.empty()) {
        where += ", ";
        if (!component_.empty()) where += component_;
        if (!property_.empty()) where += (component_.empty() ? "" : ".") + property_;
    }
    throw EFormError(where + Format(" (at byte %zu): ", pos_) + detail);
}

void TReader::Need(size_t count) const {
    // Comparing against the bytes that remain, rather than adding to pos_, cannot overflow,
    // because pos_ never passes size_.
    if (count > size_ - pos_) Error("the stream ends early");
}

uint8_t TReader::ReadByte() {
    Need(1);
    return data_[pos_++];
}

int32_t TReader::ReadInt32Raw() {
    Need(4);
    uint32_t v = LoadLE32(data_ + pos_);
    pos_ += 4;
    return static_cast<int32_t>(v);
}

TValueType TReader::NextValue() const {
    Need(1);
    // Peeks at the next type byte without consuming it.
    return static_cast<TValueType>(data_[pos_]);
}

bool TReader::EndOfList() {
    // A null byte ends value lists, property lists and component lists, and it is consumed only
    // when found.
    if (NextValue() != vaNull) return false;
    ++pos_;
    return true;
}

std::string TReader::ReadStr() {
    // A short string has a one-byte length, so it holds at most 255 bytes.
    size_t length = ReadByte();
    Need(length);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return s;
}

void TReader::ReadSignature() {
    Need(4);
    if (std::memcmp(data_ + pos_, "TPF0", 4) != 0) Error("not a binary form (no TPF0 signature)");
    pos_ += 4;
}

TValue TReader::ReadValue() { return ReadValueOfType(static_cast<TValueType>(ReadByte()), 0); }

TValue TReader::ReadValueOfType(TValueType type, int depth) {
    if (depth > MaxValueDepth) Error("values nested too deeply");
    // The 32-bit count is multiplied by the unit size and checked against the remaining bytes, so
    // takeBytes can copy without a further check.
    auto readLength = [this](size_t unit) -> size_t {
        int32_t count = ReadInt32Raw();
        if (count < 0) Error(Format("negative length %d", count));
        size_t bytes = static_cast<size_t>(count) * unit;
        if (bytes > size_ - pos_) Error(Format("a length of %d runs past the end of the stream", count));
        return bytes;
    };
    auto takeBytes = [this](size_t n) {
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    };
    switch (type) {
        case vaNull: return TValue{};
        case vaList: {
            std::vector<TValue> items;
            while (!EndOfList()) items.push_back(ReadValueOfType(static_cast<TValueType>(ReadByte()), depth + 1));
            return TValue::MakeList(std::move(items));
        }
        case vaInt8: return TValue::MakeInt(static_cast<int8_t>(ReadByte()));
        case vaInt16: {
            Need(2);
            auto v = static_cast<int16_t>(LoadLE16(data_ + pos_));
            pos_ += 2;
            return TValue::MakeInt(v);
        }
        case vaInt32: return TValue::MakeInt(ReadInt32Raw());
        case vaInt64: {
            Need(8);
            uint64_t v = LoadLE64(data_ + pos_);
            pos_ += 8;
            return TValue::MakeInt(static_cast<int64_t>(v));
        }
        case vaExtended: {
            Need(10);
            double v = ExtendedToDouble(data_ + pos_);
            pos_ += 10;
            return TValue::MakeFloat(v, vaExtended);
        }
        case vaSingle: {
            Need(4);
            float f;
            std::memcpy(&f, data_ + pos_, 4);
            pos_ += 4;
            return TValue::MakeFloat(f, vaSingle);
        }
        case vaCurrency:
        case vaDate: {
            Need(8);
            double v;
            int64_t scaled = 0;
            // Currency is a 64-bit count of ten-thousandths, so a count of 12345 reads as 1.2345;
            // a date is a plain double.
            if (type == vaCurrency) {
                std::memcpy(&scaled, data_ + pos_, 8);
                v = static_cast<double>(scaled) / 10000.0;
            } else {
                std::memcpy(&v, data_ + pos_, 8);
            }
            pos_ += 8;
            TValue value = TValue::MakeFloat(v, type);
            // A double holds 53 of the count's 64 bits: the exact count goes along for the writer.
            value.Int = scaled;
            // For a date, Int stays 0.
            return value;
        }
        case vaString: return TValue::MakeString(ReadStr());
        case vaIdent: return TValue::MakeIdent(ReadStr());
        case vaFalse: return TValue::MakeBool(false);
        case vaTrue: return TValue::MakeBool(true);
        case vaBinary: return TValue::MakeBinary(takeBytes(readLength(1)));
        case vaLString:
        case vaUTF8String: return TValue::MakeString(takeBytes(readLength(1)));
        case vaWString: {
            size_t bytes = readLength(2);
            // The length was multiplied by two, so bytes is even and each unit is whole.
            std::string s = Utf16ToUtf8(data_ + pos_, bytes / 2);
            pos_ += bytes;
            return TValue::MakeString(std::move(s));
        }
        case vaSet: {
            std::vector<std::string> names;
            // A set is a run of short strings ended by an empty one.
            for (;;) {
                std::string name = ReadStr();
                if (name.empty()) break;
                names.push_back(std::move(name));
            }
            return TValue::MakeSet(std::move(names));
        }
        case vaNil: return TValue::MakeNil();
        case vaCollection: {
            TValue v;
            v.kind = TValue::Kind::Collection;
            while (!EndOfList()) {
                TCollectionItem item;
                TValueType t = NextValue();
                // An item may start with an integer index, read as an ordinary integer value.
                if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
                    item.HasIndex = true;
                    item.Index = ReadValueOfType(static_cast<TValueType>(ReadByte()), depth + 1).Int;
                }
                if (ReadByte() != vaList) Error("a collection item must begin with a list");
                while (!EndOfList()) {
                    std::string name = ReadStr();
                    // Inside the item, short property names alternate with values until a null
                    // byte.
                    item.Properties.push_back({name, ReadValueOfType(static_cast<TValueType>(ReadByte()), depth + 1)});
                }
                v.Collection.push_back(std::move(item));
            }
            return v;
        }
    }
    // Stepping back makes the reported offset point at the unknown type byte.
    --pos_;
    Error(Format("invalid value type %d", static_cast<int>(type)));
}

int64_t TReader::ReadInteger() {
    TValue v = ReadValue();
    if (v.kind != TValue::Kind::Int) Error(std::string("an integer expected, found ") + TValue::KindName(v.kind));
    return v.Int;
}

std::string TReader::ReadString() {
    TValue v = ReadValue();
    if (v.kind != TValue::Kind::String) Error(std::string("a string expected, found ") + TValue::KindName(v.kind));
    return v.Str;
}

std::string TReader::ReadIdent() {
    TValue v = ReadValue();
    if (v.kind != TValue::Kind::Ident) Error(std::string("an identifier expected, found ") + TValue::KindName(v.kind));
    return v.Str;
}

bool TReader::ReadBoolean() {
    TValue v = ReadValue();
    if (v.kind != TValue::Kind::Bool) Error(std::string("a boolean expected, found ") + TValue::KindName(v.kind));
    return v.Bool;
}

double TReader::ReadFloat() {
    TValue v = ReadValue();
    if (v.kind != TValue::Kind::Float && v.kind != TValue::Kind::Int)
        Error(std::string("a number expected, found ") + TValue::KindName(v.kind));
    // An integer value is accepted where a number is wanted and converted to double.
    return v.kind == TValue::Kind::Int ? static_cast<double>(v.Int) : v.Float;
}

void TReader::DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc&, bool) {
    // While reading, a definition counts only if its name matches the property being read, and
    // only the first matching one runs; hasData and the write procedure are ignored.
    if (handled_ || !readData || !SameText(name, property_)) return;
    handled_ = true;
    readData(*this);
}

void TReader::DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc&, bool) {
    if (handled_ || !readData || !SameText(name, property_)) return;
    handled_ = true;
    // A binary property must be the binary type byte followed by a 32-bit length.
    TValueType type = static_cast<TValueType>(ReadByte());
    if (type != vaBinary) {
        --pos_;
        Error(Format("binary data expected, found value type %d", static_cast<int>(type)));
    }
    int32_t length = ReadInt32Raw();
    if (length < 0) Error(Format("negative length %d", length));
    if (static_cast<size_t>(length) > size_ - pos_)
        Error(Format("a length of %d runs past the end of the stream", length));
    // The procedure sees exactly the property's bytes, so it cannot read into what follows.
    TBufferStream view(data_ + pos_, static_cast<size_t>(length));
    // Other exceptions from the procedure are raised again as EFormError, with the position added.
    try {
        readData(view);
    } catch (const EFormError&) {
        throw;
    } catch (const std::exception& e) {
        Error(e.what());
    }
    // The whole value is skipped, however much of it the procedure read.
    pos_ += static_cast<size_t>(length);
}

void TReader::ReadProperty(TComponent& instance, const TClassInfo& info, TComponent& root) {
    // property_ stays set while the value is read, so every error in between names the property.
    property_ = ReadStr();
    if (property_.empty()) Error("a property without name");
    if (const TPropInfo* prop = info.FindProperty(property_)) {
        TValue value = ReadValue();
        try {
            if (prop->IsEvent()) {
                // A nil value clears the event, and an identifier names a handler.
                if (value.kind == TValue::Kind::Nil) {
                    prop->SetEvent(instance, std::any());
                } else if (value.kind == TValue::Kind::Ident) {
                    // Handlers come from the root's class, never from the component the event
                    // belongs to, and are bound to the root object.
                    const TClassInfo* rootInfo = FindClass(root.ClassName());
                    const TMethodInfo* method = rootInfo ? rootInfo->FindMethod(value.Str) : nullptr;
                    if (!method) Error("the method " + value.Str + " is not published by " + root.ClassName());
                    prop->SetEvent(instance, method->Bind(root));
                } else {
                    Error(std::string("a method name expected, found ") + TValue::KindName(value.kind));
                }
            } else if (prop->Set) {
                prop->Set(instance, value);
            } else {
                Error("the property cannot be set");
            }
        } catch (const EFormError&) {
            // EFormError passes through untouched; any other failure in a setter is reported with
            // the component, the property and the offset.
            throw;
        } catch (const std::exception& e) {
            Error(e.what());
        }
    } else {
        // The flag is reset before the definitions run, and the design position is offered first,
        // ahead of the component's own definitions.
        handled_ = false;
        DefineDesignPosition(*this, instance);
        instance.DefineProperties(*this);
        if (!handled_) Error("the property does not exist in " + instance.ClassName());
    }
    // Cleared so that later errors do not name a property that is finished.
    property_.clear();
}

void TReader::ReadProperties(TComponent& instance, TComponent& root) {
    // The class info is looked up by the instance's runtime ClassName, not by the class name in
    // the stream.
    const TClassInfo* info = FindClass(instance.ClassName());
    if (!info) Error("the class " + instance.ClassName() + " is not registered");
    while (!EndOfList()) ReadProperty(instance, *info, root);
}

void TReader::ReadComponent(TComponent* parent, TComponent& root, int depth) {
    if (depth > MaxComponentDepth) Error("components nested too deeply");
    // Cleared before the names are read, so an error there does not name the previous component.
    component_.clear();
    std::string className = ReadStr();
    std::string name = ReadStr();
    component_ = name.empty() ? className : name;
    TComponent* instance = &root;
    // Only nested components are created; for the root the stream's class name is read but not
    // checked, and the existing root receives the properties.
    if (parent) {
        const TClassInfo* info = FindClass(className);
        if (!info) Error("the class " + className + " is not registered");
        if (!info->CanCreate()) Error("the class " + className + " cannot be created from a form");
        try {
            // Every created component is owned by the root, whatever its nesting; the nesting
            // reaches it only through SetParentComponent.
            instance = info->Create(&root);
        } catch (const std::exception& e) {
            Error(e.what());
        }
        instance->SetState(csLoading);
        instance->SetState(csReading);
        // It goes on loaded_ right after creation, so a later failure still clears its flags.
        loaded_.push_back(instance);
        instance->SetName(name);
        try {
            // A named component is stored into the root's published field of the same name, if the
            // root's class has one.
            if (!name.empty())
                if (const TClassInfo* rootInfo = FindClass(root.ClassName()))
                    if (const TFieldInfo* field = rootInfo->FindField(name)) field->Bind(root, instance);
            instance->SetParentComponent(parent);
        } catch (const std::exception& e) {
            Error(e.what());
        }
    } else {
        // A root keeps its own name when the stream gives an empty one.
        if (!name.empty()) root.SetName(name);
    }
    ReadProperties(*instance, root);
    while (!EndOfList()) ReadComponent(instance, root, depth + 1);
    // Cleared after the children, so errors in the parent's trailing data do not name a child.
    component_.clear();
}

void TReader::ReadRootComponent(TComponent& root) {
    // Sets the filer's root and restarts the list of components read.
    root_ = &root;
    loaded_.clear();
    root.SetState(csLoading);
    root.SetState(csReading);
    loaded_.push_back(&root);
    try {
        ReadSignature();
        ReadComponent(nullptr, root, 0);
    } catch (...) {
        // Components read so far stay with their owner, but none must believe it is still loading.
        for (TComponent* c : loaded_) {
            c->ClearState(csReading);
            c->ClearState(csLoading);
        }
        throw;
    }
    // Every component stops reading before any Loaded runs; Loaded then runs in reading order,
    // starting with the root.
    for (TComponent* c : loaded_) c->ClearState(csReading);
    for (TComponent* c : loaded_) {
        try {
            c->Loaded();
            // An override that forgot the base class must not leave the component loading for good.
            c->ClearState(csLoading);
        } catch (const EFormError&) {
            throw;
        } catch (const std::exception& e) {
            // The error names the component whose Loaded failed, not the last one read.
            component_ = c->Name();
            Error(std::string("Loaded: ") + e.what());
        }
    }
}

// Reads the given bytes into root, using formName in error messages.
void ReadComponentFromBytes(const void* data, size_t size, TComponent& root, const std::string& formName) {
    TReader reader(data, size, formName);
    reader.ReadRootComponent(root);
}

}  // namespace pck
