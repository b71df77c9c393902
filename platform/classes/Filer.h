#pragma once
// TFiler: what form streaming offers a component's DefineProperties. A component declares there the
// properties that are not published: plain ones read and written as form values through the reader
// and writer, and binary ones read and written as raw bytes through a stream. The reader calls the
// read procedure of the property whose name it meets; the writer writes the property (name, then the
// value) only when hasData is true.
#include <functional>
#include <string>

namespace pck {

class TReader;
class TWriter;
class TStream;
class TComponent;

using TReaderProc = std::function<void(TReader& reader)>;
using TWriterProc = std::function<void(TWriter& writer)>;
using TStreamProc = std::function<void(TStream& stream)>;

class TFiler {
public:
    virtual ~TFiler() = default;

    virtual void DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc& writeData,
                                bool hasData) = 0;
    // The value is written with the binary type byte and a 32-bit length; the read procedure sees a
    // stream that holds exactly those bytes and ends there.
    virtual void DefineBinaryProperty(const std::string& name, const TStreamProc& readData,
                                      const TStreamProc& writeData, bool hasData) = 0;

    // The form being read or written.
    TComponent* Root() const { return root_; }

protected:
    TComponent* root_ = nullptr;
};

}  // namespace pck
