/*
 * Shared helpers for the pck verbs: thread-count parsing, error printing that returns exit status
 * 1, and a carriage-return progress bar on standard error. The bar redraws one line in place and
 * must be cleared by Done, which the destructor also calls.
 */
#include "tools/pck/ToolSupport.h"

#include <algorithm>
#include <cstdio>

#include "platform/os/Terminal.h"

namespace pck {

bool ParseThreadCount(const std::string* Text, int& Threads) {
    // At most three digits and nothing else, so stoi cannot throw or overflow; "007" gives 7.
    if (!Text || Text->empty() || Text->size() > 3 || Text->find_first_not_of("0123456789") != std::string::npos) return false;
    int count = std::stoi(*Text);
    if (count < 1 || count > 256) return false;
    Threads = count;
    return true;
}

int Fail(const std::string& Message) {
    std::fprintf(stderr, "pck: %s\n", Message.c_str());
    return 1;
}

int UsageError(const TVerb& Verb, const std::string& Message) {
    std::fprintf(stderr, "pck %s: %s\nusage: %s\n", Verb.Name, Message.c_str(), Verb.Usage);
    return 1;
}

// When disabled, width_ keeps its default of 80 and nothing is ever drawn.
TProgressBar::TProgressBar(const TToolOptions& Options) : enabled_(!Options.Quiet && IsTerminal(TStdStream::Error)) {
    if (enabled_) width_ = TerminalColumns();
}

TProgressBar::~TProgressBar() { Done(); }

void TProgressBar::Update(int Percent, const std::string& Label) {
    if (!enabled_) return;
    Percent = std::clamp(Percent, 0, 100);
    // Skips the redraw when neither value changed.
    if (Percent == lastPercent_ && Label == lastLabel_) return;
    lastPercent_ = Percent;
    lastLabel_ = Label;
    // "[bar] 100% label" within width_ - 1 columns: the last column would make some terminals wrap.
    int room = std::max(width_ - 1, 8);
    // Width 80 gives room 79, a bar of 26 and a label of 79-29-5 = 45; the 5 covers "100% ".
    int barWidth = std::clamp(room / 3, 0, 30);
    if (room < 20) barWidth = 0;
    int labelWidth = std::max(room - (barWidth > 0 ? barWidth + 3 : 0) - 5, 0);
    int filled = Percent * barWidth / 100;
    std::string bar = barWidth > 0 ? "[" + std::string(static_cast<size_t>(filled), '#') +
                                         std::string(static_cast<size_t>(barWidth - filled), ' ') + "] "
                                   : "";
    size_t labelRoom = static_cast<size_t>(labelWidth);
    // Keeps the label's tail behind "...", padded to a fixed width so shorter labels overwrite
    // longer ones.
    std::string label = Label.size() <= labelRoom ? Label
                        : labelRoom > 3           ? "..." + Label.substr(Label.size() - (labelRoom - 3))
                                                  : std::string();
    label.resize(labelRoom, ' ');
    std::fprintf(stderr, "\r%s%3d%% %s", bar.c_str(), Percent, label.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TProgressBar::Done() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", std::max(width_ - 1, 1), "");
    std::fflush(stderr);
    drawn_ = false;
    // Resetting this makes the next Update draw again even with the same percent and label.
    lastPercent_ = -1;
}

}  // namespace pck
