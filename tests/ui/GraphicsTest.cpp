// Pictures and form loading: the bitmaps a form carries are decoded without ever reading past their
// bytes, and a form that names something the controls do not have is an error.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/classes/FormReader.h"
#include "platform/classes/Streams.h"
#include "platform/classes/TextForm.h"
#include "platform/classes/FormWriter.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"

namespace pck::test {
namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A bitmap file with the given bits per pixel; palette entry i is (R=i, G=255-i, B=7i); pixels are
// filled by the caller through the returned rows (bottom-up storage).
std::vector<uint8_t> MakeBitmap(int width, int height, int bits, const std::vector<uint8_t>& pixelRows) {
    unsigned colors = bits <= 8 ? 1u << bits : 0;
    size_t stride = ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
    size_t offset = 14 + 40 + colors * 4;
    std::vector<uint8_t> b(offset + stride * static_cast<size_t>(std::abs(height)), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, static_cast<uint32_t>(offset));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<uint16_t>(bits));
    Put32(b, 46, colors);
    for (unsigned i = 0; i < colors; ++i) {
        b[54 + i * 4 + 0] = static_cast<uint8_t>(7 * i);
        b[54 + i * 4 + 1] = static_cast<uint8_t>(255 - i);
        b[54 + i * 4 + 2] = static_cast<uint8_t>(i);
    }
    std::memcpy(b.data() + offset, pixelRows.data(), std::min(pixelRows.size(), b.size() - offset));
    return b;
}

TEST(Bitmap, The256ColourCaseMapsEveryPixelThroughThePalette) {
    // 3 x 2, rows padded to 4 bytes; stored bottom row first.
    std::vector<uint8_t> rows = {10, 11, 12, 0, 20, 21, 255, 0};
    std::vector<uint8_t> file = MakeBitmap(3, 2, 8, rows);
    TBitmapPixels p = DecodeBitmapFile(file.data(), file.size());
    ASSERT_EQ(p.Width, 3);
    ASSERT_EQ(p.Height, 2);
    auto pixel = [&](int x, int y) {
        const uint8_t* q = &p.Rgb[(static_cast<size_t>(y) * 3 + static_cast<size_t>(x)) * 3];
        return std::vector<int>{q[0], q[1], q[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{20, 235, 140}));  // top row is the second stored row
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{255, 0, (7 * 255) & 255}));
    EXPECT_EQ(pixel(1, 1), (std::vector<int>{11, 244, 77}));
}

