// What the pending files of a run are on every system; creating, naming and removing a file is each
// system's.
#include "platform/os/NewFiles.h"

#include <algorithm>
#include <cerrno>

#include "platform/os/Exceptions.h"

namespace pck {

TFolder::TFolder(int fd, std::string path) : path_(std::move(path)) {
    try {
        held_ = std::make_shared<const TFolderHandle>(fd);
    } catch (...) {
        // Not held by anything yet: a holder made here closes it.
        TFolderHandle closing(fd);
        throw;
    }
}

void TPendingFiles::RemoveAll() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    for (TNewFile* file : files_) file->Abandon();
    files_.clear();
}

std::unique_lock<std::mutex> TNewFile::HoldPending(bool Creating) {
    if (!pending_) return {};
    std::unique_lock<std::mutex> hold(pending_->lock_);
    if (Creating && pending_->stopped_)
        throw EInOutError(ECANCELED, "Cannot create file " + path_ + ": the run is being stopped");
    return hold;
}

void TNewFile::Register() {
    if (pending_) pending_->files_.push_back(this);
}

void TNewFile::Unregister() {
    if (pending_) std::erase(pending_->files_, this);
}

}  // namespace pck
