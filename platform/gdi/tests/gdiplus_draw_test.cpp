// GDI+ drawing read back from a bitmap: fills, lines, caps, dashes, arrow
// heads, polygons, antialiasing and strings.
#include <gdi/gdiplus.h>

#include "picture_files.h"
#include "platform/gdi/src/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Gdiplus;

namespace {

// Draws small shapes and texts into memory and reads pixels back, judging a result by a few chosen
// points or by counts over the picture. Canvas pairs a white 32-bit bitmap with the Graphics that
// draws on it; At reads one pixel, Inked reduces it to ink or no ink, and Runs counts stretches of
// ink along a row. Two tests leave this path: one draws through a device context into a DIB
// section, the other asks the text code directly for missing glyphs. Loops over several modes or
// caps build a new canvas per case, so ink never carries over.
constexpr ARGB kWhite = 0xFFFFFFFFu;
constexpr ARGB kBlack = 0xFF000000u;

ARGB At(Bitmap& b, int x, int y) {
  Color c;
  b.GetPixel(x, y, &c);
  return c.GetValue();
}

// Looks at the blue byte alone, which is enough for black on white: a blended edge pixel counts as
// ink from 127 down. Pure red would count as ink too, so coloured fills are compared through At
// instead.
bool Inked(Bitmap& b, int x, int y) { return (At(b, x, y) & 0xFF) < 128; }

// Saves what a test drew next to the test binary, to look at by eye.
void Keep(Bitmap& b, const wchar_t* name) {
  CLSID png;
  if (picture_files::EncoderFor(L"image/png", &png)) b.Save(name, &png);
}

// The order of the members matters: g is built on &bmp, so bmp must be constructed first and
// destroyed last. Clearing to white is needed because a new ARGB bitmap starts as transparent
// black, whose blue byte of 0 would pass for ink.
struct Canvas {
  Bitmap bmp;
  Graphics g;
  Canvas(int w, int h) : bmp(w, h, PixelFormat32bppARGB), g(&bmp) { g.Clear(Color(kWhite)); }
};

TEST(Fill, RectangleCoversExactlyItsPixelsWithoutAntialiasing) {
  Canvas c(20, 20);
  SolidBrush red(Color(255, 255, 0, 0));
  // Starting at 5 with a size of 10, the fill covers 5 to 14 inclusive. Pixel 14 is thus the last
  // red one and 15 the first that must stay white.
  ASSERT_EQ(c.g.FillRectangle(&red, 5, 5, 10, 10), Ok);
  EXPECT_EQ(At(c.bmp, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(At(c.bmp, 14, 14), 0xFFFF0000u);
  EXPECT_EQ(At(c.bmp, 4, 5), kWhite);
  EXPECT_EQ(At(c.bmp, 15, 14), kWhite);
}

TEST(Fill, AntialiasingDecidesWhetherEdgesBlend) {
  for (SmoothingMode mode : {SmoothingModeNone, SmoothingModeAntiAlias}) {
    Canvas c(40, 40);
    c.g.SetSmoothingMode(mode);
    c.g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    SolidBrush black{Color(kBlack)};
    c.g.FillEllipse(&black, 3.3f, 3.3f, 33.0f, 33.0f);
    // Counts pixels whose blue byte is neither 0 nor 255, which black on white gives only by
    // blending. The circle's edge is about 33 x 3.14 = 104 px long, so asking for more than 20
    // leaves plenty of room.
    int partial = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        ARGB v = At(c.bmp, x, y) & 0xFF;
        if (v != 0 && v != 0xFF) ++partial;
      }
    if (mode == SmoothingModeNone) {
      EXPECT_EQ(partial, 0);
    } else {
      EXPECT_GT(partial, 20);
    }
    EXPECT_EQ(At(c.bmp, 20, 20), kBlack);
    EXPECT_EQ(At(c.bmp, 1, 1), kWhite);
  }
}

// The plain mode blends edges in the coarse steps of an 8 x 4 grid, the
// 8 x 8 mode in fine ones.
TEST(Fill, AntialiasingGridsOfThePlainAndTheFineMode) {
  // Returns how many different blue values the picture holds, white and black included. An 8 x 4
  // grid has 32 samples, so a pixel can have 0 to 32 of them covered, at most 33 values; an 8 x 8
  // grid allows up to 65, which is why the fine mode must exceed 33.
  auto levels = [](SmoothingMode mode) {
    Canvas c(60, 60);
    c.g.SetSmoothingMode(mode);
    SolidBrush black{Color(kBlack)};
    c.g.FillEllipse(&black, 3.3f, 3.3f, 53.0f, 53.0f);
    bool seen[256] = {};
    int count = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        const ARGB v = At(c.bmp, x, y) & 0xFF;
        if (!seen[v]) ++count;
        seen[v] = true;
      }
    return count;
  };
  EXPECT_LE(levels(SmoothingModeAntiAlias), 33);
  EXPECT_LE(levels(SmoothingModeHighQuality), 33);
  EXPECT_GT(levels(SmoothingModeAntiAlias8x8), 33);
}

TEST(Lines, WidthAndCapsShapeTheEnds) {
  struct Case {
    LineCap cap;
    bool past_end_inked;
  } cases[] = {{LineCapFlat, false}, {LineCapRound, true}, {LineCapSquare, true}};
  for (const Case& k : cases) {
    Canvas c(60, 30);
    Pen pen(Color(kBlack), 8);
    pen.SetStartCap(k.cap);
    pen.SetEndCap(k.cap);
    c.g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    // The 8 px pen is centred on y = 15 and covers 11 to 19, so row 12 is inked and row 20 is not.
    // Round and square caps add half the width, 4 px, at both ends: ink then reaches from 6 to 54
    // and takes in the probes at 8 and 52, which a flat cap leaves white.
    ASSERT_EQ(c.g.DrawLine(&pen, 10, 15, 50, 15), Ok);
    EXPECT_TRUE(Inked(c.bmp, 30, 12)) << "the width reaches 3 px off the axis";
    EXPECT_FALSE(Inked(c.bmp, 30, 20));
    EXPECT_EQ(Inked(c.bmp, 52, 15), k.past_end_inked) << int(k.cap);
    EXPECT_EQ(Inked(c.bmp, 8, 15), k.past_end_inked) << int(k.cap);
  }
}

TEST(Lines, DifferentStartAndEndCaps) {
  Canvas c(60, 30);
  Pen pen(Color(kBlack), 8);
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapFlat);
  c.g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  c.g.DrawLine(&pen, 10, 15, 50, 15);
  EXPECT_TRUE(Inked(c.bmp, 7, 15));
  EXPECT_FALSE(Inked(c.bmp, 52, 15));
}

