// The forms, the application object and the timers, driven by the script backend: the test form is
// read from its form resource and closed through every way a user has.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/os/Exceptions.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/FormWriter.h"
#include "platform/classes/Streams.h"
#include "platform/classes/TextForm.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/MessagePump.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ScriptBackend.h"
#include "tests/ui/TestForm.h"

namespace pck::test {
namespace {

// Each test starts with a fresh script backend installed as the current one; TearDown resets the
// application before removing the backend, so no form, modal state or queued action reaches the
// next test.
class ScriptUi : public ::testing::Test {
protected:
    void SetUp() override {
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
    }
    void TearDown() override {
        Application->Reset();
        SetBackend(nullptr);
    }
    // Exact match against whole log lines, so the quoting and spacing of the expected text must be
    // written exactly as the backend logs them.
    bool Logged(const std::string& line) const {
        const auto& log = script->Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Tests may replace this pointer with a new backend, as the close-case loop does, so Logged
    // reads whichever backend is current.
    std::shared_ptr<TScriptBackend> script;
};

TEST_F(ScriptUi, TheTestFormLoadsFromItsResource) {
    // Construction reads the form resource and runs the create handler once, which Creates counts.
    TfrmTest form(nullptr);
    EXPECT_EQ(form.Creates, 1);
    EXPECT_EQ(form.Caption(), "UI Test Form");
    EXPECT_EQ(form.BorderStyle(), bsDialog);
    EXPECT_EQ(form.ClientWidth(), 336);
    EXPECT_EQ(form.Position(), poScreenCenter);
    ASSERT_NE(form.lblTitle, nullptr);
    EXPECT_EQ(form.lblTitle->Font().Color, clNavy);
    EXPECT_EQ(form.lblTitle->Font().Style, fsBold | fsItalic);
    EXPECT_FALSE(form.lblTitle->ParentFont());
    EXPECT_TRUE(form.lblTitle->Transparent());
    EXPECT_TRUE(form.lblInfo->WordWrap());
    EXPECT_FALSE(form.lblInfo->AutoSize());
    EXPECT_EQ(form.lblInfo->Parent(), form.Panel1);
    EXPECT_EQ(form.Panel1->BevelInner(), bvLowered);
    EXPECT_EQ(form.cbChoice->Style(), csDropDownList);
    EXPECT_EQ(form.cbChoice->Items().Count(), 3);
    // Three items but no selection: ItemIndex stays -1 until a script or the user chooses one.
    EXPECT_EQ(form.cbChoice->ItemIndex(), -1);
    EXPECT_TRUE(form.btnOk->Default());
    EXPECT_EQ(form.btnOk->ModalResult(), mrOk);
    EXPECT_TRUE(form.btnCancel->Cancel());
    EXPECT_EQ(form.btnCancel->ModalResult(), mrCancel);
    // Disabled in the resource; FormShow enables it, so the interval only starts counting once the
    // form is shown.
    EXPECT_FALSE(form.tmrStart->Enabled());
    EXPECT_EQ(form.tmrStart->Interval(), 100u);
    // The 256-colour picture, sized to itself.
    EXPECT_EQ(form.Image1->Width(), 16);
    EXPECT_EQ(form.Image1->Height(), 16);
    EXPECT_FALSE(form.Image1->Picture().Empty());
}

TEST_F(ScriptUi, AWrittenFormReadsBackTheSame) {
    TfrmTest form(nullptr);
    form.edtName->SetText("typed");
    form.cbChoice->SetItemIndex(1);
    TMemoryStream stream;
    TWriter writer(stream);
    // The stream holds the form with the changed edit text and selection, which are not in the
    // designed resource.
    writer.WriteRootComponent(form);
    TFormNode written = ReadFormTree(stream.Bytes().data(), stream.Bytes().size(), "written");
    const TFormResource* resource = FindFormResource("TfrmTest");
    ASSERT_NE(resource, nullptr);
    TFormNode designed = ReadFormTree(resource->Data, resource->Size, "designed");
    // The same components, nested the same way.
    std::function<std::string(const TFormNode&)> shape = [&](const TFormNode& n) {
        // The lambda calls itself through the std::function it is stored in; children go in stored
        // order, so a node A of class TX with one child B of class TY gives "A:TX(B:TY())", and
        // any reordering shows as a mismatch.
        std::string s = n.Name + ":" + n.ClassName + "(";
        for (const TFormNode& child : n.Children) s += shape(child);
        return s + ")";
    };
    EXPECT_EQ(shape(written), shape(designed));

    // Read into a fresh form: what was written comes back.
    TfrmTest copy(nullptr);
    // The copy already holds the designed values from its own constructor; reading the written
    // bytes over it must replace them with the typed ones.
    ReadComponentFromBytes(stream.Bytes().data(), stream.Bytes().size(), copy, "written");
    EXPECT_EQ(copy.edtName->Text(), "typed");
    EXPECT_EQ(copy.cbChoice->ItemIndex(), 1);
    EXPECT_EQ(copy.lblTitle->Font(), form.lblTitle->Font());
    EXPECT_EQ(copy.Image1->Picture().Data(), form.Image1->Picture().Data());
    EXPECT_EQ(copy.btnCancel->Cancel(), true);
    EXPECT_EQ(copy.BorderStyle(), bsDialog);
}

// Name feeds SCOPED_TRACE, Script queues the actions that close the form, and Result is the modal
// result expected. Captureless lambdas convert to the function pointer.
struct CloseCase {
    const char* Name;
    void (*Script)(TScriptBackend&);
    int Result;
};

TEST_F(ScriptUi, TheModalFormClosesThroughItsButtonsAndKeys) {
    const CloseCase cases[] = {
        {"OK button", [](TScriptBackend& s) { s.Click("frmTest", "btnOk"); }, mrOk},
        {"Cancel button", [](TScriptBackend& s) { s.Click("frmTest", "btnCancel"); }, mrCancel},
        {"Enter", [](TScriptBackend& s) { s.PressEnter("frmTest"); }, mrOk},
        {"Escape", [](TScriptBackend& s) { s.PressEscape("frmTest"); }, mrCancel},
        {"close request", [](TScriptBackend& s) { s.CloseForm("frmTest"); }, mrCancel},
        {"Count then OK",
         [](TScriptBackend& s) { s.Click("frmTest", "btnCount").Click("frmTest", "btnCount").Click("frmTest", "btnOk"); },
         mrOk},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new backend per case, so the queued actions, the log and the virtual clock of one case
        // never carry into the next.
        script = std::make_shared<TScriptBackend>();
        SetBackend(script);
        // The wait comes before the closing action, so the 100 ms timer fires before the script
        // closes the form.
        script->Wait("frmTest", 500);
        c.Script(*script);
        // The form is built after its actions are queued; they are matched to it by its name
        // "frmTest".
        TfrmTest form(nullptr);
        EXPECT_EQ(form.ShowModal(), c.Result);
        EXPECT_EQ(form.ModalResult(), c.Result);
        EXPECT_FALSE(form.Visible());
        EXPECT_EQ(form.Shows, 1);
        // The one-shot timer fired once, although half a second passed.
        EXPECT_EQ(form.Ticks, 1);
        EXPECT_EQ(form.lblInfo->Caption(), "Timer fired 1");
        // Every queued action was used up by the time ShowModal returned.
        EXPECT_EQ(script->PendingActions(), 0u);
        EXPECT_TRUE(Logged("show frmTest \"UI Test Form\" modal"));
        EXPECT_TRUE(Logged("hide frmTest"));
    }
}

TEST_F(ScriptUi, ButtonsWithoutModalResultLeaveTheFormOpen) {
    // btnCount has no modal result, so both clicks leave the form open and only Escape closes it,
    // with mrCancel.
    script->Click("frmTest", "btnCount").Click("frmTest", "btnCount").PressEscape("frmTest");
    TfrmTest form(nullptr);
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(form.Counts, 2);
    EXPECT_TRUE(Logged("change frmTest.btnCount caption \"Count 2\""));
}

TEST_F(ScriptUi, ARefusedCloseResetsTheModalResultAndTheFormStays) {
    // The Enter press and the close request both meet the "locked" name, which makes two refusals;
    // after the wait, "fine" lets the OK click close the form with mrOk.
    script->Type("frmTest", "edtName", "locked")
        .PressEnter("frmTest")
        .CloseForm("frmTest")
        .Wait("frmTest", 50)
        .Type("frmTest", "edtName", "fine")
        .Click("frmTest", "btnOk");
    TfrmTest form(nullptr);
    EXPECT_EQ(form.ShowModal(), mrOk);
    // Exactly one refusal per attempt: a modal result left standing would be asked again and again.
    EXPECT_EQ(form.Refusals, 2);
    EXPECT_EQ(form.edtName->Text(), "fine");
}

TEST_F(ScriptUi, TheTimerTicksOnlyAfterItsIntervalOnTheVirtualClock) {
    TfrmTest form(nullptr);
    // -1 marks a time not yet recorded.
    std::chrono::milliseconds shownAt{-1}, tickAt{-1};
    // These wrappers record the virtual time and then call the form's own handlers, so the form
    // behaves as designed.
    form.OnShow = [&](TComponent* sender) {
        shownAt = script->Elapsed();
        form.FormShow(sender);
    };
    form.tmrStart->SetOnTimer([&](TComponent* sender) {
        tickAt = script->Elapsed();
        form.tmrStartTimer(sender);
    });
    script->Wait("frmTest", 1000).Click("frmTest", "btnOk");
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.Ticks, 1);
    // The tick comes at least the 100 ms interval after the show.
    EXPECT_GE((tickAt - shownAt).count(), 100);
    // The clock ends at exactly the 1000 ms the Wait asked for.
    EXPECT_EQ(script->Elapsed().count(), 1000);
}

TEST_F(ScriptUi, ARepeatingTimerTicksEveryIntervalAndNeverInsideItsOwnHandler) {
    TForm form(nullptr);
    form.SetName("frmPlain");
    form.SetWidth(100);
    form.SetHeight(100);
    auto* timer = new TTimer(&form);
    timer->SetInterval(100);
    int ticks = 0, depth = 0, maxDepth = 0;
    timer->SetOnTimer([&](TComponent*) {
        ++ticks;
        maxDepth = std::max(maxDepth, ++depth);
        // Serving messages inside the handler must not re-enter it.
        Application->ProcessMessages();
        --depth;
    });
    // With a 100 ms interval, 350 ms of waiting gives ticks at 100, 200 and 300; the fourth, at
    // 400, is never reached.
    script->Wait("frmPlain", 350).CloseForm("frmPlain");
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(ticks, 3);
    // depth rises on entry and falls on exit, so a maximum of 1 shows that ProcessMessages inside
    // the handler never started it again.
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(ScriptUi, AFormWaitingForInputTheScriptDoesNotGiveStopsTheTest) {
    TfrmTest form(nullptr);
    // The only queued action names a form that never shows, so frmTest waits for input the script
    // cannot give; the error is expected to name both the waiting form and the pending action.
    script->Click("frmOther", "btnOk");
    try {
        form.ShowModal();
        FAIL() << "no stall";
    } catch (const EScriptStalled& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("frmTest"), std::string::npos) << what;
        EXPECT_NE(what.find("click frmOther.btnOk"), std::string::npos) << what;
    }
    // After the stall, ShowModal has unwound: the form is hidden and no modal form is left.
    EXPECT_FALSE(form.Visible());
    EXPECT_TRUE(Application->ModalForms().empty());
}

TEST_F(ScriptUi, ClicksAtAChosenProcessMessagesReachTheFormDuringLongWork) {
    TfrmTest form(nullptr);
    int seenAt = 0;
    // Replaces the form's counting handler; it records how many ProcessMessages calls had happened
    // when the click arrived.
    form.btnCount->OnClick = [&](TComponent*) { seenAt = script->ProcessMessagesCount(); };
    form.tmrStart->SetOnTimer([&](TComponent*) {
        form.tmrStart->SetEnabled(false);
        for (int i = 0; i < 5; ++i) ProcessMessages();  // the platform's pump, as the engines call it
        form.SetModalResult(mrOk);
    });
    // The click is delivered during the third ProcessMessages call. The count ends at 5, the calls
    // made in the timer handler.
    script->AtProcessMessages(3, {TScriptAction::Click, "frmTest", "btnCount", "", 0});
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(seenAt, 3);
    EXPECT_EQ(script->ProcessMessagesCount(), 5);
}

TEST_F(ScriptUi, MessageDialogsAreCaptionedByTypeAndAnsweredFromTheScript) {
    // Answers are used in order, one per dialog.
    script->Answer(mrYes).Answer(mrOk);
    EXPECT_EQ(MessageDlg("Go on?", mtConfirmation, mbYesNo), mrYes);
    EXPECT_EQ(MessageDlg("Done.", mtInformation, mbOK), mrOk);
    EXPECT_EQ(MessageDlg("Again?", mtConfirmation, mbYesNo), mrNo);  // nothing queued: the cancelling answer
    // With OK as the only button, an empty queue still gives mrOk.
    EXPECT_EQ(MessageDlg("Broken", mtError, mbOK), mrOk);
    // No answer queued for an OK/Cancel box gives its cancelling answer, IDCANCEL.
    EXPECT_EQ(MessageBox("Insert disk 2", "Disk", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    const auto& d = script->Dialogs();
    // Every dialog is recorded, both answered and unanswered: four MessageDlg calls and one
    // MessageBox.
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].Caption, "Confirm");
    EXPECT_EQ(d[1].Caption, "Information");
    EXPECT_EQ(d[3].Caption, "Error");
    EXPECT_EQ(d[4].Kind, "messagebox");
    EXPECT_EQ(d[4].Caption, "Disk");
    EXPECT_TRUE(Logged("message Confirm \"Go on?\" -> 6"));
    // An answer that is not a button of the dialog is a broken script.
    script->Answer(mrYes);
    EXPECT_THROW(MessageDlg("Only OK", mtInformation, mbOK), EScriptStalled);
}

TEST_F(ScriptUi, AnErrorEscapingAHandlerIsShownAsAnErrorMessage) {
    script->Click("frmTest", "btnCount").Click("frmTest", "btnOk");
    TfrmTest form(nullptr);
    // The handler throws; ShowModal must go on, so the later OK click still closes the form, and
    // the exception's text appears as an Error dialog.
    form.btnCount->OnClick = [](TComponent*) { throw Exception("Unable to create directory"); };
    EXPECT_EQ(form.ShowModal(), mrOk);
    ASSERT_EQ(script->Dialogs().size(), 1u);
    EXPECT_EQ(script->Dialogs()[0].Caption, "Error");
    EXPECT_EQ(script->Dialogs()[0].Text, "Unable to create directory");
}

TEST_F(ScriptUi, TheApplicationRunsUntilItsMainFormCloses) {
    // The first form created becomes the main form; Run shows it and loops until it closes.
    auto* form = Application->CreateForm<TfrmTest>();
    EXPECT_EQ(Application->MainForm(), form);
    form->tmrStart->SetOnTimer([form](TComponent*) {
        form->tmrStart->SetEnabled(false);
        // A dialog on top of the main form, then the main form closes: the program ends.
        MessageDlg("Hello", mtInformation, mbOK);
        form->Close();
    });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(form->Visible());
    // A main form shown by Run is logged without the "modal" suffix that ShowModal adds.
    EXPECT_TRUE(Logged("show frmTest \"UI Test Form\""));
    EXPECT_TRUE(Logged("message Information \"Hello\" -> 1"));
}

TEST_F(ScriptUi, ShowingAVisibleFormModallyIsRefused) {
    TfrmTest form(nullptr);
    form.Show();
    // The form is already visible, so ShowModal throws; Hide then restores the hidden state.
    EXPECT_THROW(form.ShowModal(), Exception);
    form.Hide();
}

TEST_F(ScriptUi, FormsArePlacedOnTheScreen) {
    script->SetScreenSize(800, 600);
    TfrmTest centred(nullptr);
    centred.Show();
    // Centred on an 800×600 screen: (800 − 336) / 2 = 232 and (600 − 168) / 2 = 216.
    EXPECT_EQ(centred.Left(), (800 - 336) / 2);
    EXPECT_EQ(centred.Top(), (600 - 168) / 2);

    TForm backdrop(nullptr);
    backdrop.SetName("frmBackdrop");
    // Maximized, so showing it sizes it to the screen, 800×600, with one OnResize.
    backdrop.SetWindowState(wsMaximized);
    int resizes = 0;
    backdrop.OnResize = [&](TComponent*) { ++resizes; };
    auto* panel = new TPanel(&backdrop);
    panel->SetParent(&backdrop);
    panel->SetAlign(alClient);
    panel->SetBorderWidth(1);
    panel->SetBevelInner(bvLowered);
    auto* inner = new TPanel(&backdrop);
    inner->SetParent(panel);
    inner->SetAlign(alClient);
    backdrop.Show();
    EXPECT_EQ(backdrop.Width(), 800);
    EXPECT_EQ(backdrop.Height(), 600);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(Screen->Height(), 600);
    // The client-aligned panel fills the whole form, from 0,0 to 800,600.
    EXPECT_EQ(panel->BoundsRect(), Rect(0, 0, 800, 600));
    // Two bevels of one pixel and a border of one: the inner panel starts three pixels in.
    EXPECT_EQ(inner->BoundsRect(), Rect(3, 3, 797, 597));
}

TEST_F(ScriptUi, TheCanvasPaintsOnlyWhileTheFormPaints) {
    TForm form(nullptr);
    form.SetName("frmPaint");
    form.SetBounds(0, 0, 40, 30);
    form.SetColor(clNavy);
    form.OnPaint = [&](TComponent*) {
        form.Canvas().Brush.Color = RGB(0, 0, 200);
        // The rectangle starts at y = -1, outside the form; the test expects it recorded as given.
        form.Canvas().FillRect(Rect(0, -1, 40, 9));
    };
    form.Show();
    // The backend records the fills of the latest paint: first the background in the form's
    // colour, clNavy, as its RGB value, then the handler's own fill.
    const auto& fills = script->LastPaint(form);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].Rect, Rect(0, 0, 40, 30));  // the background in the form's colour
    EXPECT_EQ(fills[0].Color, RGB(0, 0, 128));
    EXPECT_EQ(fills[1].Rect, Rect(0, -1, 40, 9));
    EXPECT_EQ(fills[1].Color, RGB(0, 0, 200));
    // Outside a paint there is nothing to draw on.
    form.Canvas().FillRect(Rect(0, 0, 5, 5));
    EXPECT_EQ(script->LastPaint(form).size(), 2u);
    // After Update the last paint still holds exactly the two fills, so the stray FillRect outside
    // the paint left no trace.
    form.Update();
    EXPECT_EQ(script->LastPaint(form).size(), 2u);
    form.Hide();
}

