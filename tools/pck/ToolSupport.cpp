#include "tools/pck/ToolSupport.h"

#include <algorithm>
#include <cstdio>

#include "platform/os/FileHandles.h"

namespace pck {

int Fail(const std::string& Message) {
    std::fprintf(stderr, "pck: %s\n", Message.c_str());
    return 1;
}

int UsageError(const TVerb& Verb, const std::string& Message) {
    std::fprintf(stderr, "pck %s: %s\nusage: %s\n", Verb.Name, Message.c_str(), Verb.Usage);
    return 1;
}

TProgressBar::TProgressBar(const TToolOptions& Options) : enabled_(!Options.Quiet && StdErrIsTerminal()) {}

TProgressBar::~TProgressBar() { Done(); }

void TProgressBar::Update(int Percent, const std::string& Label) {
    if (!enabled_) return;
    Percent = std::clamp(Percent, 0, 100);
    if (Percent == lastPercent_ && Label == lastLabel_) return;
    lastPercent_ = Percent;
    lastLabel_ = Label;
    constexpr int Width = 30;
    int filled = Percent * Width / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(Width - filled), ' ');
    std::string label = Label.size() > 40 ? "..." + Label.substr(Label.size() - 37) : Label;
    std::fprintf(stderr, "\r[%s] %3d%% %-40s", bar.c_str(), Percent, label.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TProgressBar::Done() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", 80, "");
    std::fflush(stderr);
    drawn_ = false;
    lastPercent_ = -1;
}

}  // namespace pck
