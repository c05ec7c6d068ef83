// The canvas's text and picture helpers.
#include "CanvasUtil.h"

#include <gtest/gtest.h>

#include <regex>

#include <gdi/gdiplus.h>

#include "UIlib.h"
#include "vellix_test_support.h"

namespace {

// Checks the canvas helpers by their results alone: fitting a picture into a box, splitting text,
// making identifiers, converting between encodings and measuring text. The tests share no state,
// so their order doesn't matter. Fitting and splitting run through tables of input and expected
// output, and the fitting test first writes its own bitmaps. Measuring is compared with a direct
// GDI+ call, so no font metrics are written down here.
TEST(CanvasUtil, FitImageKeepsTheAspectInsideTheBox) {
  const std::string wide = vellix_test::WriteBmp("fit_wide.bmp", 400, 200);
  const std::string tall = vellix_test::WriteBmp("fit_tall.bmp", 200, 400);
  struct Case {
    std::string path;
    int w, h;
    bool ok;
    int out_w, out_h;
  } cases[] = {
      {wide, 100, 100, true, 100, 50},
      {tall, 100, 100, true, 50, 100},
      {wide, 0, 100, true, 400, 200},
      {wide, 100, 0, true, 400, 200},
      {tall, 300, 300, true, 150, 300},
      {::testing::TempDir() + "no_such_picture.png", 100, 100, false, 100, 100},
  };
  for (const Case& c : cases) {
    // The box goes in through w and h and the fitted size comes back in them: 400x200 in a 100x100
    // box gives 100x50. A zero side gives the picture's own size, and a missing file leaves the
    // box unchanged.
    int w = c.w, h = c.h;
    EXPECT_EQ(vellix::FitImage(vellix::Utf8ToWide(c.path.c_str()), &w, &h), c.ok) << c.path;
    EXPECT_EQ(w, c.out_w) << c.path << " " << c.w << "x" << c.h;
    EXPECT_EQ(h, c.out_h) << c.path << " " << c.w << "x" << c.h;
  }
}

TEST(CanvasUtil, SplitTextKeepsEmptyParts) {
  struct Case {
    std::wstring text, sep;
    std::vector<std::wstring> parts;
  } cases[] = {
      {L"a,b,c", L",", {L"a", L"b", L"c"}},
      {L",", L",", {L"", L""}},
      {L"a,", L",", {L"a", L""}},
      {L"abc", L",", {L"abc"}},
      {L"a::b", L"::", {L"a", L"b"}},
      {L"", L",", {L""}},
      {L"a,b", L"", {L"a,b"}},
  };
  // Every separator splits, so "a," gives "a" and an empty part, while an empty separator gives
  // the whole text as one part.
  for (const Case& c : cases) EXPECT_EQ(vellix::SplitText(c.text, c.sep), c.parts) << c.text.size();
}

TEST(CanvasUtil, NewUuidTextIsVersionFourInLowerHex) {
  // Thirty-two digits without dashes: the 13th is the version, and the 17th carries the variant
  // bits, hence 8, 9, a or b.
  const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  const std::string a = vellix::NewUuidText(), b = vellix::NewUuidText();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

TEST(CanvasUtil, ConversionsTakeNullAsEmpty) {
  EXPECT_EQ(vellix::CodePageToWide(nullptr), L"");
  EXPECT_EQ(vellix::Utf8ToWide(nullptr), L"");
  EXPECT_EQ(vellix::WideToUtf8(nullptr), "");
  EXPECT_EQ(vellix::Utf8ToWide("画板 1"), L"画板 1");
  EXPECT_EQ(vellix::CodePageToWide("画板"), L"画板");
  EXPECT_EQ(vellix::WideToUtf8(L"画板 1"), "画板 1");
}

TEST(CanvasUtil, MeasureTextGivesTheTruncatedExtentPlusOne) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  LOGFONTW lf{};
  lf.lfHeight = -12;
  wcscpy(lf.lfFaceName, L"微软雅黑");
  HFONT font = CreateFontIndirectW(&lf);

  RECT rc{10, 20, 10, 20};
  // The font is 12 high but 24 is asked for, and the expected extent comes from a -24 copy, so the
  // size argument overrides the font's height.
  ASSERT_TRUE(vellix::MeasureText(&rc, L"Hello board", font, dc, 0xFF000000, 24));
  // The same text measured directly with the same font and format.
  LOGFONTW big = lf;
  big.lfHeight = -24;
  HFONT sized = CreateFontIndirectW(&big);
  Gdiplus::RectF measured;
  {
    // The inner scope ends the GDI+ objects before the font and DC they were built from are
    // deleted.
    Gdiplus::Graphics g(dc);
    Gdiplus::Font gfont(dc, sized);
    g.MeasureString(L"Hello board", 11, &gfont, Gdiplus::RectF(10, 20, 0, 0), Gdiplus::StringFormat::GenericTypographic(),
                    &measured);
  }
  EXPECT_EQ(rc.left, 10);
  EXPECT_EQ(rc.top, 20);
  // The cast drops the fraction before 1 is added: a width of 60.7 would give 10 + 60 + 1 = 71.
  EXPECT_EQ(rc.right, 10 + static_cast<int>(measured.Width) + 1);
  EXPECT_EQ(rc.bottom, 20 + static_cast<int>(measured.Height) + 1);
  EXPECT_GT(rc.right - rc.left, 40);
  EXPECT_GT(rc.bottom - rc.top, 20);

  RECT small{0, 0, 0, 0};
  ASSERT_TRUE(vellix::MeasureText(&small, L"Hello board", font, dc, 0, 12));
  EXPECT_LT(small.right, rc.right - rc.left);

  RECT kept{1, 2, 3, 4};
  EXPECT_FALSE(vellix::MeasureText(&kept, L"x", nullptr, dc, 0, 12));
  EXPECT_FALSE(vellix::MeasureText(&kept, L"x", font, nullptr, 0, 12));
  EXPECT_EQ(kept.right, 3);
  DeleteObject(sized);
  DeleteObject(font);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
