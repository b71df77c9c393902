/*
 * Finds where an ELF or PE image's header-described content ends, and looks up exported names and
 * named raw-data resources. Every field is read through TImageReader, so an out-of-range offset
 * sets Failed instead of reading past the bytes. OpenElf and OpenPe check the headers and gather
 * the offsets the other routines need. ElfEnd and PeEnd take the largest Extent over every region
 * the headers describe, while the export and resource lookups follow tables from there. Each
 * public routine drops the whole answer (nullopt, false or an empty list) once Failed is set or a
 * computed end exceeds Size; ExamineImage tries ELF before PE.
 */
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

    // Comparing length with Size - offset only after offset <= Size avoids the wrap that offset +
    // length could have; offset == Size with length 0 is accepted.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= Size && length <= Size - offset; }

    // Assembles length bytes into one value: bytes 34 12 give 0x1234 little-endian and 0x3412
    // big-endian. Callers pass 1, 2, 4 or 8, so no shift reaches 64.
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
// Saturating product: a count of 2^33 entries of 2^32 bytes gives UINT64_MAX rather than a wrapped
// value, so the later Extent > Size test rejects it.
uint64_t Product(uint64_t count, uint64_t size) { return size != 0 && count > UINT64_MAX / size ? UINT64_MAX : count * size; }

// The ELF layout fields of one class (32 or 64 bit).
struct TElfLayout {
    // True for ELF class 2 (64-bit), taken from identification byte 4 in OpenElf.
    bool Wide;
    unsigned Addr() const { return Wide ? 8 : 4; }
    // Offsets of e_phoff and e_shoff in the ELF header; PhEntSize() is the offset of e_phentsize,
    // which e_phnum, e_shentsize and e_shnum follow at +2, +4 and +6.
    uint64_t PhOff() const { return Wide ? 32 : 28; }
    uint64_t ShOff() const { return Wide ? 40 : 32; }
    uint64_t PhEntSize() const { return Wide ? 54 : 42; }
    // Size of one dynamic symbol entry, used to turn a section's byte size into a symbol count.
    uint64_t SymEntSize() const { return Wide ? 24 : 16; }
};

// A section of this type occupies no file bytes, so ElfEnd skips it; ShtDynSym marks the dynamic
// symbol table that ElfExports scans.
constexpr uint32_t ShtNoBits = 8;
constexpr uint32_t ShtDynSym = 11;

struct TElf {
    TImageReader R;
    TElfLayout L;
    uint64_t PhOff, PhEntSize, PhNum, ShOff, ShEntSize, ShNum;

    uint64_t Addr(uint64_t offset) { return R.Read(offset, L.Addr()); }
    // index * ShEntSize cannot wrap for index < ShNum, because OpenElf checked that the whole
    // table lies within Size.
    uint64_t Section(uint64_t index) const { return ShOff + index * ShEntSize; }
    uint64_t SectionType(uint64_t index) { return R.U32(Section(index) + 4); }
    // sh_offset, sh_size and sh_link sit at different places in 64-bit and 32-bit section headers.
    uint64_t SectionOffset(uint64_t index) { return Addr(Section(index) + (L.Wide ? 24 : 16)); }
    uint64_t SectionSize(uint64_t index) { return Addr(Section(index) + (L.Wide ? 32 : 20)); }
    uint64_t SectionLink(uint64_t index) { return R.U32(Section(index) + (L.Wide ? 40 : 24)); }
};

