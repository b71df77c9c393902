#include "stored/ExecutableImage.h"

#include <algorithm>
#include <cstring>

namespace pck {

namespace {

// Bounds-checked reads of unsigned integers in the file's byte order. A read outside the bytes sets
// Failed and gives 0, so the callers test once at the end of each step.
struct TImageReader {
    const uint8_t* Data;
    size_t Size;
    bool BigEndian = false;
    bool Failed = false;

    bool Has(uint64_t offset, uint64_t length) const { return offset <= Size && length <= Size - offset; }

    uint64_t Read(uint64_t offset, unsigned length) {
        if (!Has(offset, length)) {
            Failed = true;
            return 0;
        }
        uint64_t value = 0;
        for (unsigned i = 0; i < length; ++i) {
            unsigned shift = 8 * (BigEndian ? length - 1 - i : i);
            value |= static_cast<uint64_t>(Data[offset + i]) << shift;
        }
        return value;
    }
    uint64_t U16(uint64_t offset) { return Read(offset, 2); }
    uint64_t U32(uint64_t offset) { return Read(offset, 4); }
    uint64_t U64(uint64_t offset) { return Read(offset, 8); }
};

// Saturating sum, so that hostile fields cannot wrap around to a small end.
uint64_t Extent(uint64_t offset, uint64_t length) { return length > UINT64_MAX - offset ? UINT64_MAX : offset + length; }
uint64_t Product(uint64_t count, uint64_t size) { return size != 0 && count > UINT64_MAX / size ? UINT64_MAX : count * size; }

// The ELF layout fields of one class (32 or 64 bit).
struct TElfLayout {
    bool Wide;
    unsigned Addr() const { return Wide ? 8 : 4; }
    uint64_t PhOff() const { return Wide ? 32 : 28; }
    uint64_t ShOff() const { return Wide ? 40 : 32; }
    uint64_t PhEntSize() const { return Wide ? 54 : 42; }
    uint64_t SymEntSize() const { return Wide ? 24 : 16; }
};

constexpr uint32_t ShtNoBits = 8;
constexpr uint32_t ShtDynSym = 11;

struct TElf {
    TImageReader R;
    TElfLayout L;
    uint64_t PhOff, PhEntSize, PhNum, ShOff, ShEntSize, ShNum;

