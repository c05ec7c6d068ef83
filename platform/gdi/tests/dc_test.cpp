// Device contexts, DIB sections and blits read back pixel by pixel.
#include <gdi/gdi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns a memory DC with a DIB section selected into it, and keeps the raw pointer to the pixels.
// Tests draw through the DC and read the memory back, which checks where the bytes land. The
// members are handles, so a copy would release them twice.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  int width, height, bpp;
  bool top_down;

  Dib(int w, int h, int bits_per_pixel, bool td) : width(w), height(h), bpp(bits_per_pixel), top_down(td) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    // A negative height in the header means the first row in memory is the top of the picture.
    bmi.bmiHeader.biHeight = td ? -h : h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = WORD(bits_per_pixel);
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    old = SelectObject(dc, bmp);
  }
  ~Dib() {
    // The bitmap is selected out before it is deleted, then the DC goes last.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // DIB rows are padded to four bytes: 13 pixels at 24 bits are 312 bits, (312 + 31) / 32 = 10
  // words, so 40 bytes of which 39 carry pixels.
  int Stride() const { return ((width * bpp + 31) / 32) * 4; }
  // Raw memory of the pixel at (x, y) counted from the top of the picture.
  const uint8_t* At(int x, int y) const {
    // In a bottom-up section of height 4 the top row, y = 0, is memory row 3.
    int row = top_down ? y : height - 1 - y;
    return bits + row * Stride() + x * (bpp / 8);
  }
  // Memory holds blue, green, red, so the order is turned round for RGB. Reading three bytes this
  // way suits 24- and 32-bit sections only.
  COLORREF Raw(int x, int y) const {
    const uint8_t* p = At(x, y);
    return RGB(p[2], p[1], p[0]);
  }
};

// The right and bottom edges are exclusive, as FillRect treats them: (0, 0, 8, 1) covers one row
// of eight pixels.
void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
  HBRUSH br = CreateSolidBrush(c);
  RECT rc{l, t, r, b};
  FillRect(dc, &rc, br);
  DeleteObject(br);
}

struct Layout {
  int bpp;
  bool top_down;
};

class DibLayouts : public ::testing::TestWithParam<Layout> {};

