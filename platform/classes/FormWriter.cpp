/*
 * Serialises a component tree into the binary form format through stream_. WriteRootComponent
 * stores the root, writes the signature and starts WriteComponent, which recurses through
 * GetChildren. Each component is written as its class name and its name, then its properties, an
 * end marker, its children and a second end marker. Published properties come from the class
 * registry and are followed by the design position and the component's own DefineProperties.
 * WriteValue picks the type byte for each TValue and recurses for lists and collections.
 */
#include "platform/classes/FormWriter.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/Component.h"
#include "platform/classes/DesignPosition.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/Streams.h"

namespace pck {

void TWriter::WriteByte(uint8_t b) { stream_.WriteBuffer(&b, 1); }

// Writes the lowest byte first, so 0x12345678 becomes 78 56 34 12. The unsigned cast keeps the
// shifts defined for negative values.
void TWriter::WriteInt32Raw(int32_t v) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    stream_.WriteBuffer(bytes, 4);
}

void TWriter::WriteSignature() { stream_.WriteBuffer("TPF0", 4); }

void TWriter::WriteStr(const std::string& value) {
    // The one-byte length limits names to 255 bytes. The message shows only the first 40
    // characters.
    if (value.size() > 255) throw EWriteError("Name too long for a form stream: " + value.substr(0, 40) + "...");
    WriteByte(static_cast<uint8_t>(value.size()));
    stream_.WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
}

// vaNull ends property lists, child lists, value lists and collections alike.
void TWriter::WriteListEnd() { WriteByte(vaNull); }

void TWriter::WriteInteger(int64_t v) {
    // Picks the smallest width: 100 gives vaInt8 64, 300 gives vaInt16 2C 01, 70000 gives vaInt32,
    // and anything beyond 32 bits gives vaInt64.
    if (v >= std::numeric_limits<int8_t>::min() && v <= std::numeric_limits<int8_t>::max()) {
        WriteByte(vaInt8);
        // Going through int8_t keeps the two's-complement byte, so -1 is written as FF.
        WriteByte(static_cast<uint8_t>(static_cast<int8_t>(v)));
    } else if (v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max()) {
        WriteByte(vaInt16);
        uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
        uint8_t bytes[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        stream_.WriteBuffer(bytes, 2);
    } else if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        WriteByte(vaInt32);
        WriteInt32Raw(static_cast<int32_t>(v));
    } else {
        WriteByte(vaInt64);
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        stream_.WriteBuffer(bytes, 8);
    }
}

void TWriter::WriteString(const std::string& value) {
    // Up to 255 bytes fit a one-byte length under vaString. Longer strings take vaLString with a
    // 32-bit length.
    if (value.size() <= 255) {
        WriteByte(vaString);
        WriteStr(value);
    } else {
        if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw EWriteError("String too long for a form stream");
        WriteByte(vaLString);
        WriteInt32Raw(static_cast<int32_t>(value.size()));
        stream_.WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
    }
}

void TWriter::WriteIdent(const std::string& value) {
    WriteByte(vaIdent);
    WriteStr(value);
}

void TWriter::WriteBoolean(bool value) { WriteByte(value ? vaTrue : vaFalse); }

void TWriter::WriteFloat(double value) {
    WriteByte(vaExtended);
    uint8_t bytes[10];
    DoubleToExtended(value, bytes);
    stream_.WriteBuffer(bytes, 10);
}

