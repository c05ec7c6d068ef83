// The repaint path's shortcuts must not change what is drawn: reused text
// layouts stay apart by font, width and format; blits and fills honour the
// clip; round corners cut a control's own painting and its border.
#include "UIlib.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace DuiLib;

namespace {

struct Frame {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = nullptr;
  uint32_t* px = nullptr;
  int w, h;
  Frame(int width, int height) : w(width), h(height) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bm = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<uint32_t*>(bits);
    SelectObject(dc, bm);
  }
  ~Frame() {
    DeleteDC(dc);
    DeleteObject(bm);
  }
  uint32_t At(int x, int y) const {
    GdiFlush();
    return px[y * w + x];
  }
};

TEST(RenderPath, ReusedTextLayoutsKeepWidthFormatAndFontApart) {
  Frame f(200, 200);
  HFONT small = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"微软雅黑");
  HFONT big = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"微软雅黑");
  auto height = [&](HFONT font, int width, UINT format) {
    SelectObject(f.dc, font);
    RECT r{0, 0, width, 200};
    return DrawTextW(f.dc, L"one two three four", -1, &r, format | DT_CALCRECT);
  };
  int single = height(small, 60, DT_SINGLELINE);
  int wrapped = height(small, 60, DT_WORDBREAK);
  struct Case {
    HFONT font;
    int width;
    UINT format;
    int expected;
  } cases[] = {
      {small, 60, DT_SINGLELINE, single}, {small, 60, DT_WORDBREAK, wrapped}, {small, 1000, DT_WORDBREAK, single},
      {small, 60, DT_WORDBREAK, wrapped}, {small, 60, DT_SINGLELINE, single},
  };
  EXPECT_GT(wrapped, single);
  for (const Case& c : cases) EXPECT_EQ(height(c.font, c.width, c.format), c.expected) << c.width << " " << c.format;
  EXPECT_GT(height(big, 60, DT_SINGLELINE), single);
  DeleteObject(small);
  DeleteObject(big);
}

TEST(RenderPath, FillsAndBlitsStayInsideTheClip) {
  Frame src(50, 50), dst(50, 50);
  CRenderEngine::DrawColor(src.dc, RECT{0, 0, 50, 50}, 0xFF112233);
  SaveDC(dst.dc);
  IntersectClipRect(dst.dc, 10, 10, 20, 20);
  CRenderEngine::DrawColor(dst.dc, RECT{0, 0, 50, 50}, 0xFFFF0000);
  RestoreDC(dst.dc, -1);
  EXPECT_EQ(dst.At(15, 15), 0xFFFF0000u);
  EXPECT_EQ(dst.At(5, 5), 0u);
  EXPECT_EQ(dst.At(20, 20), 0u);
  SaveDC(dst.dc);
  IntersectClipRect(dst.dc, 30, 30, 40, 40);
  BitBlt(dst.dc, 0, 0, 50, 50, src.dc, 0, 0, SRCCOPY);
  RestoreDC(dst.dc, -1);
  EXPECT_EQ(dst.At(35, 35), 0xFF112233u);
  EXPECT_EQ(dst.At(15, 15), 0xFFFF0000u);
  EXPECT_EQ(dst.At(45, 45), 0u);
  // An offset source and destination.
  BitBlt(dst.dc, 40, 0, 10, 10, src.dc, 45, 45, SRCCOPY);
  EXPECT_EQ(dst.At(44, 4), 0xFF112233u);  // read inside the source
  EXPECT_EQ(dst.At(46, 6), 0u);           // past the source's edge: nothing
}

// A background and a border of a control with corners: the corners stay
// clear, the sides and the middle are painted, the border rings the shape;
// the other paint before and after it keeps its clip.
TEST(RenderPath, RoundCornersCutTheBackgroundAndTheBorderFollowsThem) {
  const DWORD fill = 0xFF3366CCu, ring = 0xFFFF0000u;
  struct Case {
    SIZE round;
    int border;
    struct Probe {
      int x, y;
      DWORD colour;
    } probes[6];
  } cases[] = {
      {{10, 10}, 0, {{5, 5, 0}, {34, 24, 0}, {20, 15, fill}, {20, 5, fill}, {5, 15, fill}, {34, 15, fill}}},
      {{10, 10}, 2, {{5, 5, 0}, {20, 5, ring}, {20, 6, ring}, {20, 7, fill}, {7, 7, ring}, {20, 15, fill}}},
      {{0, 0}, 0, {{5, 5, fill}, {34, 24, fill}, {20, 15, fill}, {20, 5, fill}, {5, 15, fill}, {34, 15, fill}}},
      // Corners as large as the control: an ellipse.
      {{30, 20}, 0, {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}, {20, 5, fill}, {5, 15, fill}, {20, 24, fill}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.round.cx << "x" << c.round.cy << " border " << c.border);
    Frame f(40, 30);
    CControlUI control;
    control.SetBkColor(fill);
    control.SetBorderRound(c.round);
    control.SetBorderSize(c.border);
    control.SetBorderColor(ring);
    control.SetPos(RECT{5, 5, 35, 25}, false);
    control.DoPaint(f.dc, RECT{0, 0, 40, 30});
    for (const auto& p : c.probes) EXPECT_EQ(f.At(p.x, p.y), p.colour) << p.x << "," << p.y;
    // The DC's own clip is back: a fill reaches the corner again.
    CRenderEngine::DrawColor(f.dc, RECT{0, 0, 40, 30}, ring);
    EXPECT_EQ(f.At(5, 5), ring);
  }
}

}  // namespace