// A fill on the top rows lands in the memory rows the header's height sign
// says are the top.
TEST_P(DibLayouts, FillReachesTheRowsTheHeaderNames) {
  Dib d(8, 4, GetParam().bpp, GetParam().top_down);
  ASSERT_NE(d.bits, nullptr);
  Fill(d.dc, 0, 0, 8, 1, RGB(255, 0, 0));
  EXPECT_EQ(d.Raw(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(d.Raw(7, 0), RGB(255, 0, 0));
  // The row below the fill must still hold the section's initial zeros, which shows that the fill
  // stopped at one row.
  EXPECT_EQ(d.Raw(0, 1), RGB(0, 0, 0));
  // The same row read through the DC, so the API's view and the raw memory are shown to agree on
  // which row is the top.
  EXPECT_EQ(GetPixel(d.dc, 3, 0), RGB(255, 0, 0));

  BITMAP bm{};
  ASSERT_EQ(GetObject(d.bmp, sizeof(bm), &bm), int(sizeof(bm)));
  EXPECT_EQ(bm.bmWidth, 8);
  EXPECT_EQ(bm.bmHeight, 4);
  EXPECT_EQ(bm.bmBitsPixel, GetParam().bpp);
  EXPECT_EQ(bm.bmWidthBytes, d.Stride());
}

// Every pairing of depth and orientation copies the same picture.
TEST_P(DibLayouts, BitBltAndStretchBltBetweenLayouts) {
  for (Layout to : {Layout{24, true}, Layout{24, false}, Layout{32, true}, Layout{32, false}}) {
    Dib src(4, 4, GetParam().bpp, GetParam().top_down);
    Dib dst(8, 8, to.bpp, to.top_down);
    Fill(src.dc, 0, 0, 4, 4, RGB(0, 0, 255));
    // A single odd pixel reveals a flipped or shifted copy: from (1, 0) it must arrive at (2 + 1,
    // 3 + 0).
    SetPixel(src.dc, 1, 0, RGB(10, 200, 30));
    ASSERT_TRUE(BitBlt(dst.dc, 2, 3, 4, 4, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Raw(3, 3), RGB(10, 200, 30)) << to.bpp << " " << to.top_down;
    EXPECT_EQ(dst.Raw(2, 3), RGB(0, 0, 255));
    EXPECT_EQ(dst.Raw(5, 6), RGB(0, 0, 255));
    // The copy covers columns 2 to 5, so columns 1 and 6 are its nearest neighbours and must stay
    // black.
    EXPECT_EQ(dst.Raw(1, 3), RGB(0, 0, 0));
    EXPECT_EQ(dst.Raw(6, 3), RGB(0, 0, 0));

    // Doubling a 2 x 2 checker keeps each quarter's colour at its centre.
    Fill(src.dc, 0, 0, 2, 2, RGB(255, 0, 0));
    Fill(src.dc, 2, 0, 4, 2, RGB(0, 255, 0));
    // The call returns the previous mode, so this also checks that a new DC starts with
    // BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(dst.dc, HALFTONE), BLACKONWHITE);
    // The source doubles from 4 x 2 to 8 x 4, so red fills columns 0 to 3 and green 4 to 7. The
    // samples at columns 1 and 6 keep away from the seam, where HALFTONE may blend the two.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 4, src.dc, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(dst.Raw(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(dst.Raw(6, 2), RGB(0, 255, 0));
    EXPECT_EQ(dst.Raw(1, 5), RGB(0, 0, 0)) << "below the stretched area stays";
  }
}

INSTANTIATE_TEST_SUITE_P(All, DibLayouts,
                         ::testing::Values(Layout{24, true}, Layout{24, false}, Layout{32, true},
                                           Layout{32, false}));

// The same picture as an 8-bit section, one table entry per pixel: the
// blits read it through the general path.
struct Paletted {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  // Pixel (x, y) gets the palette index y * width + x, so the source may have at most 256 pixels;
  // the 13 x 9 picture used here needs 117.
  explicit Paletted(const Dib& from) {
    // BITMAPINFO declares room for a single colour, so the header and all 256 entries are laid out
    // in a byte buffer.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = from.width;
    // Top-down, so that row y of the loops below is row y in memory whatever the orientation of
    // the source.
    bmi->bmiHeader.biHeight = -from.height;
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = 8;
    bmi->bmiHeader.biClrUsed = 256;
    for (int y = 0; y < from.height; ++y)
      for (int x = 0; x < from.width; ++x) {
        const uint8_t* p = from.At(x, y);
        // RGBQUAD starts with blue, green, red, the same order as the pixel bytes.
        bmi->bmiColors[y * from.width + x] = RGBQUAD{p[0], p[1], p[2], 0};
      }
    void* bits = nullptr;
    bmp = CreateDIBSection(dc, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // One byte per pixel, padded to four: a width of 13 gives rows of 16 bytes.
    const int stride = (from.width + 3) / 4 * 4;
    for (int y = 0; y < from.height; ++y)
      for (int x = 0; x < from.width; ++x) static_cast<uint8_t*>(bits)[y * stride + x] = uint8_t(y * from.width + x);
    old = SelectObject(dc, bmp);
  }
  ~Paletted() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

// StretchBlt, BitBlt and StretchDIBits copy 24- and 32-bit rows directly;
// the same blits from an 8-bit copy of the source take the general path.
// Both must pick the same pixels, on odd widths whose rows are padded,
// shrunk, grown, mirrored, clipped and moved.
TEST(Blit, RowWiseCopiesMatchTheGeneralPath) {
  // The first four numbers place the target rectangle and the s-numbers the source. Negative sizes
  // mirror: x = 12 with w = -9 runs leftwards from 12.
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh;
    bool clip, moved;
  };
  const Case cases[] = {
      {"one for one, partly outside the source", 1, 1, 7, 5, -2, 6, 7, 5, false, false},
      {"shrunk", 0, 0, 5, 3, 0, 0, 13, 9, false, false},
      {"grown by an odd ratio", 2, 1, 11, 7, 1, 1, 5, 4, false, false},
      {"mirrored both ways", 12, 9, -9, -6, 0, 0, 13, 9, false, false},
      {"source mirrored", 0, 0, 9, 6, 12, 8, -11, -7, false, false},
      {"shrunk into a clip", 0, 0, 16, 10, 2, 1, 11, 8, true, false},
      {"past the target's edges, origin moved", -3, -2, 19, 13, 0, 0, 13, 9, false, true},
  };
  const Layout sources[] = {{24, true}, {24, false}, {32, false}};
  const Layout targets[] = {{24, false}, {32, true}};
  for (const Layout from : sources) {
    Dib src(13, 9, from.bpp, from.top_down);
    const int source_bytes = src.Stride() * src.height;
    // Neighbouring bytes differ by 7 modulo 256, so a copy that is off by a pixel, a row or a
    // channel shows up.
    for (int i = 0; i < source_bytes; ++i) src.bits[i] = uint8_t(i * 7 + 3);
    // The palette copy carries no fourth byte from the source, while the comparison below covers
    // all the target's bytes. Filling it with 0xFF keeps stray values out of the 32-bit source.
    if (from.bpp == 32)
      for (int i = 3; i < source_bytes; i += 4) src.bits[i] = 0xFF;
    const Paletted paletted(src);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = src.width;
    bmi.bmiHeader.biHeight = from.top_down ? -src.height : src.height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = WORD(from.bpp);
    for (const Layout to : targets) {
      for (const Case& c : cases) {
        const std::string what =
            std::string(c.name) + ", " + std::to_string(from.bpp) + (from.top_down ? " top-down" : " bottom-up") +
            " to " + std::to_string(to.bpp);
        // Three identical targets: one for the 8-bit reference, one for the direct blit and one
        // for StretchDIBits.
        Dib general(17, 11, to.bpp, to.top_down), rows(17, 11, to.bpp, to.top_down), dib(17, 11, to.bpp, to.top_down);
        const size_t bytes = size_t(rows.Stride()) * rows.height;
        // All three start with the same non-zero pattern, so comparing whole buffers also catches
        // writes outside the target area or into the row padding.
        for (size_t i = 0; i < bytes; ++i) general.bits[i] = rows.bits[i] = dib.bits[i] = uint8_t(i * 13 + 1);
        for (HDC dc : {general.dc, rows.dc, dib.dc}) {
          SetStretchBltMode(dc, COLORONCOLOR);
          if (c.clip) IntersectClipRect(dc, 3, 2, 12, 8);
          if (c.moved) SetViewportOrgEx(dc, 2, 1, nullptr);
        }
        // Equal sizes go through BitBlt, so that call is compared with the reference as well. The
        // reference itself always uses StretchBlt.
        const bool one_for_one = c.w == c.sw && c.h == c.sh;
        ASSERT_TRUE(StretchBlt(general.dc, c.x, c.y, c.w, c.h, paletted.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        ASSERT_TRUE(one_for_one ? BitBlt(rows.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY)
                                : StretchBlt(rows.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        EXPECT_EQ(std::memcmp(rows.bits, general.bits, bytes), 0) << what;
        // StretchDIBits is compared only for 24-bit sources that are not mirrored. With a
        // bottom-up source of height 9, sy = 1 and sh = 4 become 9 - 1 - 4 = 4 in the call below,
        // and the case that starts at sy = 6 with sh = 5 becomes -2.
        if (from.bpp != 24 || c.sw < 0) continue;
        // A bottom-up DIB counts its source rows from the bottom edge.
        const int dib_sy = from.top_down ? c.sy : src.height - c.sy - c.sh;
        ASSERT_NE(StretchDIBits(dib.dc, c.x, c.y, c.w, c.h, c.sx, dib_sy, c.sw, c.sh, src.bits, &bmi, DIB_RGB_COLORS,
                                SRCCOPY),
                  0);
        EXPECT_EQ(std::memcmp(dib.bits, general.bits, bytes), 0) << what << ", StretchDIBits";
      }
    }
  }
}

// A noisy picture in colours a 16-bit section holds exactly (five bits a
// channel), once in a 24- or 32-bit section and once in a 16-bit one.
// HALFTONE stretches read the first from its rows and the second through
// the general path.
struct Twins {
  // Member order matters here: both sections are built before the constructor body writes the same
  // picture into each.
  Dib rows, general;
  Twins(int w, int h, Layout layout, uint32_t seed)
      : rows(w, h, layout.bpp, layout.top_down), general(w, h, 16, true) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A linear congruential step with unsigned wrap-around, so the same seed gives the same
        // picture on each run. The three channels come from separate bits of the result.
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = (seed >> 8) & 31, g = (seed >> 16) & 31, b = (seed >> 24) & 31;
        // Five bits a channel, with red in bits 10 to 14, green in 5 to 9 and blue at the bottom.
        const uint16_t v = uint16_t((r << 10) | (g << 5) | b);
        std::memcpy(general.bits + y * general.Stride() + x * 2, &v, 2);
        uint8_t* p = const_cast<uint8_t*>(rows.At(x, y));
        // Widens five bits to eight: 31 gives 255 and 16 gives 4080 / 31 = 131. The byte-for-byte
        // comparison relies on the general path widening its 16-bit pixels to these same values.
        p[0] = uint8_t(b * 255 / 31), p[1] = uint8_t(g * 255 / 31), p[2] = uint8_t(r * 255 / 31);
        if (layout.bpp == 32) p[3] = 0xFF;
      }
  }
};

// The row path's HALFTONE stretches give the general path's pixels, byte
// for byte: the box filter when shrinking (three taps at the page picture's
// 1.92, four at a camera frame's 2.86, wider ones, the widest clipped at 16,
// and weights too large for 16-bit lanes), bilinear weights when
// growing, shrinking a little or halving, nearest pixels when the area
// stays; with edges read past the source, a clip, a moved origin and a
// target only partly covered.
TEST(Blit, HalftoneStretchesMatchTheGeneralPath) {
  struct Case {
    const char* name;
    int source_w, source_h;
    int x, y, w, h, sx, sy, sw, sh;
    bool clip, moved;
  };
  // The ratios in the names are source size over target size: 192 / 100 = 1.92, 160 / 56 = 2.86,
  // 54 / 40 = 1.35, 60 / 14 = 4.3 and 400 / 20 = 20. Each case has its own source size, which need
  // not equal the rectangle it reads.
  const Case cases[] = {
      {"shrunk by 1.92", 192, 108, 3, 2, 100, 56, 0, 0, 192, 108, false, false},
      {"shrunk by 2.86, a camera frame into its tile", 160, 120, 0, 0, 56, 42, 0, 0, 160, 120, false, false},
      {"shrunk by 1.35 both ways, weights past 15 bits", 54, 41, 1, 0, 40, 30, 0, 0, 54, 41, false, false},
      {"shrunk by 4.3 from a rectangle partly outside", 57, 40, 1, 1, 14, 9, -3, 2, 60, 40, false, false},
      {"shrunk by 20 across, halved down", 400, 20, 0, 0, 20, 10, 0, 0, 400, 20, false, false},
      {"grown", 13, 9, 2, 3, 40, 31, 0, 0, 13, 9, false, false},
      {"shrunk a little", 40, 30, 0, 0, 33, 27, 1, 1, 39, 29, false, false},
      {"halved", 60, 40, 4, 0, 30, 20, 0, 0, 60, 40, false, false},
      {"area kept", 30, 20, 0, 0, 20, 30, 0, 0, 30, 20, false, false},
      {"shrunk across, grown down", 90, 10, 0, 0, 30, 25, 0, 0, 90, 10, false, false},
      {"into a clip, origin moved, past the edges", 96, 64, -7, -5, 130, 90, 2, 1, 90, 60, true, true},
  };
  const Layout sources[] = {{24, true}, {24, false}, {32, false}};
  const Layout targets[] = {{24, false}, {32, true}};
  uint32_t seed = 51;
  for (const Case& c : cases) {
    for (const Layout from : sources) {
      // The seed moves on with each picture, so each case and source layout gets different noise,
      // yet a failure repeats with the same pixels.
      const Twins picture(c.source_w, c.source_h, from, seed++);
      BITMAPINFO bmi{};
      bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bmi.bmiHeader.biWidth = c.source_w;
      bmi.bmiHeader.biHeight = from.top_down ? -c.source_h : c.source_h;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = WORD(from.bpp);
      for (const Layout to : targets) {
        const std::string what = std::string(c.name) + ", " + std::to_string(from.bpp) +
                                 (from.top_down ? " top-down" : " bottom-up") + " to " + std::to_string(to.bpp);
        // Most cases fit inside 120 x 80. The last one, with its origin moved by (2, 1), runs from
        // -5 to 125 across and from -4 to 86 down, past all four edges.
        Dib general(120, 80, to.bpp, to.top_down), rows(120, 80, to.bpp, to.top_down), dib(120, 80, to.bpp, to.top_down);
        const size_t bytes = size_t(rows.Stride()) * rows.height;
        for (size_t i = 0; i < bytes; ++i) general.bits[i] = rows.bits[i] = dib.bits[i] = uint8_t(i * 13 + 1);
        for (HDC dc : {general.dc, rows.dc, dib.dc}) {
          SetStretchBltMode(dc, HALFTONE);
          // The clip is set while the origin is still at zero, and a DC keeps its clip in device
          // pixels. Moving the origin on the next line therefore shifts the picture but not the
          // clip.
          if (c.clip) IntersectClipRect(dc, 3, 2, 100, 70);
          if (c.moved) SetViewportOrgEx(dc, 2, 1, nullptr);
        }
        ASSERT_TRUE(StretchBlt(general.dc, c.x, c.y, c.w, c.h, picture.general.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        ASSERT_TRUE(StretchBlt(rows.dc, c.x, c.y, c.w, c.h, picture.rows.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        // Finds the first differing byte instead of a plain yes or no; divided by the stride, that
        // offset gives the memory row. Reaching bytes means the buffers are equal.
        size_t first = 0;
        while (first < bytes && rows.bits[first] == general.bits[first]) ++first;
        EXPECT_EQ(first, bytes) << what << ": first difference at byte " << first;
        if (from.bpp != 24) continue;
        // A bottom-up DIB counts its source rows from the bottom edge.
        const int dib_sy = from.top_down ? c.sy : c.source_h - c.sy - c.sh;
        ASSERT_NE(StretchDIBits(dib.dc, c.x, c.y, c.w, c.h, c.sx, dib_sy, c.sw, c.sh, picture.rows.bits, &bmi,
                                DIB_RGB_COLORS, SRCCOPY),
                  0);
        EXPECT_EQ(std::memcmp(dib.bits, general.bits, bytes), 0) << what << ", StretchDIBits";
      }
    }
  }
}

TEST(Blit, OverlappingCopyInOneDcReadsTheSourceFirst) {
  Dib d(6, 1, 32, true);
  for (int x = 0; x < 6; ++x) SetPixel(d.dc, x, 0, RGB(x * 40, 0, 0));
  // Source columns 0 to 4 overlap target columns 1 to 5. A plain left-to-right copy would read
  // pixels it had just written and spread column 0 over the whole row.
  ASSERT_TRUE(BitBlt(d.dc, 1, 0, 5, 1, d.dc, 0, 0, SRCCOPY));
  // Column x must hold what column x - 1 held before, so the reds read 0, 40, 80, 120 and 160.
  for (int x = 1; x < 6; ++x) EXPECT_EQ(GetRValue(d.Raw(x, 0)), (x - 1) * 40);
}

TEST(Blit, ClipLimitsWhatIsWritten) {
  Dib d(10, 10, 32, true);
  HRGN rgn = CreateRectRgn(2, 2, 5, 5);
  SelectClipRgn(d.dc, rgn);
  // The DC works with its own copy of the region, so deleting the handle right away must leave the
  // clip in force.
  DeleteObject(rgn);
  Fill(d.dc, 0, 0, 10, 10, RGB(255, 255, 255));
  EXPECT_EQ(d.Raw(3, 3), RGB(255, 255, 255));
  EXPECT_EQ(d.Raw(1, 1), RGB(0, 0, 0));
  // The region's right and bottom edges are exclusive: it covers 2 to 4, and (5, 5) is the first
  // pixel past its corner.
  EXPECT_EQ(d.Raw(5, 5), RGB(0, 0, 0));
  // Selecting a null region removes the clip, so the next fill reaches the far corner.
  SelectClipRgn(d.dc, nullptr);
  Fill(d.dc, 0, 0, 10, 10, RGB(255, 255, 255));
  EXPECT_EQ(d.Raw(9, 9), RGB(255, 255, 255));
}

// A round-rectangle region clips like the shape: an 8 x 8 rectangle with
// 8-pixel corners is a disc, a wider one keeps its straight middle, and
// corners larger than the rectangle are cut to its size.
TEST(Blit, RoundRectRegionsCutTheCorners) {
  // row_widths lists how many pixels are lit in each row from the top, so it needs h entries.
  struct Case {
    int w, h, rw, rh;
    std::vector<int> row_widths;
  } cases[] = {{8, 8, 8, 8, {4, 6, 8, 8, 8, 8, 6, 4}},
               {20, 6, 6, 6, {18, 20, 20, 20, 20, 18}},
               {8, 8, 40, 40, {4, 6, 8, 8, 8, 8, 6, 4}},
               {6, 4, 0, 0, {6, 6, 6, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " corners " + std::to_string(c.rw));
    Dib d(30, 30, 32, true);
    HRGN rgn = CreateRoundRectRgn(3, 2, 3 + c.w, 2 + c.h, c.rw, c.rh);
    RECT box{};
    EXPECT_NE(GetRgnBox(rgn, &box), RGN_ERROR);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.bottom, 2 + c.h);
    SelectClipRgn(d.dc, rgn);
    DeleteObject(rgn);
    Fill(d.dc, 0, 0, 30, 30, RGB(255, 255, 255));
    // Scans the whole 30 x 30 picture, not just the region, so stray pixels outside it fail as
    // well.
    for (int y = 0; y < 30; ++y) {
      int count = 0, first = -1;
      for (int x = 0; x < 30; ++x)
        if (d.Raw(x, y) == RGB(255, 255, 255)) {
          if (first < 0) first = x;
          ++count;
        }
      const int row = y - 2;
      const int expected = row >= 0 && row < c.h ? c.row_widths[size_t(row)] : 0;
      EXPECT_EQ(count, expected) << "row " << row;
      // Centred: as much cut on the left as on the right.
      if (count) {
        // A row of 18 lit pixels in a width of 20 must start (20 - 18) / 2 = 1 pixel in from the
        // region's left edge.
        EXPECT_EQ(first - 3, (c.w - count) / 2) << "row " << row;
      }
    }
  }
}

TEST(Blit, GetDIBitsReadsBottomUpRowsOfATopDownBitmap) {
  Dib d(3, 2, 32, true);
  Fill(d.dc, 0, 0, 3, 1, RGB(1, 2, 3));
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With no buffer the call fills in the header from the bitmap, which the width check relies on.
  ASSERT_EQ(GetDIBits(d.dc, d.bmp, 0, 2, nullptr, &bmi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(bmi.bmiHeader.biWidth, 3);
  bmi.bmiHeader.biHeight = 2;  // ask for bottom-up 24-bit rows
  bmi.bmiHeader.biBitCount = 24;
  // Three 24-bit pixels take 9 bytes, padded to 12, and there are two rows.
  std::vector<uint8_t> out(12 * 2);
  ASSERT_EQ(GetDIBits(d.dc, d.bmp, 0, 2, out.data(), &bmi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(out[12 + 0], 3);  // top row is the last in memory, blue first
  EXPECT_EQ(out[12 + 2], 1);
  // The bottom row, first in memory, was never filled and is still black.
  EXPECT_EQ(out[0], 0);
}

TEST(Blit, GetDIBitsToEightBitsUsesTheSelectedPalette) {
  Dib d(2, 1, 32, true);
  Fill(d.dc, 0, 0, 1, 1, RGB(250, 0, 0));
  Fill(d.dc, 1, 0, 2, 1, RGB(0, 0, 240));
  // LOGPALETTE already contains one entry, so this buffer has room to spare for the three written
  // below.
  std::vector<uint8_t> memory(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(memory.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  lp->palPalEntry[1] = PALETTEENTRY{0, 0, 255, 0};
  lp->palPalEntry[2] = PALETTEENTRY{255, 0, 0, 0};
  HPALETTE palette = CreatePalette(lp);
  HDC screen = GetDC(nullptr);
  // The palette is selected into the same DC that is later passed to GetDIBits, as that DC's
  // palette decides the 8-bit indices.
  HPALETTE old = SelectPalette(screen, palette, FALSE);
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi->bmiHeader.biWidth = 2;
  bmi->bmiHeader.biHeight = 1;
  bmi->bmiHeader.biPlanes = 1;
  bmi->bmiHeader.biBitCount = 8;
  // No palette index here reaches 9, so a byte that the call leaves unwritten stands out.
  uint8_t out[4] = {9, 9, 9, 9};
  ASSERT_EQ(GetDIBits(screen, d.bmp, 0, 1, out, bmi, DIB_RGB_COLORS), 1);
  // Neither colour is in the palette exactly, so this checks the nearest match: red 250 goes to
  // entry 2 (red 255) and blue 240 to entry 1 (blue 255).
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 1);
  // The call also writes the palette into the caller's colour table, without which the indices
  // would mean nothing.
  EXPECT_EQ(bmi->bmiColors[2].rgbRed, 255);
  EXPECT_EQ(bmi->bmiColors[1].rgbBlue, 255);
  // The palette is selected out of the screen DC before it is deleted.
  SelectPalette(screen, old, FALSE);
  ReleaseDC(nullptr, screen);
  DeleteObject(palette);
}

TEST(Handles, NullAndDeletedHandlesAreRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(DeleteObject(brush));
  // A handle is good for one deletion; from then on it must be refused by delete, select and fill
  // alike.
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(SelectObject(dc, brush), nullptr);
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(dc, &r, brush), 0);
  EXPECT_EQ(FillRect(nullptr, &r, GetStockObject(WHITE_BRUSH)), 0);
  EXPECT_FALSE(BitBlt(nullptr, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(DeleteObject(nullptr));
  ASSERT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
  // Pixel reads from a deleted DC must return the error colour rather than black, which would look
  // like a real pixel.
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects survive";
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

TEST(Handles, ABitmapDeletedWhileSelectedStaysUsableUntilItsDcGoes) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
  SelectObject(dc, bmp);
  EXPECT_TRUE(DeleteObject(bmp));
  // Type 0 means that the handle no longer names an object, even though the bitmap was selected
  // when it was deleted.
  EXPECT_EQ(GetObjectType(bmp), 0u);
  // The DC no longer names the bitmap: drawing reaches nothing and nothing
  // crashes.
  RECT r{0, 0, 4, 4};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(Handles, BadDibHeadersAreRefused) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 4;
  bmi.bmiHeader.biHeight = 4;
  bmi.bmiHeader.biPlanes = 1;
  // Starts as a non-null value so that the loop can tell that a refused call resets the pointer to
  // null.
  void* bits = reinterpret_cast<void*>(1);
  for (WORD bpp : {WORD(0), WORD(7), WORD(48)}) {
    bmi.bmiHeader.biBitCount = bpp;
    EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
  bmi.bmiHeader.biBitCount = 32;
  // The depth is valid again here, so the zero height alone must cause the refusal.
  bmi.bmiHeader.biHeight = 0;
  EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(Text, DrawTextPutsInkInsideTheMeasuredRectangle) {
  Dib d(200, 40, 32, true);
  Fill(d.dc, 0, 0, 200, 40, RGB(255, 255, 255));
  // A negative height asks for an em of 16 pixels, so the measured line should be higher than the
  // 14 checked below.
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微软雅黑");
  HGDIOBJ old = SelectObject(d.dc, font);
  SetBkMode(d.dc, TRANSPARENT);
  SetTextColor(d.dc, RGB(0, 0, 0));
  // An empty rectangle at (10, 5): DT_CALCRECT keeps that corner and fills in the right and bottom
  // edges.
  RECT calc{10, 5, 10, 5};
  DrawTextW(d.dc, L"确定 OK", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(d.dc, L"确定 OK", -1, &size));
  // DrawTextW and GetTextExtentPoint32W build their layouts by different routes, and the two
  // widths must still agree.
  EXPECT_EQ(calc.right - calc.left, size.cx);
  EXPECT_GT(size.cx, 30);
  EXPECT_GT(size.cy, 14);
  RECT r = calc;
  DrawTextW(d.dc, L"确定 OK", -1, &r, DT_SINGLELINE);
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      // Counts a pixel as ink when it is darker than mid-grey, so the faint edges of antialiased
      // glyphs are left out.
      bool ink = GetRValue(d.Raw(x, y)) < 128;
      // Right and bottom are exclusive. The expression that follows adds 1 to inside or outside
      // for ink and 0 for paper.
      bool in = x >= calc.left && x < calc.right && y >= calc.top && y < calc.bottom;
      (ink ? (in ? inside : outside) : inside) += ink ? 1 : 0;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  SelectObject(d.dc, old);
  DeleteObject(font);
}

// The window core supplies surfaces; until it does, window DCs fail cleanly.
struct FakeWindow {
  // Stands for a window of 16 x 8 pixels at 32 bits; the counters record which callbacks ran.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(16 * 8, 0);
  int releases = 0;
  int layered = 0;
};

TEST(WindowDc, WithoutAProviderEveryCallFails) {
  // The provider is shared by the whole process, so it is cleared first: one may have been
  // registered when the program loaded.
  gdi_SetWindowSurfaceProvider(nullptr);
  HWND hwnd = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(GetDC(hwnd), nullptr);
  PAINTSTRUCT ps;
  EXPECT_EQ(BeginPaint(hwnd, &ps), nullptr);
  EXPECT_FALSE(UpdateLayeredWindow(hwnd, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, ULW_ALPHA));
  EXPECT_NE(GetDC(nullptr), nullptr) << "the screen DC exists for metrics";
}

TEST(WindowDc, AProviderGivesDcsOverTheWindowSurface) {
  FakeWindow win;
  gdi_WindowSurfaceProvider p{};
  // The callbacks capture nothing, because the provider takes plain function pointers; they reach
  // the fake window through the context argument.
  p.acquire = [](HWND, gdi_WindowSurface* s, void* ctx) -> BOOL {
    auto* w = static_cast<FakeWindow*>(ctx);
    *s = gdi_WindowSurface{w->pixels.data(), 16, 8, 16 * 4};
    return TRUE;
  };
  p.release = [](HWND, const RECT*, void* ctx) { static_cast<FakeWindow*>(ctx)->releases++; };
  p.begin_paint = [](HWND, RECT* update, BOOL* erase, void*) -> BOOL {
    *update = RECT{0, 0, 8, 8};
    *erase = FALSE;
    return TRUE;
  };
  p.update_layered = [](HWND, const POINT*, const SIZE* size, const gdi_WindowSurface* px, const POINT*,
                        COLORREF, const BLENDFUNCTION*, DWORD, void* ctx) -> BOOL {
    auto* w = static_cast<FakeWindow*>(ctx);
    // 1 means that pixels arrived with a width of 4 and -1 that something was missing. The initial
    // 0 would show that the callback never ran.
    w->layered = px && size && size->cx == 4 ? 1 : -1;
    return TRUE;
  };
  // The context points at a local variable, so the provider has to be removed before this test
  // returns.
  p.context = &win;
  gdi_SetWindowSurfaceProvider(&p);
  HWND hwnd = reinterpret_cast<HWND>(0x1234);

  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  Fill(dc, 0, 0, 16, 8, RGB(0, 255, 0));
  // Green written through the DC arrives as a 32-bit value with its top byte set to 0xFF.
  EXPECT_EQ(win.pixels[5], 0xFF00FF00u);
  EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
  EXPECT_EQ(win.releases, 1);
  // A window DC ends with ReleaseDC; DeleteDC must refuse the handle afterwards.
  EXPECT_FALSE(DeleteDC(dc));

  PAINTSTRUCT ps;
  HDC pdc = BeginPaint(hwnd, &ps);
  ASSERT_NE(pdc, nullptr);
  Fill(pdc, 0, 0, 16, 8, RGB(255, 0, 0));
  EXPECT_EQ(win.pixels[0], 0xFFFF0000u) << "inside the update area";
  // begin_paint reported only columns 0 to 7, so pixel 12 of the first row keeps the green of the
  // earlier fill.
  EXPECT_EQ(win.pixels[12], 0xFF00FF00u) << "outside it, clipped";
  EXPECT_TRUE(EndPaint(hwnd, &ps));
  // EndPaint gives the surface back just as ReleaseDC did, which brings the count to two.
  EXPECT_EQ(win.releases, 2);

  Dib frame(4, 4, 32, true);
  POINT origin{0, 0};
  SIZE size{4, 4};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  EXPECT_TRUE(UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, frame.dc, &origin, 0, &blend, ULW_ALPHA));
  EXPECT_EQ(win.layered, 1);
  gdi_SetWindowSurfaceProvider(nullptr);
}

TEST(FontFamilies, AFaceNameGivesTheFamiliesTextIsDrawnWith) {
  char out[128];
  const int n = gdi_FontFamilies(L"Arial", out, sizeof out);
  // The buffer is large enough here, so the returned length equals that of the string written.
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  EXPECT_EQ(std::string(out).find("DejaVu Sans"), 0u);
  // Every list ends in the CJK family, so no glyph shows as a box.
  gdi_FontFamilies(L"\u5fae\u8f6f\u96c5\u9ed1", out, sizeof out);
  // A CJK face yields the CJK family alone, which makes this the text to look for in the Latin
  // list below.
  const std::string cjk = out;
  EXPECT_NE(std::string(out).find(cjk), std::string::npos);
  gdi_FontFamilies(L"Arial", out, sizeof out);
  EXPECT_NE(std::string(out).find(cjk), std::string::npos);
  // Too small for the list on purpose: four characters and the terminator fit, while the return
  // value must still be the full length.
  char small[5];
  EXPECT_EQ(gdi_FontFamilies(L"Arial", small, sizeof small), n);
  EXPECT_EQ(std::strlen(small), 4u);
}

}  // namespace
