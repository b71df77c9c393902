/*
 * Keeps the running user-interface backend in one shared slot, along with the helpers every
 * backend uses for message dialogs, line breaks and the save-file dialog's rules. Backend()
 * installs a backend through ChooseBackend on first use. SetBackend deactivates the old backend
 * before activating the new one, then installs a message pump that runs
 * Application->ProcessMessages and calls ui_detail::RebaseTimers. The dialog helpers depend only
 * on their arguments, so every backend shows the same captions, button order and results.
 */
#include "platform/ui/Backend.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/dialogs/MessagePump.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/ui/Forms.h"
#include "platform/ui/TextBackend.h"
#include "platform/ui/Timers.h"

namespace pck {

namespace {

// A function-local static is built on its first call, so the slot exists whichever file's code
// asks for it first.
std::shared_ptr<TUIBackend>& Current() {
    static std::shared_ptr<TUIBackend> backend;
    return backend;
}

// MsgDlgButtonList walks this array, so mbYesNo | mbCancel lists Yes, No, Cancel whatever order
// the bits were combined in.
constexpr TMsgDlgBtn kButtonOrder[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore};

}  // namespace

std::string MsgDlgCaption(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return "Warning";
        case mtError: return "Error";
        case mtInformation: return "Information";
        case mtConfirmation: return "Confirm";
        case mtCustom: break;
    }
    // mtCustom, and any value outside the enum, takes the application's title.
    return Application->Title;
}

std::string MsgDlgButtonCaption(TMsgDlgBtn button) {
    switch (button) {
        case mbYes: return "Yes";
        case mbNo: return "No";
        case mbOK: return "OK";
        case mbCancel: return "Cancel";
        case mbAbort: return "Abort";
        case mbRetry: return "Retry";
        case mbIgnore: return "Ignore";
    }
    return "";
}

int MsgDlgButtonResult(TMsgDlgBtn button) {
    switch (button) {
        case mbYes: return mrYes;
        case mbNo: return mrNo;
        case mbOK: return mrOk;
        case mbCancel: return mrCancel;
        case mbAbort: return mrAbort;
        case mbRetry: return mrRetry;
        case mbIgnore: return mrIgnore;
    }
    return mrNone;
}

std::vector<TMsgDlgBtn> MsgDlgButtonList(TMsgDlgButtons buttons) {
    std::vector<TMsgDlgBtn> list;
    for (TMsgDlgBtn b : kButtonOrder)
        if (buttons & b) list.push_back(b);
    // With no known bit set (0, or only bits above mbIgnore), the dialog still gets one OK button.
    if (list.empty()) list.push_back(mbOK);
    return list;
}

int MsgDlgCancelResult(TMsgDlgButtons buttons) {
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    if (buttons & mbOK) return mrOk;
    // With neither Cancel, No nor OK, the last listed button decides: mbAbort | mbRetry | mbIgnore
    // gives mrIgnore.
    return MsgDlgButtonResult(MsgDlgButtonList(buttons).back());
}

std::string DisplayLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "a\r\nb\rc" becomes "a\nb\nc"; a lone line feed is copied unchanged.
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SaveDialogName(const std::string& answer, const TSaveDialog& dialog) {
    // "report" with DefaultExt ".txt" or "txt" becomes "report.txt". A name that already has an
    // extension, an empty answer or no default extension is returned as it is.
    if (answer.empty() || dialog.DefaultExt.empty() || !ExtractFileExt(answer).empty()) return answer;
    std::string ext = dialog.DefaultExt;
    if (ext[0] == '.') ext.erase(0, 1);
    return answer + "." + ext;
}

std::string SaveDialogProblem(const std::string& name, const TSaveDialog& dialog) {
    std::string folder = ExtractFileDir(name);
    // Only a name with a folder part is checked; a bare file name has an empty folder and always
    // passes.
    if ((dialog.Options & ofPathMustExist) && !folder.empty() && !DirectoryExists(folder))
        return "The folder " + folder + " does not exist.";
    return "";
}

std::string SaveDialogOverwriteText(const std::string& name) { return name + " already exists. Replace it?"; }

TRect TUIBackend::MeasureText(const TFont& font, const std::string& text) const {
    // Without real font metrics: an average glyph is a little over half as wide as it is high.
    int h = font.PixelHeight();
    // With a pixel height of 20, each character is 20*11/20 = 11 wide, so "abc" measures 33 by 25
    // (20 plus a quarter for the line gap).
    int w = static_cast<int>(text.size()) * (h * 11 / 20);
    return {0, 0, w, h + h / 4};
}

TUIBackend& Backend() {
    auto& current = Current();
    if (!current) SetBackend(ChooseBackend());
    return *current;
}

bool HasBackend() { return Current() != nullptr; }

void SetBackend(std::shared_ptr<TUIBackend> backend) {
    auto& current = Current();
    // The old backend is deactivated first, so its dialog handlers are gone before the new one
    // installs its own.
    if (current) current->Deactivate();
    current = std::move(backend);
    if (current) {
        current->Activate();
        // The pump is installed only while a backend runs; removing the backend clears it.
        SetMessagePump([] { Application->ProcessMessages(); });
        ui_detail::RebaseTimers();
    } else {
        SetMessagePump(nullptr);
    }
}

std::shared_ptr<TUIBackend> ChooseBackend() {
    std::string reason;
    // A window backend that cannot run falls back to text without complaint; only MakeBackend
    // reports the reason.
    if (auto windows = TryMakeWindowBackend(reason)) return windows;
    return std::make_shared<TTextBackend>();
}

std::shared_ptr<TUIBackend> MakeBackend(const std::string& name) {
    if (name == WindowBackendName()) {
        std::string reason;
        if (auto windows = TryMakeWindowBackend(reason)) return windows;
        throw Exception(reason);
    }
    if (name == "text") return std::make_shared<TTextBackend>();
    throw Exception("Unknown user interface \"" + name + "\" (use " + WindowBackendName() + " or text)");
}

}  // namespace pck