void TWriter::WriteValue(const TValue& v) {
    switch (v.kind) {
        case TValue::Kind::Null: WriteByte(vaNull); break;
        case TValue::Kind::Int: WriteInteger(v.Int); break;
        case TValue::Kind::Float:
            switch (v.FloatType) {
                case vaSingle: {
                    WriteByte(vaSingle);
                    float f = static_cast<float>(v.Float);
                    stream_.WriteBuffer(&f, 4);
                    break;
                }
                case vaCurrency: {
                    WriteByte(vaCurrency);
                    // Currency is a count of ten-thousandths in 64 bits. A value read from a stream
                    // carries its exact count in Int (a double cannot hold every count), used while
                    // Float still stands for it.
                    int64_t scaled = v.Int;
                    // A value read as 1.5 with Int 15000 passes this check (15000 / 10000 == 1.5)
                    // and keeps its exact count. If Float has since changed to 2.25, the count is
                    // rebuilt as round(22500.0). A value built by MakeFloat has Int 0 and is
                    // always rebuilt from Float.
                    if (scaled == 0 || static_cast<double>(scaled) / 10000.0 != v.Float) {
                        double scaledValue = std::round(v.Float * 10000.0);
                        // The negated comparison also rejects NaN. The bound stays below the int64
                        // maximum of about 9.22e18, so the cast cannot overflow.
                        if (!(std::fabs(scaledValue) < 9.2e18)) throw EWriteError("Currency value out of range");
                        scaled = static_cast<int64_t>(scaledValue);
                    }
                    stream_.WriteBuffer(&scaled, 8);
                    break;
                }
                case vaDate:
                    WriteByte(vaDate);
                    // A date is written as the 8 raw bytes of the double.
                    stream_.WriteBuffer(&v.Float, 8);
                    break;
                // vaExtended and any other FloatType are written as a 10-byte extended value.
                default: WriteFloat(v.Float); break;
            }
            break;
        case TValue::Kind::String: WriteString(v.Str); break;
        case TValue::Kind::Ident: WriteIdent(v.Str); break;
        case TValue::Kind::Bool: WriteBoolean(v.Bool); break;
        case TValue::Kind::Binary:
            if (v.Str.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                throw EWriteError("Binary value too long for a form stream");
            WriteByte(vaBinary);
            WriteInt32Raw(static_cast<int32_t>(v.Str.size()));
            stream_.WriteBuffer(v.Str.data(), static_cast<int32_t>(v.Str.size()));
            break;
        case TValue::Kind::Set:
            WriteByte(vaSet);
            for (const std::string& name : v.Names) {
                // An empty name would be read back as the set's terminator, the empty name written
                // after the loop.
                if (name.empty()) throw EWriteError("A set cannot hold an empty name");
                WriteStr(name);
            }
            WriteStr("");
            break;
        case TValue::Kind::List:
            WriteByte(vaList);
            for (const TValue& item : v.Items) WriteValue(item);
            WriteListEnd();
            break;
        case TValue::Kind::Nil: WriteByte(vaNil); break;
        case TValue::Kind::Collection:
            WriteByte(vaCollection);
            // Each item is written as its optional index as an integer, then vaList, its named
            // properties and an end marker. The final end marker closes the collection.
            for (const TCollectionItem& item : v.Collection) {
                if (item.HasIndex) WriteInteger(item.Index);
                WriteByte(vaList);
                for (const TNamedValue& p : item.Properties) {
                    WritePropName(p.Name);
                    WriteValue(p.Value);
                }
                WriteListEnd();
            }
            WriteListEnd();
            break;
    }
}

void TWriter::DefineProperty(const std::string& name, const TReaderProc&, const TWriterProc& writeData, bool hasData) {
    // Without data or a write procedure nothing is written, not even the name, so the reader never
    // meets the property.
    if (!hasData || !writeData) return;
    WritePropName(name);
    writeData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& name, const TStreamProc&, const TStreamProc& writeData,
                                   bool hasData) {
    if (!hasData || !writeData) return;
    WritePropName(name);
    WriteByte(vaBinary);
    // The length is known only once the procedure has written; it is filled in afterwards.
    int64_t lengthAt = stream_.Position();
    WriteInt32Raw(0);
    writeData(stream_);
    int64_t end = stream_.Position();
    int64_t length = end - lengthAt - 4;
    if (length > std::numeric_limits<int32_t>::max()) throw EWriteError("Binary property " + name + " is too long");
    stream_.SetPosition(lengthAt);
    WriteInt32Raw(static_cast<int32_t>(length));
    // Moving back to the end lets the following writes come after the binary data instead of over
    // it.
    stream_.SetPosition(end);
}

void TWriter::WriteProperties(TComponent& component) {
    const TClassInfo* info = FindClass(component.ClassName());
    if (!info) throw EWriteError("Class " + component.ClassName() + " is not registered");
    for (const TPropInfo* prop : info->WritableProperties()) {
        // A property is left out when its Stored test says no or its getter returns a Null value.
        if (prop->Stored && !prop->Stored(component)) continue;
        TValue value = prop->Get(component);
        if (value.kind == TValue::Kind::Null) continue;
        WritePropName(prop->Name);
        WriteValue(value);
    }
    // The design position and DefineProperties follow the published properties, so the end marker
    // written by WriteComponent closes them too.
    DefineDesignPosition(*this, component);
    component.DefineProperties(*this);
}

void TWriter::WriteComponent(TComponent& component) {
    WriteStr(component.ClassName());
    WriteStr(component.Name());
    WriteProperties(component);
    WriteListEnd();
    // Children follow the owner's end-of-properties marker, and the second end marker closes the
    // child list. root_ is handed to GetChildren.
    component.GetChildren([this](TComponent* child) { WriteComponent(*child); }, root_);
    WriteListEnd();
}

void TWriter::WriteRootComponent(TComponent& root) {
    // root_ must be set before WriteComponent, because every level passes it to GetChildren.
    root_ = &root;
    WriteSignature();
    WriteComponent(root);
}

}  // namespace pck
