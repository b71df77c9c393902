// The setup program in-process with the script backend: the backdrop's gradient, the destination
// dialog, the installation run with its cancel and failure paths, and the whole conversation. Every
// test has its own registry (XDG_DATA_HOME), temporary folder (TMPDIR) and destination.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/Environment.h"
#include "platform/os/FileNames.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ScriptBackend.h"
#include "setup/uInstall.h"
#include "setup/uOpts.h"
#include "setup/uProgres.h"
#include "stored/cStored.h"
#include "product/InstallRecord.h"
#include "product/Uninstaller.h"
#include "pack/cPackLz.h"
#include "setup/SetupInspect.h"
#include "setup/uSetupData.h"
#include "tests/support/Files.h"
#include "tests/support/RegistryScope.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace pck::test {
namespace {

constexpr const char* ProductKey = "\\SOFTWARE\\Quenvale\\Quenvale 2000";
const std::string SetupUninstallKey = TProductDescription().UninstallKey;
constexpr const char* ExpandFailure = "Error: Instalation error!\rError expanding setup files";
constexpr const char* CancelQuestion = "Confirm: Are you sure you want to cancel Quenvale 2000 installation?";
const std::string Delim(1, PathDelim);

// The uninstall command the run records for a folder as typed: it always adds a delimiter.
std::string UninstallCommand(const std::string& folder) { return folder + Delim + "Uninst.exe"; }

// The library's own name for itself, which it registers. POSIX gives the file's name; Windows gives the
// name the module was loaded under, the run's "QVL2000.DLL", in the system's delimiters.
std::string RegisteredLibrary(const std::string& folder) {
#ifdef _WIN32
    return ToNativePath(JoinPath(folder, "QVL2000.DLL"));
#else
    return JoinPath(folder, "QVL2000.dll");
#endif
}

// The variable that names the user's home folder.
#ifdef _WIN32
constexpr const char* HomeVariable = "USERPROFILE";
#else
constexpr const char* HomeVariable = "HOME";
#endif

// The run's protected operations, for the tests that call them directly.
class ProgressProbe : public TfrmProgress {
public:
    using TfrmProgress::TfrmProgress;
    using TfrmProgress::GetTempPackName;
    using TfrmProgress::RegisterLibrary;
};

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(scratch / "xdg");
        fs::create_directories(scratch / "tmp");
        SaveEnv("XDG_DATA_HOME");
        SaveEnv(pck::TempFolderVariable);
        pck::SetEnvironment("XDG_DATA_HOME", (scratch / "xdg").c_str());
        pck::SetEnvironment(pck::TempFolderVariable, (scratch / "tmp").c_str());
#ifdef _WIN32
        registry_.ClearKey(ProductKey);
        registry_.ClearKey(SetupUninstallKey);
        registry_.KeepValue(OptionsProgramFilesKey, OptionsProgramFilesValue);
#endif
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
    }
    void TearDown() override {
        Application->Reset();
        SetBackend(nullptr);
        for (auto& [name, value] : savedEnv_) {
            pck::SetEnvironment(name, value);
        }
    }

    // "Caption: text" of every message dialog shown, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& d : script->Dialogs())
            if (d.Kind == "message") out.push_back(d.Caption + ": " + d.Text);
        return out;
    }
    bool Logged(const std::string& line) const {
        const auto& log = script->Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch / "tmp")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Value(const std::string& key, const char* name) {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(key, false)) return "<no key>";
        if (!registry.ValueExists(name)) return "<no value>";
        return registry.ReadString(name);
    }
    static void SetProgramFiles(const std::optional<std::string>& value) {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.OpenKey(OptionsProgramFilesKey, true);
        if (value) registry.WriteString(OptionsProgramFilesValue, *value);
        else registry.DeleteValue(OptionsProgramFilesValue);
    }

    // The whole program: the backdrop as main form, the message loop until it closes; the exit status.
    int RunProgram() {
        auto* backdrop = Application->CreateForm<TfrmInstall>();
        Application->Run();
        return backdrop->ExitStatus();
    }
    int RunProgress(const std::string& folder, const std::function<void(ProgressProbe&)>& prepare = {}) {
        ProgressProbe form(nullptr, folder);
        if (prepare) prepare(form);
        return form.ShowModal();
    }

    // Both product files, as built, with their times and execute bits; the uninstall entry; the
    // library's own registration; nothing left in the temporary folder.
    void ExpectInstalled(const std::string& folder, const std::string& uninstallCommand) {
        struct Installed {
            const char* Name;
            const char* Source;
        };
        for (const Installed& f : {Installed{"QVL2000.dll", SETUP_LIBRARY_PATH}, Installed{"Uninst.exe", SETUP_UNINSTALLER_PATH}}) {
            std::string path = folder + "/" + f.Name;
            SCOPED_TRACE(path);
            ASSERT_TRUE(fs::is_regular_file(path));
            EXPECT_TRUE(ReadFile(path) == ReadFile(f.Source)) << "the installed bytes differ from the build's";
            struct stat installed {}, source {};
            ASSERT_EQ(stat(path.c_str(), &installed), 0);
            ASSERT_EQ(stat(f.Source, &source), 0);
            // Package entries carry DOS times: two-second steps.
            EXPECT_LE(std::abs(static_cast<long>(installed.st_mtime - source.st_mtime)), 2);
#ifndef _WIN32
            // Windows has no execute permission: a file's name says whether it is a program.
            EXPECT_NE(installed.st_mode & S_IXUSR, 0u) << "a program is restored executable";
#endif
        }
        EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "Quenvale 2000 Version 1.0");
        EXPECT_EQ(Value(SetupUninstallKey, "UNINSTALLSTRING"), uninstallCommand);
        // Registered through "QVL2000.DLL": the library itself is stored as "QVL2000.dll".
        EXPECT_EQ(Value(ProductKey, "Library"), RegisteredLibrary(folder));
        EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    }

    // What stands at the name, a link not followed, is a regular file, and readable by its owner only
    // where the system has permission bits (on Windows a new file takes the access list of its
    // folder, here the user's temporary folder).
    static void ExpectPrivateRegularFile(const fs::file_status& status) {
        EXPECT_EQ(status.type(), fs::file_type::regular);
#ifndef _WIN32
        EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    }

    ScratchFolder scratch;
    std::shared_ptr<TScriptBackend> script;

