#pragma once
// Colours, fonts, brushes, rectangles, the canvas and pictures: the drawing vocabulary that forms and
// controls share with the backends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pck {

// A colour is 0x00BBGGRR; values with the top byte 0x80 name a system colour (resolved by ColorToRGB).
using TColor = int32_t;

constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The plain RGB value of a colour, system colours resolved to the classic scheme.
TColor ColorToRGB(TColor color);
// The colour named by an identifier such as "clNavy" or "clBtnFace"; false when unknown.
bool IdentToColor(const std::string& ident, TColor& color);
// The identifier of a colour, or "" when it has none (then it is written as a number).
std::string ColorToIdent(TColor color);

enum TFontStyle : uint8_t { fsBold = 0x01, fsItalic = 0x02, fsUnderline = 0x04, fsStrikeOut = 0x08 };
using TFontStyles = uint8_t;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// A font as the forms describe it. A negative height is the character height in pixels.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;
    TFontStyles Style = 0;
    TColor Color = clWindowText;
    int Charset = 1;  // DEFAULT_CHARSET; kept for the forms, no effect here
    // The character height in pixels, whichever sign the height has.
    int PixelHeight() const;
    bool operator==(const TFont&) const = default;
};

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// Where a canvas's drawing lands: the backend's window while it paints, or a recorder in tests.
class TCanvasSurface {
public:
    virtual ~TCanvasSurface() = default;
    // Fills the rectangle (right and bottom exclusive) with a plain RGB colour.
    virtual void FillRect(const TRect& rect, TColor rgb) = 0;
};

// The form's canvas. Drawing only has an effect while the form paints (inside OnPaint); outside
// that, there is no surface and the calls do nothing, as on a window that is not being painted.
class TCanvas {
public:
    TBrush Brush;
    void FillRect(const TRect& rect);
    // Used by the backends around a paint.
    void SetSurface(TCanvasSurface* surface) { surface_ = surface; }
    TCanvasSurface* Surface() const { return surface_; }

private:
    TCanvasSurface* surface_ = nullptr;
};

// A decoded bitmap: Width × Height pixels, rows top to bottom, each pixel as R, G, B bytes.
struct TBitmapPixels {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
};

// Decodes a Windows bitmap file (BITMAPFILEHEADER onwards): 1, 4, 8 (the 256-colour case), 24 and
// 32 bits per pixel, uncompressed, bottom-up or top-down. Throws Exception on anything malformed;
// never reads outside the given bytes.
TBitmapPixels DecodeBitmapFile(const uint8_t* data, size_t size);

// A picture held by a TImage. Its stored form ("Picture.Data") is the graphic's class name as a
// length-prefixed string followed by the graphic's own data; for "TBitmap" that is a 32-bit
// little-endian size and the bitmap file.
class TPicture {
public:
    bool Empty() const { return data_.empty(); }
    int Width() const { return pixels_.Width; }
    int Height() const { return pixels_.Height; }
    const TBitmapPixels& Pixels() const { return pixels_; }
    // Loads the stored form; throws Exception (leaving the picture unchanged) when it is malformed.
    void SetData(const std::vector<uint8_t>& data);
    const std::vector<uint8_t>& Data() const { return data_; }
    // Loads a bitmap file's bytes (as a TBitmap).
    void LoadBitmapFile(const std::vector<uint8_t>& file);
    void Clear();

private:
    std::vector<uint8_t> data_;
    TBitmapPixels pixels_;
};

}  // namespace pck
