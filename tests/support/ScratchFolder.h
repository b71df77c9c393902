#pragma once
// A fresh folder under the system's temporary folder for one test's files, removed with everything in
// it at the end (links inside are removed, never followed).
#include <string>

namespace pck::test {

// Removes a folder and everything in it, read-only files and folders included (links inside are
// removed, never followed); what cannot be removed stays.
void RemoveTree(const std::string& path);

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace pck::test
