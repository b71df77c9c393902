#pragma once
// The modal message box (the Win32 MessageBox role): a text, a caption, an icon and a set of buttons;
// the result names the button chosen. Who answers depends on the installed handler: a terminal
// handler (command-line tools), a scripted one (tests), or the user-interface backend.
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace pck {

// Buttons.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_YESNO = 0x04;
// Icons.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TMessageBoxHandler {
public:
    virtual ~TMessageBoxHandler() = default;
    virtual int Show(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// Shows the box through the installed handler (the terminal one unless another was installed).
int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
// Installs a handler; returns the previous one. Null restores the terminal handler.
std::shared_ptr<TMessageBoxHandler> SetMessageBoxHandler(std::shared_ptr<TMessageBoxHandler> handler);

// Asks on the terminal: prints caption and text to standard error and reads the answer from standard
// input. End of input counts as the cancelling answer (Cancel, No).
class TTerminalMessageBox : public TMessageBoxHandler {
public:
    int Show(const std::string& text, const std::string& caption, unsigned flags) override;
};

// Answers from a queue given by a test and records every box shown. With the queue empty it answers
// the cancelling button, so an unexpected prompt cannot loop forever.
class TScriptedMessageBox : public TMessageBoxHandler {
public:
    struct Shown {
        std::string Text;
        std::string Caption;
        unsigned Flags;
    };
    void Answer(int result) { answers_.push_back(result); }
    const std::vector<Shown>& ShownBoxes() const { return shown_; }
    int Show(const std::string& text, const std::string& caption, unsigned flags) override;

private:
    std::deque<int> answers_;
    std::vector<Shown> shown_;
};

// Installs a handler for the life of the guard and puts the previous one back.
class TMessageBoxScope {
public:
    explicit TMessageBoxScope(std::shared_ptr<TMessageBoxHandler> handler)
        : previous_(SetMessageBoxHandler(std::move(handler))) {}
    ~TMessageBoxScope() { SetMessageBoxHandler(previous_); }
    TMessageBoxScope(const TMessageBoxScope&) = delete;
    TMessageBoxScope& operator=(const TMessageBoxScope&) = delete;

private:
    std::shared_ptr<TMessageBoxHandler> previous_;
};

}  // namespace pck
