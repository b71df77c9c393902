/*
 * Holds a process-wide list of armed timers, each with its next deadline and interval, plus a list
 * of the timers whose handler is running. TimerUpdate and TimerRemove edit the armed list. The
 * loop asks NextTimerDeadline how long it may wait and then calls FireDueTimers. Both skip any
 * timer still inside its own handler, so that handler can pump events without re-entering itself.
 */
#include "platform/ui/Timers.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"

namespace pck::ui_detail {

namespace {

struct Armed {
    TTimer* Timer;
    TUIBackend::TimePoint Deadline;
    unsigned Interval;
};

std::vector<Armed>& ArmedTimers() {
    static std::vector<Armed> timers;
    return timers;
}

// Timers whose handler is running; they do not tick again until it returns.
std::vector<TTimer*>& Firing() {
    static std::vector<TTimer*> firing;
    return firing;
}

// Falls back to the steady clock when no backend is installed, so timers can be armed before one
// exists; RebaseTimers later re-arms them against the backend's clock.
TUIBackend::TimePoint Now() { return HasBackend() ? Backend().Now() : std::chrono::steady_clock::now(); }

Armed* Find(TTimer* timer) {
    for (Armed& a : ArmedTimers())
        if (a.Timer == timer) return &a;
    return nullptr;
}

bool IsFiring(TTimer* timer) {
    const auto& f = Firing();
    return std::find(f.begin(), f.end(), timer) != f.end();
}

}  // namespace

void TimerUpdate(TTimer* timer, bool armed, unsigned interval) {
    auto& timers = ArmedTimers();
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Armed& a) { return a.Timer == timer; }),
                 timers.end());
    // Any earlier entry is removed first, so a timer appears at most once and re-arming restarts
    // its interval from now.
    if (armed) timers.push_back({timer, Now() + std::chrono::milliseconds(interval), interval});
}

void TimerRemove(TTimer* timer) {
    TimerUpdate(timer, false, 0);
    auto& f = Firing();
    f.erase(std::remove(f.begin(), f.end(), timer), f.end());
}

std::optional<TUIBackend::TimePoint> NextTimerDeadline() {
    std::optional<TUIBackend::TimePoint> next;
    for (const Armed& a : ArmedTimers())
        if (!IsFiring(a.Timer) && (!next || a.Deadline < *next)) next = a.Deadline;
    return next;
}

void FireDueTimers() {
    auto now = Now();
    std::vector<Armed> due;
    for (const Armed& a : ArmedTimers())
        if (a.Deadline <= now && !IsFiring(a.Timer)) due.push_back(a);
    // Due timers fire oldest deadline first; stable_sort keeps the list's order for equal
    // deadlines.
    std::stable_sort(due.begin(), due.end(), [](const Armed& a, const Armed& b) { return a.Deadline < b.Deadline; });
    for (const Armed& d : due) {
        // An earlier handler may have disabled, re-armed or destroyed this timer.
        Armed* current = Find(d.Timer);
        if (!current || current->Deadline > now || IsFiring(d.Timer)) continue;
        // The next deadline is set before the handler runs and counts from this moment rather than
        // from the missed deadline.
        current->Deadline = Now() + std::chrono::milliseconds(current->Interval);
        TTimer* timer = d.Timer;
        Firing().push_back(timer);
        // Removes the timer from Firing when this iteration ends, also when the handler throws.
        struct Done {
            TTimer* T;
            ~Done() {
                auto& f = Firing();
                auto it = std::find(f.begin(), f.end(), T);
                if (it != f.end()) f.erase(it);
            }
        } done{timer};
        Application->Dispatch([timer] { CallEvent(timer->OnTimer(), timer); });
    }
}

void RebaseTimers() {
    auto now = Now();
    for (Armed& a : ArmedTimers()) a.Deadline = now + std::chrono::milliseconds(a.Interval);
}

}  // namespace pck::ui_detail
