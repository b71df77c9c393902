#pragma once
// What the builder and the setup need to know of an executable file without running it: where the
// image that the loader reads ends (whatever lies behind it was appended), and whether a shared
// library exports a function. ELF (32 and 64 bit, either byte order) and PE images are read; every
// offset is checked against the bytes given, so a damaged or hostile file gives no answer instead of
// a read outside them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pck {

enum class TImageKind { Elf, Pe };

struct TImageInfo {
    TImageKind Kind;
    // Offset just past the last byte the image's headers account for.
    uint64_t End;
};

// nullopt when the bytes are not an ELF or PE image, or their headers point outside them.
std::optional<TImageInfo> ExamineImage(const uint8_t* Data, size_t Size);

// Whether an ELF shared object defines the global (or weak) symbol Name in its dynamic symbol table.
// False for anything else, PE images included.
bool ElfExports(const uint8_t* Data, size_t Size, std::string_view Name);
// Whether a PE image's export table names Name. False for anything else, ELF files included.
bool PeExports(const uint8_t* Data, size_t Size, std::string_view Name);

// A resource of raw data (RT_RCDATA) carried by a PE image: its name as stored (the resource compiler
// keeps names in capitals; numbered resources are left out) and where its bytes lie in the file.
struct TPeResource {
    std::string Name;
    size_t Offset;
    size_t Size;
};
// Every named RT_RCDATA resource of the image (the first language of each); empty for anything that
// is not a PE image or has no such resources.
std::vector<TPeResource> PeDataResources(const uint8_t* Data, size_t Size);
// Whether a shared library of either kind exports Name.
bool LibraryExports(const uint8_t* Data, size_t Size, std::string_view Name);

}  // namespace pck
