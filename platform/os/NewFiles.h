#pragma once
// Files written where nothing can redirect them. A folder is held by its descriptor, and the folders
// below it are reached one name at a time without following links, so a link or a folder swapped in
// while the walk runs cannot carry it elsewhere. A file is written new under a temporary name in its
// final folder and takes its final name only once it is complete: what stood at that name before is
// replaced as a whole (never written through, whatever links point at it) or, when the file fails,
// left exactly as it was.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/FileIdentity.h"

namespace pck {

// An open folder's descriptor, closed when the last TFolder or TNewFile that holds it is gone: a new
// file holds its folder without a descriptor of its own.
class TFolderHandle {
public:
    explicit TFolderHandle(int fd) : fd_(fd) {}
    ~TFolderHandle();
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    int Handle() const { return fd_; }

private:
    const int fd_;
};

class TFolder {
public:
    TFolder() = default;
    TFolder(TFolder&& other) noexcept = default;
    TFolder& operator=(TFolder&& other) noexcept = default;
    // Another holder of the descriptor is made on purpose, with Share.
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    // Opens the folder at path, creating it and its missing parents first. Links in path itself are
    // followed: the path is the caller's choice. Raises EInOutError naming the folder and the reason.
    // With create false a missing folder raises instead.
    static TFolder Open(const std::string& path, bool create = true);
    // The sub-folder name of this folder, created when missing. A link, a file or anything else than
    // a folder at that name raises EInOutError; nothing is created or opened through it.
    TFolder Child(const std::string& name) const;

    // Another TFolder holding the same descriptor, which stays open while either does.
    TFolder Share() const { return TFolder(held_, path_); }
    // The file system the folder lies on (0 where the system does not tell).
    uint64_t Device() const;
    // Writes everything written on the folder's file system through to the disk. Raises EInOutError
    // naming the folder.
    void SyncFileSystem() const;
    // Whether SyncFileSystem writes anything on this system (not where every file is flushed on its
    // own), so that syncing ahead of it can pay.
    static bool SyncsFileSystem();

    bool IsOpen() const { return held_ != nullptr; }
    int Handle() const { return held_ ? held_->Handle() : -1; }
    // The descriptor itself, for a holder that must not depend on this TFolder staying alive.
    const std::shared_ptr<const TFolderHandle>& Held() const { return held_; }
    // The path that led here, for messages.
    const std::string& Path() const { return path_; }

private:
    // Takes fd over: it is closed also when this raises.
    TFolder(int fd, std::string path);
    TFolder(std::shared_ptr<const TFolderHandle> held, std::string path) : held_(std::move(held)), path_(std::move(path)) {}
    std::shared_ptr<const TFolderHandle> held_;
    std::string path_;
};

class TNewFile;

// The process's file creation mask (umask); 0 where the system has none. Reading it costs two system
// calls, so a run that makes many files reads it once.
unsigned CreationMask();

// The files of a run that exist under their temporary names and are not yet in place. A TNewFile made
// with one registers here from the moment its temporary file exists until it has its name or is gone.
// A run's stop guard calls RemoveAll from its own thread while the run's threads go on: every such
// file is removed, and none can be made any more, so a run ended by a signal leaves none behind.
class TPendingFiles {
public:
    TPendingFiles() = default;
    TPendingFiles(const TPendingFiles&) = delete;
    TPendingFiles& operator=(const TPendingFiles&) = delete;

    // Removes the temporary file of every registered TNewFile; a TNewFile made after this raises.
    void RemoveAll() noexcept;

private:
    friend class TNewFile;
    std::mutex lock_;
    std::vector<TNewFile*> files_;
    bool stopped_ = false;
};

// A file being written for the name Name in a folder. The constructor refuses (EInOutError naming the
// file) when something that is neither a regular file nor a link stands at Name — a folder, a FIFO, a
// device or a socket is never replaced — and when that file is one of the files given as protected
// (a file being read must not be replaced by what is read from it). The file is created exclusively
// under a temporary name beside Name, readable by its owner only, and removed again unless Commit
// puts it in place. With Pending, it is registered there while it has its temporary name (see
// TPendingFiles); the TPendingFiles must outlive it.
class TNewFile {
public:
    TNewFile(const TFolder& folder, const std::string& name, const TFileIdentity* protectedFiles = nullptr,
             size_t protectedCount = 0, TPendingFiles* Pending = nullptr);
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    int Handle() const { return fd_; }
    // Folder and name joined, for messages.
    const std::string& Path() const { return path_; }

    // Gives the file the permission bits it is to have: those of the regular file it replaces (without
    // the set-id and sticky bits), or 0666 less the umask for a new name. Times and attributes are set
    // through Handle() after this.
    void SetPermissions();
    // Gives the file those permission bits with the attribute bits Attr applied as FileSetAttr applies
    // them, in one step; Umask is the process's CreationMask().
    void SetPermissions(uint16_t Attr, unsigned Umask);
    // Sets exactly these permission bits, less the umask (an executable written by a tool).
    void SetMode(unsigned Mode);
    // Writes all of Data at the current position; raises EInOutError naming the file.
    void Write(const void* Data, size_t Size);
    // Writes the file through to the disk, closes it and renames it over Name. Raises EInOutError
    // naming the file; the temporary file is then removed and Name is left as it was. With SyncNewName
    // false, a file that takes a name nothing stood at is not written through on its own: the caller
    // syncs its file system once all its files are in place (TFolder::SyncFileSystem), and a crash
    // before that may leave it shorter than written. A file that replaces another always is, so that
    // a crash leaves the old file or the new one.
    void Commit(bool SyncNewName = true);
    // The part of Commit done through the file's descriptor, which may run on another thread than
    // the one that created the file: writes the file through to the disk as Commit would and closes
    // it. Commit then only gives it its name. Raises EInOutError naming the file; the temporary file
    // is then removed.
    void Seal(bool SyncNewName = true);
    // Closes and removes the temporary file (the destructor does this when Commit did not run).
    void Discard() noexcept;

private:
    friend class TPendingFiles;
    // Holds Pending's lock (when there is one) for a change of the temporary file; with Creating, a
    // stopped Pending raises instead.
    std::unique_lock<std::mutex> HoldPending(bool Creating);
    // Registration in Pending, with its lock held.
    void Register();
    void Unregister();
    // Removes the temporary file's name without touching the descriptors another thread may be
    // using; called by TPendingFiles with its lock held.
    void Abandon() noexcept;

    TPendingFiles* pending_ = nullptr;
    // Held, so that the file does not depend on the caller's TFolder staying alive.
    std::shared_ptr<const TFolderHandle> folder_;
    int fd_ = -1;
    std::string name_;
    std::string temp_;
    std::string path_;
    unsigned replacedMode_ = 0;
    bool replaces_ = false;
    bool sealed_ = false;
};

}  // namespace pck
