#pragma once
// TReader: reads a form in the binary form format (signature "TPF0") into a root component. It
// creates the nested components by registered class name (owned by the root, nested in the
// component they appear in), sets published properties by name, binds event names to the root's
// published methods, stores parts into the root's published fields, passes the other properties to
// DefineProperties, keeps csLoading and csReading set meanwhile, and calls Loaded at the end.
//
// The reader works on bytes in memory and never reads outside them. Every failure (a damaged stream,
// an unknown class, property or method, a value of the wrong type) raises EFormError, whose message
// names the form, the component and the property.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/classes/Filer.h"
#include "platform/classes/FormValue.h"

namespace pck {

class TClassInfo;

class EFormError : public Exception {
public:
    using Exception::Exception;
};

class TReader : public TFiler {
public:
    // formName names the form in messages (a class name or a file name).
    TReader(const void* data, size_t size, std::string formName);

    // Reads the signature and the root component into an existing root.
    void ReadRootComponent(TComponent& root);

    // Value access for DefineProperty read procedures and for tools. Each raises EFormError on a
    // damaged stream or a value of another type.
    TValueType NextValue() const;  // the next type byte, not consumed
    TValue ReadValue();
    int64_t ReadInteger();
    std::string ReadString();
    std::string ReadIdent();
    bool ReadBoolean();
    double ReadFloat();
    // A length-prefixed short string without type byte (class, component and property names).
    std::string ReadStr();
    // Consumes the end-of-list marker when it is next; tells whether it was.
    bool EndOfList();
    void ReadSignature();

    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    const std::string& FormName() const { return formName_; }

    void DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

    // Names the component and property being read in later messages.
    void SetContext(const std::string& component, const std::string& property) {
        component_ = component;
        property_ = property;
    }
    // Raises EFormError for the current place in the stream.
    [[noreturn]] void Error(const std::string& detail) const;

private:
    void Need(size_t count) const;
    uint8_t ReadByte();
    int32_t ReadInt32Raw();
    TValue ReadValueOfType(TValueType type, int depth);
    void ReadComponent(TComponent* parent, TComponent& root, int depth);
    void ReadProperties(TComponent& instance, TComponent& root);
    void ReadProperty(TComponent& instance, const TClassInfo& info, TComponent& root);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::string formName_;
    std::string component_;  // the component being read, for messages
    std::string property_;   // the property being read, for messages and DefineProperties
    bool handled_ = false;
    std::vector<TComponent*> loaded_;
};

// Reads a whole form from bytes into root (ReadRootComponent on a fresh reader).
void ReadComponentFromBytes(const void* data, size_t size, TComponent& root, const std::string& formName);

// Double <-> the 10-byte extended format of the form streams (little-endian).
double ExtendedToDouble(const uint8_t bytes[10]);
void DoubleToExtended(double value, uint8_t bytes[10]);

}  // namespace pck