std::optional<TElf> OpenElf(const uint8_t* Data, size_t Size) {
    // 52 bytes is the 32-bit header's size; the 64-bit header's further fields go through the
    // reader, which fails if they are missing.
    if (Size < 52 || std::memcmp(Data, "\x7f" "ELF", 4) != 0) return std::nullopt;
    // Byte 4 is the class (1 = 32-bit, 2 = 64-bit) and byte 5 the data encoding (1 =
    // little-endian, 2 = big-endian); any other value is rejected.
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
    // Failed is tested once here, after every header read including the extended section count.
    if (elf.R.Failed) return std::nullopt;
    // Entry sizes below the standard program header (56/32) or section header (64/40) would make
    // the fixed-offset field reads run into the next entry, so such headers are rejected.
    if ((elf.PhNum > 0 && elf.PhEntSize < (l.Wide ? 56u : 32u)) || (elf.ShNum > 0 && elf.ShEntSize < (l.Wide ? 64u : 40u)))
        return std::nullopt;
    // Both header tables must lie within the bytes; a huge count saturates to UINT64_MAX and fails
    // here, which lets the later loops multiply without wrapping.
    if (Extent(elf.PhOff, Product(elf.PhNum, elf.PhEntSize)) > Size ||
        Extent(elf.ShOff, Product(elf.ShNum, elf.ShEntSize)) > Size)
        return std::nullopt;
    return elf;
}

std::optional<uint64_t> ElfEnd(const uint8_t* Data, size_t Size) {
    std::optional<TElf> elf = OpenElf(Data, Size);
    if (!elf) return std::nullopt;
    // Starts from the ELF header's own size (64 or 52) and both header tables, then raises end to
    // the furthest file range of any segment and of any section with file bytes. Example: a
    // segment at 0x1000 with 0x2345 file bytes makes end at least 0x3345.
    uint64_t end = std::max<uint64_t>(elf->L.Wide ? 64 : 52, Extent(elf->PhOff, elf->PhNum * elf->PhEntSize));
    end = std::max(end, Extent(elf->ShOff, elf->ShNum * elf->ShEntSize));
    for (uint64_t i = 0; i < elf->PhNum; ++i) {
        uint64_t header = elf->PhOff + i * elf->PhEntSize;
        // p_offset and p_filesz sit at 8 and 32 in a 64-bit program header, at 4 and 16 in a
        // 32-bit one.
        uint64_t offset = elf->L.Wide ? elf->R.U64(header + 8) : elf->R.U32(header + 4);
        uint64_t fileSize = elf->L.Wide ? elf->R.U64(header + 32) : elf->R.U32(header + 16);
        end = std::max(end, Extent(offset, fileSize));
    }
    for (uint64_t i = 0; i < elf->ShNum; ++i)
        if (elf->SectionType(i) != ShtNoBits) end = std::max(end, Extent(elf->SectionOffset(i), elf->SectionSize(i)));
    // An end past Size means the file is cut short of what its headers describe, so no end is
    // reported.
    if (elf->R.Failed || end > Size) return std::nullopt;
    return end;
}

// The PE headers' fields that locate everything else.
struct TPe {
    TImageReader R;
    // Optional is the optional header's offset, Sections the section count, SectionTable the
    // section table right after the optional header, Directories the declared number of data
    // directories.
    uint64_t Optional, OptionalSize, Sections, SectionTable, Directories;
    bool Wide;

    // The file offset and size of data directory index; false when the image has none.
    bool Directory(uint64_t index, uint64_t& rva, uint64_t& size) {
        // Data directories start at 96 in a PE32 optional header and at 112 in PE32+, each an
        // 8-byte address and size pair; the second test keeps the entry inside the declared
        // optional header size.
        uint64_t first = Wide ? 112 : 96;
        if (index >= Directories || first + (index + 1) * 8 > OptionalSize) return false;
        rva = R.U32(Optional + first + index * 8);
        size = R.U32(Optional + first + index * 8 + 4);
        // A zero address means the directory is absent.
        return !R.Failed && rva != 0;
    }
    // The file offset of an address of the loaded image, through the section that holds it.
    std::optional<uint64_t> Offset(uint64_t rva) {
        for (uint64_t i = 0; i < Sections; ++i) {
            uint64_t header = SectionTable + i * 40;
            uint64_t address = R.U32(header + 12), virtualSize = R.U32(header + 8);
            uint64_t rawSize = R.U32(header + 16), raw = R.U32(header + 20);
            if (R.Failed) return std::nullopt;
            // Only the part of a section backed by file bytes maps to an offset. Example: a
            // section at 0x2000 with virtual size 0x500 and raw size 0x400 at file 0x600 maps
            // 0x2100 to 0x700 but rejects 0x2450.
            uint64_t span = std::min(virtualSize ? virtualSize : rawSize, rawSize);
            if (rva >= address && rva - address < span) return raw + (rva - address);
        }
        return std::nullopt;
    }
};

