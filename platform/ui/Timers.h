#pragma once
// The armed timers, shared by every backend: the message loop waits until the next deadline and then
// fires what is due. Internal to the user-interface layer.
#include <optional>

#include "platform/ui/Backend.h"

namespace pck {
class TTimer;
namespace ui_detail {

// Arms the timer for a tick `interval` ms from now, or disarms it.
void TimerUpdate(TTimer* timer, bool armed, unsigned interval);
void TimerRemove(TTimer* timer);
// The earliest deadline of an armed timer that may fire now (not inside its own handler).
std::optional<TUIBackend::TimePoint> NextTimerDeadline();
// Fires every timer that is due, each at most once.
void FireDueTimers();
// Re-arms every timer against the clock of a newly installed backend.
void RebaseTimers();

}  // namespace ui_detail
}  // namespace pck
