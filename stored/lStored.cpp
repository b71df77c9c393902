#include "stored/lStored.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/classes/Filer.h"
#include "platform/classes/Streams.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/os/Endian.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"

namespace pck {

TStoredData::TStoredData(TComponent* AOwner) : TComponent(AOwner) {}

TStoredData::~TStoredData() { ReleaseBuffer(); }

void TStoredData::AllocateBuffer() {
    // One zero-filled block for as long as the bytes are held.
    FBufferHandle = std::calloc(static_cast<size_t>(FBufferSize), 1);
    if (!FBufferHandle) {
        int32_t size = FBufferSize;
        FBufferSize = 0;
        throw EOutOfMemory(Format("Out of memory for %d bytes of stored data", size));
    }
    FBuffer = static_cast<uint8_t*>(FBufferHandle);
}

void TStoredData::ReleaseBuffer() {
    std::free(FBufferHandle);
    FBufferHandle = nullptr;
    FBuffer = nullptr;
}

void TStoredData::ChangeStoredData(const std::string& Value) {
    if (Value.empty()) {
        if (FBufferSize > 0) {
            ReleaseBuffer();
            FBufferSize = 0;
            FStoredName.clear();
        }
        return;
    }
    // While a form loads, the bytes come through "DataBuffer"; the designer's file name is not kept.
    if (HasState(csLoading) || HasState(csReading)) return;
    if (!FileExists(Value)) {
        MessageBox("Invalid filename! File does not exists.", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    FStoredName = ExtractFileName(Value);
    if (FBufferSize > 0) {
        ReleaseBuffer();
        FBufferSize = 0;
    }
    try {
        FStream = std::make_unique<TFileStream>(Value, fmOpenRead | fmShareExclusive);
        int64_t size = FStream->Size();
        // Beyond the signed 32-bit count the file cannot be held; it counts as unreadable.
        if (size < 0 || size > std::numeric_limits<int32_t>::max()) throw EReadError("File too large: " + Value);
        FBufferSize = static_cast<int32_t>(size);
        if (FBufferSize > 0) {
            AllocateBuffer();
            // A short read would leave zeros in place of the file's bytes: the load has failed.
            FStream->ReadBuffer(FBuffer, FBufferSize);
        }
        FStream.reset();
    } catch (const std::exception&) {
        FStream.reset();
        ReleaseBuffer();
        FBufferSize = 0;
    }
}

void TStoredData::SaveToFile(const std::string& FileName) {
    if (FBufferSize <= 0) {
        MessageBox("No data stored!", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    std::string target = FileName;
    if (target.empty()) {
        std::unique_ptr<TSaveDialog> dialog = std::make_unique<TSaveDialog>(this);
        dialog->Title = "Save To File";
        dialog->DefaultExt = "*.*";
        dialog->Filter = "All Files (*.*)|*.*";
        dialog->FileName = FStoredName;
        dialog->Options = ofOverwritePrompt | ofHideReadOnly | ofPathMustExist;
        if (dialog->Execute()) target = dialog->FileName;
    }
    if (target.empty()) return;
    TFileStream stream(target, fmCreate);
    // A file cut short must not pass for a written one.
    if (stream.Write(FBuffer, FBufferSize) != FBufferSize) {
        int code = errno;
        throw EInOutError(code, "Cannot write to file " + target + ": " + std::strerror(code ? code : EIO));
    }
}

void TStoredData::DefineProperties(TFiler& Filer) {
    TComponent::DefineProperties(Filer);
    Filer.DefineBinaryProperty(
        "DataBuffer", [this](TStream& s) { ReadDataBuffer(s); }, [this](TStream& s) { WriteDataBuffer(s); },
        FBufferSize > 0);
}

void TStoredData::ReadDataBuffer(TStream& Stream) {
    uint8_t count[4];
    Stream.ReadBuffer(count, 4);
    auto size = static_cast<int32_t>(LoadLE32(count));
    if (size < 0) throw EReadError(Format("DataBuffer: invalid byte count %d", size));
    int64_t available = Stream.Size() - Stream.Position();
    if (size > available)
        throw EReadError(Format("DataBuffer: %d bytes announced, only %lld present", size,
                                static_cast<long long>(available)));
    // Only ever read while the component is created from a stream, when it holds nothing; a block
    // from before would otherwise be lost.
    if (FBufferSize > 0) {
        ReleaseBuffer();
        FBufferSize = 0;
    }
    FBufferSize = size;
    if (FBufferSize > 0) {
        AllocateBuffer();
        try {
            Stream.ReadBuffer(FBuffer, FBufferSize);
        } catch (...) {
            ReleaseBuffer();
            FBufferSize = 0;
            throw;
        }
    }
}

void TStoredData::WriteDataBuffer(TStream& Stream) {
    uint8_t count[4];
    for (int i = 0; i < 4; ++i) count[i] = static_cast<uint8_t>(static_cast<uint32_t>(FBufferSize) >> (8 * i));
    Stream.WriteBuffer(count, 4);
    if (FBufferSize > 0) Stream.WriteBuffer(FBuffer, FBufferSize);
}

}  // namespace pck
