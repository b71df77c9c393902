#pragma once
// Holds back the signals that end a program from a terminal or a service manager (interrupt,
// termination, hang-up, quit) while work that leaves temporary files runs: the work asks Pending()
// at its steps, cleans up and stops; when the hold ends, a signal that came meanwhile takes its
// ordinary effect.
namespace pck {

class TSignalHold {
public:
    TSignalHold();
    ~TSignalHold();
    TSignalHold(const TSignalHold&) = delete;
    TSignalHold& operator=(const TSignalHold&) = delete;

    // Whether one of the held signals has arrived.
    bool Pending() const;

private:
    unsigned char FPrevious[256];
};

}  // namespace pck
