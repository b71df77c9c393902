#include "setup/SetupLog.h"

#include <cstdio>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileSystem.h"
#include "platform/os/FileTimes.h"

namespace pck {

TSetupLog::TSetupLog(const std::string& FileName) {
    FHandle = OpenForAppend(FileName);
    if (FHandle < 0) throw EInOutError(LastOSErrorCode(), "Cannot open the log " + FileName + ": " + LastOSErrorText());
}

TSetupLog::~TSetupLog() {
    if (FHandle >= 0) FileClose(FHandle);
}

void TSetupLog::Step(const std::string& Line) {
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(Now(), year, month, day, hour, minute, second, ms);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", year, month, day, hour, minute, second);
    std::string text = stamp;
    // One step, one line: the breaks of a message become spaces.
    for (char c : Line) text += (c == '\r' || c == '\n') ? ' ' : c;
    text += '\n';
    // One write per line, so that lines of two runs appending at once do not interleave.
    FileWrite(FHandle, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace pck