private:
    void SaveEnv(const char* name) {
        const char* v = getenv(name);
        savedEnv_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
#ifdef _WIN32
    TRegistryScope registry_;
#endif
};

// ---- The backdrop ----

struct BandCase {
    int Band;
    int Blue;
    int Y;  // -1: not checked
};
struct GradientCase {
    int Height;
    int Count;  // N
    std::vector<BandCase> Bands;
};

TEST(Gradient, BandsColoursAndRowsAtThreeScreenHeights) {
    const GradientCase cases[] = {
        // Band 18 lies at an exact half (162.5): it goes to the even neighbour.
        {768, 96, {{0, 200, 0}, {1, 198, 8}, {2, 196, 16}, {18, 162, 144}, {48, 100, 384}, {95, 2, 760}, {96, 0, 768}}},
        {600, 75, {{1, 197, -1}, {2, 195, -1}, {37, 101, 296}, {74, 3, -1}, {75, 0, 600}}},
        {1050, 131, {{65, 101, 521}, {131, 0, 1050}}},
    };
    for (const GradientCase& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.Height));
        std::vector<TGradientBand> bands = GradientBands(1024, c.Height, c.Height);
        ASSERT_EQ(bands.size(), static_cast<size_t>(c.Count + 1));
        for (const BandCase& b : c.Bands) {
            const TGradientBand& band = bands[static_cast<size_t>(b.Band)];
            EXPECT_EQ(band.Color, RGB(0, 0, b.Blue)) << "band " << b.Band;
            if (b.Y >= 0) {
                EXPECT_EQ(band.Rect, Rect(0, b.Y - 1, 1024, b.Y + 9)) << "band " << b.Band;
            }
        }
        // Every band is ten rows high, a pixel above its place, and the colour only darkens.
        for (size_t i = 1; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].Rect.Height(), 10);
            EXPECT_LE(GetBValue(bands[i].Color), GetBValue(bands[i - 1].Color));
            EXPECT_GE(bands[i].Rect.Top, bands[i - 1].Rect.Top + 8);
        }
    }
    // At 768 the bands lie exactly 8 rows apart.
    std::vector<TGradientBand> bands = GradientBands(800, 768, 768);
    for (size_t i = 0; i < bands.size(); ++i) EXPECT_EQ(bands[i].Rect.Top, 8 * static_cast<int>(i) - 1);
    // Lower than one band: the start colour over the whole window.
    std::vector<TGradientBand> low = GradientBands(50, 5, 5);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].Rect, Rect(0, 0, 50, 5));
    EXPECT_EQ(low[0].Color, RGB(0, 0, 200));
}

TEST_F(SetupTest, TheBackdropFillsTheScreenAndPaintsTheGradient) {
    script->SetScreenSize(1024, 768);
    TfrmInstall form(nullptr);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    EXPECT_EQ(form.WindowState(), wsMaximized);
    EXPECT_EQ(form.Color(), clNavy);
    EXPECT_EQ(form.lblTitle->Caption(), "Quenvale 2000 - Version 1.0");
    EXPECT_EQ(form.lblAllRights->Caption(), "All rights reserved");
    EXPECT_EQ(form.lblTitle->Font().Height, -32);
    EXPECT_EQ(form.lblCopyright->Font().Style, fsBold);
    EXPECT_FALSE(form.tmr->Enabled());
    EXPECT_EQ(form.tmr->Interval(), 300u);
    form.Show();
    EXPECT_EQ(form.Height(), 768);
    EXPECT_EQ(form.Width(), 1024);
    // FormResize places the notice by the screen's height.
    EXPECT_EQ(form.lblCopyright->Top(), 768 - 70);
    EXPECT_EQ(form.lblAllRights->Top(), 768 - 52);
    EXPECT_EQ(form.lblTitle->Top(), 16);
    // The paint: the form's colour, then the bands as GradientBands gives them.
    std::vector<TScriptBackend::TFill> fills = script->Paint(form);
    std::vector<TGradientBand> bands = GradientBands(1024, 768, 768);
    ASSERT_EQ(fills.size(), bands.size() + 1);
    EXPECT_EQ(fills[0].Color, ColorToRGB(clNavy));
    for (size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(fills[i + 1].Rect, bands[i].Rect);
        EXPECT_EQ(fills[i + 1].Color, bands[i].Color);
    }
    // The first showing armed the timer; a later one does not arm it again.
    EXPECT_TRUE(form.tmr->Enabled());
    form.tmr->SetEnabled(false);
    form.Hide();
    form.Show();
    EXPECT_FALSE(form.tmr->Enabled());
}