std::optional<TPe> OpenPe(const uint8_t* Data, size_t Size) {
    TImageReader r{Data, Size};
    if (Size < 64 || Data[0] != 'M' || Data[1] != 'Z') return std::nullopt;
    // The PE signature's offset is the 32-bit field at 0x3c of the MZ header.
    uint64_t pe = r.U32(0x3c);
    if (!r.Has(pe, 24) || std::memcmp(Data + pe, "PE\0\0", 4) != 0) return std::nullopt;
    // The COFF header follows the 4-byte signature; its optional-header size is at pe+20, and the
    // optional header starts at pe+24.
    uint64_t optionalSize = r.U16(pe + 20);
    uint64_t optional = pe + 24;
    uint64_t magic = r.U16(optional);
    // The magic tells PE32 (0x10b) from PE32+ (0x20b), which place the directory count and
    // directories differently.
    if (r.Failed || (magic != 0x10b && magic != 0x20b)) return std::nullopt;
    bool wide = magic == 0x20b;
    // The section count comes from pe+6 and the directory count from offset 92 or 108 of the
    // optional header.
    TPe image{r, optional, optionalSize, r.U16(pe + 6), optional + optionalSize, r.U32(optional + (wide ? 108 : 92)), wide};
    if (image.R.Failed) return std::nullopt;
    return image;
}

std::optional<uint64_t> PeEnd(const uint8_t* Data, size_t Size) {
    std::optional<TPe> image = OpenPe(Data, Size);
    if (!image) return std::nullopt;
    TImageReader& r = image->R;
    uint64_t pe = r.U32(0x3c);
    // The COFF header's symbol table file offset and symbol count.
    uint64_t symbolTable = r.U32(pe + 12);
    uint64_t symbols = r.U32(pe + 16);
    uint64_t optional = image->Optional;
    uint64_t end = Extent(optional, image->OptionalSize);
    end = std::max(end, r.U32(optional + 60));  // SizeOfHeaders
    // The certificate table (directory 4) is the one addressed by file offset; it lies after the
    // sections.
    uint64_t certificates = 0, certificatesSize = 0;
    if (image->Directory(4, certificates, certificatesSize)) end = std::max(end, Extent(certificates, certificatesSize));
    for (uint64_t i = 0; i < image->Sections; ++i) {
        uint64_t header = image->SectionTable + i * 40;
        // Each section's raw data ends at PointerToRawData (header+20) plus SizeOfRawData
        // (header+16).
        end = std::max(end, Extent(r.U32(header + 20), r.U32(header + 16)));
    }
    // A COFF symbol table, then its string table (which begins with its own size).
    if (symbolTable != 0) {
        // Symbols are 18 bytes each; the string table follows them, and its first 32-bit value
        // gives its length counted from its start.
        uint64_t strings = Extent(symbolTable, symbols * 18);
        end = std::max(end, Extent(strings, r.U32(strings)));
    }
    // Failed covers a symbol table or section header that points beyond the bytes.
    if (r.Failed || end > Size) return std::nullopt;
    return end;
}

}  // namespace

std::optional<TImageInfo> ExamineImage(const uint8_t* Data, size_t Size) {
    if (std::optional<uint64_t> end = ElfEnd(Data, Size)) return TImageInfo{TImageKind::Elf, *end};
    if (std::optional<uint64_t> end = PeEnd(Data, Size)) return TImageInfo{TImageKind::Pe, *end};
    return std::nullopt;
}

