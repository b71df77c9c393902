/*
 * Builds the test form from its form resource and counts what happens to it. The class is
 * registered first, so the reader can bind the resource's event names to the handler methods and
 * its component names to the pointer fields. The constructor needs this order: register, read the
 * resource, which fills the fields, then DoCreate. The handlers only bump counters and captions
 * for the tests to read; the timer handler switches itself off, so it ticks once for each show.
 */
#include "tests/ui/TestForm.h"

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormResources.h"

namespace pck::test {

namespace {

void RegisterTestForm() {
    // The static flag makes registration happen once per process, however many forms are built.
    static bool done = false;
    if (done) return;
    done = true;
    RegisterClass("TfrmTest", "TForm")
        .Method<TfrmTest>("FormCreate", &TfrmTest::FormCreate)
        .Method<TfrmTest>("FormShow", &TfrmTest::FormShow)
        .Method<TfrmTest>("FormCloseQuery", &TfrmTest::FormCloseQuery)
        .Method<TfrmTest>("tmrStartTimer", &TfrmTest::tmrStartTimer)
        .Method<TfrmTest>("btnCountClick", &TfrmTest::btnCountClick)
        .Field<TfrmTest>("Image1", &TfrmTest::Image1)
        .Field<TfrmTest>("Panel1", &TfrmTest::Panel1)
        .Field<TfrmTest>("lblInfo", &TfrmTest::lblInfo)
        .Field<TfrmTest>("Label1", &TfrmTest::Label1)
        .Field<TfrmTest>("lblTitle", &TfrmTest::lblTitle)
        .Field<TfrmTest>("edtName", &TfrmTest::edtName)
        .Field<TfrmTest>("cbChoice", &TfrmTest::cbChoice)
        .Field<TfrmTest>("ProgressBar", &TfrmTest::ProgressBar)
        .Field<TfrmTest>("btnCount", &TfrmTest::btnCount)
        .Field<TfrmTest>("btnOk", &TfrmTest::btnOk)
        .Field<TfrmTest>("btnCancel", &TfrmTest::btnCancel)
        .Field<TfrmTest>("tmrStart", &TfrmTest::tmrStart);
}

}  // namespace

TfrmTest::TfrmTest(TComponent* owner) : TForm(owner) {
    RegisterTestForm();
    ReadFormResource(*this);
    DoCreate();
}

void TfrmTest::FormCreate(TComponent*) { ++Creates; }

void TfrmTest::FormShow(TComponent*) {
    ++Shows;
    tmrStart->SetEnabled(true);
}

void TfrmTest::FormCloseQuery(TComponent*, bool& CanClose) {
    // Refuses only while the name is exactly "locked"; each refusal is counted.
    CanClose = edtName->Text() != "locked";
    if (!CanClose) ++Refusals;
}

void TfrmTest::tmrStartTimer(TComponent*) {
    tmrStart->SetEnabled(false);
    ++Ticks;
    lblInfo->SetCaption("Timer fired " + std::to_string(Ticks));
    // Each tick moves the progress bar 50 further.
    ProgressBar->SetPosition(ProgressBar->Position() + 50);
}

void TfrmTest::btnCountClick(TComponent*) {
    ++Counts;
    btnCount->SetCaption("Count " + std::to_string(Counts));
}

}  // namespace pck::test
