/*
 * Runs a program as a child process on Windows, with its standard streams bound to files, either
 * to the end or as a TRunningChild that can be interrupted. Start writes the input file, joins the
 * quoted program and arguments into one command line, opens three inheritable handles and passes
 * them to CreateProcessA. Reap waits for the process, reads its exit code and closes both handles.
 * RunChild reads the output back with CR LF turned into LF. TRunningChild starts the child in a
 * process group of its own so that Interrupt can send Ctrl-Break to it alone, and its destructor
 * ends and reaps a child nobody waited on.
 */
#include "tests/support/ChildProcess.h"

#include <windows.h>

#include <stdexcept>

#include "tests/support/Files.h"

namespace pck::test {

struct TRunningChild::TState {
    PROCESS_INFORMATION Process{};
    int Status = -1;
    bool Waited = false;
    TChildOptions Options;
};

namespace {

// One argument as the C runtime's command-line parser gives it back: quoted when it holds a blank or a
// quote or is empty; backslashes doubled only where a quote follows them.
std::string Quoted(const std::string& arg) {
    // A non-empty argument with no blank or quote goes through unchanged.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A quote needs its preceding backslashes doubled plus one to escape it. For a\"b the
        // quote gets 2*1+1 = 3 backslashes, giving "a\\\"b". Backslashes that no quote follows are
        // kept as they were.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

std::string Reason(DWORD code) {
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = '\0';
    return n ? std::string(text) : "error " + std::to_string(code);
}

// A handle the child inherits for one of its standard streams.
class THandle {
public:
    THandle(const std::string& name, bool write) {
        // bInheritHandle is TRUE so that CreateProcessA, called with inheritance on, hands this
        // handle to the child.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle_ = CreateFileA(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error(name + ": " + Reason(GetLastError()));
    }
    // In Start these close after CreateProcessA has run. The child keeps its own inherited copies.
    ~THandle() { CloseHandle(handle_); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

PROCESS_INFORMATION Start(const std::string& program, const std::vector<std::string>& args,
                          const TChildOptions& options, DWORD flags) {
    if (!options.Input.empty()) WriteFile(options.InFile, options.Input);
    std::string commandLine = Quoted(program);
    for (const std::string& arg : args) commandLine += " " + Quoted(arg);
    // NUL gives the child an empty input.
    THandle in(options.Input.empty() ? "NUL" : options.InFile, false);
    THandle out(options.OutFile, true);
    THandle err(options.ErrFile, true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.Get();
    startup.hStdOutput = out.Get();
    startup.hStdError = err.Get();
    PROCESS_INFORMATION process{};
    // The command-line buffer is passed as writable because CreateProcessA may change it. The
    // program name is given as the application name, so no search path is used.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        options.Folder.empty() ? nullptr : options.Folder.c_str(), &startup, &process))
        throw std::runtime_error(program + ": cannot start: " + Reason(GetLastError()));
    return process;
}

// The child's output as a program reading it as text sees it: the C runtime of a Windows program ends
// every line it writes in text mode with CR LF.
std::string Text(const std::string& fileName) {
    std::string bytes = ReadFile(fileName), text;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != '\r' || i + 1 >= bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
    return text;
}

int Reap(PROCESS_INFORMATION& process) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // The exit code is -1 when it cannot be read. A child ended by the destructor's
    // TerminateProcess reports 1.
    int status = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

}  // namespace

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports wine_get_version; Windows' ntdll does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TChildRun RunChild(const std::string& program, const std::vector<std::string>& args, const TChildOptions& options) {
    PROCESS_INFORMATION process = Start(program, args, options, 0);
    int status = Reap(process);
    if (!options.Input.empty()) DeleteFileA(options.InFile.c_str());
    return TChildRun{status, Text(options.OutFile), Text(options.ErrFile)};
}

TRunningChild::TRunningChild(const std::string& program, const std::vector<std::string>& args,
                             const TChildOptions& options)
    : state_(std::make_unique<TState>()) {
    state_->Options = options;
    // A new process group lets GenerateConsoleCtrlEvent reach the child by its process id without
    // reaching the test itself. Ctrl-C is disabled in such a group, which is why Interrupt sends
    // Ctrl-Break.
    state_->Process = Start(program, args, options, CREATE_NEW_PROCESS_GROUP);
}

TRunningChild::~TRunningChild() {
    if (!state_->Waited) {
        TerminateProcess(state_->Process.hProcess, 1);
        Wait();
    }
}

bool TRunningChild::Interrupt() {
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->Process.dwProcessId) != 0;
}

int TRunningChild::Wait() {
    if (!state_->Waited) {
        state_->Status = Reap(state_->Process);
        state_->Waited = true;
        // The input file is deleted only after the child has ended, since the child holds it open
        // until then.
        if (!state_->Options.Input.empty()) DeleteFileA(state_->Options.InFile.c_str());
    }
    return state_->Status;
}

}  // namespace pck::test