    uint64_t Addr(uint64_t offset) { return R.Read(offset, L.Addr()); }
    uint64_t Section(uint64_t index) const { return ShOff + index * ShEntSize; }
    uint64_t SectionType(uint64_t index) { return R.U32(Section(index) + 4); }
    uint64_t SectionOffset(uint64_t index) { return Addr(Section(index) + (L.Wide ? 24 : 16)); }
    uint64_t SectionSize(uint64_t index) { return Addr(Section(index) + (L.Wide ? 32 : 20)); }
    uint64_t SectionLink(uint64_t index) { return R.U32(Section(index) + (L.Wide ? 40 : 24)); }
};

std::optional<TElf> OpenElf(const uint8_t* Data, size_t Size) {
    if (Size < 52 || std::memcmp(Data, "\x7f" "ELF", 4) != 0) return std::nullopt;
    if ((Data[4] != 1 && Data[4] != 2) || (Data[5] != 1 && Data[5] != 2)) return std::nullopt;
    TElf elf{TImageReader{Data, Size, Data[5] == 2}, TElfLayout{Data[4] == 2}, 0, 0, 0, 0, 0, 0};
    const TElfLayout& l = elf.L;
    elf.PhOff = elf.Addr(l.PhOff());
    elf.ShOff = elf.Addr(l.ShOff());
    elf.PhEntSize = elf.R.U16(l.PhEntSize());
    elf.PhNum = elf.R.U16(l.PhEntSize() + 2);
    elf.ShEntSize = elf.R.U16(l.PhEntSize() + 4);
    elf.ShNum = elf.R.U16(l.PhEntSize() + 6);
    // More sections than the field holds: the count is kept in the first section's size.
    if (elf.ShNum == 0 && elf.ShOff != 0) elf.ShNum = elf.SectionSize(0);
    if (elf.R.Failed) return std::nullopt;
    if ((elf.PhNum > 0 && elf.PhEntSize < (l.Wide ? 56u : 32u)) || (elf.ShNum > 0 && elf.ShEntSize < (l.Wide ? 64u : 40u)))
        return std::nullopt;
    if (Extent(elf.PhOff, Product(elf.PhNum, elf.PhEntSize)) > Size ||
        Extent(elf.ShOff, Product(elf.ShNum, elf.ShEntSize)) > Size)
        return std::nullopt;
    return elf;
}

std::optional<uint64_t> ElfEnd(const uint8_t* Data, size_t Size) {
    std::optional<TElf> elf = OpenElf(Data, Size);
    if (!elf) return std::nullopt;
    uint64_t end = std::max<uint64_t>(elf->L.Wide ? 64 : 52, Extent(elf->PhOff, elf->PhNum * elf->PhEntSize));
    end = std::max(end, Extent(elf->ShOff, elf->ShNum * elf->ShEntSize));
    for (uint64_t i = 0; i < elf->PhNum; ++i) {
        uint64_t header = elf->PhOff + i * elf->PhEntSize;
        uint64_t offset = elf->L.Wide ? elf->R.U64(header + 8) : elf->R.U32(header + 4);
        uint64_t fileSize = elf->L.Wide ? elf->R.U64(header + 32) : elf->R.U32(header + 16);
        end = std::max(end, Extent(offset, fileSize));
    }
    for (uint64_t i = 0; i < elf->ShNum; ++i)
        if (elf->SectionType(i) != ShtNoBits) end = std::max(end, Extent(elf->SectionOffset(i), elf->SectionSize(i)));
    if (elf->R.Failed || end > Size) return std::nullopt;
    return end;
}

std::optional<uint64_t> PeEnd(const uint8_t* Data, size_t Size) {
    TImageReader r{Data, Size};
    if (Size < 64 || Data[0] != 'M' || Data[1] != 'Z') return std::nullopt;
    uint64_t pe = r.U32(0x3c);
    if (!r.Has(pe, 24) || std::memcmp(Data + pe, "PE\0\0", 4) != 0) return std::nullopt;
    uint64_t sections = r.U16(pe + 6);
    uint64_t symbolTable = r.U32(pe + 12);
    uint64_t symbols = r.U32(pe + 16);
    uint64_t optionalSize = r.U16(pe + 20);
    uint64_t optional = pe + 24;
    uint64_t magic = r.U16(optional);
    if (r.Failed || (magic != 0x10b && magic != 0x20b)) return std::nullopt;
    bool wide = magic == 0x20b;
    uint64_t end = Extent(optional, optionalSize);
    end = std::max(end, r.U32(optional + 60));  // SizeOfHeaders
    uint64_t directories = r.U32(optional + (wide ? 108 : 92));
    // The certificate table (directory 4) is the one addressed by file offset; it lies after the
    // sections.
    if (directories > 4 && (wide ? 112u : 96u) + 5 * 8 <= optionalSize) {
        uint64_t certificates = optional + (wide ? 112 : 96) + 4 * 8;
        end = std::max(end, Extent(r.U32(certificates), r.U32(certificates + 4)));
    }
    uint64_t table = optional + optionalSize;
    for (uint64_t i = 0; i < sections; ++i) {
        uint64_t header = table + i * 40;
        end = std::max(end, Extent(r.U32(header + 20), r.U32(header + 16)));
    }
    // A COFF symbol table, then its string table (which begins with its own size).
    if (symbolTable != 0) {
        uint64_t strings = Extent(symbolTable, symbols * 18);
        end = std::max(end, Extent(strings, r.U32(strings)));
    }
    if (r.Failed || end > Size) return std::nullopt;
    return end;
}

}  // namespace

std::optional<TImageInfo> ExamineImage(const uint8_t* Data, size_t Size) {
    if (std::optional<uint64_t> end = ElfEnd(Data, Size)) return TImageInfo{TImageKind::Elf, *end};
    if (std::optional<uint64_t> end = PeEnd(Data, Size)) return TImageInfo{TImageKind::Pe, *end};
    return std::nullopt;
}

bool ElfExports(const uint8_t* Data, size_t Size, std::string_view Name) {
    std::optional<TElf> elf = OpenElf(Data, Size);
    if (!elf) return false;
    for (uint64_t i = 0; i < elf->ShNum; ++i) {
        if (elf->SectionType(i) != ShtDynSym) continue;
        uint64_t symbols = elf->SectionOffset(i);
        uint64_t count = elf->SectionSize(i) / elf->L.SymEntSize();
        uint64_t stringSection = elf->SectionLink(i);
        if (elf->R.Failed || stringSection >= elf->ShNum) return false;
        uint64_t strings = elf->SectionOffset(stringSection);
        uint64_t stringsSize = elf->SectionSize(stringSection);
        if (elf->R.Failed || !elf->R.Has(strings, stringsSize)) return false;
        for (uint64_t s = 0; s < count; ++s) {
            uint64_t symbol = symbols + s * elf->L.SymEntSize();
            uint64_t nameOffset = elf->R.U32(symbol);
            uint64_t info = elf->R.Read(symbol + (elf->L.Wide ? 4 : 12), 1);
            uint64_t sectionIndex = elf->R.U16(symbol + (elf->L.Wide ? 6 : 14));
            if (elf->R.Failed) return false;
            uint64_t binding = info >> 4;
            if (sectionIndex == 0 || (binding != 1 && binding != 2) || nameOffset >= stringsSize) continue;
            const char* name = reinterpret_cast<const char*>(Data + strings + nameOffset);
            size_t room = static_cast<size_t>(stringsSize - nameOffset);
            if (room > Name.size() && std::memcmp(name, Name.data(), Name.size()) == 0 && name[Name.size()] == '\0')
                return true;
        }
    }
    return false;
}

namespace {

// The file offset of a relative virtual address of a PE image: inside the raw data of the section
// that holds it. nullopt when no section's data holds the bytes asked for.
std::optional<uint64_t> PeFileOffset(TImageReader& r, uint64_t table, uint64_t sections, uint64_t rva, uint64_t length) {
    for (uint64_t i = 0; i < sections; ++i) {
        uint64_t header = table + i * 40;
        uint64_t address = r.U32(header + 12), rawSize = r.U32(header + 16), rawOffset = r.U32(header + 20);
        if (r.Failed) return std::nullopt;
        if (rva >= address && rva - address < rawSize && length <= rawSize - (rva - address))
            return rawOffset + (rva - address);
    }
    return std::nullopt;
}

}  // namespace

bool PeExports(const uint8_t* Data, size_t Size, std::string_view Name) {
    if (!PeEnd(Data, Size)) return false;
    TImageReader r{Data, Size};
    uint64_t pe = r.U32(0x3c);
    uint64_t sections = r.U16(pe + 6);
    uint64_t optionalSize = r.U16(pe + 20);
    uint64_t optional = pe + 24;
    bool wide = r.U16(optional) == 0x20b;
    uint64_t directories = r.U32(optional + (wide ? 108 : 92));
    uint64_t exportEntry = optional + (wide ? 112 : 96);
    if (r.Failed || directories == 0 || exportEntry + 8 > optionalSize + optional) return false;
    uint64_t table = optional + optionalSize;
    uint64_t exportRva = r.U32(exportEntry);
    std::optional<uint64_t> directory = PeFileOffset(r, table, sections, exportRva, 40);
    if (r.Failed || exportRva == 0 || !directory) return false;
    uint64_t names = r.U32(*directory + 24);
    std::optional<uint64_t> nameTable = PeFileOffset(r, table, sections, r.U32(*directory + 32), Product(names, 4));
    if (r.Failed || !nameTable) return false;
    for (uint64_t i = 0; i < names; ++i) {
        // The name with its NUL must lie within one section's data.
        std::optional<uint64_t> name = PeFileOffset(r, table, sections, r.U32(*nameTable + i * 4), Name.size() + 1);
        if (r.Failed) return false;
        if (name && r.Has(*name, Name.size() + 1) && std::memcmp(Data + *name, Name.data(), Name.size()) == 0 &&
            Data[*name + Name.size()] == '\0')
            return true;
    }
    return false;
}

bool LibraryExports(const uint8_t* Data, size_t Size, std::string_view Name) {
    return ElfExports(Data, Size, Name) || PeExports(Data, Size, Name);
}

}  // namespace pck
