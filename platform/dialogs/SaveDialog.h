#pragma once
// The save-file dialog (TSaveDialog). The dialog itself only holds its settings; who asks the user
// depends on the installed handler, like MessageBox: a terminal handler by default, a scripted one
// for tests, the user-interface backends' real dialogs.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/classes/Component.h"

namespace pck {

// Dialog options (a set; the values are bits).
enum TOpenOption : uint32_t {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofNoChangeDir = 1u << 3,
    ofShowHelp = 1u << 4,
    ofNoValidate = 1u << 5,
    ofAllowMultiSelect = 1u << 6,
    ofExtensionDifferent = 1u << 7,
    ofPathMustExist = 1u << 8,
    ofFileMustExist = 1u << 9,
    ofCreatePrompt = 1u << 10,
    ofShareAware = 1u << 11,
    ofNoReadOnlyReturn = 1u << 12,
    ofNoTestFileCreate = 1u << 13,
};
using TOpenOptions = uint32_t;

class TSaveDialog : public TComponent {
public:
    explicit TSaveDialog(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TSaveDialog"; }

    std::string Title;
    std::string DefaultExt;
    // "Description|pattern|Description|pattern..."
    std::string Filter;
    // The initial name; the chosen path after a confirmed Execute.
    std::string FileName;
    TOpenOptions Options = ofHideReadOnly;

    // Shows the dialog through the installed handler; true when the user confirmed a name.
    bool Execute();
};

class TSaveDialogHandler {
public:
    virtual ~TSaveDialogHandler() = default;
    // Shows the dialog; on confirmation sets dialog.FileName and returns true.
    virtual bool Execute(TSaveDialog& dialog) = 0;
};

// Installs a handler; returns the previous one. Null restores the terminal handler.
std::shared_ptr<TSaveDialogHandler> SetSaveDialogHandler(std::shared_ptr<TSaveDialogHandler> handler);

// Asks for the file name on the terminal (standard error and input). An empty answer or the end of
// input cancels. Overwriting an existing file is confirmed when ofOverwritePrompt is set; with
// ofPathMustExist a name in a missing folder is refused.
class TTerminalSaveDialog : public TSaveDialogHandler {
public:
    bool Execute(TSaveDialog& dialog) override;
};

// Answers from a queue given by a test (a name, or nullopt for Cancel) and records what every shown
// dialog held. With the queue empty it cancels.
class TScriptedSaveDialog : public TSaveDialogHandler {
public:
    struct Shown {
        std::string Title;
        std::string DefaultExt;
        std::string Filter;
        std::string FileName;
        TOpenOptions Options;
        TComponent* Owner;
    };
    void Answer(std::optional<std::string> fileName) { answers_.push_back(std::move(fileName)); }
    const std::vector<Shown>& ShownDialogs() const { return shown_; }
    bool Execute(TSaveDialog& dialog) override;

private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<Shown> shown_;
};

// Installs a handler for the life of the guard and puts the previous one back.
class TSaveDialogScope {
public:
    explicit TSaveDialogScope(std::shared_ptr<TSaveDialogHandler> handler)
        : previous_(SetSaveDialogHandler(std::move(handler))) {}
    ~TSaveDialogScope() { SetSaveDialogHandler(previous_); }
    TSaveDialogScope(const TSaveDialogScope&) = delete;
    TSaveDialogScope& operator=(const TSaveDialogScope&) = delete;

private:
    std::shared_ptr<TSaveDialogHandler> previous_;
};

}  // namespace pck