// ---- The whole conversation ----

TEST_F(SetupTest, DecliningOrCancellingTheDestinationEndsWithoutAnotherMessage) {
    struct Case {
        const char* Name;
        std::function<void(TScriptBackend&)> Script;
        bool OptionsShown;
    };
    const Case cases[] = {
        {"No to the question", [](TScriptBackend& s) { s.Answer(mrNo); }, false},
        {"Cancel button", [](TScriptBackend& s) { s.Answer(mrYes).Click("frmOptions", "btnCancel"); }, true},
        {"Escape", [](TScriptBackend& s) { s.Answer(mrYes).PressEscape("frmOptions"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
        SetProgramFiles((scratch / "programs").c_str());
        c.Script(*script);
        RunProgram();
        EXPECT_TRUE(Application->Terminated());
        EXPECT_EQ(Messages(), std::vector<std::string>{"Confirm: Do you want to install Quenvale 2000 now?"});
        EXPECT_EQ(Logged("show frmOptions \"Options\" modal"), c.OptionsShown);
        EXPECT_FALSE(fs::exists(scratch / "programs"));
        EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "<no key>");
        EXPECT_EQ(script->PendingActions(), 0u);
        Application->Reset();
    }
}

TEST_F(SetupTest, AFullInstallationIntoAFreshFolder) {
    std::string folder = (scratch / "programs") + Delim + "QUENVALE 2000";
    SetProgramFiles((scratch / "programs").c_str());
    // Yes, the proposed folder as it stands, Enter for Install, OK to the final message.
    script->Answer(mrYes).PressEnter("frmOptions").Answer(mrOk);
    RunProgram();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Confirm: Do you want to install Quenvale 2000 now?",
                                                    "Information: Quenvale 2000 installation completed!"}));
    EXPECT_TRUE(Logged("show frmProgress \"Progress\" modal"));
    ExpectInstalled(folder, UninstallCommand(folder));
}

TEST_F(SetupTest, AFailedInstallationEndsWithTheAbortedMessage) {
    std::string folder = scratch / "dest";
    script->Answer(mrYes).Type("frmOptions", "edtFolder", folder).Click("frmOptions", "btnInstall");
    // Cancel at the first progress event, confirmed.
    script->AtProcessMessages(1, {TScriptAction::Click, "frmProgress", "btnCancel", "", 0});
    script->Answer(mrYes).Answer(mrOk).Answer(mrOk);
    RunProgram();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Confirm: Do you want to install Quenvale 2000 now?", CancelQuestion,
                                                    ExpandFailure, "Error: Quenvale 2000 installation aborted!"}));
}

TEST_F(SetupTest, TheExitStatusTellsTheOutcome) {
    std::ofstream(scratch / "blocker") << "a file where a folder should be";
    struct Case {
        const char* Name;
        std::function<void(TScriptBackend&)> Script;
        int Status;
    };
    const auto install = [this](TScriptBackend& s, const std::string& folder) {
        s.Answer(mrYes).Type("frmOptions", "edtFolder", folder).Click("frmOptions", "btnInstall");
    };
    const Case cases[] = {
        {"completed", [&](TScriptBackend& s) { install(s, scratch / "done"); s.Answer(mrOk); }, SetupExitCompleted},
        {"declined", [](TScriptBackend& s) { s.Answer(mrNo); }, SetupExitCancelled},
        {"destination cancelled", [](TScriptBackend& s) { s.Answer(mrYes).Click("frmOptions", "btnCancel"); }, SetupExitCancelled},
        {"cancelled before the run",
         [&](TScriptBackend& s) {
             install(s, scratch / "early");
             s.Click("frmProgress", "btnCancel").Answer(mrOk);
         },
         SetupExitCancelled},
        {"cancelled during the run",
         [&](TScriptBackend& s) {
             install(s, scratch / "late");
             s.AtProcessMessages(1, {TScriptAction::Click, "frmProgress", "btnCancel", "", 0});
             s.Answer(mrYes).Answer(mrOk).Answer(mrOk);
         },
         SetupExitCancelled},
        {"failed", [&](TScriptBackend& s) { install(s, scratch / "blocker/x"); s.Answer(mrOk).Answer(mrOk); }, SetupExitFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
        c.Script(*script);
        EXPECT_EQ(RunProgram(), c.Status);
        EXPECT_EQ(script->PendingActions(), 0u);
        Application->Reset();
    }
}

// ---- The installation run ----

TEST_F(SetupTest, CancelBeforeTheTimerClosesAtOnceAndWritesNothing) {
    std::string folder = scratch / "dest";
    script->Click("frmProgress", "btnCancel");
    EXPECT_EQ(RunProgress(folder), mrCancel);
    EXPECT_TRUE(script->Dialogs().empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "<no key>");
}

TEST_F(SetupTest, CancelDuringExtractionAnsweredNoGoesOn) {
    std::string folder = scratch / "dest";
    script->AtProcessMessages(1, {TScriptAction::Click, "frmProgress", "btnCancel", "", 0});
    script->Answer(mrNo);
    bool aborted = true;
    EXPECT_EQ(RunProgress(folder, [&](ProgressProbe& f) {
                  f.OnCloseQuery = [&](TComponent* s, bool& canClose) {
                      f.FormCloseQuery(s, canClose);
                      aborted = f.Aborted();
                  };
              }),
              mrOk);
    EXPECT_EQ(Messages(), std::vector<std::string>{CancelQuestion});
    EXPECT_FALSE(aborted);
    ExpectInstalled(folder, UninstallCommand(folder));
}

TEST_F(SetupTest, CancelDuringExtractionAnsweredYesStopsAndLeavesNoTemporaryFile) {
    std::string folder = scratch / "dest";
    script->AtProcessMessages(1, {TScriptAction::Click, "frmProgress", "btnCancel", "", 0});
    script->Answer(mrYes).Answer(mrOk);
    EXPECT_EQ(RunProgress(folder), mrCancel);
    // One question: the engine's closing event does not ask again.
    EXPECT_EQ(Messages(), (std::vector<std::string>{CancelQuestion, ExpandFailure}));
    // Stopped before the first entry; neither the package file nor its reservation stays.
    EXPECT_FALSE(fs::exists(folder + "/QVL2000.dll"));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "<no key>");
}

