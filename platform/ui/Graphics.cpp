/*
 * Supplies the colour and drawing primitives that forms and backends share. A name table maps
 * colour identifiers both ways, and ColorToRGB turns system colours into fixed RGB values. TCanvas
 * forwards fills to whatever surface a paint has attached. DecodeBitmapFile checks a Windows
 * bitmap and expands it to top-down RGB bytes. TPicture keeps its stored form and decodes it
 * through DecodeBitmapFile, and LoadBitmapFile builds that stored form and passes it to SetData,
 * so both paths share one check.
 */
#include "platform/ui/Graphics.h"

#include <cstring>
#include <utility>

#include "platform/os/Endian.h"
#include "platform/os/Exceptions.h"
#include "platform/os/TextCompare.h"

namespace pck {

namespace {

struct NamedColor {
    const char* Name;
    TColor Color;
};

// Both IdentToColor and ColorToIdent search it linearly, and the first matching entry wins.
constexpr NamedColor kColors[] = {
    {"clBlack", clBlack},         {"clMaroon", clMaroon},
    {"clGreen", clGreen},         {"clOlive", clOlive},
    {"clNavy", clNavy},           {"clPurple", clPurple},
    {"clTeal", clTeal},           {"clGray", clGray},
    {"clSilver", clSilver},       {"clRed", clRed},
    {"clLime", clLime},           {"clYellow", clYellow},
    {"clBlue", clBlue},           {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},           {"clWhite", clWhite},
    {"clScrollBar", clScrollBar}, {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clWindow", clWindow},       {"clWindowFrame", clWindowFrame},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},     {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},   {"clBtnText", clBtnText},
    {"clBtnHighlight", clBtnHighlight},
    {"clNone", clNone},           {"clDefault", clDefault},
};

// Being noreturn, each failed check in the decoder needs no return after the call.
[[noreturn]] void BadBitmap(const char* why) { throw Exception(std::string("Invalid bitmap: ") + why); }

}  // namespace

TColor ColorToRGB(TColor color) {
    // A value whose top byte is not 0x80 keeps only its low 24 bits. clNavy 0x800000 stays as it
    // is, clNone 0x1FFFFFFF gives 0xFFFFFF and clDefault gives 0. Otherwise the low byte picks the
    // system colour.
    if ((static_cast<uint32_t>(color) & 0xFF000000u) != 0x80000000u) return color & 0xFFFFFF;
    switch (color & 0xFF) {
        case 1: return RGB(0, 128, 128);        // desktop
        case 2: return RGB(0, 0, 128);          // active caption
        case 5: return RGB(255, 255, 255);      // window
        case 6: return RGB(0, 0, 0);            // window frame
        case 8: return RGB(0, 0, 0);            // window text
        case 9: return RGB(255, 255, 255);      // caption text
        case 13: return RGB(0, 0, 128);         // highlight
        case 14: return RGB(255, 255, 255);     // highlight text
        case 16: return RGB(128, 128, 128);     // button shadow
        case 17: return RGB(128, 128, 128);     // grey text
        case 18: return RGB(0, 0, 0);           // button text
        case 20: return RGB(255, 255, 255);     // button highlight
        // Index 15 (clBtnFace) and any unlisted index, such as clScrollBar's 0, come out as
        // RGB(192, 192, 192).
        default: return RGB(192, 192, 192);     // button face and the rest
    }
}

bool IdentToColor(const std::string& ident, TColor& color) {
    for (const NamedColor& c : kColors)
        if (SameText(c.Name, ident)) {
            color = c.Color;
            return true;
        }
    return false;
}

std::string ColorToIdent(TColor color) {
    for (const NamedColor& c : kColors)
        if (c.Color == color) return c.Name;
    return "";
}

int TFont::PixelHeight() const {
    // A positive height includes the internal leading, roughly a fifth of it.
    if (Height < 0) return -Height;
    if (Height == 0) return 11;
    return Height * 4 / 5;
}

void TCanvas::FillRect(const TRect& rect) {
    // Outside a paint there is no surface, so the call does nothing; a clear brush also draws
    // nothing.
    if (!surface_ || Brush.Style == bsClear) return;
    // Empty or inverted rectangles are skipped, since right and bottom are exclusive.
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    surface_->FillRect(rect, ColorToRGB(Brush.Color));
}

TBitmapPixels DecodeBitmapFile(const uint8_t* data, size_t size) {
    // A 14-byte file header plus the smallest, 12-byte, info header is the minimum, so size - 14
    // below cannot wrap.
    if (size < 14 + 12) BadBitmap("too short");
    if (data[0] != 'B' || data[1] != 'M') BadBitmap("no BM signature");
    uint32_t pixelOffset = LoadLE32(data + 10);
    uint32_t headerSize = LoadLE32(data + 14);
    // The header must fit in the file; for a 40-byte header that also keeps the reads up to offset
    // 49 inside it.
    if (headerSize < 12 || headerSize > size - 14) BadBitmap("bad header size");
    int64_t width, height;
    unsigned bits, compression = 0, paletteCount = 0, paletteEntry;
    // The core header has 16-bit fields and 3-byte palette entries; the larger headers have 32-bit
    // signed fields and 4-byte entries.
    if (headerSize == 12) {  // the old core header
        width = LoadLE16(data + 18);
        height = static_cast<int16_t>(LoadLE16(data + 20));
        bits = LoadLE16(data + 24);
        paletteEntry = 3;
    } else {
        if (headerSize < 40) BadBitmap("bad header size");
        width = static_cast<int32_t>(LoadLE32(data + 18));
        height = static_cast<int32_t>(LoadLE32(data + 22));
        bits = LoadLE16(data + 28);
        compression = LoadLE32(data + 30);
        paletteCount = LoadLE32(data + 46);
        paletteEntry = 4;
    }
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) BadBitmap("compressed bitmaps are not supported");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) BadBitmap("unsupported bits per pixel");
    // A negative height marks a top-down file; its magnitude is the row count.
    bool topDown = height < 0;
    if (topDown) height = -height;
    // The 16384 limit keeps stride * h and the output size far from overflow.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) BadBitmap("bad dimensions");

