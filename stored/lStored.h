#pragma once
// TStoredData: a component that holds the whole content of one file and carries it inside a form
// resource as the binary property "DataBuffer" (a 32-bit count N, then the N bytes). Assigning
// StoredData outside form loading reads the named file; SaveToFile writes the bytes out again.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classes/Component.h"

namespace pck {

class TFileStream;
class TFiler;
class TStream;

class TStoredData : public TComponent {
public:
    explicit TStoredData(TComponent* AOwner);
    ~TStoredData() override;
    std::string ClassName() const override { return "TStoredData"; }

    // The name (without folder) of the file whose bytes are held; empty after loading from a form.
    const std::string& StoredData() const { return FStoredName; }
    void SetStoredData(const std::string& Value) { ChangeStoredData(Value); }

    // Writes the bytes to FileName; an empty name asks for one with the save dialog. Shows
    // "No data stored!" when nothing is held. Raises when the file cannot be created or written.
    void SaveToFile(const std::string& FileName);

    void DefineProperties(TFiler& Filer) override;
    // The reader and writer of "DataBuffer". ReadDataBuffer raises EReadError when the count is
    // negative or runs past the end of the stream.
    void ReadDataBuffer(TStream& Stream);
    void WriteDataBuffer(TStream& Stream);

    // The bytes held (null and 0 when none).
    int32_t BufferSize() const { return FBufferSize; }
    const uint8_t* Buffer() const { return FBufferSize > 0 ? FBuffer : nullptr; }

protected:
    // The writer of StoredData: an empty value releases the bytes; otherwise, outside form loading,
    // the named file is read.
    virtual void ChangeStoredData(const std::string& Value);

private:
    // Takes a zero-filled block of FBufferSize bytes; raises EOutOfMemory.
    void AllocateBuffer();
    void ReleaseBuffer();

    std::string FStoredName;
    void* FBufferHandle = nullptr;
    uint8_t* FBuffer = nullptr;
    int32_t FBufferSize = 0;
    std::unique_ptr<TFileStream> FStream;
};

}  // namespace pck