// Counts the changes from blank to ink in row y from x0 up to, but not including, x1. Since prev
// starts false, ink already present at x0 opens a run; ink, ink, blank, ink gives 2.
int Runs(Bitmap& b, int y, int x0, int x1) {
  int runs = 0;
  bool prev = false;
  for (int x = x0; x < x1; ++x) {
    bool ink = Inked(b, x, y);
    if (ink && !prev) ++runs;
    prev = ink;
  }
  return runs;
}

TEST(Lines, DashPatternsBreakTheLine) {
  Canvas c(100, 20);
  Pen solid(Color(kBlack), 2);
  c.g.DrawLine(&solid, 0, 5, 100, 5);
  EXPECT_EQ(Runs(c.bmp, 5, 0, 100), 1);

  Pen dashed(Color(kBlack), 2);
  // Dash lengths are multiples of the pen width, here 2. One dash and its gap take 10 px, so the
  // 100 px line must show 10 runs.
  REAL pattern[] = {2, 3};  // 4 px on, 6 px off
  ASSERT_EQ(dashed.SetDashPattern(pattern, 2), Ok);
  c.g.DrawLine(&dashed, 0, 12, 100, 12);
  EXPECT_EQ(Runs(c.bmp, 12, 0, 100), 10);

  Pen styled(Color(kBlack), 1);
  styled.SetDashStyle(DashStyleDash);
  EXPECT_EQ(styled.GetDashStyle(), DashStyleDash);
  // A dash entry must be greater than zero, so the pattern is refused although its first entry is
  // valid.
  REAL bad[] = {1, 0};
  EXPECT_EQ(styled.SetDashPattern(bad, 2), InvalidParameter);
}