    std::vector<uint8_t> palette;  // RGB triples
    if (bits <= 8) {
        unsigned maxColors = 1u << bits;
        // A count of zero, or one above what the depth allows, means the full table: 16 entries at
        // 4 bits.
        if (paletteCount == 0 || paletteCount > maxColors) paletteCount = maxColors;
        size_t paletteStart = 14 + size_t{headerSize};
        // A palette may be shorter than the bit depth allows when the file says so; never read past it.
        if (paletteStart + size_t{paletteCount} * paletteEntry > size) BadBitmap("palette runs past the end");
        // The table has room for every index the depth can encode, zero filled, so an index past a
        // short palette reads black inside the vector.
        palette.resize(size_t{maxColors} * 3, 0);
        for (unsigned i = 0; i < paletteCount; ++i) {
            const uint8_t* e = data + paletteStart + size_t{i} * paletteEntry;
            // Entries are stored blue, green, red and turned round to RGB.
            palette[i * 3 + 0] = e[2];
            palette[i * 3 + 1] = e[1];
            palette[i * 3 + 2] = e[0];
        }
    }

    size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits take 9 bytes, rounded to 12; 10
    // pixels at 1 bit take 4 bytes.
    size_t stride = ((w * bits + 31) / 32) * 4;
    // pixelOffset is checked first so size - pixelOffset cannot wrap.
    if (pixelOffset > size || stride * h > size - pixelOffset) BadBitmap("pixel data runs past the end");

    TBitmapPixels out;
    out.Width = static_cast<int>(w);
    out.Height = static_cast<int>(h);
    out.Rgb.resize(w * h * 3);
    for (size_t row = 0; row < h; ++row) {
        // A bottom-up file stores the last image row first, so output row 0 reads file row h - 1.
        const uint8_t* src = data + pixelOffset + (topDown ? row : h - 1 - row) * stride;
        uint8_t* dst = out.Rgb.data() + row * w * 3;
        for (size_t x = 0; x < w; ++x, dst += 3) {
            if (bits <= 8) {
                unsigned index;
                // In 4-bit rows the high nibble is the left pixel; in 1-bit rows the most
                // significant bit is.
                if (bits == 8) index = src[x];
                else if (bits == 4) index = (src[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
                else index = (src[x / 8] >> (7 - x % 8)) & 0x01;
                std::memcpy(dst, &palette[index * 3], 3);
            } else {
                // Direct pixels are read as blue, green, red; the fourth byte of a 32-bit pixel is
                // not read.
                const uint8_t* p = src + x * (bits / 8);
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
            }
        }
    }
    return out;
}

void TPicture::SetData(const std::vector<uint8_t>& data) {
    // Empty data clears the picture instead of failing.
    if (data.empty()) {
        Clear();
        return;
    }
    // The first byte is the class name's length; each check below compares against what remains,
    // so the arithmetic cannot wrap.
    size_t nameLength = data[0];
    if (1 + nameLength > data.size()) throw Exception("Invalid picture data: the graphic class name runs past the end");
    std::string className(reinterpret_cast<const char*>(data.data()) + 1, nameLength);
    if (className != "TBitmap") throw Exception("Invalid picture data: unsupported graphic class \"" + className + "\"");
    size_t pos = 1 + nameLength;
    if (data.size() - pos < 4) throw Exception("Invalid picture data: the bitmap size is missing");
    uint32_t bitmapSize = LoadLE32(data.data() + pos);
    pos += 4;
    // Bytes after the bitmap are accepted and kept in data_.
    if (bitmapSize > data.size() - pos) throw Exception("Invalid picture data: the bitmap runs past the end");
    // Decoding into a local first leaves data_ and pixels_ unchanged on a throw; both are replaced
    // only after success.
    TBitmapPixels pixels = DecodeBitmapFile(data.data() + pos, bitmapSize);
    data_ = data;
    pixels_ = std::move(pixels);
}

void TPicture::LoadBitmapFile(const std::vector<uint8_t>& file) {
    static constexpr char kName[] = "TBitmap";
    constexpr size_t nameLength = sizeof kName - 1;
    // The layout is the name-length byte, the 7-byte name, a 4-byte little-endian size, then the
    // file. A 100-byte file gives 112 bytes with size bytes 100, 0, 0, 0.
    std::vector<uint8_t> data(1 + nameLength + 4 + file.size());
    data[0] = static_cast<uint8_t>(nameLength);
    std::memcpy(data.data() + 1, kName, nameLength);
    uint32_t n = static_cast<uint32_t>(file.size());
    for (size_t i = 0; i < 4; ++i) data[1 + nameLength + i] = static_cast<uint8_t>(n >> (8 * i));
    // An empty file still yields the 12-byte prefix, which SetData then rejects through the
    // decoder's too-short check.
    if (!file.empty()) std::memcpy(data.data() + 1 + nameLength + 4, file.data(), file.size());
    SetData(data);
}

void TPicture::Clear() {
    data_.clear();
    // Empty() goes by data_, so after clearing both the picture reports empty with zero width and
    // height.
    pixels_ = TBitmapPixels{};
}

}  // namespace pck
