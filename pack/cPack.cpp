// The engine's own state: the last error, the header data it owns, and progress.
#include "pack/cPack.h"

#include <cstring>
#include <exception>

#include "platform/os/ErrorMode.h"

namespace pck {

TCustomPack::TCustomPack(TComponent* AOwner) : TComponent(AOwner) {}

void TCustomPack::RecordError(TPackFault Fault, const std::string& EntryName, std::string Message) {
    // Only the first failure of a run is kept; later calls change nothing until LastError is
    // cleared.
    if (LastError.Fault != TPackFault::None) return;
    if (Message.empty()) {
        Message = "unknown failure";
        // Outside a catch block there is no current exception, so the message stays "unknown
        // failure".
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                Message = e.what();
            } catch (...) {
            }
        }
    }
    LastError = {Fault, EntryName, std::move(Message)};
}

TCustomPack::~TCustomPack() { FreeHeaderData(); }

void TCustomPack::FreeHeaderData() {
    // Only a buffer that SetHeaderData allocated is deleted; header data the engine does not own
    // is only dropped.
    if (OwnsHeaderData) delete[] static_cast<uint8_t*>(HeaderData);
    OwnsHeaderData = false;
    HeaderSize = 0;
    HeaderData = nullptr;
}

int TCustomPack::Percent() const {
    if (!PackFile.IsOpen()) return 0;
    int64_t size = PackFile.FileSize();
    // An empty volume counts as fully read.
    if (size <= 0) return 100;
    // For example, position 500 in a 2000-byte volume gives 25.
    return static_cast<int>(PackFile.FilePos() * 100 / size);
}

void TCustomPack::Progress(const ShortString& FileName) {
    if (OnProgress) OnProgress(this, FileName, Percent(), Cancel);
}

void TCustomPack::EndRun(std::exception_ptr& Failure) {
    try {
        if (OnProgress) OnProgress(this, ShortString(), 100, Cancel);
    } catch (...) {
        RecordError(TPackFault::Package, "");
        // The handler's exception becomes the run's failure only when the run holds none yet; the
        // error mode is restored either way.
        if (!Failure) Failure = std::current_exception();
    }
    SetErrorMode(SavedErrorMode);
}

void TCustomPack::SetHeaderData(const void* Data, uint16_t Size) {
    FreeHeaderData();
    // With Size 0, the header data is simply left empty.
    if (Size == 0) return;
    uint8_t* copy = new uint8_t[Size];
    std::memcpy(copy, Data, Size);
    HeaderData = copy;
    HeaderSize = Size;
    OwnsHeaderData = true;
}

}  // namespace pck