bool PeExports(const uint8_t* Data, size_t Size, std::string_view Name) {
    std::optional<TPe> image = OpenPe(Data, Size);
    uint64_t rva = 0, size = 0;
    // Directory 0 is the export table.
    if (!image || !image->Directory(0, rva, size)) return false;
    TImageReader& r = image->R;
    std::optional<uint64_t> table = image->Offset(rva);
    if (!table) return false;
    // The export directory holds the name count at +24 and the address of the name pointer table
    // at +32; both are addresses in the loaded image, so each goes through Offset.
    uint64_t names = r.U32(*table + 24);
    std::optional<uint64_t> nameTable = image->Offset(r.U32(*table + 32));
    // The whole pointer table must lie within the bytes before the loop reads it; Product keeps a
    // hostile count from wrapping.
    if (r.Failed || !nameTable || !r.Has(*nameTable, Product(names, 4))) return false;
    for (uint64_t i = 0; i < names; ++i) {
        std::optional<uint64_t> name = image->Offset(r.U32(*nameTable + 4 * i));
        // A name that does not map, or would run past the end, is skipped rather than ending the
        // search.
        if (!name || !r.Has(*name, Name.size() + 1)) continue;
        // A match needs the terminating zero right after Name, so "Foo" does not match an export
        // "FooBar".
        if (std::memcmp(Data + *name, Name.data(), Name.size()) == 0 && Data[*name + Name.size()] == '\0') return true;
    }
    return false;
}

std::vector<TPeResource> PeDataResources(const uint8_t* Data, size_t Size) {
    // Type 10 is RT_RCDATA; the high bit in an entry marks a subdirectory offset or, in its name
    // field, a name string offset.
    constexpr uint64_t RcData = 10;
    constexpr uint64_t Subdirectory = 0x80000000u;
    std::vector<TPeResource> found;
    std::optional<TPe> image = OpenPe(Data, Size);
    uint64_t rva = 0, size = 0;
    if (!image || !image->Directory(2, rva, size)) return found;
    std::optional<uint64_t> root = image->Offset(rva);
    if (!root) return found;
    TImageReader& r = image->R;
    // A directory's entries: named ones first, then numbered ones, 8 bytes each after 16 of header.
    auto entries = [&](uint64_t directory, uint64_t& count) {
        // count covers both the named entries (count at +12) and the numbered ones (count at +14).
        count = r.U16(directory + 12) + r.U16(directory + 14);
        return directory + 16;
    };
    // Offsets inside the resource tree are from its root; a subdirectory's has the high bit set.
    auto child = [&](uint64_t entry, bool wantDirectory) -> std::optional<uint64_t> {
        uint64_t target = r.U32(entry + 4);
        if (r.Failed || ((target & Subdirectory) != 0) != wantDirectory) return std::nullopt;
        // The type and name levels must lead to directories and the language level to a data
        // entry; a mismatch gives nullopt.
        return *root + (target & ~Subdirectory);
    };
    uint64_t types = 0;
    uint64_t type = entries(*root, types);
    for (uint64_t t = 0; t < types && !r.Failed; ++t, type += 8) {
        if (r.U32(type) != RcData) continue;
        std::optional<uint64_t> byName = child(type, true);
        // An RCDATA type entry that is not a subdirectory ends the scan.
        if (!byName) break;
        uint64_t names = 0;
        uint64_t entry = entries(*byName, names);
        for (uint64_t n = 0; n < names && !r.Failed; ++n, entry += 8) {
            uint64_t nameField = r.U32(entry);
            if ((nameField & Subdirectory) == 0) continue;  // numbered, not named
            uint64_t nameAt = *root + (nameField & ~Subdirectory);
            // A name string is a 16-bit length followed by that many UTF-16 units; units of 0x80
            // and above become '?'.
            uint64_t length = r.U16(nameAt);
            // A class name is short; a long one is no form's, and reading it would only cost time.
            if (length > 255) continue;
            std::string name;
            for (uint64_t c = 0; c < length && !r.Failed; ++c) {
                uint64_t unit = r.U16(nameAt + 2 + 2 * c);
                name += unit < 0x80 ? static_cast<char>(unit) : '?';
            }
            std::optional<uint64_t> languages = child(entry, true);
            if (!languages) continue;
            uint64_t languageCount = 0;
            uint64_t language = entries(*languages, languageCount);
            // Only the first language's entry is used.
            if (languageCount == 0) continue;
            std::optional<uint64_t> dataEntry = child(language, false);
            if (!dataEntry) continue;
            // A data entry holds its data's image address and size; the address goes through
            // Offset, and the bytes must lie within the file.
            std::optional<uint64_t> bytes = image->Offset(r.U32(*dataEntry));
            uint64_t bytesSize = r.U32(*dataEntry + 4);
            if (r.Failed || !bytes || !r.Has(*bytes, bytesSize)) continue;
            found.push_back(TPeResource{name, static_cast<size_t>(*bytes), static_cast<size_t>(bytesSize)});
        }
        // Only the first RT_RCDATA type entry is examined.
        break;
    }
    // Any failed read anywhere discards everything found, so a partly readable tree gives an empty
    // list, not a partial one.
    if (r.Failed) found.clear();
    return found;
}