TEST_F(SetupTest, ALibraryWhoseRegistrationFailsLeavesFilesAndEntry) {
    std::string folder = scratch / "dest";
    script->Answer(mrOk);
    EXPECT_EQ(RunProgress(folder, [](ProgressProbe& f) { f.stdDLL->SetStoredData(SETUP_FAILING_PACKAGE); }), mrCancel);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error: Instalation error!\rFailed registering Quenvale 2000"});
    EXPECT_TRUE(fs::exists(folder + "/QVL2000.dll"));
    EXPECT_TRUE(fs::exists(folder + "/Uninst.exe"));
    EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "Quenvale 2000 Version 1.0");
    EXPECT_EQ(Value(SetupUninstallKey, "UNINSTALLSTRING"), UninstallCommand(folder));
    EXPECT_EQ(Value(ProductKey, "Library"), "<no key>");
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

TEST_F(SetupTest, APackageWithoutBytesEndsTheRunWithThePlainError) {
    std::string folder = scratch / "dest";
    script->Answer(mrOk).Answer(mrOk);
    EXPECT_EQ(RunProgress(folder, [](ProgressProbe& f) { f.stdDLL->SetStoredData(""); }), mrCancel);
    ASSERT_EQ(script->Dialogs().size(), 2u);
    EXPECT_EQ(script->Dialogs()[0].Text, "No data stored!");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error: Error expanding setup files"});
    // The empty file made for the package does not stay.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SetupTest, AFolderEndingWithADelimiter) {
    std::string folder = scratch / "dest";
    EXPECT_EQ(RunProgress(folder + "/"), mrOk);
    EXPECT_TRUE(script->Dialogs().empty());
    // The library path has one delimiter; the uninstall command always adds one.
    ExpectInstalled(folder, UninstallCommand(folder + "/"));
}

TEST_F(SetupTest, AFolderTooLongForTheEngineIsRefusedBeforeAnythingIsWritten) {
    // The folder itself fits in 255 characters, its files would not.
    std::string folder = scratch.Path() + "/" + std::string(250 - scratch.Path().size(), 'd');
    ASSERT_EQ(folder.size(), 251u);
    script->Answer(mrOk);
    EXPECT_EQ(RunProgress(folder), mrCancel);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("Error: Instalation error!\rThe destination folder is too long", 0), 0u) << Messages()[0];
    EXPECT_NE(Messages()[0].find(folder), std::string::npos) << "the message names the folder";
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "<no key>");
    // The destination dialog does not create such a folder either.
    script->Type("frmOptions", "edtFolder", folder + "/more").Click("frmOptions", "btnInstall");
    TfrmOptions options(nullptr);
    EXPECT_EQ(options.ShowModal(), mrOk);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SetupTest, TheProgressShowsEachEntryAndTheDialogsParts) {
    std::string folder = scratch / "dest";
    ProgressProbe form(nullptr, folder);
    EXPECT_EQ(form.Caption(), "Progress");
    EXPECT_EQ(form.Position(), poDesktopCenter);
    EXPECT_EQ(form.BorderIcons(), 0);
    EXPECT_EQ(form.Folder(), folder);
    EXPECT_TRUE(form.tmrInstall->Enabled());
    EXPECT_EQ(form.tmrInstall->Interval(), 200u);
    EXPECT_EQ(form.btnCancel->ModalResult(), mrCancel);
    EXPECT_FALSE(form.btnCancel->Cancel());
    // The packages arrived through the form; the names are not kept while a form loads.
    EXPECT_GT(form.stdDLL->BufferSize(), 0);
    EXPECT_GT(form.stdUninst->BufferSize(), 0);
    EXPECT_EQ(form.stdDLL->StoredData(), "");
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_TRUE(form.Completed());
    EXPECT_TRUE(Logged("change frmProgress.lblFilename caption \"QVL2000.dll\""));
    EXPECT_TRUE(Logged("change frmProgress.lblFilename caption \"Uninst.exe\""));
    EXPECT_TRUE(Logged("change frmProgress.ProgressBar position 100"));
    EXPECT_EQ(form.lblFilename->Caption(), "") << "emptied by the engine's closing event";
    // A close request from the keyboard is refused while neither flag is set.
    ProgressProbe waiting(nullptr, folder);
    bool canClose = true;
    waiting.FormCloseQuery(&waiting, canClose);
    EXPECT_FALSE(canClose);
}

