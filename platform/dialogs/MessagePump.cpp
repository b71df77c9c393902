/*
 * Holds one process-wide pump function. ProcessMessages calls it only when one is installed, and
 * SetMessagePump swaps it and returns the previous pump.
 */
#include "platform/dialogs/MessagePump.h"

#include <utility>

namespace pck {

namespace {
std::function<void()>& Pump() {
    static std::function<void()> pump;
    return pump;
}
}  // namespace

void ProcessMessages() {
    auto& pump = Pump();
    if (pump) pump();
}

std::function<void()> SetMessagePump(std::function<void()> pump) {
    return std::exchange(Pump(), std::move(pump));
}

}  // namespace pck