TEST(Lines, ArrowCapDrawsAHeadWiderThanTheLine) {
  for (bool custom : {false, true}) {
    Canvas c(80, 40);
    c.g.SetSmoothingMode(SmoothingModeAntiAlias);
    c.g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    // Both heads are 8 px long and 8 px wide at their base (x = 62).
    Pen pen(Color(kBlack), custom ? 2.0f : 4.0f);
    // The sizes of this cap are also scaled by the pen width: 4 x 2 px gives the 8 px head. The
    // built-in anchor needs the 4 px pen to reach the same size, so one set of probes serves both.
    AdjustableArrowCap cap(4, 4, TRUE);
    if (custom) {
      ASSERT_EQ(pen.SetCustomEndCap(&cap), Ok);
    } else {
      pen.SetEndCap(LineCapArrowAnchor);
    }
    // The head narrows from 8 px at x = 62 to its tip at x = 70. In the middle of column 64 it
    // still spans about 17.25 to 22.75, so rows 17 and 22 are inked, while even the 4 px shaft
    // covers only 18 to 22 and could not reach them.
    c.g.DrawLine(&pen, 10, 20, 70, 20);
    EXPECT_FALSE(Inked(c.bmp, 30, 23)) << "the shaft stays thin";
    EXPECT_TRUE(Inked(c.bmp, 64, 22)) << "the head spreads near its base";
    EXPECT_TRUE(Inked(c.bmp, 64, 17));
    EXPECT_FALSE(Inked(c.bmp, 72, 20)) << "nothing past the tip";
    if (custom) Keep(c.bmp, L"gdiplus_arrow.png");
  }
}

TEST(Shapes, PolygonFillsItsInsideOnly) {
  Canvas c(40, 40);
  SolidBrush black{Color(kBlack)};
  // At y = 8 the triangle is only about 3 px wide, from 18.5 to 21.5. The probes at x = 6 and x =
  // 34 therefore lie inside its bounding box but outside the shape, and would catch a fill of the
  // whole box.
  PointF tri[] = {{5, 35}, {20, 5}, {35, 35}};
  ASSERT_EQ(c.g.FillPolygon(&black, tri, 3), Ok);
  EXPECT_TRUE(Inked(c.bmp, 20, 25));
  EXPECT_FALSE(Inked(c.bmp, 6, 8));
  EXPECT_FALSE(Inked(c.bmp, 34, 8));
  EXPECT_EQ(c.g.FillPolygon(&black, tri, 2), InvalidParameter);

  Pen pen(Color(kBlack), 1);
  Canvas o(40, 40);
  o.g.DrawPolygon(&pen, tri, 3);
  EXPECT_FALSE(Inked(o.bmp, 20, 25)) << "an outline leaves the inside";
}

TEST(Shapes, PathWithBezierAndBoundsAndTransform) {
  GraphicsPath path;
  path.AddLine(10, 10, 30, 10);
  path.AddBezier(30, 10, 40, 10, 40, 30, 30, 30);
  path.CloseFigure();
  RectF bounds;
  path.GetBounds(&bounds);
  EXPECT_FLOAT_EQ(bounds.X, 10);
  // The curve itself gets no further right than 37.5, halfway along. A right edge of 40 means that
  // the bounds enclose the control points, not just the curve.
  EXPECT_FLOAT_EQ(bounds.GetRight(), 40);
  EXPECT_FLOAT_EQ(bounds.GetBottom(), 30);

  Canvas c(80, 80);
  SolidBrush black{Color(kBlack)};
  // With the shift, the probe (45, 35) is point (25, 15) of the path, which lies inside it.
  // Without the shift it would be beyond the path's right edge at 40, so the ink proves that the
  // transform was applied.
  c.g.TranslateTransform(20, 20);
  c.g.FillPath(&black, &path);
  EXPECT_TRUE(Inked(c.bmp, 45, 35));
  // The transform has to go before the clip is set, as the clip rectangle is given in world
  // coordinates and would otherwise land at (20, 20).
  c.g.ResetTransform();
  c.g.SetClip(Rect(0, 0, 10, 10));
  c.g.FillRectangle(&black, 0, 0, 80, 80);
  EXPECT_TRUE(Inked(c.bmp, 5, 5));
  EXPECT_FALSE(Inked(c.bmp, 15, 15));
}

TEST(Graphics, OnADcDrawsIntoItsBitmapAndFailsOnceTheDcIsGone) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 10;
  bmi.bmiHeader.biHeight = 10;  // bottom-up: drawn through a copy
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  {
    Graphics g(dc);
    SolidBrush red(Color(255, 255, 0, 0));
    ASSERT_EQ(g.FillRectangle(&red, 0, 0, 10, 1), Ok);
    EXPECT_EQ(GetPixel(dc, 4, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 1), RGB(0, 0, 0));
    // Bottom-up memory: the top row is the last one.
    EXPECT_EQ(static_cast<uint32_t*>(bits)[9 * 10 + 4], 0xFFFF0000u);
  }
  // This Graphics is made while the DC still exists and used after it is deleted, so the fill must
  // report an error. The old bitmap is selected back first because a bitmap cannot be deleted
  // while a DC holds it.
  Graphics g(dc);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  SolidBrush red(Color(255, 255, 0, 0));
  EXPECT_NE(g.FillRectangle(&red, 0, 0, 1, 1), Ok);
  Graphics bad(static_cast<HDC>(nullptr));
  EXPECT_NE(bad.GetLastStatus(), Ok);
}