TEST(OverallPercent, EachPackageWeighsItsSize) {
    struct Case {
        std::vector<int64_t> Sizes;
        size_t Current;
        int Percent;
        int Overall;
    };
    const Case cases[] = {
        {{100, 300}, 0, 0, 0},    {{100, 300}, 0, 100, 25}, {{100, 300}, 1, 0, 25},
        {{100, 300}, 1, 50, 62},  {{100, 300}, 1, 100, 100}, {{100, 300}, 2, 0, 100},
        {{0, 0}, 0, 40, 40},      {{100}, 0, 150, 100},      {{100, -5}, 0, -3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverallPercent(c.Sizes, c.Current, c.Percent), c.Overall) << c.Current << " at " << c.Percent;
}

TEST_F(SetupTest, TheRunReportsOnePercentageForTheWholeInstallation) {
    ProgressProbe form(nullptr, scratch / "dest");
    ASSERT_EQ(form.ShowModal(), mrOk);
    // What the window shows per package, and what a status line shows for the whole, event by event.
    struct Event {
        int Bar = -1;
        int Overall = -1;
        std::string Detail;
    };
    std::vector<Event> events;
    int bar = 0;
    const std::string barPrefix = "change frmProgress.ProgressBar position ", taskPrefix = "change frmProgress task ";
    for (const std::string& line : script->Log()) {
        if (line.rfind(barPrefix, 0) == 0) bar = std::stoi(line.substr(barPrefix.size()));
        if (line.rfind(taskPrefix, 0) != 0) continue;
        size_t percentEnd = line.find("% ", taskPrefix.size());
        ASSERT_NE(percentEnd, std::string::npos) << line;
        events.push_back({bar, std::stoi(line.substr(taskPrefix.size())),
                          line.substr(percentEnd + 3, line.size() - percentEnd - 4)});
    }
    ASSERT_FALSE(events.empty());
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_GE(events[i].Overall, events[i - 1].Overall) << "event " << i << ", " << events[i].Detail;
    EXPECT_EQ(events.back().Overall, 100);
    // The first package ends at its share of the bytes, and the second goes on from there while the
    // window's bar starts again.
    int share = OverallPercent({form.stdDLL->BufferSize(), form.stdUninst->BufferSize()}, 0, 100);
    EXPECT_GT(share, 0);
    EXPECT_LT(share, 100);
    auto second = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.Detail == "Uninst.exe"; });
    ASSERT_NE(second, events.end());
    ASSERT_NE(second, events.begin());
    EXPECT_EQ((second - 1)->Detail, "") << "the first package's closing event";
    EXPECT_EQ((second - 1)->Overall, share);
    EXPECT_GE(second->Overall, share);
    EXPECT_LT(second->Bar, 100);
    EXPECT_TRUE(std::any_of(events.begin(), second, [](const Event& e) { return e.Detail == "QVL2000.dll"; }));
}

TEST_F(SetupTest, TheTemporaryPackageIsOurOwnFileAndNoReservationStays) {
#ifdef _WIN32
    // The system's service starts its walk at a number taken from the clock, so only links at half of
    // all 65535 names would surely stand in its way, and making them takes a quarter of an hour under
    // Wine. The names it hands out are checked in EveryPackageGetsAFreshPrivateTemporaryFile.
    GTEST_SKIP() << "links at half of the system's 65535 temporary names take too long to make under Wine";
#endif
    // Half the names the run could take are links to a file that must not be touched.
    std::string victim = scratch / "victim";
    std::ofstream(victim) << "keep";
    for (unsigned n = 2; n <= 0xFFFF; n += 2) {
        char name[32];
        std::snprintf(name, sizeof name, "_~t%X.pck", n);
        fs::create_symlink(victim, fs::path(scratch / "tmp") / name);
    }
    ProgressProbe form(nullptr, scratch / "dest");
    std::vector<std::string> taken;
    for (int i = 0; i < 24; ++i) {
        std::string name = form.GetTempPackName();
        SCOPED_TRACE(name);
        ExpectPrivateRegularFile(fs::symlink_status(name));
        EXPECT_EQ(fs::file_size(name), 0u);
        EXPECT_EQ(fs::path(name).parent_path(), fs::path(scratch / "tmp"));
        taken.push_back(name);
    }
    EXPECT_EQ(ReadFile(victim), "keep");
    size_t reservations = 0;
    for (const std::string& n : TempFiles())
        if (fs::path(n).extension() == ".TMP" || fs::path(n).extension() == ".tmp") ++reservations;
    EXPECT_EQ(reservations, 0u);
}