TEST_F(ScriptUi, TheFolderBrowserAndTheSaveDialogTakeScriptedAnswers) {
    script->AnswerFolder("/srv/apps").AnswerFolder(std::string(261, 'x')).AnswerFolder(std::nullopt);
    EXPECT_EQ(BrowseForFolder("Choose"), std::optional<std::string>("/srv/apps"));
    EXPECT_EQ(BrowseForFolder("Choose"), std::nullopt);  // longer than the platform's paths can be
    EXPECT_EQ(BrowseForFolder("Choose"), std::nullopt);  // cancelled
    script->AnswerSaveFile("/tmp/out.pck");
    TSaveDialog dialog(nullptr);
    dialog.Title = "Save package";
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/tmp/out.pck");
    // No save answer is left in the queue, so Execute returns false; it is logged as "cancel".
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(Logged("folder \"Choose\" -> \"/srv/apps\""));
    EXPECT_TRUE(Logged("save \"Save package\" -> cancel"));
}

TEST_F(ScriptUi, HiddenControlsCannotBeUsedByTheScript) {
    TfrmTest form(nullptr);
    form.cbChoice->SetVisible(false);
    // Selecting in a hidden list is not allowed, so the script stalls.
    script->Select("frmTest", "cbChoice", 1);
    EXPECT_THROW(form.ShowModal(), EScriptStalled);
    form.cbChoice->SetVisible(true);
    script->Select("frmTest", "cbChoice", 2).PressEnter("frmTest");
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.cbChoice->ItemIndex(), 2);
    // Index 2 is the third item, whose text is "Three".
    EXPECT_EQ(form.cbChoice->Text(), "Three");
}

}  // namespace
}  // namespace pck::test
