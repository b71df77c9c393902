// The block a setup executable carries after its image: SHA-256, finding where an image ends, and the
// seal that tells an intact block from a damaged one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/Library.h"
#include "stored/AppendedBlock.h"
#include "stored/ExecutableImage.h"
#include "stored/Sha256.h"

namespace pck::test {
namespace {

// FIPS 180-4 examples, and inputs that end at and around the padding's block boundary.
TEST(Sha256, MatchesTheStandardsVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    };
    for (const Case& c : cases) EXPECT_EQ(HexDigest(Sha256(c.input.data(), c.input.size())), c.digest) << c.input.size();
}

// Fed in pieces of every size, the digest is the one of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string input;
    for (int i = 0; i < 300; ++i) input += static_cast<char>(i * 7);
    TSha256Digest whole = Sha256(input.data(), input.size());
    for (size_t piece = 1; piece <= 130; ++piece) {
        TSha256 hash;
        for (size_t at = 0; at < input.size(); at += piece) {
            hash.Update(input.data() + at, std::min(piece, input.size() - at));
            hash.Update(nullptr, 0);  // an empty buffer's data, between pieces
        }
        EXPECT_EQ(hash.Final(), whole) << piece;
    }
}

// This test program's own file, and the kind of image the system's programs are.
#ifdef _WIN32
constexpr TImageKind OwnKind = TImageKind::Pe;
std::vector<uint8_t> OwnImage() { return ReadFileBytes(GetModuleFileName(reinterpret_cast<const void*>(&OwnImage))); }
#else
constexpr TImageKind OwnKind = TImageKind::Elf;
std::vector<uint8_t> OwnImage() { return ReadFileBytes("/proc/self/exe"); }
#endif

TEST(ExecutableImage, AnUnchangedExecutableEndsAtItsImage) {
    std::vector<uint8_t> self = OwnImage();
    std::optional<TImageInfo> info = ExamineImage(self.data(), self.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Kind, OwnKind);
    EXPECT_EQ(info->End, self.size());
}

// The product library as this system builds it: an ELF shared object on POSIX, a PE DLL on Windows.
// The names it only imports are no exports.
TEST(ExecutableImage, FindsTheExportsOfASharedObject) {
    std::vector<uint8_t> library = ReadFileBytes(TEST_LIBRARY_PATH);
#ifdef _WIN32
    const char* imported = "RegSetValueExA";
    EXPECT_FALSE(ElfExports(library.data(), library.size(), "DllRegisterServer"));
    EXPECT_TRUE(PeExports(library.data(), library.size(), "DllRegisterServer"));
#else
    const char* imported = "dlopen";
    EXPECT_TRUE(ElfExports(library.data(), library.size(), "DllRegisterServer"));
    EXPECT_FALSE(PeExports(library.data(), library.size(), "DllRegisterServer"));
#endif
    struct Case { const char* name; bool exported; };
    const Case cases[] = {
        {"DllRegisterServer", true}, {"DllUnregisterServer", true}, {"DllRegister", false},
        {"DllRegisterServerX", false}, {"", false}, {imported, false},
    };
    for (const Case& c : cases) EXPECT_EQ(LibraryExports(library.data(), library.size(), c.name), c.exported) << c.name;
}

