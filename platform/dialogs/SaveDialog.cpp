/*
 * Runs save dialogs through one process-wide handler, which is the terminal one by default.
 * TSaveDialog::Execute passes the dialog itself to the handler, which writes the chosen name back
 * into FileName on confirmation. A cancelled dialog keeps its earlier FileName.
 */
#include "platform/dialogs/SaveDialog.h"

#include <iostream>
#include <utility>

#include "platform/os/FileNames.h"

namespace pck {

namespace {

std::shared_ptr<TSaveDialogHandler>& Current() {
    static std::shared_ptr<TSaveDialogHandler> handler = std::make_shared<TTerminalSaveDialog>();
    return handler;
}

}  // namespace

bool TSaveDialog::Execute() {
    // Copied so a handler swapped during Execute stays alive until it returns.
    std::shared_ptr<TSaveDialogHandler> handler = Current();
    return handler->Execute(*this);
}

std::shared_ptr<TSaveDialogHandler> SetSaveDialogHandler(std::shared_ptr<TSaveDialogHandler> handler) {
    if (!handler) handler = std::make_shared<TTerminalSaveDialog>();
    return std::exchange(Current(), std::move(handler));
}

bool TTerminalSaveDialog::Execute(TSaveDialog& dialog) {
    for (;;) {
        std::cerr << (dialog.Title.empty() ? std::string("Save") : dialog.Title) << ": file name";
        if (!dialog.FileName.empty()) std::cerr << " [" << dialog.FileName << "]";
        std::cerr << " (empty to cancel)? " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            std::cerr << '\n';
            return false;
        }
        if (line.empty()) return false;
        std::string folder = ExtractFileDir(line);
        // A bare name has no folder part and skips this check, and a missing folder asks for the
        // name again.
        if ((dialog.Options & ofPathMustExist) && !folder.empty() && !DirectoryExists(folder)) {
            std::cerr << "The folder " << folder << " does not exist.\n";
            continue;
        }
        if ((dialog.Options & ofOverwritePrompt) && FileExists(line)) {
            std::cerr << line << " already exists. Replace it? [y]es / [n]o? " << std::flush;
            std::string answer;
            if (!std::getline(std::cin, answer)) return false;
            // Anything but an answer starting with y or Y asks for a new name rather than
            // cancelling; only end of input at this question cancels.
            if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) continue;
        }
        dialog.FileName = line;
        return true;
    }
}

bool TScriptedSaveDialog::Execute(TSaveDialog& dialog) {
    // Recorded before the queue is read, so cancelled dialogs appear in ShownDialogs too.
    shown_.push_back({dialog.Title, dialog.DefaultExt, dialog.Filter, dialog.FileName, dialog.Options, dialog.Owner()});
    if (answers_.empty()) return false;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
}

}  // namespace pck
