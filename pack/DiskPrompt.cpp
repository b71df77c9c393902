// Changing volumes: the prompt for the next disk, read or written, until one is accepted or the user
// cancels.
#include "pack/cPack.h"

#include "platform/dialogs/MessageBox.h"
#include "platform/os/ErrorMode.h"
#include "platform/os/Exceptions.h"

namespace pck {

namespace {

// Puts the caller's error mode in force while the user is asked for a disk and fail-critical-errors
// back afterwards, so volumes are always read with critical errors failing quietly and the mode that
// Unpack saved is intact however many disks are changed.
class TErrorModeSwap {
public:
    explicit TErrorModeSwap(uint16_t& saved) : saved_(saved) { Swap(); }
    ~TErrorModeSwap() { Swap(); }
    TErrorModeSwap(const TErrorModeSwap&) = delete;
    TErrorModeSwap& operator=(const TErrorModeSwap&) = delete;

private:
    void Swap() { saved_ = static_cast<uint16_t>(SetErrorMode(saved_)); }
    uint16_t& saved_;
};

}  // namespace

bool TCustomPack::NextDisk(bool Reading) {
    PackFile.Close();
    ++Disk;
    // A disk refused before the right one comes is no failure of the run; only the last refusal
    // explains a cancel.
    const TPackError before = LastError;
    std::string refused;
    for (;;) {
        int answer;
        {
            TErrorModeSwap errorMode(SavedErrorMode);
            answer = MessageBox(Format("Please, insert next disk [%d]", Disk), "Information",
                                MB_OKCANCEL | MB_ICONINFORMATION);
        }
        Cancel = answer == IDCANCEL;
        if (Cancel) {
            RecordError(TPackFault::Cancelled, Entry.Name.str(), Format("disk %d was not given", Disk) + refused);
            break;
        }
        LastError = {};
        bool accepted = Reading ? ReadHeader() : WriteHeader();
        if (!accepted) refused = " (" + LastError.Message + ")";
        LastError = before;
        if (accepted) break;
    }
    return !Cancel;
}

}  // namespace pck
