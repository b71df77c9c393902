#pragma once
// The setup's log (--log FILE): plain text appended to the file, one line per step, each line
// "YYYY-MM-DD HH:MM:SS text" in local time. The file is opened once at start (created 0600 when
// missing, never through a link); a line that cannot be written is dropped rather than ending the run.
#include <string>

#include "setup/ProductInstall.h"

namespace pck {

class TSetupLog : public TInstallReporter {
public:
    // Raises EInOutError naming the file and the system's reason.
    explicit TSetupLog(const std::string& FileName);
    ~TSetupLog() override;
    TSetupLog(const TSetupLog&) = delete;
    TSetupLog& operator=(const TSetupLog&) = delete;

    void Step(const std::string& Line) override;

private:
    int FHandle = -1;
};

}  // namespace pck
