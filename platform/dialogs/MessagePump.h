#pragma once
// ProcessMessages: serves the user interface's pending events. Long work on the one thread calls it so
// the windows stay responsive. The running user-interface backend installs the pump; without one it
// does nothing.
#include <functional>

namespace pck {

void ProcessMessages();
// Installs the backend's pump (an empty function removes it); returns the previous one.
std::function<void()> SetMessagePump(std::function<void()> pump);

}  // namespace pck