// A PE DLL of one section holding only its export table, laid out by hand: headers in the first 0x200
// bytes, the section's data in the next 0x200.
std::vector<uint8_t> SmallPeLibrary(const std::vector<std::string>& exports) {
    std::vector<uint8_t> out(0x400, 0);
    auto put = [&out](size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    out[0] = 'M';
    out[1] = 'Z';
    put(0x3c, 0x40, 4);
    std::memcpy(&out[0x40], "PE\0\0", 4);
    put(0x44, 0x8664, 2);  // machine
    put(0x46, 1, 2);       // sections
    put(0x54, 0xf0, 2);    // optional header size
    const size_t optional = 0x58;
    put(optional, 0x20b, 2);         // PE32+
    put(optional + 60, 0x200, 4);    // size of headers
    put(optional + 108, 16, 4);      // data directories
    put(optional + 112, 0x1000, 4);  // export table RVA
    put(optional + 116, 0x200, 4);   // and size
    const size_t section = optional + 0xf0;
    std::memcpy(&out[section], ".edata", 6);
    put(section + 8, 0x200, 4);    // virtual size
    put(section + 12, 0x1000, 4);  // virtual address
    put(section + 16, 0x200, 4);   // raw size
    put(section + 20, 0x200, 4);   // raw offset
    // The export directory at the section's start, its name pointers at 0x40, the names from 0x80.
    put(0x200 + 24, exports.size(), 4);
    put(0x200 + 32, 0x1040, 4);
    size_t name = 0x280;
    for (size_t i = 0; i < exports.size(); ++i) {
        put(0x240 + 4 * i, 0x1000 + (name - 0x200), 4);
        std::memcpy(&out[name], exports[i].c_str(), exports[i].size() + 1);
        name += exports[i].size() + 1;
    }
    return out;
}

// Any byte of a library changed, or the library cut short: the image and its exports are examined
// without reading outside the bytes (the sanitizer build checks), and no end is claimed beyond them.
TEST(ExecutableImage, DamagedLibrariesStayWithinTheBytes) {
    const std::vector<uint8_t> pe = SmallPeLibrary({"DllRegisterServer", "DllUnregisterServer"});
    ASSERT_TRUE(PeExports(pe.data(), pe.size(), "DllUnregisterServer"));
    ASSERT_TRUE(LibraryExports(pe.data(), pe.size(), "DllRegisterServer"));
    ASSERT_FALSE(PeExports(pe.data(), pe.size(), "DllRegisterServe"));
    ASSERT_FALSE(ElfExports(pe.data(), pe.size(), "DllRegisterServer"));
    struct Case { std::vector<uint8_t> library; size_t changed; };  // how many leading bytes to change
    const Case cases[] = {{pe, pe.size()}, {ReadFileBytes(TEST_LIBRARY_PATH), 64}};
    for (const Case& c : cases) {
        const std::vector<uint8_t>& library = c.library;
        for (size_t size : {size_t{0}, size_t{4}, size_t{51}, size_t{64}, size_t{200}, size_t{0x210}, size_t{0x290},
                            library.size() / 2, library.size() - 1}) {
            std::optional<TImageInfo> info = ExamineImage(library.data(), size);
            if (info) {
                EXPECT_LE(info->End, size);
            }
            LibraryExports(library.data(), size, "DllRegisterServer");
        }
        for (size_t at = 0; at < c.changed; ++at)
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7f}, uint8_t{0xff}}) {
                std::vector<uint8_t> bad = library;
                bad[at] = value;
                std::optional<TImageInfo> info = ExamineImage(bad.data(), bad.size());
                if (info) {
                    EXPECT_LE(info->End, bad.size());
                }
                LibraryExports(bad.data(), bad.size(), "DllRegisterServer");
            }
    }
}

