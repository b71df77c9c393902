#pragma once
// What every verb of pck shares: the common options, error reporting and the terminal progress bar.
#include <string>
#include <vector>

namespace pck {

struct TToolOptions {
    bool Quiet = false;  // no progress bar
};

// A verb: its name, a one-line summary for --help, its usage text, and the function that runs it with
// the arguments behind the verb. The function returns the exit status (0 success, 1 failure).
struct TVerb {
    const char* Name;
    const char* Summary;
    const char* Usage;
    int (*Run)(const std::vector<std::string>& Args, const TToolOptions& Options);
    // What `pck VERB --help` explains below the usage: every option; may be null.
    const char* Help = nullptr;
    const char* MoreHelp = nullptr;
};

// Takes the value of -j: a number of threads from 1 to 256. False when Text is none.
bool ParseThreadCount(const std::string* Text, int& Threads);
inline constexpr const char* ThreadCountError = "-j needs a number of threads from 1 to 256";

// Prints "pck: <message>" on standard error; returns 1 so a verb can `return Fail(...)`.
int Fail(const std::string& Message);
// Prints a verb's usage after a wrong command line; returns 1.
int UsageError(const TVerb& Verb, const std::string& Message);

// A one-line progress bar on standard error, drawn only when standard error is a terminal and the
// tool was not asked to be quiet. The line is cut to the terminal's width, so it never wraps. Done()
// clears the line.
class TProgressBar {
public:
    explicit TProgressBar(const TToolOptions& Options);
    ~TProgressBar();
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    bool Enabled() const { return enabled_; }
    void Update(int Percent, const std::string& Label);
    void Done();

private:
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    int width_ = 80;
    std::string lastLabel_;
};

}  // namespace pck
