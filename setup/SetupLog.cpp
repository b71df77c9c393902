#include "setup/SetupLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileSystem.h"

namespace pck {

TSetupLog::TSetupLog(const std::string& FileName) {
    FHandle = OpenForAppend(FileName);
    if (FHandle < 0) {
        int code = errno;
        throw EInOutError(code, "Cannot open the log " + FileName + ": " + std::strerror(code));
    }
}

TSetupLog::~TSetupLog() {
    if (FHandle >= 0) FileClose(FHandle);
}

void TSetupLog::Step(const std::string& Line) {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    std::string text = stamp;
    // One step, one line: the breaks of a message become spaces.
    for (char c : Line) text += (c == '\r' || c == '\n') ? ' ' : c;
    text += '\n';
    // One write per line, so that lines of two runs appending at once do not interleave.
    FileWrite(FHandle, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace pck
