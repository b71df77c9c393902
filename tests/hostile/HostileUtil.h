#pragma once
// Helpers of the hostile-input and fault tests: a seeded random source, running a step under limits of
// memory and file size, a small tmpfs that fills up, and a listing of everything below a folder.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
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
        out.insert(fs::relative(it->path(), folder).generic_string());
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

// Why a full disk cannot be had here: "" where a file-size limit makes one (POSIX); on Windows a
// process has no file-size limit and a test mounts no small volume.
inline const char* NoFullDisk() {
#ifdef _WIN32
    return "Windows has no file-size limit of a process, and a test cannot mount a small volume there";
#else
    return "";
#endif
}

#ifdef _WIN32
// While it lives, the C runtime's heap (and so operator new) refuses any allocation that would take
// what this process allocated since the budget began past Bytes, as an address-space limit would.
// Threads count together. The test programs route malloc, calloc, realloc and free through it.
class THeapBudget {
public:
    explicit THeapBudget(uint64_t bytes);
    ~THeapBudget();
    THeapBudget(const THeapBudget&) = delete;
    THeapBudget& operator=(const THeapBudget&) = delete;
};
#endif

// Runs step with at most memory bytes of memory and files of at most fileSize bytes (0 = unchanged) and
// returns: 0 when step returned true, 1 when it returned false, 2 when it raised, or the signal number
// + 128. On POSIX the step runs in a forked child under an address-space limit and a file-size limit
// (writes past it fail with EFBIG instead of killing the child). On Windows, which can neither fork
// nor limit a process's memory under Wine (a job object's limit is not applied there), it runs in this
// process under a heap budget; fileSize must be 0 there (see NoFullDisk).
inline int RunLimited(const std::function<bool()>& step, uint64_t memory, uint64_t fileSize) {
#ifdef _WIN32
    if (fileSize != 0) throw std::logic_error("a file-size limit cannot be set on Windows");
    THeapBudget budget(memory);
    try {
        return step() ? 0 : 1;
    } catch (...) {
        return 2;
    }
#else
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (memory) {
            rlimit limit{memory, memory};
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
#endif
}

// A tmpfs of a few kilobytes mounted on a folder for the life of the object, when this process may
// mount (root in a permitting sandbox). Mounted() tells whether it worked; Why() says why not. Never
// mounted on Windows.
class TSmallDisk {
public:
    TSmallDisk(const fs::path& where, size_t bytes, bool readOnly = false) : where_(where) {
        fs::create_directories(where_);
#ifdef _WIN32
        (void)bytes;
        (void)readOnly;
        why_ = "a test cannot mount a small volume on Windows";
#else
        std::string options = "size=" + std::to_string(bytes);
        unsigned long flags = readOnly ? MS_RDONLY : 0;
        if (mount("tmpfs", where_.c_str(), "tmpfs", flags, options.c_str()) == 0) mounted_ = true;
        else why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
#endif
    }
    ~TSmallDisk() {
#ifndef _WIN32
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
#endif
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