bool ElfExports(const uint8_t* Data, size_t Size, std::string_view Name) {
    std::optional<TElf> elf = OpenElf(Data, Size);
    if (!elf) return false;
    for (uint64_t i = 0; i < elf->ShNum; ++i) {
        if (elf->SectionType(i) != ShtDynSym) continue;
        uint64_t symbols = elf->SectionOffset(i);
        // Integer division drops a trailing partial entry.
        uint64_t count = elf->SectionSize(i) / elf->L.SymEntSize();
        // The dynamic symbol table's sh_link names its string table section, which must exist and
        // lie within the bytes.
        uint64_t stringSection = elf->SectionLink(i);
        if (elf->R.Failed || stringSection >= elf->ShNum) return false;
        uint64_t strings = elf->SectionOffset(stringSection);
        uint64_t stringsSize = elf->SectionSize(stringSection);
        if (elf->R.Failed || !elf->R.Has(strings, stringsSize)) return false;
        for (uint64_t s = 0; s < count; ++s) {
            uint64_t symbol = symbols + s * elf->L.SymEntSize();
            uint64_t nameOffset = elf->R.U32(symbol);
            // st_info is at 4 in a 64-bit symbol and at 12 in a 32-bit one, st_shndx at 6 and 14;
            // the binding is st_info's high nibble.
            uint64_t info = elf->R.Read(symbol + (elf->L.Wide ? 4 : 12), 1);
            uint64_t sectionIndex = elf->R.U16(symbol + (elf->L.Wide ? 6 : 14));
            if (elf->R.Failed) return false;
            uint64_t binding = info >> 4;
            // Skips undefined symbols (section index 0), bindings other than global (1) or weak
            // (2), and names whose offset lies outside the string table.
            if (sectionIndex == 0 || (binding != 1 && binding != 2) || nameOffset >= stringsSize) continue;
            const char* name = reinterpret_cast<const char*>(Data + strings + nameOffset);
            size_t room = static_cast<size_t>(stringsSize - nameOffset);
            // room > Name.size() puts the byte after the compared name inside the string table, so
            // the zero test stays within it.
            if (room > Name.size() && std::memcmp(name, Name.data(), Name.size()) == 0 && name[Name.size()] == '\0')
                return true;
        }
    }
    return false;
}

bool LibraryExports(const uint8_t* Data, size_t Size, std::string_view Name) {
    // Each test rejects the other's format by its signature, so the order only affects time.
    return ElfExports(Data, Size, Name) || PeExports(Data, Size, Name);
}

}  // namespace pck