TEST_F(SetupTest, JoinPathAndRegisterLibrary) {
    struct JoinCase {
        std::string Folder;
        std::string Name;
        std::string Joined;
    };
    // A delimiter is added in the system's form where none is.
    for (const JoinCase& c : {JoinCase{"/opt/q", "QVL2000.DLL", "/opt/q" + Delim + "QVL2000.DLL"},
                              JoinCase{"/opt/q/", "QVL2000.DLL", "/opt/q/QVL2000.DLL"},
                              JoinCase{"/opt/q", "/QVL2000.DLL", "/opt/q" + Delim + "QVL2000.DLL"},
                              JoinCase{"\\opt\\q\\", "\\x", "\\opt\\q\\x"}, JoinCase{"", "QVL2000.DLL", "QVL2000.DLL"},
                              JoinCase{"", "/x", "x"}})
        EXPECT_EQ(JoinPath(c.Folder, c.Name), c.Joined) << c.Folder << " + " << c.Name;

    std::string folder = scratch / "lib";
    fs::create_directories(folder);
    fs::copy_file(SETUP_LIBRARY_PATH, folder + "/QVL2000.dll");
    ProgressProbe form(nullptr, folder);
    // The upper-case name finds the library through the case-insensitive lookup.
    EXPECT_TRUE(form.RegisterLibrary(JoinPath(folder, "QVL2000.DLL")));
    EXPECT_EQ(Value(ProductKey, "Library"), RegisteredLibrary(folder));
    EXPECT_FALSE(form.RegisterLibrary(JoinPath(folder, "Missing.dll")));
    std::ofstream(folder + "/NotALibrary.dll") << "text";
    EXPECT_FALSE(form.RegisterLibrary(JoinPath(folder, "NotALibrary.dll")));
}

// ---- The destination dialog ----

TEST_F(SetupTest, TheDestinationDialogProposesTheProgramFilesFolder) {
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        std::string Folder;
        std::vector<std::string> Messages;
    };
    const Case cases[] = {
        {"value set", [] { SetProgramFiles("/srv/Program Files"); }, "/srv/Program Files" + Delim + "QUENVALE 2000", {}},
        {"value missing", [] { SetProgramFiles(std::nullopt); }, Delim + "QUENVALE 2000", {}},
        {"not a string",
         [] {
             TRegistry registry;
             registry.SetRootKey(HKEY_LOCAL_MACHINE);
             registry.OpenKey(OptionsProgramFilesKey, true);
             registry.WriteInteger(OptionsProgramFilesValue, 5);
         },
         "",
         {"Error: Invalid data type for 'ProgramFilesPath'"}},
#ifdef _WIN32
        // As Windows keeps it: "%ProgramFiles%", read as the folder it names.
        {"an expandable value",
         [] {
             TRegistry registry;
             registry.SetRootKey(HKEY_LOCAL_MACHINE);
             registry.OpenKey(OptionsProgramFilesKey, true);
             registry.WriteExpandString(OptionsProgramFilesValue, "%PCK_TEST_PROGRAMS%\\Apps");
         },
         "D:\\Programs\\Apps\\QUENVALE 2000",
         {}},
#endif
    };
#ifdef _WIN32
    TEnvironmentSetting programs("PCK_TEST_PROGRAMS", "D:\\Programs");
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
        c.Prepare();
        TfrmOptions form(nullptr);
        EXPECT_EQ(form.edtFolder->Text(), c.Folder);
        EXPECT_EQ(Messages(), c.Messages);
    }
}

TEST_F(SetupTest, TheDestinationDialogsPartsAndSidePicture) {
    TfrmOptions form(nullptr);
    EXPECT_EQ(form.Caption(), "Options");
    EXPECT_EQ(form.ClientWidth(), 417);
    EXPECT_EQ(form.ClientHeight(), 269);
    EXPECT_EQ(form.BorderStyle(), bsDialog);
    EXPECT_EQ(form.lblIntro->Caption(), "Welcome to the Quenvale 2000 easy setup!");
    EXPECT_EQ(form.lblpath->Caption(),
              "Please choose the folder where you want to install and press setup to continue.");
    EXPECT_EQ(form.lblLang->Caption(), "Wich language would you like to use as default for Quenvale 2000 ?");
    EXPECT_FALSE(form.lblLang->Visible());
    EXPECT_FALSE(form.cbLanguage->Visible());
    EXPECT_EQ(form.cbLanguage->Items().Count(), 3);
    EXPECT_EQ(form.cbLanguage->ItemIndex(), -1);
    EXPECT_TRUE(form.btnInstall->Default());
    EXPECT_EQ(form.btnInstall->ModalResult(), mrOk);
    EXPECT_TRUE(form.btnCancel->Cancel());
    EXPECT_EQ(form.btnBrowse->Caption(), "...");
    // The side picture: 118 x 226 at 8 bits per pixel, as the build drew it.
    EXPECT_EQ(form.Image1->Width(), 118);
    EXPECT_EQ(form.Image1->Height(), 226);
    const std::vector<uint8_t>& data = form.Image1->Picture().Data();
    std::string bitmap = ReadFile(SETUP_SIDE_PICTURE);
    ASSERT_EQ(data.size(), bitmap.size() + 12);
    EXPECT_TRUE(std::string(data.begin() + 12, data.end()) == bitmap);
    EXPECT_EQ(bitmap[28], 8) << "bits per pixel";
    // Not one flat colour.
    const TBitmapPixels& pixels = form.Image1->Picture().Pixels();
    std::vector<uint8_t> sorted(pixels.Rgb);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GT(std::unique(sorted.begin(), sorted.end()) - sorted.begin(), 50);
}