TEST(ExecutableImage, OtherFilesAreNoImage) {
    const std::string texts[] = {"", "MZ", "#!/bin/sh\necho\n", std::string("\x7f" "ELF") + std::string(60, '\0')};
    for (const std::string& text : texts)
        EXPECT_FALSE(ExamineImage(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << text;
}

std::vector<uint8_t> WithBlock(std::vector<uint8_t> image, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> trailer = AppendedTrailer(image.size(), block);
    image.insert(image.end(), block.begin(), block.end());
    image.insert(image.end(), trailer.begin(), trailer.end());
    return image;
}

std::vector<uint8_t> SampleBlock() {
    TSetupData data;
    data.Forms.push_back({'T', 'P', 'F', '0', 1, 2, 3});
    data.Forms.push_back({'T', 'P', 'F', '0'});
    data.Description = "Name=My App\n";
    data.HasDescription = true;
    return EncodeSetupData(data);
}

TEST(AppendedBlock, AbsentIntactOrDamaged) {
    std::vector<uint8_t> image = ReadFileBytes(TEST_LIBRARY_PATH);
    TAppendedBlock plain = FindAppendedBlock(image.data(), image.size());
    EXPECT_EQ(plain.State, TAppendedState::Absent);
    EXPECT_EQ(plain.ImageEnd, image.size());

    std::vector<uint8_t> block = SampleBlock();
    std::vector<uint8_t> file = WithBlock(image, block);
    TAppendedBlock found = FindAppendedBlock(file.data(), file.size());
    ASSERT_EQ(found.State, TAppendedState::Intact) << found.Problem;
    EXPECT_EQ(found.ImageEnd, image.size());
    EXPECT_EQ(found.Offset, image.size());
    EXPECT_EQ(found.Length, block.size());

    // Any one byte changed after the image, trailer included, and the block is refused.
    for (size_t at = image.size(); at < file.size(); ++at) {
        std::vector<uint8_t> bad = file;
        bad[at] ^= 0x01;
        EXPECT_EQ(FindAppendedBlock(bad.data(), bad.size()).State, TAppendedState::Damaged) << at;
    }
    // Cut short, or with bytes added behind the trailer.
    for (size_t cut : {size_t{1}, AppendedTrailerSize, AppendedTrailerSize + 1, file.size() - image.size() - 1}) {
        EXPECT_EQ(FindAppendedBlock(file.data(), file.size() - cut).State, TAppendedState::Damaged) << cut;
    }
    std::vector<uint8_t> longer = file;
    longer.push_back(0);
    EXPECT_EQ(FindAppendedBlock(longer.data(), longer.size()).State, TAppendedState::Damaged);
}

TEST(SetupData, RoundTripsAndRefusesMalformedRecords) {
    std::vector<uint8_t> bytes = SampleBlock();
    TSetupData data;
    std::string problem;
    ASSERT_TRUE(DecodeSetupData(bytes.data(), bytes.size(), data, problem)) << problem;
    ASSERT_EQ(data.Forms.size(), 2u);
    EXPECT_EQ(data.Forms[0], (std::vector<uint8_t>{'T', 'P', 'F', '0', 1, 2, 3}));
    EXPECT_TRUE(data.HasDescription);
    EXPECT_EQ(data.Description, "Name=My App\n");

    for (size_t size = 0; size < bytes.size(); ++size) {
        TSetupData cut;
        // A cut at a record's end is a shorter but whole list; any other cut is refused.
        bool ok = DecodeSetupData(bytes.data(), size, cut, problem);
        bool atRecordEnd = size == 8 || size == 8 + 5 + 7 || size == 8 + 5 + 7 + 5 + 4;
        EXPECT_EQ(ok, atRecordEnd) << size;
    }
    struct Case {
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const std::vector<uint8_t> head = {'P', 'C', 'K', 'S', 'E', 'T', 'U', 'P'};
    auto with = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Case cases[] = {
        {{'P', 'C', 'K'}, "no setup data signature"},
        {with({'F', 4, 0, 0, 0, 'T', 'P', 'F', '1'}), "a form without its signature"},
        {with({'X', 0, 0, 0, 0}), "a record of unknown kind"},
        {with({'D', 0, 0, 0, 0, 'D', 0, 0, 0, 0}), "two product descriptions"},
        {with({'F', 0xff, 0xff, 0xff, 0xff, 'T', 'P', 'F', '0'}), "a record cut short"},
    };
    for (const Case& c : cases) {
        TSetupData refused;
        EXPECT_FALSE(DecodeSetupData(c.bytes.data(), c.bytes.size(), refused, problem)) << c.why;
        EXPECT_EQ(problem, c.why);
    }
}

}  // namespace
}  // namespace pck::test
