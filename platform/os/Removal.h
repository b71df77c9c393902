#pragma once
// Removing what a program installed: a file (a link itself, never what it names) and a folder that
// has become empty. The reason of a failure is the system's own text.
#include <cstdint>
#include <string>
#include <vector>

namespace pck {

enum class TRemoval { Removed, Missing, NotEmpty, Failed };

TRemoval RemoveFileEntry(const std::string& path, std::string& reason);
TRemoval RemoveEmptyFolder(const std::string& path, std::string& reason);

// The running program's own file, and the file of the loaded module (program or library) that
// holds the address; "" when the system cannot tell.
std::string ProgramFileName();
std::string ModuleFileName(const void* address);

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
