#pragma once
// A program that removes its own file: Windows cannot remove the file of a running program, POSIX can.
#include <cstdint>
#include <string>
#include <vector>

namespace pck {

// Windows cannot remove the file of a program while it runs. There this copies the running program
// into the temporary folder, starts the copy with `--wait-for <this process> arguments...` and returns
// true: the caller ends at once and the copy does the work (and leaves itself to be removed at the
// next start of the system). Returns false where a running program's file can be removed (POSIX)
// and when the copy cannot be started (the reason then says why).
bool RunFromTemporaryCopy(const std::vector<std::string>& arguments, std::string& reason);
// The copy's side: waits until the process with that id has ended.
void WaitForProcessEnd(uint32_t processId);
// Asks the system to remove the running program's file when it next starts (Windows); false when
// it will not.
bool RemoveProgramFileLater();

}  // namespace pck
