#pragma once
// TWriter: writes components in the binary form format. A component is written as its class name,
// its name, its published properties that have a getter (in registration order, ancestors first,
// skipped when their "stored" test says no), the properties of its DefineProperties that have data,
// an end marker, the components GetChildren names, and an end marker. Event properties are not
// written. Integers take the smallest of int8, int16, int32 (int64 beyond); strings up to 255 bytes
// are short strings, longer ones long strings.
#include <cstdint>
#include <string>

#include "platform/classes/Filer.h"
#include "platform/classes/FormValue.h"

namespace pck {

class TWriter : public TFiler {
public:
    explicit TWriter(TStream& stream) : stream_(stream) {}

    // The signature and the root with everything nested in it.
    void WriteRootComponent(TComponent& root);
    void WriteComponent(TComponent& component);

    void WriteSignature();
    void WriteValue(const TValue& value);
    void WriteInteger(int64_t value);
    void WriteString(const std::string& value);
    void WriteIdent(const std::string& value);
    void WriteBoolean(bool value);
    void WriteFloat(double value);
    // A length-prefixed short string without type byte; raises for names over 255 bytes.
    void WriteStr(const std::string& value);
    void WriteListEnd();
    // The start of a property: its name.
    void WritePropName(const std::string& name) { WriteStr(name); }

    void DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

private:
    void WriteByte(uint8_t b);
    void WriteInt32Raw(int32_t v);
    void WriteProperties(TComponent& component);

    TStream& stream_;
};

}  // namespace pck
