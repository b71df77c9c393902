/*
 * Routes message boxes through one process-wide handler, a terminal one until SetMessageBoxHandler
 * replaces it. The terminal handler reads answers line by line and the scripted one pops queued
 * answers. Both fall back to the cancelling button, which is chosen from the button bits of flags.
 */
#include "platform/dialogs/MessageBox.h"

#include <cctype>
#include <iostream>
#include <utility>

namespace pck {

namespace {

std::shared_ptr<TMessageBoxHandler>& Current() {
    static std::shared_ptr<TMessageBoxHandler> handler = std::make_shared<TTerminalMessageBox>();
    return handler;
}

// Only the low four bits pick the buttons, so icons are ignored: MB_OKCANCEL | MB_ICONQUESTION
// (0x21) gives 0x01 and IDCANCEL, and a plain MB_OK box answers IDOK.
int CancellingAnswer(unsigned flags) {
    switch (flags & 0x0F) {
        case MB_OKCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        default: return IDOK;
    }
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // The local copy keeps the handler alive until Show returns, even if Show installs another
    // one.
    std::shared_ptr<TMessageBoxHandler> handler = Current();
    return handler->Show(text, caption, flags);
}

std::shared_ptr<TMessageBoxHandler> SetMessageBoxHandler(std::shared_ptr<TMessageBoxHandler> handler) {
    if (!handler) handler = std::make_shared<TTerminalMessageBox>();
    return std::exchange(Current(), std::move(handler));
}

int TTerminalMessageBox::Show(const std::string& text, const std::string& caption, unsigned flags) {
    unsigned buttons = flags & 0x0F;
    std::cerr << (caption.empty() ? "" : caption + ": ") << text << '\n';
    if (buttons == MB_OK) {
        std::cerr << "[press Enter] " << std::flush;
        std::string line;
        std::getline(std::cin, line);
        return IDOK;
    }
    const char* prompt = buttons == MB_YESNO ? "[y]es / [n]o? " : "[o]k / [c]ancel? ";
    for (;;) {
        std::cerr << prompt << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            std::cerr << '\n';
            return CancellingAnswer(flags);
        }
        char c = line.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
        if (buttons == MB_YESNO) {
            if (c == 'y') return IDYES;
            if (c == 'n') return IDNO;
        } else {
            // An empty line accepts OK here, while in a Yes/No box it only prompts again.
            if (c == 'o' || c == '\0') return IDOK;
            if (c == 'c') return IDCANCEL;
        }
    }
}

int TScriptedMessageBox::Show(const std::string& text, const std::string& caption, unsigned flags) {
    // Recorded before answering, so boxes answered by the empty queue appear in ShownBoxes too.
    shown_.push_back({text, caption, flags});
    if (answers_.empty()) return CancellingAnswer(flags);
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace pck