TEST(Bitmap, OtherDepthsAndTopDownRows) {
    // 4 bits: two pixels a byte, high nibble first.
    std::vector<uint8_t> four = MakeBitmap(3, 1, 4, {0x12, 0x30, 0, 0});
    TBitmapPixels p4 = DecodeBitmapFile(four.data(), four.size());
    EXPECT_EQ(p4.Rgb[0], 1);
    EXPECT_EQ(p4.Rgb[3], 2);
    EXPECT_EQ(p4.Rgb[6], 3);
    // 24 bits, top-down (negative height): B, G, R in the file.
    std::vector<uint8_t> rgb = MakeBitmap(1, -2, 24, {1, 2, 3, 0, 4, 5, 6, 0});
    TBitmapPixels p24 = DecodeBitmapFile(rgb.data(), rgb.size());
    EXPECT_EQ(p24.Rgb, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(Bitmap, DamagedFilesAreRefusedWithoutReadingPastThem) {
    std::vector<uint8_t> good = MakeBitmap(4, 4, 8, std::vector<uint8_t>(16, 1));
    struct Damage {
        const char* Name;
        void (*Apply)(std::vector<uint8_t>&);
    };
    const Damage damages[] = {
        {"no signature", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"truncated pixels", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"truncated palette", [](std::vector<uint8_t>& b) { b.resize(54 + 100); }},
        {"pixel offset past the end", [](std::vector<uint8_t>& b) { Put32(b, 10, 0xFFFFFFF0u); }},
        {"huge width", [](std::vector<uint8_t>& b) { Put32(b, 18, 0x7FFFFFFF); }},
        {"zero height", [](std::vector<uint8_t>& b) { Put32(b, 22, 0); }},
        {"header size past the end", [](std::vector<uint8_t>& b) { Put32(b, 14, 0xFFFFFF00u); }},
        {"compressed", [](std::vector<uint8_t>& b) { Put32(b, 30, 1); }},
        {"odd depth", [](std::vector<uint8_t>& b) { Put16(b, 28, 7); }},
        {"only a header", [](std::vector<uint8_t>& b) { b.resize(20); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.Name);
        std::vector<uint8_t> bad = good;
        d.Apply(bad);
        // An exact-size copy, so a read past the end would be caught by the sanitizers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bad.size()]);
        std::memcpy(exact.get(), bad.data(), bad.size());
        EXPECT_THROW(DecodeBitmapFile(exact.get(), bad.size()), Exception);
    }
}

TEST(Bitmap, PictureDataCarriesTheGraphicClassAndSize) {
    std::vector<uint8_t> file = MakeBitmap(2, 2, 8, {1, 2, 0, 0, 3, 4, 0, 0});
    TPicture picture;
    picture.LoadBitmapFile(file);
    EXPECT_EQ(picture.Width(), 2);
    std::vector<uint8_t> data = picture.Data();
    ASSERT_GT(data.size(), 12u);
    EXPECT_EQ(std::string(data.begin() + 1, data.begin() + 8), "TBitmap");

    TPicture copy;
    copy.SetData(data);
    EXPECT_EQ(copy.Pixels().Rgb, picture.Pixels().Rgb);

    std::vector<uint8_t> wrongClass = data;
    wrongClass[1] = 'X';
    EXPECT_THROW(copy.SetData(wrongClass), Exception);
    std::vector<uint8_t> shortSize = data;
    shortSize[8] = 0xFF;  // the size says more than there is
    EXPECT_THROW(copy.SetData(shortSize), Exception);
    // A refused picture leaves the previous one in place.
    EXPECT_EQ(copy.Width(), 2);
}

// Reads a text form into a root form, the way a form resource is read.
void LoadTextForm(TComponent& root, const std::string& text) {
    TFormNode tree = ParseTextForm(text, "test.form");
    TMemoryStream stream;
    TWriter writer(stream);
    writer.WriteSignature();
    WriteFormTree(writer, tree);
    ReadComponentFromBytes(stream.Bytes().data(), stream.Bytes().size(), root, "test.form");
}

TEST(FormLoading, UnknownPropertiesAndValuesAreErrorsNamingThem) {
    Application->Initialize();
    struct Case {
        const char* Text;
        const char* Expected;
    };
    const Case cases[] = {
        {"object F: TForm\n object L: TLabel\n  Blink = True\n end\nend\n", "Blink"},
        {"object F: TForm\n object L: TLabel\n  Alignment = taMiddle\n end\nend\n", "taMiddle"},
        {"object F: TForm\n Color = clTartan\nend\n", "clTartan"},
        {"object F: TForm\n object L: TLabel\n  Font.Style = [fsBlink]\n end\nend\n", "fsBlink"},
        {"object F: TForm\n object W: TWidget\n end\nend\n", "TWidget"},
        {"object F: TForm\n object T: TTimer\n  Interval = -5\n end\nend\n", "negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TForm form(nullptr);
        try {
            LoadTextForm(form, c.Text);
            ADD_FAILURE() << "loaded";
        } catch (const EFormError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
        }
    }
}

TEST(FormLoading, DottedFontPropertiesAndParentsComeThrough) {
    TForm form(nullptr);
    LoadTextForm(form,
                 "object F: TForm\n"
                 " Font.Height = -11\n"
                 " object P: TPanel\n"
                 "  Color = 16711680\n"
                 "  object L: TLabel\n"
                 "   Font.Name = 'Courier New'\n"
                 "   Font.Size = 12\n"
                 "   Font.Color = clAqua\n"
                 "   ParentFont = False\n"
                 "  end\n"
                 "  object L2: TLabel\n"
                 "  end\n"
                 " end\n"
                 "end\n");
    auto* panel = dynamic_cast<TPanel*>(form.FindComponent("P"));
    auto* label = dynamic_cast<TLabel*>(form.FindComponent("L"));
    auto* plain = dynamic_cast<TLabel*>(form.FindComponent("L2"));
    ASSERT_TRUE(panel && label && plain);
    EXPECT_EQ(label->Parent(), panel);
    EXPECT_EQ(panel->Parent(), &form);
    EXPECT_EQ(label->Font().Name, "Courier New");
    EXPECT_EQ(label->Font().Height, -16);
    EXPECT_EQ(label->Font().Color, clAqua);
    EXPECT_EQ(panel->Color(), clBlue);
    // A label without colour of its own takes its parent's.
    EXPECT_EQ(plain->EffectiveColor(), clBlue);
    EXPECT_EQ(plain->EffectiveFont().Height, -11);
}

}  // namespace
}  // namespace pck::test
