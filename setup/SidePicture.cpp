// The setup's side picture: a 118 x 226, 256-colour bitmap drawn here (the product title, its box and
// its disc over a blue gradient), written into the destination dialog's text form. Run by the build:
//   sidepic <form template> <form out> [<bitmap out>]
// The template's "@SIDE_PICTURE@" becomes the picture's stored form as a hexadecimal block.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Width = 118;
constexpr int Height = 226;
// Bitmap rows are padded to a multiple of 4 bytes: (118 + 3) & ~3 is 120, so each row carries 2
// zero bytes.
constexpr int Stride = (Width + 3) & ~3;

// Palette ranges.
constexpr int SkyFirst = 0, SkyCount = 96;      // navy to royal blue
// The four ranges do not overlap, and together they fill all 256 palette entries: 96 + 64 + 64 +
// 32.
constexpr int SilverFirst = 96, SilverCount = 64;  // the disc
constexpr int GoldFirst = 160, GoldCount = 64;     // the box and the year
constexpr int LightFirst = 224, LightCount = 32;   // cyan to white

struct Rgb {
    int R, G, B;
};

// Linear interpolation of each channel, rounded: t = 0 gives a, t = 1 gives b.
Rgb Mix(Rgb a, Rgb b, double t) {
    return {static_cast<int>(std::lround(a.R + (b.R - a.R) * t)), static_cast<int>(std::lround(a.G + (b.G - a.G) * t)),
            static_cast<int>(std::lround(a.B + (b.B - a.B) * t))};
}

// Dividing by count - 1 puts both end colours inside each range; sky index 0 is {0, 0, 48} and
// index 95 is {40, 90, 230}.
std::vector<Rgb> MakePalette() {
    std::vector<Rgb> p(256);
    auto ramp = [&](int first, int count, Rgb from, Rgb to) {
        for (int i = 0; i < count; ++i) p[first + i] = Mix(from, to, static_cast<double>(i) / (count - 1));
    };
    ramp(SkyFirst, SkyCount, {0, 0, 48}, {40, 90, 230});
    ramp(SilverFirst, SilverCount, {70, 74, 90}, {235, 238, 245});
    ramp(GoldFirst, GoldCount, {90, 50, 0}, {255, 225, 110});
    ramp(LightFirst, LightCount, {0, 255, 255}, {255, 255, 255});
    return p;
}

// t is clamped to [0, 1] so the index never leaves its range. For example, Ramp(160, 64, 0.5) is
// 160 + lround(31.5) = 192.
int Ramp(int first, int count, double t) {
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    return first + static_cast<int>(std::lround(t * (count - 1)));
}

// 5 x 7 glyphs, one string per row, '#' set.
struct Glyph {
    char Letter;
    const char* Rows[7];
};
constexpr Glyph Glyphs[] = {
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
};

class Canvas {
public:
    // Pixels are stored row by row from the top, and every pixel starts as palette index 0.
    Canvas() : pixels_(static_cast<size_t>(Width * Height), 0) {}
    // Out-of-range points are dropped silently, so shapes may overhang the edges. Get has no such
    // check, and its callers pass in-range coordinates.
    void Set(int x, int y, int index) {
        if (x >= 0 && x < Width && y >= 0 && y < Height) pixels_[static_cast<size_t>(y * Width + x)] = static_cast<uint8_t>(index);
    }
    int Get(int x, int y) const { return pixels_[static_cast<size_t>(y * Width + x)]; }

    // Text at (x, y), each glyph pixel a scale x scale square; colour(row fraction) picks the index.
    template <class Colour>
    void Text(const std::string& text, int x, int y, int scale, Colour colour) {
        // Characters without a glyph draw nothing but still advance x. The colour callback
        // receives 0 on a glyph's top pixel row and 1 on its bottom one (at scale 2, rows 0 to 13
        // over 13).
        for (char c : text) {
            for (const Glyph& g : Glyphs) {
                if (g.Letter != c) continue;
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (g.Rows[row][col] == '#')
                            for (int dy = 0; dy < scale; ++dy)
                                for (int dx = 0; dx < scale; ++dx)
                                    Set(x + col * scale + dx, y + row * scale + dy,
                                        colour(static_cast<double>(row * scale + dy) / (7 * scale - 1)));
            }
            // Each character advances 5 glyph columns plus one blank column.
            x += 6 * scale;
        }
    }

private:
    std::vector<uint8_t> pixels_;
};

