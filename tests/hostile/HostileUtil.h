#pragma once
// Helpers of the hostile-input and fault tests: a seeded random source, running a step in a forked
// child under resource limits, a small tmpfs that fills up, and a listing of everything below a folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace pck::hostile {

namespace fs = std::filesystem;
using Bytes = std::string;

using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

// Every path below folder, relative to it ("a", "a/b.txt").
inline std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.insert(fs::relative(it->path(), folder).string());
    return out;
}

// xorshift32 with a fixed seed: the same damage on every run.
class TRandom {
public:
    explicit TRandom(uint32_t seed) : x_(seed ? seed : 1) {}
    uint32_t Next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    size_t Below(size_t n) { return n ? Next() % n : 0; }

private:
    uint32_t x_;
};

// Flips 1 to 4 random bytes of a copy.
inline Bytes Flip(const Bytes& bytes, TRandom& random) {
    Bytes out = bytes;
    for (uint32_t k = random.Next() % 4 + 1; k > 0 && !out.empty(); --k)
        out[random.Below(out.size())] ^= static_cast<char>(random.Next() % 255 + 1);
    return out;
}

inline void PutLE(Bytes& bytes, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

inline bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Runs step in a forked child with the given limits (0 = unchanged) and returns its exit status:
// 0 when step returned true, 1 when it returned false, 2 when it raised, or the signal number + 128.
// A file-size limit makes writes fail with EFBIG instead of killing the child.
inline int RunInChild(const std::function<bool()>& step, rlim_t addressSpace, rlim_t fileSize) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (addressSpace) {
            rlimit limit{addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (fileSize) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{fileSize, fileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int code = 2;
        try {
            code = step() ? 0 : 1;
        } catch (...) {
            code = 2;
        }
        _exit(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// A tmpfs of a few kilobytes mounted on a folder for the life of the object, when this process may
// mount (root in a permitting sandbox). Mounted() tells whether it worked; Why() says why not.
class TSmallDisk {
public:
    TSmallDisk(const fs::path& where, size_t bytes, bool readOnly = false) : where_(where) {
        fs::create_directories(where_);
        std::string options = "size=" + std::to_string(bytes);
        unsigned long flags = readOnly ? MS_RDONLY : 0;
        if (mount("tmpfs", where_.c_str(), "tmpfs", flags, options.c_str()) == 0) mounted_ = true;
        else why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~TSmallDisk() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace pck::hostile