TEST(Strings, InkFallsInsideTheMeasuredBox) {
  struct Case {
    const wchar_t* text;
    StringAlignment align;
  } cases[] = {{L"你真棒！老师奖给你", StringAlignmentNear},
               {L"网络请求错误，请检查网络后重试！", StringAlignmentCenter},
               {L"Hello 确定", StringAlignmentFar}};
  for (const Case& k : cases) {
    Canvas c(400, 60);
    c.g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    Font font(L"微软雅黑", 20.8f, FontStyleBold, UnitPixel);
    ASSERT_EQ(font.GetLastStatus(), Ok);
    // Works on a copy of the shared typographic format, so setting the alignment does not affect
    // other users of it.
    StringFormat format(StringFormat::GenericTypographic());
    format.SetAlignment(k.align);
    RectF layout(10, 5, 380, 50);
    RectF box;
    ASSERT_EQ(c.g.MeasureString(k.text, -1, &font, layout, &format, &box), Ok);
    EXPECT_GT(box.Width, 20);
    EXPECT_GT(box.Height, 18);
    SolidBrush black{Color(kBlack)};
    ASSERT_EQ(c.g.DrawString(k.text, -1, &font, layout, &format, &black), Ok);
    int in = 0, out = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 400; ++x) {
        // Faint antialiasing above 200 counts as blank, and the box gets a margin of 1 px on all
        // sides. Both counters are needed: out == 0 alone would also hold for a text that drew
        // nothing.
        if ((At(c.bmp, x, y) & 0xFF) > 200) continue;
        bool inside = x >= box.X - 1 && x <= box.GetRight() + 1 && y >= box.Y - 1 && y <= box.GetBottom() + 1;
        (inside ? in : out)++;
      }
    EXPECT_GT(in, 50) << k.align;
    EXPECT_EQ(out, 0) << k.align;
    if (k.align == StringAlignmentNear) Keep(c.bmp, L"gdiplus_text.png");
  }
}

TEST(Strings, DrawingFromAPointAndABadFont) {
  Canvas c(300, 40);
  Font font(L"Microsoft YaHei", 12, FontStyleRegular, UnitPoint);
  SolidBrush black{Color(kBlack)};
  ASSERT_EQ(c.g.DrawString(L"确定", -1, &font, PointF(5, 5), &black), Ok);
  EXPECT_TRUE([&] {
    for (int y = 5; y < 30; ++y)
      for (int x = 5; x < 40; ++x)
        if (Inked(c.bmp, x, y)) return true;
    return false;
  }());
  // A negative size leaves the font object in a failed state, and drawing with it has to return an
  // error too.
  Font bad(L"微软雅黑", -3, FontStyleRegular, UnitPixel);
  EXPECT_NE(bad.GetLastStatus(), Ok);
  EXPECT_NE(c.g.DrawString(L"x", -1, &bad, PointF(0, 0), &black), Ok);
}

// The UI's own texts in every face the skins and windows name must render
// with real glyphs, never boxes.
TEST(Strings, ChineseUiTextsHaveNoMissingGlyphs) {
  // Some families appear under both their Chinese and their English name, as both spellings must
  // resolve. Arial has no Chinese glyphs of its own, so its texts need glyphs from another font.
  const wchar_t* faces[] = {L"微软雅黑", L"Microsoft YaHei", L"宋体", L"SimSun", L"黑体", L"Arial", L""};
  const wchar_t* texts[] = {L"确定",
                            L"取消",
                            L"提示",
                            L"知道了",
                            L"跳过",
                            L"重试",
                            L"登录",
                            L"鼠标书写",
                            L"数码板书写",
                            L"设备检测",
                            L"网络请求错误，请检查网络后重试！",
                            L"网络请求超时,请稍后重试！",
                            L"播放声音文件失败，请检查声音输出设备。",
                            L"课间休息10分钟",
                            L"，奖励了5个Zorbel豆！"};
  // On failure the message gives the lengths of the face name and the text, since a narrow stream
  // does not print wide strings as text. "4 2" points to a four-character face and a two-character
  // text.
  for (const wchar_t* face : faces)
    for (const wchar_t* text : texts)
      EXPECT_EQ(gdi_internal::UnknownGlyphs(face, text), 0) << std::wstring(face).size() << " "
                                                            << std::wstring(text).size();
}

}  // namespace
