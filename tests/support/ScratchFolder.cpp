#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <random>
#include <stdexcept>

namespace pck::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code ec;
    const fs::path parent = fs::temp_directory_path(ec);
    if (ec) throw std::runtime_error("no folder for temporary files: " + ec.message());
    // create_directory reports a name that is taken, so the folder is new and ours alone.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = parent / ("pcktest-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(path, ec)) {
            path_ = path.string();
            return;
        }
        if (ec) throw std::runtime_error("cannot create a scratch folder " + path.string() + ": " + ec.message());
    }
    throw std::runtime_error("cannot create a scratch folder in " + parent.string() + ": every name tried is taken");
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // Tests make folders read-only to provoke failures, and on Windows a read-only file cannot be
    // deleted: removal needs them writable again. Links are left as they are and removed themselves.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink(ec)) continue;
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
#ifdef _WIN32
        else
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
#endif
    }
    fs::remove_all(path, ec);
}

}  // namespace pck::test
