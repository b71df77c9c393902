#include "platform/os/Removal.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace pck {

// A running program's file can be removed here: nothing to copy.
bool RunFromTemporaryCopy(const std::vector<std::string>& /*arguments*/, std::string& /*reason*/) { return false; }

void WaitForProcessEnd(uint32_t processId) {
    while (kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool RemoveProgramFileLater() { return false; }

}  // namespace pck