void Draw(Canvas& c) {
    // The sky, with faint diagonal rays from the top right.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            double t = static_cast<double>(y) / (Height - 1);
            // The sky uses only the lower 85% of its ramp, leaving the brightest blues for the
            // rays.
            int index = Ramp(SkyFirst, SkyCount, t * 0.85);
            // Adding 28 and taking the remainder again keeps it non-negative when x - y / 2 is
            // negative (x 0, y 10 gives 23). Five of every 28 diagonal columns are lifted 6
            // indices, capped at the last sky index.
            if (((x - y / 2) % 28 + 28) % 28 < 5) index = std::min(SkyFirst + SkyCount - 1, index + 6);
            c.Set(x, y, index);
        }

    // The title: a shadow, then light letters.
    auto shadow = [](double) { return SkyFirst; };
    auto light = [](double t) { return Ramp(LightFirst, LightCount, 1.0 - t * 0.7); };
    // Each shadow is drawn first, one pixel (for the title) or two (for the year) below and to the
    // right, so the light text covers all of it but its edges.
    c.Text("QUENVALE", 12, 15, 2, shadow);
    c.Text("QUENVALE", 11, 14, 2, light);
    auto darkGold = [](double) { return GoldFirst + 4; };
    auto gold = [](double t) { return Ramp(GoldFirst, GoldCount, 1.0 - t * 0.6); };
    c.Text("2000", 14, 38, 4, darkGold);
    c.Text("2000", 12, 36, 4, gold);

    // The box: front, top and right faces.
    const int left = 24, top = 92, right = 76, bottom = 156, depth = 16;
    // The front face darkens downward and to the right, from 0.85 at the top-left corner to 0.3 at
    // the bottom-right.
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            c.Set(x, y, Ramp(GoldFirst, GoldCount, 0.85 - 0.45 * (y - top) / (bottom - top) - 0.1 * (x - left) / (right - left)));
    for (int k = 1; k <= depth; ++k) {
        // Each step k of the depth moves the top and right faces k pixels right and k * 3 / 4 up;
        // at k = 16 that is 12 pixels up.
        int dy = k * 3 / 4;
        for (int x = left + k; x <= right + k; ++x) c.Set(x, top - dy, Ramp(GoldFirst, GoldCount, 0.95 - 0.02 * k));
        for (int y = top - dy; y <= bottom - dy; ++y) c.Set(right + k, y, Ramp(GoldFirst, GoldCount, 0.35 - 0.25 * (y - top) / (bottom - top)));
    }
    // Drawn after the faces: a bright edge along the top of the front and a dark one along its
    // bottom.
    for (int x = left; x <= right; ++x) {
        c.Set(x, top, GoldFirst + GoldCount - 1);
        c.Set(x, bottom, GoldFirst + 2);
    }
    // A big "Q" on the front, and a band under it.
    c.Text("Q", 35, 100, 5, [](double) { return SkyFirst + 8; });
    // The band spans the front's interior columns, one pixel in from each side.
    for (int y = 142; y <= 148; ++y)
        for (int x = left + 1; x < right; ++x) c.Set(x, y, Ramp(SkyFirst, SkyCount, 0.55));

    // The disc, leaning against the box: silver rings, a light sweep, the hole.
    const double cx = 78, cy = 184, radius = 34;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            double dx = x - cx, dy = y - cy;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r > radius) continue;
            if (r < 5) continue;  // the hole shows what lies behind
            // The outer rim and a thin ring just outside the hub get one flat silver, so they
            // stand out from the shaded surface.
            if (r > radius - 1.2 || (r > 10 && r < 11.5)) {
                c.Set(x, y, SilverFirst + 10);
                continue;
            }
            double angle = std::atan2(dy, dx);
            // The doubled angle gives two bright lobes facing each other across the centre.
            double sweep = 0.5 + 0.5 * std::cos(2 * (angle + 0.8));
            // A small ripple of plus or minus 0.08 along the radius draws the rings.
            double rings = 0.08 * std::sin(r * 1.7);
            int index = Ramp(SilverFirst, SilverCount, 0.35 + 0.55 * sweep + rings);
            // The hub inside radius 10 is one flat shade, whatever the sweep.
            if (r < 10) index = Ramp(SilverFirst, SilverCount, 0.75);
            // The brightest part of the sweep, outside the hub region, becomes white, the last
            // light index.
            if (sweep > 0.93 && r > 14) index = Ramp(LightFirst, LightCount, 1.0);
            c.Set(x, y, index);
        }
}

