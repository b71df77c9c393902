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

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Tests make folders read-only to provoke failures; removal needs them writable again.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

}  // namespace pck::test