TEST_F(SetupTest, TheFolderBrowserReplacesTheText) {
    SetProgramFiles("/srv");
    script->Click("frmOptions", "btnBrowse").Click("frmOptions", "btnBrowse").Click("frmOptions", "btnCancel");
    script->AnswerFolder("/picked/folder").AnswerFolder(std::nullopt);
    TfrmOptions form(nullptr);
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(form.edtFolder->Text(), "/picked/folder");
    ASSERT_EQ(script->Dialogs().size(), 2u);
    EXPECT_EQ(script->Dialogs()[0].Kind, "folder");
    EXPECT_EQ(script->Dialogs()[0].Caption, "Choose the folder where to install Quenvale 2000");
}

TEST_F(SetupTest, InstallCreatesTheFolderTree) {
    struct Case {
        const char* Name;
        std::string Folder;
        bool Created;
        std::vector<std::string> Messages;
    };
    std::string base = scratch / "tree";
    const Case cases[] = {
        {"nested missing folders", base + "/a/b/c", true, {}},
        {"final delimiter", base + "/d/e/", true, {}},
        {"empty", "", false, {"Error: Unable to create directory"}},
        // Taken from the current folder, not refused as a name the folder routine cannot place.
        {"relative name", "bare-name", true, {}},
    };
    fs::create_directories(scratch / "cwd");
    fs::path savedCwd = fs::current_path();
    fs::current_path(scratch / "cwd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
        script->Type("frmOptions", "edtFolder", c.Folder).Click("frmOptions", "btnInstall").Answer(mrOk);
        TfrmOptions form(nullptr);
        // The dialog closes with mrOk whatever became of the folder.
        EXPECT_EQ(form.ShowModal(), mrOk);
        if (c.Created) {
            EXPECT_TRUE(fs::is_directory(c.Folder));
        }
        EXPECT_EQ(Messages(), c.Messages);
    }
    fs::current_path(savedCwd);
    EXPECT_TRUE(fs::is_directory(scratch / "cwd/bare-name"));
}

}  // namespace
}  // namespace pck::test

// ---- Temporary files, typed folders, the record of the installation, two installations ----

namespace pck::test {
namespace {

TEST_F(SetupTest, EveryPackageGetsAFreshPrivateTemporaryFile) {
    struct Seen {
        std::string Name;
        fs::file_status Status;
    };
    std::vector<Seen> seen;
    std::string folder = scratch / "dest";
    EXPECT_EQ(RunProgress(folder,
                          [&](ProgressProbe& f) {
                              TOnProgress handler = f.InstallPackLz->OnProgress;
                              f.InstallPackLz->OnProgress = [&seen, handler, &f](TComponent* s, const ShortString& name,
                                                                                 int percent, bool& cancel) {
                                  std::string pack = f.InstallPackLz->PackFileName.str();
                                  if (seen.empty() || seen.back().Name != pack) seen.push_back({pack, fs::symlink_status(pack)});
                                  handler(s, name, percent, cancel);
                              };
                          }),
              mrOk);
    ASSERT_EQ(seen.size(), 2u) << "one temporary name for each package";
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.Name);
        ExpectPrivateRegularFile(s.Status);
        EXPECT_EQ(fs::path(s.Name).parent_path(), fs::path(scratch / "tmp"));
    }
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

TEST_F(SetupTest, ADamagedPackageLeavesNoTemporaryFileButARecordOfWhatWasInstalled) {
    std::string damaged = scratch / "damaged.pck";
    std::ofstream(damaged, std::ios::binary) << "PCK10 this is not a package";
    std::string folder = scratch / "dest";
    script->Answer(mrOk);
    EXPECT_EQ(RunProgress(folder, [&](ProgressProbe& f) { f.stdUninst->SetStoredData(damaged); }), mrCancel);
    // The product's packages carry header data (their checksum record), so the engine, which holds the
    // first package's, meets a header of another length in the damaged one before its signature.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error: Instalation error!\rPack Header size mismatch"});
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    std::string error;
    std::optional<TInstallRecord> record = ReadInstallRecord(folder, error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->Files, std::vector<std::string>{"QVL2000.dll"});
}

TEST_F(SetupTest, TypedHomeAndRelativeFoldersAreMadeAbsolute) {
    struct Case {
        const char* Typed;
        std::string Expected;
    };
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "cwd");
    std::optional<std::string> savedHome = GetEnvironment(HomeVariable);
    fs::path savedCwd = fs::current_path();
    pck::SetEnvironment(HomeVariable, scratch / "home");
    fs::current_path(scratch / "cwd");
    for (const Case& c : {Case{"~/apps/x", scratch / "home/apps/x"}, Case{"apps/y", scratch / "cwd/apps/y"}}) {
        SCOPED_TRACE(c.Typed);
        Application->Reset();
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
        script->Answer(mrYes).Type("frmOptions", "edtFolder", c.Typed).Click("frmOptions", "btnInstall").Answer(mrOk);
        RunProgram();
        EXPECT_TRUE(fs::is_regular_file(c.Expected + "/QVL2000.dll"));
        // The home or current folder as the system gives it, the typed rest as typed.
        EXPECT_EQ(ToNativePath(Value(SetupUninstallKey, "UNINSTALLSTRING")), ToNativePath(c.Expected + "/Uninst.exe"));
    }
    fs::current_path(savedCwd);
    pck::SetEnvironment(HomeVariable, savedHome);
    EXPECT_FALSE(fs::exists(scratch / "cwd/~"));
}

