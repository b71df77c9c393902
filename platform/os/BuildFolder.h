#pragma once
// A private folder for files that must not outlive the work that makes them: the volumes of a package
// being built, beside the package, moved into place only when they are whole; scratch files in the
// temporary folder. Nobody else can see or change what is in it (mode 0700, created exclusively);
// whatever is left in it goes when the object does. With a TStopGuard it also goes on SIGINT/SIGTERM.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pck {

class TBuildFolder {
public:
    // Creates the folder in Parent, named Prefix and six unique characters. Raises EInOutError naming
    // Parent and the system's reason.
    TBuildFolder(const std::string& Parent, const std::string& Prefix);
    // The folder part of a path ("." when it has none).
    static std::string ParentOf(const std::string& Path);
    ~TBuildFolder();
    TBuildFolder(const TBuildFolder&) = delete;
    TBuildFolder& operator=(const TBuildFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Path of a file of this name inside the folder.
    std::string At(const std::string& Name) const;
    // Creates an empty file of this name exclusively, readable by the owner only; returns its path.
    std::string CreateFile(const std::string& Name);
    // Sets the mode a new file would get from the process (0666 less the umask) on the file, through
    // its descriptor, then renames it to Target (replacing what is there, never writing through a
    // link). Raises EInOutError naming both files.
    void MoveInto(const std::string& Name, const std::string& Target);
    // Removes every file in the folder and the folder; safe to call more than once and from another
    // thread (a TStopGuard's) while files are being made: a file made after it began is removed too.
    void Remove();

private:
    std::string path_;
    std::mutex lock_;
};

// Blocks SIGINT and SIGTERM for its lifetime; when one arrives, OnStop runs on a thread of its own
// and the process then ends as the signal would have ended it. OnStop must not wait for the thread
// that is working: it should remove what must not stay and return.
class TStopGuard {
public:
    explicit TStopGuard(std::function<void()> OnStop);
    ~TStopGuard();
    TStopGuard(const TStopGuard&) = delete;
    TStopGuard& operator=(const TStopGuard&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pck