// Little-endian, as the bitmap format needs; Put32 writes its low half first.
void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string BitmapFile(const Canvas& c) {
    // A 14-byte file header, a 40-byte info header and a palette of 256 four-byte entries: the
    // pixels start at byte 1078, and the image is 120 * 226 = 27120 bytes.
    const uint32_t offset = 14 + 40 + 256 * 4;
    const uint32_t imageSize = static_cast<uint32_t>(Stride * Height);
    std::string s;
    s += "BM";
    Put32(s, offset + imageSize);
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, Width);
    Put32(s, Height);
    Put16(s, 1);
    Put16(s, 8);
    Put32(s, 0);  // uncompressed
    Put32(s, imageSize);
    Put32(s, 2835);  // 72 dots per inch
    Put32(s, 2835);
    // All 256 palette entries are declared as used.
    Put32(s, 256);
    Put32(s, 0);
    // Palette entries are stored blue, green, red, then a zero byte.
    for (const Rgb& p : MakePalette()) {
        s += static_cast<char>(p.B);
        s += static_cast<char>(p.G);
        s += static_cast<char>(p.R);
        s += '\0';
    }
    // A positive height means the rows run from the bottom up, so the canvas's last row is written
    // first.
    for (int y = Height - 1; y >= 0; --y) {
        for (int x = 0; x < Width; ++x) s += static_cast<char>(c.Get(x, y));
        s.append(static_cast<size_t>(Stride - Width), '\0');
    }
    return s;
}

// The picture's stored form: the graphic's class name, its size, the bitmap file.
std::string PictureData(const std::string& bitmap) {
    std::string s;
    // A length-prefixed class name: 7 is the length of "TBitmap". The bitmap's byte count and
    // bytes follow.
    s += static_cast<char>(7);
    s += "TBitmap";
    Put32(s, static_cast<uint32_t>(bitmap.size()));
    return s + bitmap;
}

// Two uppercase hex digits per byte, with a new indented line every 32 bytes (64 digits) inside
// the braces; an empty input gives "{}".
std::string HexBlock(const std::string& bytes, const std::string& indent) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 32 == 0) out += "\n" + indent;
        auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + "}";
}

bool ReadFile(const char* name, std::string& text) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The bytes go to name.part, and its stream closes at the end of the block before the rename. A
// reader of name therefore sees the old file or the whole new one.
bool WriteFile(const std::string& name, const std::string& bytes) {
    std::string partial = name + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    }
    return std::rename(partial.c_str(), name.c_str()) == 0;
}

}  // namespace

// Status 2 means wrong arguments and 1 means a file could not be read or written. The form is
// written before the optional bitmap.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: sidepic <form template> <form out> [<bitmap out>]\n");
        return 2;
    }
    std::string form;
    if (!ReadFile(argv[1], form)) {
        std::fprintf(stderr, "sidepic: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string marker = "@SIDE_PICTURE@";
    // Only the first marker is replaced.
    size_t at = form.find(marker);
    if (at == std::string::npos) {
        std::fprintf(stderr, "sidepic: %s has no %s\n", argv[1], marker.c_str());
        return 1;
    }
    Canvas canvas;
    Draw(canvas);
    std::string bitmap = BitmapFile(canvas);
    form.replace(at, marker.size(), HexBlock(PictureData(bitmap), "      "));
    if (!WriteFile(argv[2], form)) {
        std::fprintf(stderr, "sidepic: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc == 4 && !WriteFile(argv[3], bitmap)) {
        std::fprintf(stderr, "sidepic: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
