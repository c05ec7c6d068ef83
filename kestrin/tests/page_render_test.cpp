// Courseware pages drawn with their ink, and the practice courseware files
// the worker writes.
#include "classroom/make_courseware.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "tvrpdf.h"

namespace {

namespace fs = std::filesystem;
using page_render::PageCanvas;

// Written as 0xRRGGBB, the form PixelAt returns. A GDI COLORREF has red in the low byte, so these
// must not be passed to GDI as they are.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// A picture file of w x h pixels: `left` on the left half, `right` on the right.
std::string WritePicture(const std::string& folder, const std::string& name, int w, int h, uint32_t left,
                         uint32_t right) {
  // Four bytes per pixel in the order blue, green, red, unused, top row first and without padding
  // between rows.
  std::vector<uint8_t> bits(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = x < w / 2 ? left : right;
      uint8_t* p = &bits[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = 0xFF;
    }
  }
  const std::string path = folder + "/" + name;
  // 1 means success. JPEG is lossy, so the colours read back are only close to those written and
  // the tests compare with a tolerance.
  EXPECT_EQ(tvrsave_bmpbits_to_jpg(w, h, bits.data(), path.c_str()), 1);
  return path;
}

// 0xRRGGBB of a canvas pixel.
uint32_t PixelAt(const PageCanvas& canvas, int x, int y) {
  // Relies on rows running from top to bottom with exactly width x 4 bytes each. There is no range
  // check: x and y must lie on the canvas.
  const auto* p = static_cast<const uint8_t*>(canvas.bits()) + (static_cast<size_t>(y) * canvas.width() + x) * 4;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Leaves room for JPEG noise and for faint smoothed edges, which would otherwise widen the box
// InkedBox finds.
bool IsWhite(uint32_t c) { return ((c >> 16) & 0xFF) > 235 && ((c >> 8) & 0xFF) > 235 && (c & 0xFF) > 235; }

// Compares channel by channel, so an error in one is not hidden by the others being right.
bool Near(uint32_t c, uint32_t want, int tolerance = 40) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(int((c >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The bounding box of the pixels that are not white.
Box InkedBox(const PageCanvas& canvas) {
  // Starts inside out, so the first inked pixel sets all four sides; `right` still being -1
  // afterwards means that there was none.
  int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (IsWhite(PixelAt(canvas, x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return Box{};
  // Both edges belong to the box, hence the + 1: columns 124 to 674 make 551.
  return Box{left, top, right - left + 1, bottom - top + 1};
}

void FillWhite(const PageCanvas& canvas) {
  // The brush belongs to this function and is deleted once the fill is done.
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT all{0, 0, canvas.width(), canvas.height()};
  FillRect(canvas.dc(), &all, white);
  DeleteObject(white);
}

class PageRenderTest : public ::testing::Test {
 protected:
  testing_support::TempDataRoot root_;
};

TEST_F(PageRenderTest, ThePictureIsFittedIntoThePageBox) {
  // The page box keeps 40:29 and is centred on the target: at a height of 400 its width is 400 x
  // 40 / 29 = 551, and (800 - 551) / 2 gives 124 on the left. Inside it a picture sits at the top
  // left: 1000 x 500 shrinks to 800 x 400 and starts at row 0. Small pictures grow with the
  // target, so 400 x 290 doubles on 1600 x 1160.
  struct Case {
    int picture_w, picture_h, target_w, target_h;
    Box drawn;
  } cases[] = {
      {400, 290, 800, 580, {0, 0, 400, 290}},     // small pictures keep their size against the layout
      {400, 290, 1600, 1160, {0, 0, 800, 580}},
      {1000, 500, 800, 580, {0, 0, 800, 400}},    // wide: fills the box width
      {1100, 800, 800, 400, {124, 0, 551, 400}},  // a low target: a 551 x 400 box, centred
      {500, 1000, 800, 580, {0, 0, 290, 580}},    // tall: fills the box height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture_w) + "x" + std::to_string(c.picture_h) + " on " +
                 std::to_string(c.target_w) + "x" + std::to_string(c.target_h));
    // One colour all over, so the inked box is exactly the area the picture covers.
    const std::string path = WritePicture(root_.path(), "p.jpg", c.picture_w, c.picture_h, kRed, kRed);
    std::unique_ptr<Gdiplus::Image> picture = page_render::LoadPagePicture(path, 0);
    ASSERT_TRUE(picture);
    PageCanvas canvas(c.target_w, c.target_h);
    ASSERT_TRUE(canvas.ok());
    FillWhite(canvas);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    DrawPageImage(canvas.dc(), c.target_w, c.target_h, picture.get(), white);
    DeleteObject(white);
    const Box box = InkedBox(canvas);
    EXPECT_EQ(box.x, c.drawn.x);
    EXPECT_EQ(box.y, c.drawn.y);
    EXPECT_EQ(box.w, c.drawn.w);
    EXPECT_EQ(box.h, c.drawn.h);
    EXPECT_TRUE(Near(PixelAt(canvas, box.x + box.w / 2, box.y + box.h / 2), kRed));
  }
  // No picture draws nothing.
  PageCanvas canvas(100, 80);
  FillWhite(canvas);
  DrawPageImage(canvas.dc(), 100, 80, nullptr, nullptr);
  EXPECT_EQ(InkedBox(canvas).w, 0);
}

TEST_F(PageRenderTest, RotationCodesTurnThePictureClockwise) {
  // Red on the left, blue on the right; a quarter turn clockwise puts red on top.
  const std::string path = WritePicture(root_.path(), "turn.jpg", 1000, 500, kRed, kBlue);
  // Codes 0 to 3 count quarter turns clockwise; 7 and -1 are outside that range and leave the
  // picture as it is.
  struct Case {
    int rotation;
    int w, h;
    uint32_t first_half, second_half;  // left/right, or top/bottom once turned upright
  } cases[] = {
      {0, 1000, 500, kRed, kBlue}, {1, 500, 1000, kRed, kBlue}, {2, 1000, 500, kBlue, kRed},
      {3, 500, 1000, kBlue, kRed}, {7, 1000, 500, kRed, kBlue}, {-1, 1000, 500, kRed, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    CoursewarePoint page;
    page.local_path = path;
    page.rotation = static_cast<int16_t>(c.rotation);
    // Checks the size after loading; Render below takes the same path and code from `page`, so
    // both ways of turning a picture are covered.
    std::unique_ptr<Gdiplus::Image> picture = page_render::LoadPagePicture(path, c.rotation);
    ASSERT_TRUE(picture);
    EXPECT_EQ(int(picture->GetWidth()), c.w);
    EXPECT_EQ(int(picture->GetHeight()), c.h);
    PageCanvas canvas(800, 580);
    canvas.Render(page, PageInkMap(), 0);
    const Box box = InkedBox(canvas);
    const bool upright = c.h > c.w;
    // Samples a quarter and three quarters along the longer side, well away from the middle where
    // scaling mixes the two colours. Rotation 1 gives a 290 x 580 box, so the points are 145,145
    // and 145,435. The box starts at 0,0 here, so its offset is not added.
    const int x1 = upright ? box.w / 2 : box.w / 4, y1 = upright ? box.h / 4 : box.h / 2;
    const int x2 = upright ? box.w / 2 : box.w * 3 / 4, y2 = upright ? box.h * 3 / 4 : box.h / 2;
    EXPECT_TRUE(Near(PixelAt(canvas, x1, y1), c.first_half)) << std::hex << PixelAt(canvas, x1, y1);
    EXPECT_TRUE(Near(PixelAt(canvas, x2, y2), c.second_half)) << std::hex << PixelAt(canvas, x2, y2);
  }
}

// The defaults give a segment that is drawn: kind 1 and not removed. The tests for skipped ink
// change one of these at a time.
PageInkSegment Segment(int color, float x1, float y1, float x2, float y2, int kind = 1, bool removed = false) {
  PageInkSegment s;
  s.color = color;
  s.kind = kind;
  s.x1 = x1;
  s.y1 = y1;
  s.x2 = x2;
  s.y2 = y2;
  s.removed = removed;
  return s;
}

// The strongest pixel of column x between rows y - 3 and y + 3, checked to
// be white blended with `colour` (0xRRGGBB).
::testing::AssertionResult LineColourAt(const PageCanvas& canvas, int x, int y, uint32_t colour) {
  // The line is smoothed, so its colour is mixed with the white ground and may be spread over two
  // rows; the darkest pixel near the line is the best witness.
  uint32_t best = 0xFFFFFF;
  int best_strength = 0;
  for (int row = y - 3; row <= y + 3; ++row) {
    const uint32_t c = PixelAt(canvas, x, row);
    // 765 is 3 x 255, so white has strength 0 and black 765.
    const int strength = 765 - int((c >> 16) & 0xFF) - int((c >> 8) & 0xFF) - int(c & 0xFF);
    if (strength > best_strength) {
      best_strength = strength;
      best = c;
    }
  }
  if (best_strength < 60) return ::testing::AssertionFailure() << "no line at " << x << "," << y;
  // white - pixel = a * (white - colour) in every channel
  int max_pixel = 0, max_colour = 0;
  for (int shift : {16, 8, 0}) {
    max_pixel = std::max(max_pixel, 255 - int((best >> shift) & 0xFF));
    max_colour = std::max(max_colour, 255 - int((colour >> shift) & 0xFF));
  }
  // The share of the line's colour in the pixel, taken from the channel furthest from white. For
  // blue 0x0000FF and a pixel 0x8080FF it is 127 / 255, about 0.5, and red and green are then
  // expected near 128. `colour` must not be white, or this divides by zero.
  const double a = double(max_pixel) / max_colour;
  for (int shift : {16, 8, 0}) {
    const double want = 255 - a * (255 - int((colour >> shift) & 0xFF));
    if (std::abs(want - int((best >> shift) & 0xFF)) > 16) {
      return ::testing::AssertionFailure() << std::hex << "pixel " << best << " is not a blend of " << colour;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PageRenderTest, StrokesUseTheSevenPensAndSkipWhatIsNotDrawn) {
  // Indexed by the colour code of a segment, so the order is part of what is tested.
  const uint32_t pens[] = {0x0000FF, 0xFF0000, 0x000000, 0x009911, 0xF37719, 0x0750C0, 0xB94DE0};
  PageInkMap ink;
  // Ink is keyed by page and then by group. The lines are 20 rows apart, so the search of 3 rows
  // either way in LineColourAt cannot meet a neighbour.
  for (int code = 0; code < 7; ++code) ink[3][0].push_back(Segment(code, 10, 20 + code * 20.f, 190, 20 + code * 20.f));
  PageCanvas canvas(200, 200);
  FillWhite(canvas);
  DrawPageStrokes(canvas.dc(), ink, 3);
  for (int code = 0; code < 7; ++code) {
    EXPECT_TRUE(LineColourAt(canvas, 100, 20 + code * 20, pens[code])) << "colour code " << code;
  }
  // The line is thin: nothing a few pixels off it.
  EXPECT_TRUE(IsWhite(PixelAt(canvas, 100, 25)));

  // A removed segment, kind 3, an unknown colour code and another page's ink draw nothing.
  PageInkMap skipped;
  // Each line has a row of its own, so if one were drawn the inked box would show which.
  skipped[3][0] = {Segment(1, 10, 50, 190, 50, 1, true), Segment(1, 10, 80, 190, 80, 3), Segment(7, 10, 110, 190, 110),
                   Segment(-1, 10, 140, 190, 140)};
  skipped[4][0] = {Segment(1, 10, 170, 190, 170)};
  PageCanvas blank(200, 200);
  FillWhite(blank);
  DrawPageStrokes(blank.dc(), skipped, 3);
  // Page 9 has no entry in the map at all, unlike page 4, which has ink that belongs elsewhere.
  DrawPageStrokes(blank.dc(), skipped, 9);
  EXPECT_EQ(InkedBox(blank).w, 0);
}

TEST_F(PageRenderTest, StrokeGroupsAreDrawnInKeyOrder) {
  // The same line in blue under group 1 and in red under group 2: red ends on top.
  PageInkMap ink;
  // Group 2 is filled before group 1, so the order of insertion would give the opposite result.
  // Eight copies build up the smoothed line until the colour on top clearly outweighs the one
  // below.
  for (int i = 0; i < 8; ++i) {
    ink[0][2].push_back(Segment(1, 10, 50, 190, 50));
    ink[0][1].push_back(Segment(0, 10, 50, 190, 50));
  }
  PageCanvas canvas(200, 100);
  FillWhite(canvas);
  DrawPageStrokes(canvas.dc(), ink, 0);
  uint32_t strongest = 0xFFFFFF;
  for (int row = 46; row <= 54; ++row) {
    const uint32_t c = PixelAt(canvas, 100, row);
    // Blue and red both lack green, so the smallest sum of green and blue finds the row where red
    // covers most.
    if ((c & 0xFF) + ((c >> 8) & 0xFF) < (strongest & 0xFF) + ((strongest >> 8) & 0xFF)) strongest = c;
  }
  EXPECT_GT((strongest >> 16) & 0xFF, (strongest & 0xFF) + 60) << std::hex << strongest;
}

// The test's window: counts WM_COURSEWARE_MADE.
std::atomic<int> g_made{0};
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COURSEWARE_MADE) {
    ++g_made;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The maker works in the background and reports with a window message, so the tests need a real
// window and a running message loop.
class MakeCoursewareTest : public PageRenderTest {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = L"make_courseware_test";
    RegisterClassExW(&wc);
    // Created on the test's own thread, so PumpUntil delivers its messages. It is never shown.
    window_ = CreateWindowExW(0, L"make_courseware_test", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    g_made = 0;
  }
  void TearDown() override { DestroyWindow(window_); }

  // Three pages: red, green and blue pictures; page 1's picture is broken.
  CoursewareRenderRequest Request(const std::string& name) {
    CoursewareRenderRequest request;
    request.window = window_;
    request.name = name;
    const uint32_t colours[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
      CoursewarePoint page;
      page.index = i;
      page.local_path = WritePicture(root_.path(), std::to_string(i) + ".jpg", 800, 580, colours[i], colours[i]);
      request.pages.push_back(page);
    }
    // Written after the picture was made, replacing it with text that no decoder accepts. The
    // page's green is thus never seen, and its ink must still be drawn.
    std::ofstream(request.pages[1].local_path, std::ios::trunc) << "not a picture";
    request.ink[1][0].push_back(Segment(2, 100, 300, 700, 300));
    request.ink[2][0].push_back(Segment(1, 100, 100, 700, 500));
    return request;
  }

  bool Run(const CoursewareRenderRequest& request) {
    // Waits for exactly one message more than before; a time-out gives false. `maker` stays alive
    // through the wait because it is destroyed only when this function returns.
    const int before = g_made;
    make_courseware maker;
    if (!maker.MakeAsync(request)) return false;
    return testing_support::PumpUntil([&] { return g_made == before + 1; });
  }

  std::string Folder(const std::string& name) {
    // The path is normalised, so a name such as "../x" is looked for where it would really lead.
    return NormalizePath(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/training/")) + "/" + name);
  }

  HWND window_ = nullptr;
};

// Decoded B, G, R, X pixels of a JPEG file; empty when it does not decode.
std::vector<uint8_t> DecodeJpeg(const std::string& path, int* w, int* h) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bits;
  tjhandle decoder = tjInitDecompress();
  int subsamp = 0, colourspace = 0;
  // The header gives the size needed for the buffer. When either step fails, `bits` is empty and
  // the decoder is still freed.
  if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), w, h, &subsamp, &colourspace) == 0) {
    bits.resize(static_cast<size_t>(*w) * *h * 4);
    if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), bits.data(), *w, 0, *h, TJPF_BGRX, 0) != 0) bits.clear();
  }
  tjDestroy(decoder);
  return bits;
}

uint32_t JpegPixel(const std::vector<uint8_t>& bits, int w, int x, int y) {
  const uint8_t* p = &bits[(static_cast<size_t>(y) * w + x) * 4];
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

int64_t ModifiedNs(const std::string& path) {
  // Zeroed first, so a file that cannot be read gives time 0.
  struct stat st {};
  stat(path.c_str(), &st);
  // Whole seconds would be too coarse to order files written one right after another.
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST_F(MakeCoursewareTest, EntriesBecomeJpegFilesInOrderAndTheWindowIsTold) {
  CoursewareRenderRequest request = Request("c1001");
  // The first number is the page, which also names the file; 5 and -1 lie outside the three pages
  // and are skipped without stopping the rest.
  request.entries = {{2, 9}, {0, 4}, {1, 0}, {5, 0}, {-1, 0}};
  ASSERT_TRUE(Run(request));
  const std::string folder = Folder("c1001");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"0.jpg", "1.jpg", "2.jpg"}));
  // The files are written in the order of the entries, 2, 0, 1, not in page order. Equal times are
  // allowed because the file system's clock may not tell quick writes apart.
  EXPECT_LE(ModifiedNs(folder + "/2.jpg"), ModifiedNs(folder + "/0.jpg"));
  EXPECT_LE(ModifiedNs(folder + "/0.jpg"), ModifiedNs(folder + "/1.jpg"));

  struct Expect {
    const char* file;
    uint32_t centre;
  } expects[] = {{"0.jpg", kRed}, {"2.jpg", kBlue}, {"1.jpg", 0xFFFFFF}};
  for (const Expect& e : expects) {
    int w = 0, h = 0;
    const auto bits = DecodeJpeg(folder + "/" + e.file, &w, &h);
    ASSERT_FALSE(bits.empty()) << e.file;
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 580);
    // 400,200 is clear of the ink: the line on page 1 runs along row 300, and the diagonal on page
    // 2 is at row 300 when it crosses column 400.
    EXPECT_TRUE(Near(JpegPixel(bits, w, 400, 200), e.centre)) << e.file << std::hex << " " << JpegPixel(bits, w, 400, 200);
  }
  // The page whose picture is broken is white with its ink.
  int w = 0, h = 0;
  const auto bits = DecodeJpeg(folder + "/1.jpg", &w, &h);
  uint32_t darkest = 0xFFFFFF;
  // Takes the darkest of nine rows around 300, since smoothing and JPEG may shift the line a
  // little. The line is black on white, so comparing the packed values orders them by brightness.
  for (int y = 296; y <= 304; ++y) darkest = std::min(darkest, JpegPixel(bits, w, 400, y));
  EXPECT_LT((darkest >> 16) & 0xFF, 200u) << std::hex << darkest;

  // The blue page with its red line, decoded, for a look.
  testing_support::WindowPixels decoded;
  decoded.bgra = DecodeJpeg(folder + "/2.jpg", &decoded.width, &decoded.height);
  // The fourth byte of a decoded pixel carries no meaning; as alpha in the PNG it has to be
  // opaque.
  for (size_t i = 3; i < decoded.bgra.size(); i += 4) decoded.bgra[i] = 0xFF;
  const std::string shots = GetExeDirectory() + "/../screenshots";
  fs::create_directories(shots);
  EXPECT_TRUE(testing_support::WritePng(decoded, shots + "/courseware_page_2.png"));
}

TEST_F(MakeCoursewareTest, NothingIsWrittenForNoEntryOrABadNameButTheWindowIsStillTold) {
  // The message must come even when no file is written, or a window waiting for the result would
  // wait for ever. Names that contain a path are refused as a whole, although their entry is
  // valid.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> entries;
  } cases[] = {
      {"c1002", {{5, 0}}},
      {"c1003", {}},
      {"../c1004", {{0, 0}}},
      {"a/b", {{0, 0}}},
      {"", {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoursewareRenderRequest request = Request(c.name);
    request.entries = c.entries;
    ASSERT_TRUE(Run(request));
    if (!*c.name) continue;  // the training folder itself
    const std::string folder = Folder(c.name);
    // Whether an empty folder is made is left open; what matters is that it holds no file.
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
  }
  // This is where "../c1004" would end up if the name were simply joined to the training folder.
  EXPECT_FALSE(fs::exists(NormalizePath(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/")) + "/c1004")));
  // Not even the first part of "a/b" may be created.
  EXPECT_FALSE(fs::exists(Folder("a")));
}

}  // namespace
