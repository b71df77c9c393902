// Makes a copy of a setup whose last carried package is cut to half its length, sealed again so
// that the setup's own data is intact: what a packager gets from a package written out short.
// Usage: cut_setup_package SETUP OUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "stored/AppendedBlock.h"

namespace {

uint32_t Load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Halves the last "DataBuffer" of a binary form: the property's length L and the record's count N
// (L = N + 4) and the bytes. False when the form carries none.
bool CutLastDataBuffer(std::vector<uint8_t>& form) {
    static const char name[] = "\x0A" "DataBuffer" "\x0A";
    const size_t nameSize = sizeof name - 1;
    size_t at = std::string::npos;
    for (size_t i = 0; i + nameSize + 8 <= form.size(); ++i)
        if (std::memcmp(form.data() + i, name, nameSize) == 0) at = i + nameSize;
    if (at == std::string::npos) return false;
    uint32_t count = Load32(form.data() + at + 4);
    if (Load32(form.data() + at) != count + 4 || at + 8 + count > form.size()) return false;
    uint32_t kept = count / 2;
    Store32(form.data() + at, kept + 4);
    Store32(form.data() + at + 4, kept);
    auto from = form.begin() + static_cast<std::ptrdiff_t>(at + 8 + kept);
    form.erase(from, from + static_cast<std::ptrdiff_t>(count - kept));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pck;
    if (argc != 3) {
        std::fprintf(stderr, "usage: cut_setup_package SETUP OUT\n");
        return 2;
    }
    std::vector<uint8_t> file;
    try {
        file = ReadFileBytes(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cut_setup_package: %s\n", e.what());
        return 1;
    }
    TAppendedBlock block = FindAppendedBlock(file.data(), file.size());
    TSetupData data;
    std::string problem;
    if (block.State != TAppendedState::Intact ||
        !DecodeSetupData(file.data() + block.Offset, static_cast<size_t>(block.Length), data, problem)) {
        std::fprintf(stderr, "cut_setup_package: %s carries no intact setup data %s\n", argv[1], problem.c_str());
        return 1;
    }
    bool cut = false;
    for (auto it = data.Forms.rbegin(); it != data.Forms.rend() && !cut; ++it) cut = CutLastDataBuffer(*it);
    if (!cut) {
        std::fprintf(stderr, "cut_setup_package: %s carries no package\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(block.Offset));
    std::vector<uint8_t> encoded = EncodeSetupData(data);
    std::vector<uint8_t> trailer = AppendedTrailer(block.Offset, encoded);
    out.insert(out.end(), encoded.begin(), encoded.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    // A new file, executable as the setup was.
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool written = fd >= 0 && fchmod(fd, 0755) == 0 &&
                   write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    if (!written) std::perror(argv[2]);
    if (fd >= 0 && close(fd) != 0 && written) {
        std::perror(argv[2]);
        written = false;
    }
    return written ? 0 : 1;
}
