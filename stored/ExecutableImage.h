#pragma once
// What the builder and the setup need to know of an executable file without running it: where the
// image that the loader reads ends (whatever lies behind it was appended), and whether a shared
// library exports a function. ELF (32 and 64 bit, either byte order) and PE images are read; every
// offset is checked against the bytes given, so a damaged or hostile file gives no answer instead of
// a read outside them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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
// Whether a PE image (a Windows DLL) names Name in its export table. False for anything else.
bool PeExports(const uint8_t* Data, size_t Size, std::string_view Name);
// Whether a shared library of either kind exports Name.
bool LibraryExports(const uint8_t* Data, size_t Size, std::string_view Name);

}  // namespace pck
