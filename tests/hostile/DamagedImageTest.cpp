// What pck setup reads of a stub or a library without running it: a PE image's end, its export names
// and its raw-data resources. A small PE image made here is cut at every byte and damaged at every
// byte; the answers must stay inside the bytes given, or be none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stored/ExecutableImage.h"
#include "tests/hostile/HostileUtil.h"

namespace pck::hostile {
namespace {

const Bytes FormBytes = "TPF0 and the bytes of a form";

// A 64-bit PE image with one section that holds an export table naming DllRegisterServer and a
// resource tree with one RT_RCDATA resource named FORM.
Bytes SmallImage() {
    Bytes image(0x500, '\0');
    image[0] = 'M', image[1] = 'Z';
    PutLE(image, 0x3c, 0x40, 4);
    image.replace(0x40, 4, Bytes("PE\0\0", 4));
    PutLE(image, 0x44, 0x8664, 2);  // machine
    PutLE(image, 0x46, 1, 2);       // sections
    PutLE(image, 0x54, 240, 2);     // optional header size
    const size_t optional = 0x58;
    PutLE(image, optional, 0x20b, 2);
    PutLE(image, optional + 60, 0x200, 4);  // size of headers
    PutLE(image, optional + 108, 16, 4);    // data directories
    PutLE(image, optional + 112, 0x1000, 4);
    PutLE(image, optional + 116, 0x40, 4);  // exports
    PutLE(image, optional + 112 + 16, 0x1100, 4);
    PutLE(image, optional + 112 + 20, 0x100, 4);  // resources
    const size_t section = optional + 240;
    image.replace(section, 5, ".data");
    PutLE(image, section + 8, 0x300, 4);    // virtual size
    PutLE(image, section + 12, 0x1000, 4);  // address
    PutLE(image, section + 16, 0x300, 4);   // raw size
    PutLE(image, section + 20, 0x200, 4);   // raw offset
    auto at = [](uint64_t rva) { return static_cast<size_t>(rva - 0x1000 + 0x200); };
    PutLE(image, at(0x1000) + 24, 1, 4);       // names
    PutLE(image, at(0x1000) + 32, 0x1028, 4);  // name table
    PutLE(image, at(0x1028), 0x1030, 4);
    image.replace(at(0x1030), 17, "DllRegisterServer");
    const size_t root = at(0x1100);
    PutLE(image, root + 14, 1, 2);  // one numbered entry: the type
    PutLE(image, root + 16, 10, 4);
    PutLE(image, root + 20, 0x80000000u | 0x18, 4);
    PutLE(image, root + 0x18 + 12, 1, 2);  // one named entry: the resource
    PutLE(image, root + 0x28, 0x80000000u | 0x60, 4);
    PutLE(image, root + 0x2c, 0x80000000u | 0x30, 4);
    PutLE(image, root + 0x30 + 14, 1, 2);  // one language
    PutLE(image, root + 0x40, 0x409, 4);
    PutLE(image, root + 0x44, 0x48, 4);
    PutLE(image, root + 0x48, 0x1200, 4);
    PutLE(image, root + 0x4c, FormBytes.size(), 4);
    PutLE(image, root + 0x60, 4, 2);
    for (size_t i = 0; i < 4; ++i) image[root + 0x62 + 2 * i] = "FORM"[i];
    image.replace(at(0x1200), FormBytes.size(), FormBytes);
    return image;
}

// Whatever the bytes, every answer lies inside them.
void ExpectInside(const Bytes& image, const std::string& what) {
    const auto* data = reinterpret_cast<const uint8_t*>(image.data());
    if (std::optional<TImageInfo> info = ExamineImage(data, image.size())) {
        EXPECT_LE(info->End, image.size()) << what;
    }
    (void)PeExports(data, image.size(), "DllRegisterServer");
    for (const TPeResource& resource : PeDataResources(data, image.size())) {
        EXPECT_LE(resource.Offset, image.size()) << what;
        EXPECT_LE(resource.Size, image.size() - resource.Offset) << what;
    }
}

TEST(DamagedImage, TheSoundImageIsRead) {
    const Bytes image = SmallImage();
    const auto* data = reinterpret_cast<const uint8_t*>(image.data());
    std::optional<TImageInfo> info = ExamineImage(data, image.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Kind, TImageKind::Pe);
    EXPECT_EQ(info->End, image.size());
    EXPECT_TRUE(PeExports(data, image.size(), "DllRegisterServer"));
    EXPECT_FALSE(PeExports(data, image.size(), "DllRegister"));
    EXPECT_FALSE(PeExports(data, image.size(), "DllUnregisterServer"));
    EXPECT_FALSE(ElfExports(data, image.size(), "DllRegisterServer"));
    std::vector<TPeResource> resources = PeDataResources(data, image.size());
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].Name, "FORM");
    EXPECT_EQ(image.substr(resources[0].Offset, resources[0].Size), FormBytes);
    // Appended bytes are behind the image's end.
    EXPECT_EQ(ExamineImage(data, image.size())->End, ExamineImage(reinterpret_cast<const uint8_t*>((image + "tail").data()),
                                                                  image.size() + 4)->End);
}

TEST(DamagedImage, EveryCutAndEveryDamagedByte) {
    const Bytes image = SmallImage();
    for (size_t cut = 0; cut < image.size(); ++cut) ExpectInside(image.substr(0, cut), "cut at " + std::to_string(cut));
    for (size_t at = 0; at < image.size(); ++at)
        for (char value : {'\0', '\x7f', '\x80', '\xff'}) {
            Bytes damaged = image;
            damaged[at] = value;
            ExpectInside(damaged, "byte " + std::to_string(at));
        }
    // Fields set to the largest values they hold.
    for (size_t at = 0; at + 4 <= image.size(); at += 4) {
        Bytes damaged = image;
        PutLE(damaged, at, 0xFFFFFFFFu, 4);
        ExpectInside(damaged, "word " + std::to_string(at));
    }
}

}  // namespace
}  // namespace pck::hostile
