#pragma once
// Runs the real pck as a user's shell would, capturing its exit status and both outputs.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/pack/PackageFixture.h"

namespace pck::test {

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

// Runs pck with the arguments (none may contain a single quote) in the folder cwd when one is given;
// standard input comes from /dev/null, or from the shell command `input` through a pipe.
inline TRun Pck(const ScratchFolder& tmp, const std::vector<std::string>& args, const std::string& cwd = "",
                const std::string& input = "") {
    std::string command = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + (input.empty() ? "" : input + " | ") + "'" PCK_EXE "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += std::string(input.empty() ? " </dev/null" : "") + " >'" + (tmp / "out") + "' 2>'" + (tmp / "err") + "'";
    int raw = std::system(command.c_str());
    TRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(tmp / "out"), ReadFile(tmp / "err")};
    return run;
}

}  // namespace pck::test