TEST_F(SetupTest, TheUninstallerRemovesWhatTheRecordListsAndKeepsWhatTheUserAdded) {
    std::string top = scratch / "a", folder = (scratch / "a") + "/b/Quenvale";
    script->Answer(mrYes).Type("frmOptions", "edtFolder", folder).Click("frmOptions", "btnInstall").Answer(mrOk);
    RunProgram();
    std::string error;
    std::optional<TInstallRecord> record = ReadInstallRecord(folder, error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->Folders, (std::vector<std::string>{top, top + "/b", "."}));
    EXPECT_EQ(record->Files, (std::vector<std::string>{"QVL2000.dll", "Uninst.exe"}));
    EXPECT_EQ(record->UninstallKey, SetupUninstallKey);

    std::ofstream(top + "/notes.txt") << "the user's";
    TUninstallReport report = UninstallProduct(folder);
    EXPECT_TRUE(report.Succeeded()) << report.Text();
    EXPECT_FALSE(fs::exists(top + "/b")) << report.Text();
    EXPECT_EQ(ReadFile(top + "/notes.txt"), "the user's");
    EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "<no key>");
    EXPECT_EQ(Value(ProductKey, "Library"), "<no key>");
}

TEST_F(SetupTest, UninstallingTheFirstOfTwoInstallationsLeavesTheSecondsEntryAndRegistration) {
    std::string first = scratch / "first", second = scratch / "second";
    EXPECT_EQ(RunProgress(first), mrOk);
    EXPECT_EQ(RunProgress(second), mrOk);
    TUninstallReport report = UninstallProduct(first);
    EXPECT_TRUE(report.Succeeded()) << report.Text();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_NE(report.Text().find("another installation, in " + second), std::string::npos) << report.Text();
    EXPECT_EQ(Value(SetupUninstallKey, "UNINSTALLSTRING"), UninstallCommand(second));
    EXPECT_EQ(Value(ProductKey, "Library"), RegisteredLibrary(second));

    report = UninstallProduct(second);
    EXPECT_TRUE(report.Succeeded()) << report.Text();
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(Value(SetupUninstallKey, "DISPLAYNAME"), "<no key>");
    EXPECT_EQ(Value(ProductKey, "Library"), "<no key>");
}

}  // namespace
}  // namespace pck::test

// ---- What the setup carries, checked without installing ----

namespace pck::test {
namespace {

std::string Contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST_F(SetupTest, CheckAndListNameADamagedOrCutPackage) {
    struct Case {
        const char* Name;
        std::function<void(std::string&)> Damage;
        int Status;
        const char* Says;
        int ListStatus;  // the headers of a flipped body still list
    };
    const Case cases[] = {
        {"sound", [](std::string&) {}, 0, "package stdUninst: 1 entry tested, all sound", 0},
        {"cut short", [](std::string& b) { b.resize(b.size() / 2); }, 1, "package stdUninst: entry 'Uninst.exe' is damaged", 1},
        // The compressed file's own size field (after its identifier) no longer matches its body: the
        // format carries no checksum, so a flipped body byte may well decode unnoticed.
        {"the compressed file's size changed",
         [](std::string& b) {
             // The header data (its length follows the volume header) comes before the entry.
             size_t header = static_cast<uint8_t>(b[VolumeField::HeaderSize.Offset]) |
                             static_cast<size_t>(static_cast<uint8_t>(b[VolumeField::HeaderSize.Offset + 1])) << 8;
             size_t at = PackFirstHeaderSize + header + static_cast<size_t>(PackRecordLength(std::string("Uninst.exe").size())) + 4;
             b[at] = static_cast<char>(b[at] ^ 0x01);
         },
         1, "package stdUninst: entry 'Uninst.exe' is damaged", 0},
    };
    // The test program itself: nothing appended to its image.
    TSetupDataSource source;
    ASSERT_EQ(source.Source(), TSetupSource::BuiltIn) << source.Problem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ProgressProbe form(nullptr, "");
        form.tmrInstall->SetEnabled(false);
        std::string bytes(reinterpret_cast<const char*>(form.stdUninst->Buffer()), static_cast<size_t>(form.stdUninst->BufferSize()));
        c.Damage(bytes);
        std::string damaged = scratch / "uninst.pck";
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
        form.stdUninst->SetStoredData(damaged);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(CheckSetup(source, form.Packages(), out, err), c.Status);
        std::string said = Contents(out) + Contents(err);
        EXPECT_NE(said.find(c.Says), std::string::npos) << said;
        std::FILE* listing = std::tmpfile();
        EXPECT_EQ(ListCarriedFiles(form.Packages(), listing, err), c.ListStatus);
        std::fclose(out);
        std::fclose(err);
        std::fclose(listing);
        EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace pck::test
