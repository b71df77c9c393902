/*
 * Picks the temporary folder from TMPDIR or /tmp and builds names made of folder, up to 3 prefix
 * characters, uppercase hex and ".TMP". A nonzero unique value only builds a name. Zero searches
 * for a free number, creates that file exclusively to reserve it, closes it and returns its name.
 */
#include "platform/os/TempFiles.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"

namespace pck {

std::string GetTempPath(uint32_t bufferLength) {
    const char* env = std::getenv("TMPDIR");
    std::string path = IncludeTrailingPathDelimiter(env != nullptr && *env != '\0' ? env : "/tmp");
    // The caller's buffer also holds the terminating zero.
    if (path.size() + 1 > bufferLength) return std::string();
    return path;
}

static std::string TempName(const std::string& folder, std::string_view prefix, uint32_t number) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    do {
        // Digits are prepended without leading zeros: 0x1A gives "1A", and 0 gives "0".
        hex.insert(hex.begin(), digits[number & 0xF]);
        number >>= 4;
    } while (number != 0);
    return folder + std::string(prefix) + hex + ".TMP";
}

std::string GetTempFileName(std::string_view pathName, std::string_view prefix, uint32_t unique) {
    if (pathName.empty()) return std::string();
    prefix = prefix.substr(0, 3);
    for (char c : prefix)
        if (IsPathDelimiter(c) || c == '\0') return std::string();
    std::string folder = IncludeTrailingPathDelimiter(pathName);

    if (unique != 0) return TempName(folder, prefix, unique & 0xFFFF);

    // Start somewhere unpredictable so that concurrent callers rarely meet, then walk the 65535
    // numbers (0 is reserved for "choose one") until one can be created.
    auto ticks = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint32_t start = (ticks ^ static_cast<uint32_t>(getpid()) * 2654435761u) % 0xFFFF;
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        // The number is always in 1..65535: with start 65534, i=0 gives 65535 and i=1 wraps to 1.
        uint32_t number = (start + i) % 0xFFFF + 1;
        std::string name = TempName(folder, prefix, number);
        int fd = FileCreateExclusive(name, 0600);
        if (fd >= 0) {
            FileClose(fd);
            return name;
        }
        // Any error other than a taken name ends the search with an empty result.
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

}  // namespace pck
