// The writing area on real kit windows, headless: both layouts, the zoom
// bar and its guide, the host's buttons, page pictures (turns, bad files,
// placement, the cross-fade), rendering to a bitmap, and the ink engine
// (pages, colours, erasing, zone batches, markers, the dirty-area flush);
// a golden page drawn from a file of records; pictures of the area.
#include "whiteboard/SuperClassView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "windows/custom_nocaption_msgbox.h"

using namespace DuiLib;

namespace {

namespace fs = std::filesystem;

// Only the three colour bytes, with alpha left at zero. The back buffer also carries alpha, so an
// opaque white pixel there reads 0xFFFFFFFF and must be masked with 0xFFFFFF before it is compared
// with this.
constexpr uint32_t kWhite = 0xFFFFFF;

// Takes a bare name without folder or extension. create_directories does nothing when the folder
// already exists, so every caller may go through here without a check.
std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  fs::create_directories(folder);
  return folder + "/" + name + ".png";
}

// Handles what is already waiting and returns without blocking for more. Keyboard messages are not
// translated, so a test that relied on WM_CHAR would get none from this loop.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Every call the area makes, as text.
class Host : public SuperClassView::view_class_interface {
 public:
  // In order of arrival. Tests clear it just before the step they look at and then compare the
  // whole vector, so an extra call fails as surely as a missing one.
  std::vector<std::string> calls;
  // The corners of each "eraser" call as left, top, right, bottom in paper units. It is separate
  // from calls, so clearing one leaves the other as it was.
  std::vector<std::vector<float>> erasers;
  void OnDrawArrow(float, float, float, float) override { calls.push_back("arrow"); }
  void OnDrawEraser(float l, float t, float r, float b) override {
    calls.push_back("eraser");
    erasers.push_back({l, t, r, b});
  }
  void OnEraseArea(float, float, float, float) override { calls.push_back("area"); }
  void OnInkFlushed() override { calls.push_back("flushed"); }
  // The flag is folded into the text, giving two distinct entries for one callback.
  void OnViewChanged(bool moved) override { calls.push_back(moved ? "view moved" : "view"); }
  void OnChoice(int option) override { calls.push_back("choice " + std::to_string(option)); }
  void OnViewPicture() override { calls.push_back("picture"); }
  void OnViewAnswer() override { calls.push_back("answer"); }
  void OnViewQuestion() override { calls.push_back("question"); }
  void OnPrevPage() override { calls.push_back("prev"); }
  void OnNextPage() override { calls.push_back("next"); }
  // Compares whole entries: counting "view" does not pick up "view moved".
  int Count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
};

// Coordinates are paper units, not pixels; PixelLine in the fixture is the way to aim at a pixel.
// The page defaults to 0, the one a new area shows.
InkCommand Line(int role, int color, int x1, int y1, int x2, int y2, int page = 0) {
  return InkCommand::Make(page, InkCommand::kLine, role, color, x1, y1, x2, y2);
}
// The two corners are passed on in the order given, so a test can build a rectangle that runs
// backwards. The role decides whose ink the record acts on.
InkCommand Erase(int role, int x1, int y1, int x2, int y2, int page = 0) {
  return InkCommand::Make(page, InkCommand::kErase, role, 0, x1, y1, x2, y2);
}

// Compares blue, green and red one by one and leaves alpha out, so 0xFFFFFFFF is near 0xFFFFFF
// even at tolerance 0. The limit is inclusive: 0xF7 against 0xFF passes at 8, 0xF6 does not.
bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// A picture with four coloured quarters: red, green above; blue, yellow
// below.
std::string WriteQuarters(const std::string& path, int w, int h) {
  testing_support::WindowPixels p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Whole-number halves: with an odd size the right and lower quarters get the extra column or
      // row.
      const bool right = x >= w / 2, lower = y >= h / 2;
      const uint32_t rgb = lower ? (right ? 0xFFD700 : 0x0000FF) : (right ? 0x00B000 : 0xFF0000);
      // Lowest byte first, which is blue, green, red and then alpha. Yellow 0xFFD700 is therefore
      // stored as 00 D7 FF FF.
      p.bgra.insert(p.bgra.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0xFF});
    }
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns a string.
  EXPECT_TRUE(testing_support::WritePng(p, path));
  return path;
}

// A courseware page, 800 x 580: a title band, lines of text, a figure.
std::string WriteCoursewarePage(const std::string& path) {
  testing_support::WindowPixels p;
  p.width = 800;
  p.height = 580;
  for (int y = 0; y < 580; ++y)
    for (int x = 0; x < 800; ++x) {
      // White unless a later test claims the pixel, and the first match wins. The text bars repeat
      // every 40 rows and are at most 12 high: y 160 to 171 is a bar, because (171 - 120) % 40 is
      // 11, and y 172 is paper again. The last bar starts at y 400.
      uint32_t rgb = 0xFFFFFF;
      if (y < 70) rgb = 0xDCEBFF;
      else if (y > 120 && y < 420 && x > 60 && x < 380 && (y - 120) % 40 < 12) rgb = 0xD5D9E0;
      else if (x > 460 && x < 740 && y > 130 && y < 400) rgb = 0xFFF4D6;
      p.bgra.insert(p.bgra.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0xFF});
    }
  EXPECT_TRUE(testing_support::WritePng(p, path));
  return path;
}

// Binary mode keeps Windows from turning each 0x0A into two bytes, which would damage a picture.
// The stream is a temporary that closes at the end of the statement, so the file is complete when
// the caller opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Owns each area a test makes. The test body works with plain pointers from Open, and TearDown
// closes the windows and frees the objects, so a test may destroy a window itself but must not
// delete the object.
class WritingArea : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SuperClassView* v : views_) {
      // A test may already have closed the window, as the zoom bar test does. The object outlives
      // its window, and the window has to go first because its messages are handled by the object.
      if (IsWindow(v->GetHWND())) DestroyWindow(v->GetHWND());
      delete v;
    }
    // Empties the thread's queue so that leftovers do not reach the next test's Pump.
    Pump();
  }

  // Made as a host makes it: host set, the window, its place; timer 0 only
  // when asked, so that the tests tick it themselves.
  SuperClassView* Open(int mode, Host* host = nullptr, int w = 1000, int h = 725, bool timer = false) {
    auto* v = new SuperClassView(mode);
    views_.push_back(v);
    // Set before Create so that calls made while the window is created and first sized are
    // recorded too; the mode 2 test counts "view moved" straight after Open.
    v->host = host;
    HWND hwnd = v->Create(nullptr, L"writing area", WS_POPUP | WS_VISIBLE, 0);
    EXPECT_NE(hwnd, nullptr);
    // A popup without a frame has a client area as large as the window, so w and h are also the
    // size of the back buffer. The size message is handled inside this call, before Pump runs.
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (timer) SetTimer(hwnd, 0, 50, nullptr);
    Pump();
    return v;
  }
  // Rows follow each other from the top without padding, so the index is y * width + x: (500, 300)
  // in a 1000 wide area is element 300500. There is no range check; the point must lie inside the
  // client area.
  static uint32_t Back(const SuperClassView* v, int x, int y) {
    return v->back_buffer()[static_cast<size_t>(y) * v->client_size().cx + x];
  }
  // Whether ink of that colour lies within two pixels of (x, y) in the back
  // buffer: a pixel that is the colour laid over `under` at a quarter or
  // more (a thin line shares itself between two pixels).
  static bool InkNear(const SuperClassView* v, int x, int y, uint32_t colour, uint32_t under = kWhite) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (Covers(Back(v, x + dx, y + dy), colour, under)) return true;
    return false;
  }
  // Treats the pixel as under + (colour - under) * f, solves f from one channel and checks that
  // the others agree. Red over white showing 0xFF8080 gives f = (255 - 128) / 255, about 0.5; red
  // should then be 255, and is, so it counts. Grey 0x808080 gives the same f, but its red is 127
  // off, so it does not.
  static bool Covers(uint32_t got, uint32_t colour, uint32_t under) {
    int widest = 0;
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>((under >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF);
      // The channel that differs most gives the steadiest fraction. The sign is kept, since ink on
      // a dark layer makes the difference negative: red over black is -255, and dividing by it
      // still yields a positive f.
      if (std::abs(d) > std::abs(widest)) widest = d;
    }
    // Ink of the page's own colour cannot be told from the page, so it never counts as found. This
    // also keeps the division below from having a zero divisor.
    if (widest == 0) return false;
    double f = 0;
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>((under >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF);
      if (d == widest) f = double(static_cast<int>((under >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)) / d;
    }
    // Below a quarter the pixel may be mere edge softening: 0xFFC8C8 over white is (255 - 200) /
    // 255, about 0.22, and is turned down. The bit above 1 allows for rounding.
    if (f < 0.25 || f > 1.05) return false;
    for (int shift : {0, 8, 16}) {
      const double u = (under >> shift) & 0xFF, c = (colour >> shift) & 0xFF;
      // Each channel may stray 14 levels from the mix, which leaves room for rounding in the
      // blending but not for another colour.
      if (std::abs(u + (c - u) * f - double((got >> shift) & 0xFF)) > 14) return false;
    }
    return true;
  }
  // The paper point shown at a pixel of the area.
  static void Paper(const SuperClassView* v, int px, int py, int* x, int* y) {
    // The mapper works in floats while records hold whole paper units, hence the rounding. At 1000
    // pixels across, a pixel is about 6.9 units, so rounding shifts a point by less than a tenth
    // of a pixel.
    float fx, fy;
    v->GetPaperMapper().ViewToPaper(static_cast<float>(px), static_cast<float>(py), &fx, &fy);
    *x = static_cast<int>(std::lround(fx));
    *y = static_cast<int>(std::lround(fy));
  }
  // A line between two pixels of the area, as a record.
  static InkCommand PixelLine(const SuperClassView* v, int role, int color, int ax, int ay, int bx, int by,
                              int page = 0) {
    // Uses the mapping of the moment. After a resize the same pixels give other paper coordinates,
    // so the record has to be built after the area has its final size.
    int x1, y1, x2, y2;
    Paper(v, ax, ay, &x1, &y1);
    Paper(v, bx, by, &x2, &y2);
    return Line(role, color, x1, y1, x2, y2, page);
  }
  // Counts every stored segment, the kept erase rectangles included, not just visible lines. A
  // page or a role that is not there counts as 0; find is used so that looking adds no entry.
  static size_t Stored(const SuperClassView* v, int page, int role) {
    const auto ink = v->GetPaperInk();
    auto p = ink.find(page);
    if (p == ink.end()) return 0;
    auto r = p->second.find(role);
    return r == p->second.end() ? 0 : r->second.size();
  }
  // Reads the window, not the back buffer, so markers and the cross-fade are included. The paint
  // is real and changes state: it clears the update region and uses up a pending fade, which makes
  // the number of calls matter in some tests.
  static testing_support::WindowPixels Shown(SuperClassView* v) {
    v->m_PaintManager.PaintNow();
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &p));
    return p;
  }

  // Outlives the areas, because TearDown runs before the fixture's members are destroyed; files
  // below it stay usable for as long as a window exists.
  testing_support::TempDataRoot root_;
  // Whatever is pushed here is freed in TearDown. A test that makes an area without Open has to
  // add it itself.
  std::vector<SuperClassView*> views_;
};

TEST_F(WritingArea, PictureModeBuildsItsLayoutWithTheButtonsHidden) {
  Host host;
  SuperClassView* v = Open(0, &host);
  HWND h = v->GetHWND();
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  // Wrapped in wstring on purpose: EXPECT_EQ on two wide character pointers would compare
  // addresses, not text. The same goes for the image names below.
  EXPECT_EQ(std::wstring(cls), L"SuperClassView");
  EXPECT_FALSE(v->m_PaintManager.IsLayered());
  EXPECT_EQ(v->client_size().cx, 1000);
  EXPECT_EQ(v->client_size().cy, 725);
  // Pixels per paper unit: 1000 / 6900 is 0.144928.
  EXPECT_NEAR(v->GetPaperMapper().scale, 0.144928, 1e-6);
  ASSERT_NE(v->back_buffer(), nullptr);
  EXPECT_EQ(Back(v, 500, 300), 0xFFFFFFFFu);
  EXPECT_EQ(v->zoom_bar(), nullptr);
  for (const wchar_t* name : {L"ViewQuestion", L"ViewAnswer", L"ViewPictrue", L"BtnPrePage", L"BtnNextPage",
                              L"tip_no_answer", L"btnA", L"btnB", L"btnC", L"btnD", L"ctrl4Right"})
    EXPECT_FALSE(kit_test::Visible(v, name)) << ::WideToUtf8(name);
  auto* question = static_cast<CButtonUI*>(v->m_PaintManager.FindControl(L"ViewQuestion"));
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(std::wstring(question->GetNormalImage()), L"images_st/writing_area/icon_raw_normal.png");
  EXPECT_EQ(std::wstring(question->GetHotImage()), L"images_st/writing_area/icon_raw_hover.png");
  // Picture mode tells the host nothing about the view.
  EXPECT_EQ(host.Count("view moved"), 0);
}

TEST_F(WritingArea, HtmlModesAreAnAlphaOneLayerWithoutAPicture) {
  Host host;
  SuperClassView* v = Open(2, &host);
  EXPECT_TRUE(v->m_PaintManager.IsLayered());
  EXPECT_EQ(v->zoom_bar(), nullptr) << "mode 2 has no bar";
  ASSERT_NE(v->back_buffer(), nullptr);
  const size_t n = 1000 * 725;
  size_t layer = 0;
  // Counted first and checked once, so a wrong layer gives one message and not up to 725000. The
  // value is black with alpha 1: in a layered window with per-pixel alpha, Windows lets the mouse
  // through where alpha is 0, while alpha 1 looks empty but still receives it.
  for (size_t i = 0; i < n; ++i) layer += v->back_buffer()[i] == 0x01000000u;
  EXPECT_EQ(layer, n);
  EXPECT_GE(host.Count("view moved"), 1) << "a refit tells the host";
  const std::string picture = WriteQuarters(root_.path() + "/page.png", 40, 20);
  // The load reports success although this mode holds no picture, so true here does not mean that
  // picture() may be used.
  EXPECT_TRUE(v->LoadPicture(::Utf8ToWide(picture), 0));
  EXPECT_EQ(v->picture(), nullptr);
  v->DrawInkCommand(PixelLine(v, 0, 1, 100, 100, 300, 100));
  // The layer's colour bytes are zero, so the ink has to be measured against black and not against
  // the default white.
  EXPECT_TRUE(InkNear(v, 200, 100, 0xFF0000, 0x000000));
  v->ClearInk();
  EXPECT_EQ(Back(v, 200, 100), 0x01000000u) << "cleared back to the layer";
}

TEST_F(WritingArea, TheZoomBarSitsAtTheTopRightAndItsGuideShowsOnTheFirstThreeOpenings) {
  // The passes depend on each other. Each makes a new area, yet the fourth behaves differently
  // because of the three before it, so they cannot be reordered or run alone.
  for (int opening = 0; opening < 4; ++opening) {
    Host host;
    SuperClassView* v = Open(1, &host);
    // Away from the screen's corner, so that screen and client coordinates differ and a mix-up
    // shows. The area's right edge is now at 1100 and its top at 50.
    MoveWindow(v->GetHWND(), 100, 50, 1000, 725, TRUE);
    v->m_PaintManager.PaintNow();  // the first layout: "windowinit"
    picture_zoom_wnd* bar = v->zoom_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(IsWindowVisible(bar->GetHWND()));
    // Windows destroys owned windows together with their owner, which is what the check after
    // DestroyWindow builds on.
    EXPECT_EQ(GetWindow(bar->GetHWND(), GW_OWNER), v->GetHWND());
    RECT r{};
    GetWindowRect(bar->GetHWND(), &r);
    const bool first_times = opening < 3;
    // State 1 goes with the 252 wide bar, state 2 with the 47 wide one.
    EXPECT_EQ(bar->GetBarState(), first_times ? 1 : 2) << opening;
    if (first_times) {
      // The open bar runs from 815 to 1067 and so ends 33 short of the area's right edge.
      EXPECT_EQ(r.left, 1100 - 285);
      EXPECT_EQ(r.right - r.left, 252);
      ASSERT_NE(v->zoom_guide(), nullptr);
      RECT g{};
      GetWindowRect(v->zoom_guide()->GetHWND(), &g);
      // The guide hangs just below the bar: the bar covers y 80 to 106 and the guide starts at
      // 110.
      EXPECT_EQ(g.left, 1100 - 294);
      EXPECT_EQ(g.top, 50 + 60);
      EXPECT_EQ(g.right - g.left, 264);
      EXPECT_EQ(g.bottom - g.top, 268);
      EXPECT_TRUE(IsWindowVisible(v->zoom_guide()->GetHWND()));
    } else {
      // 1053 plus 47 is 1100, so the narrow bar sits flush with the area's edge.
      EXPECT_EQ(r.left, 1100 - 47);
      EXPECT_EQ(r.right - r.left, 47);
      EXPECT_EQ(v->zoom_guide(), nullptr);
    }
    EXPECT_EQ(r.top, 50 + 30);
    EXPECT_EQ(r.bottom - r.top, 26);
    // At the fit nothing is zoomed: zoom in and move are off.
    EXPECT_FALSE(bar->m_PaintManager.FindControl(L"zoomIn")->IsEnabled());
    EXPECT_FALSE(bar->m_PaintManager.FindControl(L"zoomMove")->IsEnabled());
    EXPECT_TRUE(bar->m_PaintManager.FindControl(L"zoomOut")->IsEnabled());
    // The bar follows the area.
    MoveWindow(v->GetHWND(), 300, 200, 1000, 725, TRUE);
    GetWindowRect(bar->GetHWND(), &r);
    EXPECT_EQ(r.top, 230);
    // The right edge of the area is now 1300. The open bar keeps its gap of 33 and ends at 1267;
    // the narrow one still touches the edge.
    EXPECT_EQ(r.right, first_times ? 1300 - 33 : 1300);
    // One pair of pictures is enough, and the first pass is sure to have a guide; on the fourth
    // zoom_guide() is null.
    if (opening == 0) {
      EXPECT_TRUE(testing_support::SaveWindowPng(bar->GetHWND(), ScreenshotPath("writing_area_zoom_bar")));
      EXPECT_TRUE(testing_support::SaveWindowPng(v->zoom_guide()->GetHWND(), ScreenshotPath("writing_area_zoom_guide")));
    }
    DestroyWindow(v->GetHWND());
    // The object is still alive here, so this checks that it let go of its pointer to the
    // destroyed bar.
    EXPECT_EQ(v->zoom_bar(), nullptr) << "gone with its owner";
  }
  // Switched off by the host before the window is made: no bar at all.
  auto* v = new SuperClassView(1);
  // Built by hand because Open creates the window before a test could change the switch. Listed
  // before Create so that TearDown frees it however the test ends.
  views_.push_back(v);
  v->zoom_bar_enabled = false;
  v->Create(nullptr, L"writing area", WS_POPUP | WS_VISIBLE, 0);
  // Painted as in the loop above, so that the missing bar is checked after the first layout and
  // not too early to mean anything.
  v->m_PaintManager.PaintNow();
  EXPECT_EQ(v->zoom_bar(), nullptr);
}

TEST_F(WritingArea, ButtonClicksReachTheHost) {
  Host host;
  SuperClassView* v = Open(0, &host);
  v->ShowAnswerButtons(true);
  v->ShowPictureButton(true);
  // Has to follow ShowPictureButton(true), which hides ViewAnswer; the other way round that button
  // would be hidden again when its turn to be clicked comes.
  for (const wchar_t* name : {L"ViewQuestion", L"ViewAnswer", L"BtnPrePage", L"BtnNextPage"})
    v->m_PaintManager.FindControl(name)->SetVisible(true);
  const struct {
    const wchar_t* control;
    const char* call;
  } cases[] = {{L"btnA", "choice 0"}, {L"btnB", "choice 1"},    {L"btnC", "choice 2"},  {L"btnD", "choice 3"},
               {L"ViewPictrue", "picture"}, {L"ViewAnswer", "answer"}, {L"ViewQuestion", "question"},
               {L"BtnPrePage", "prev"}, {L"BtnNextPage", "next"}};
  for (const auto& c : cases) {
    host.calls.clear();
    ASSERT_TRUE(kit_test::Click(v, c.control)) << ::WideToUtf8(c.control);
    // The whole list is compared, so a click must reach the host exactly once and set off no other
    // callback.
    EXPECT_EQ(host.calls, std::vector<std::string>{c.call}) << ::WideToUtf8(c.control);
  }
  // Without a host a click does nothing.
  v->host = nullptr;
  // The click itself still succeeds; there is simply nobody to tell.
  EXPECT_TRUE(kit_test::Click(v, L"btnA"));
}

TEST_F(WritingArea, AnswerButtonsAreMarkedShownAndEnabled) {
  SuperClassView* v = Open(0);
  auto bk = [&](const wchar_t* name) { return std::wstring(v->m_PaintManager.FindControl(name)->GetBkImage()); };
  EXPECT_EQ(bk(L"btnA"), L"images/writing_area/A_normal.png");
  v->MarkAnswerCorrect(1);
  v->MarkAnswerWrong(2);
  EXPECT_EQ(bk(L"btnB"), L"images_st/writing_area/B_correct.png");
  EXPECT_EQ(bk(L"btnC"), L"images_st/writing_area/C_wrong.png");
  // Options run from 0 to 3. Anything else must be ignored without touching a neighbouring button,
  // so A and D, which are still unmarked, are checked afterwards.
  for (int option : {-1, 4, 100}) {
    v->MarkAnswerCorrect(option);
    v->MarkAnswerWrong(option);
  }
  EXPECT_EQ(bk(L"btnA"), L"images/writing_area/A_normal.png");
  EXPECT_EQ(bk(L"btnD"), L"images/writing_area/D_normal.png");
  v->ResetAnswerButtons();
  // The fourth character of the control name is its letter, so "btnC" gives C_normal.png. Marked
  // and unmarked buttons alike end up with the images_st picture, which differs from the folder
  // the layout began with.
  for (const wchar_t* name : {L"btnA", L"btnB", L"btnC", L"btnD"})
    EXPECT_EQ(bk(name), std::wstring(L"images_st/writing_area/") + name[3] + L"_normal.png");

  v->ShowAnswerButtons(true);
  EXPECT_TRUE(kit_test::Visible(v, L"btnC"));
  const RECT a = v->m_PaintManager.FindControl(L"btnA")->GetPos();
  EXPECT_EQ(a.right - a.left, 80);
  EXPECT_EQ(a.bottom - a.top, 32);
  EXPECT_EQ(a.bottom, 725 - 20);
  v->EnableAnswerButtons(false);
  EXPECT_FALSE(v->m_PaintManager.FindControl(L"btnD")->IsEnabled());
  v->EnableAnswerButtons(true);
  EXPECT_TRUE(v->m_PaintManager.FindControl(L"btnD")->IsEnabled());
  v->ShowAnswerButtons(false);
  EXPECT_FALSE(kit_test::Visible(v, L"btnC"));

  // Taken before both calls below: showing a control directly and then calling ShowPictureButton
  // must together raise the count by just one, although two buttons change.
  const int changes = v->change_count();
  v->m_PaintManager.FindControl(L"ViewAnswer")->SetVisible(true);
  v->ShowPictureButton(true);
  EXPECT_TRUE(kit_test::Visible(v, L"ViewPictrue"));
  EXPECT_FALSE(kit_test::Visible(v, L"ViewAnswer"));
  EXPECT_EQ(v->change_count(), changes + 1);
  v->SetNoAnswerTip(L"老师还没有公布答案");
  EXPECT_EQ(kit_test::Text(v, L"tip_no_answer"), L"老师还没有公布答案");

  // Indexes outside 0 to 3 give a blank. 65 is the character code of A and shows that a letter
  // passed in place of an index is not accepted either.
  const std::pair<int, char> letters[] = {{0, 'A'}, {1, 'B'}, {2, 'C'}, {3, 'D'}, {-1, ' '}, {4, ' '}, {65, ' '}};
  for (const auto& [index, letter] : letters) EXPECT_EQ(SuperClassView::OptionLetter(index), letter) << index;
}

TEST_F(WritingArea, PicturesTurnByQuarterTurnsAnd333TurnsTheLoadedOneAgain) {
  SuperClassView* v = Open(0);
  const std::string path = WriteQuarters(root_.path() + "/quarters.png", 200, 100);
  // The colour at the middle of the drawn picture's top-left quarter.
  auto top_left = [&] {
    // Worked out from the picture's present size, because a quarter turn swaps width and height
    // and so moves the drawn rectangle. picture() must not be null when this runs.
    const RECT place = SuperClassView::PicturePlace(1000, 725, v->picture()->GetWidth(), v->picture()->GetHeight());
    // A quarter of the way in on both axes, well away from edges that scaling may blur. The 200 x
    // 100 picture is drawn 250 x 125, so the pixel read is (62, 31).
    return Back(v, (place.left * 3 + place.right) / 4, (place.top * 3 + place.bottom) / 4) & 0xFFFFFF;
  };
  // Turns go clockwise: after one, the lower left blue is at the top left. 7 is not taken as 7 % 4
  // = 3, which would give 100 x 200 with green first; it leaves the picture unturned.
  const struct {
    int rotation;
    UINT w, h;
    uint32_t top_left;
  } cases[] = {{0, 200, 100, 0xFF0000}, {1, 100, 200, 0x0000FF}, {2, 200, 100, 0xFFD700}, {3, 100, 200, 0x00B000},
               {7, 200, 100, 0xFF0000}};
  for (const auto& c : cases) {
    ASSERT_TRUE(v->LoadPicture(::Utf8ToWide(path), c.rotation)) << c.rotation;
    ASSERT_NE(v->picture(), nullptr);
    EXPECT_EQ(v->picture()->GetWidth(), c.w) << c.rotation;
    EXPECT_EQ(v->picture()->GetHeight(), c.h) << c.rotation;
    EXPECT_TRUE(Near(top_left(), c.top_left, 8)) << c.rotation << " " << std::hex << top_left();
  }
  // 333: the picture already there, three quarters further each time.
  ASSERT_TRUE(v->LoadPicture(::Utf8ToWide(path), 3));
  // With the file gone, the turns below can only come from the picture in memory. It stands at 3
  // quarters; three more make 6, which is a half turn with yellow first, and three again make 9,
  // which is one quarter with blue first.
  fs::remove(path);
  ASSERT_TRUE(v->LoadPicture(L"", 333));
  EXPECT_TRUE(Near(top_left(), 0xFFD700, 8)) << std::hex << top_left();
  // The path names the deleted file and the call still succeeds, so with 333 the path plays no
  // part.
  ASSERT_TRUE(v->LoadPicture(::Utf8ToWide(path), 333));
  EXPECT_EQ(v->picture()->GetWidth(), 100u);
  EXPECT_TRUE(Near(top_left(), 0x0000FF, 8)) << std::hex << top_left();
}

TEST_F(WritingArea, AFileThatGivesNoPictureLeavesAWhitePage) {
  SuperClassView* v = Open(0);
  const std::string good = WriteQuarters(root_.path() + "/good.png", 400, 290);
  std::ifstream in(good, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WriteBytes(root_.path() + "/empty.png", "");
  WriteBytes(root_.path() + "/text.png", "this is not a picture at all");
  // The first third of a real file. It starts as a picture should, so a look at the first bytes
  // alone would not reject it.
  WriteBytes(root_.path() + "/cut.png", png.substr(0, png.size() / 3));
  fs::create_directories(root_.path() + "/folder.png");
  for (const char* name : {"missing.png", "empty.png", "text.png", "cut.png", "folder.png"}) {
    // Loaded afresh for each name, so that the white page afterwards is the result of the failed
    // load and not left over from the round before.
    ASSERT_TRUE(v->LoadPicture(::Utf8ToWide(good), 0));
    ASSERT_FALSE(Near(Back(v, 100, 100), kWhite, 8));
    EXPECT_FALSE(v->LoadPicture(::Utf8ToWide(root_.path() + "/" + name), 0)) << name;
    EXPECT_EQ(v->picture(), nullptr) << name;
    EXPECT_EQ(Back(v, 100, 100), 0xFFFFFFFFu) << name;
    EXPECT_FALSE(v->LoadPicture(L"", 333)) << "nothing left to turn";
  }
  std::vector<uint32_t> bits(20 * 10, 0);
  v->RenderToBitmap(bits.data(), 20, 10, nullptr, ::Utf8ToWide(root_.path() + "/text.png"), 0);
  // Element 55 of a 20 wide bitmap is x 15, y 2. The buffer began as zeros, so opaque white proves
  // that the page was painted even though its file could not be read.
  EXPECT_EQ(bits[55], 0xFFFFFFFFu);
}

TEST_F(WritingArea, PicturesArePlacedOnThePageArea) {
  const struct {
    int w, h, pw, ph;
    RECT place;
  } cases[] = {
      {1000, 725, 400, 290, {0, 0, 500, 362}},     // made for the page: its size times 1000 / 800
      {1000, 725, 1600, 580, {0, 0, 1000, 362}},   // larger: fitted across
      {1000, 725, 800, 1160, {0, 0, 500, 725}},    // larger: fitted down
      {1000, 725, 800, 580, {0, 0, 1000, 725}},
      {1600, 725, 400, 290, {300, 0, 800, 362}},   // the page centred across
      {1000, 1000, 1600, 580, {0, 137, 1000, 499}},  // the page centred down
  };
  // The page is 800 x 580, scaled to fit and centred; fractions are cut off. In 1000 x 1000 the
  // scale is 1.25, the page is 725 high and starts at 137 (137.5 cut). The 1600 x 580 picture is
  // 362 high there (362.5 cut), so it ends at 499; adding the halves first would have given 500.
  for (const auto& c : cases) {
    const RECT r = SuperClassView::PicturePlace(c.w, c.h, c.pw, c.ph);
    EXPECT_EQ(r.left, c.place.left) << c.pw << "x" << c.ph << " in " << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.place.top) << c.pw << "x" << c.ph << " in " << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.place.right) << c.pw << "x" << c.ph << " in " << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.place.bottom) << c.pw << "x" << c.ph << " in " << c.w << "x" << c.h;
  }
  // As drawn: the 400 x 290 picture covers 500 x 362 from the corner.
  SuperClassView* v = Open(0);
  ASSERT_TRUE(v->LoadPicture(::Utf8ToWide(WriteQuarters(root_.path() + "/p.png", 400, 290)), 0));
  EXPECT_TRUE(Near(Back(v, 3, 3), 0xFF0000, 8));
  // Four pixels inside the far corner at (500, 362); the white checks that follow lie four pixels
  // outside it, so the drawn size is pinned closely from both sides.
  EXPECT_TRUE(Near(Back(v, 496, 358), 0xFFD700, 8));
  EXPECT_EQ(Back(v, 504, 100) & 0xFFFFFF, kWhite);
  EXPECT_EQ(Back(v, 100, 366) & 0xFFFFFF, kWhite);
  // Wider: the page moves to the middle with its picture.
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1600, 725, SWP_NOZORDER | SWP_NOMOVE);
  // This point was red before. The page now starts at x 300, so it is outside the picture, and the
  // old drawing must be gone.
  EXPECT_EQ(Back(v, 100, 100) & 0xFFFFFF, kWhite);
  EXPECT_TRUE(Near(Back(v, 304, 3), 0xFF0000, 8));
  EXPECT_TRUE(Near(Back(v, 796, 358), 0xFFD700, 8));
}

TEST_F(WritingArea, AResizeToTheSameSizeKeepsTheBackBuffer) {
  Host host;
  SuperClassView* v = Open(2, &host);
  // The address stands for the buffer itself: an unchanged pointer shows that nothing was
  // allocated anew.
  const uint32_t* buffer = v->back_buffer();
  v->m_PaintManager.PaintNow();
  host.calls.clear();
  // SWP_FRAMECHANGED makes Windows recalculate the frame even though the size is the same. The
  // direct WM_SIZE after it makes certain that the size handler runs with unchanged numbers.
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1000, 725, SWP_NOZORDER | SWP_NOMOVE | SWP_FRAMECHANGED);
  SendMessageW(v->GetHWND(), WM_SIZE, 0, MAKELPARAM(1000, 725));
  EXPECT_EQ(v->back_buffer(), buffer);
  EXPECT_TRUE(host.calls.empty()) << "no refit";
  // 9 pixels or less is ignored; a real change refits.
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 9, 725, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(v->client_size().cx, 1000);
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 800, 580, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(v->client_size().cx, 800);
  // The list was last cleared before the same-size steps, so a single entry also proves that the 9
  // pixel wide step caused no refit.
  EXPECT_EQ(host.calls, std::vector<std::string>{"view moved"});
}

TEST_F(WritingArea, ANewPictureFadesInOverNineteenBlendsAndTheLastStaysUntilTheNextPaint) {
  SuperClassView* v = Open(0);
  const std::wstring path = ::Utf8ToWide(WriteQuarters(root_.path() + "/fade.png", 800, 580));
  ASSERT_EQ(Shown(v).At(300, 200) & 0xFFFFFF, kWhite);
  ASSERT_TRUE(v->LoadPicture(path, 0));
  // Two paints are needed: this one plays the fade and ends on its last blend, and the next shows
  // the finished frame, which is the known starting point for the second fade.
  Shown(v);
  testing_support::WindowPixels old = Shown(v);
  ASSERT_EQ(old.At(300, 200) & 0xFFFFFF, 0xFF0000u);
  ASSERT_EQ(old.At(300, 600) & 0xFFFFFF, 0x0000FFu);
  // Turned half way: red becomes yellow, blue green.
  ASSERT_TRUE(v->LoadPicture(path, 2));
  const auto start = std::chrono::steady_clock::now();
  testing_support::WindowPixels faded = Shown(v);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The paint blocks for the whole fade, so its duration can be measured around the call. 190 ms
  // is the sum of the waits; 5 ms are allowed for clock differences.
  EXPECT_GE(ms, 19 * 10 - 5) << "19 rounds 10 ms apart";
  // Each round takes k / 20 more of the new frame into the blend before,
  // in whole numbers: rising channels stop short of the frame.
  auto blend = [](uint32_t from, uint32_t to, int shift) {
    int p = (from >> shift) & 0xFF;
    const int t = (to >> shift) & 0xFF;
    // The truncation in each round is part of the result, so the expected value must repeat all
    // the rounds. A green channel rising from 0 to 215 goes 10, 30, 57, 88 and so on, reaches 214
    // in round 13 and stays there, since (214 + 215 * 19) / 20 is again 214. Falling channels do
    // reach 0.
    for (int k = 1; k <= 19; ++k) p = (p * (20 - k) + t * k) / 20;
    return p;
  };
  const struct {
    int x, y;
    uint32_t from, to;
  } points[] = {{300, 200, 0xFF0000, 0xFFD700}, {300, 600, 0x0000FF, 0x00B000}};
  for (const auto& p : points) {
    const uint32_t got = faded.At(p.x, p.y);
    for (int shift : {0, 8, 16}) EXPECT_EQ(int((got >> shift) & 0xFF), blend(p.from, p.to, shift)) << p.y << " " << shift;
    // Holds because both points have a rising channel, which stops short of its target. A pair
    // with only falling channels would end on the frame's own colour and fail here.
    EXPECT_NE(got & 0xFFFFFF, p.to) << "the 19th blend, not the frame itself";
  }
  // The next paint shows the frame itself.
  testing_support::WindowPixels after = Shown(v);
  EXPECT_EQ(after.At(300, 200) & 0xFFFFFF, 0xFFD700u);
  EXPECT_EQ(after.At(300, 600) & 0xFFFFFF, 0x00B000u);
}

TEST_F(WritingArea, RenderToBitmapGivesThePageAndItsInkWithoutMarkers) {
  SuperClassView* v = Open(0);
  const std::string path = WriteQuarters(root_.path() + "/r.png", 800, 580);
  // Teacher red across the upper half, student black across the lower.
  v->DrawInkCommand(Line(0, 1, 345, 1100, 6555, 1100));
  v->DrawInkCommand(Line(1, 2, 345, 3600, 6555, 3600));
  v->DrawInkCommand(Line(1, 2, 345, 2500, 6555, 2500, 1));  // another page
  std::vector<uint32_t> bits(800 * 580, 0);
  // The area has no picture loaded; the page comes from the path given here, with its own turn.
  // The ink comes from the area's page 0.
  v->RenderToBitmap(bits.data(), 800, 580, nullptr, ::Utf8ToWide(path), 2);
  auto at = [&](int x, int y) { return bits[static_cast<size_t>(y) * 800 + x] & 0xFFFFFF; };
  // Turned half way: yellow at the top left.
  EXPECT_TRUE(Near(at(100, 50), 0xFFD700, 8));
  EXPECT_TRUE(Near(at(700, 500), 0xFF0000, 8));
  // Paper y 1100 is page y 139.3, over the blue quarter; 3600 is 429.1,
  // over the green one.
  auto ink_across = [&](int x, int from, int to, int clear_y) {
    for (int y = from; y <= to; ++y)
      if (!Near(at(x, y), at(x, clear_y), 0x30)) return true;
    return false;
  };
  EXPECT_TRUE(ink_across(600, 137, 142, 160));
  EXPECT_TRUE(ink_across(200, 427, 432, 450));
  // On the same scale paper y 2500 is about page y 301.6, hence rows 298 to 305. They are all
  // below the middle at 290, as is row 350, so the background is red throughout.
  EXPECT_FALSE(ink_across(600, 298, 305, 350)) << "the other page's line is not drawn";
  // The markers of both pens sit at the lines' ends on screen, not here.
  testing_support::WindowPixels shown = Shown(v);
  float mx, my;
  v->GetPaperMapper().PaperToView(6555, 1100, &mx, &my);
  // 12 pixels in from the marker's corner is inside the pen's body. The window page is white
  // because no picture was loaded into the area.
  EXPECT_FALSE(Near(shown.At(static_cast<int>(mx) + 12, static_cast<int>(my) + 12), kWhite, 8)) << "marker on screen";
  // The same spot in the bitmap, found through the page mapping, since the bitmap has another size
  // than the window. It falls in the upper right quarter, which is blue after the half turn.
  const int rx = static_cast<int>(ink::PaperToPageX(6555)) + 12, ry = static_cast<int>(ink::PaperToPageY(1100)) + 12;
  EXPECT_TRUE(Near(at(rx, ry), 0x0000FF, 8)) << "no marker in the bitmap: " << std::hex << at(rx, ry);
  // Nothing to write into, or nothing to write: nothing happens.
  v->RenderToBitmap(nullptr, 800, 580, nullptr, ::Utf8ToWide(path), 0);
  v->RenderToBitmap(bits.data(), 0, 580, nullptr, ::Utf8ToWide(path), 0);
}

TEST_F(WritingArea, InkIsKeptPerPageAndRoleAndDrawnInItsColour) {
  SuperClassView* v = Open(0);
  for (int c = 0; c < 7; ++c) v->DrawInkCommand(PixelLine(v, c % 2, c, 100 + c * 120, 100, 100 + c * 120, 300));
  v->DrawInkCommand(PixelLine(v, 0, 9, 50, 500, 950, 500));  // stored, never drawn
  // Colours 0, 2, 4 and 6 went to role 0, and the undrawn colour 9 line makes five; role 1 has 1,
  // 3 and 5.
  EXPECT_EQ(Stored(v, 0, 0), 5u);
  EXPECT_EQ(Stored(v, 0, 1), 3u);
  for (int c = 0; c < 7; ++c) EXPECT_TRUE(InkNear(v, 100 + c * 120, 200, ink::kColourArgb[c] & 0xFFFFFF)) << c;
  for (int x = 50; x < 950; x += 7) ASSERT_EQ(Back(v, x, 500) & 0xFFFFFF, kWhite) << x;
  // The colour 9 pen moved and widened the bounds, but shows no marker.
  ASSERT_TRUE(v->pen_positions().count(0));
  EXPECT_EQ(v->pen_positions().at(0).color, 9);
  testing_support::WindowPixels shown = Shown(v);
  // The 20 x 20 block where a marker would be drawn, with its corner at the pen's last point.
  for (int y = 500; y < 520; ++y)
    for (int x = 950; x < 970; ++x) ASSERT_EQ(shown.At(x, y) & 0xFFFFFF, kWhite) << x << "," << y;

  // Another page: stored, drawn once it is the page shown.
  v->DrawInkCommand(PixelLine(v, 1, 1, 100, 600, 900, 600, 3));
  EXPECT_EQ(Stored(v, 3, 1), 1u);
  EXPECT_EQ(Back(v, 500, 600) & 0xFFFFFF, kWhite);
  v->SetPage(3);
  EXPECT_TRUE(InkNear(v, 500, 600, 0xFF0000));
  EXPECT_EQ(Back(v, 100, 200) & 0xFFFFFF, kWhite) << "page 0's ink is not shown";
  const uint32_t* buffer = v->back_buffer();
  // Painting empties the update region, so an update rectangle found after the second SetPage
  // could only come from that call.
  v->m_PaintManager.PaintNow();
  v->SetPage(3);
  RECT dirty{};
  EXPECT_FALSE(GetUpdateRect(v->GetHWND(), &dirty, FALSE)) << "the same page changes nothing";
  EXPECT_EQ(v->back_buffer(), buffer);
  v->AddPage(7);
  EXPECT_TRUE(v->GetPaperInk().count(7));
  // The entry exists but is empty. Stored gives 0 for this and for a page that is absent, so the
  // map is asked directly.
  EXPECT_TRUE(v->GetPaperInk().at(7).empty());

  // Positions and hovers move the pen only; reserved bytes change nothing.
  InkCommand hover = InkCommand::Make(3, InkCommand::kHover, 0, 2, 1, 2, 3000, 2000);
  hover.reserved = 0x7F;
  hover.reserved2[2] = 0x99;
  hover.status_bits |= 0x3F;
  v->DrawInkCommand(hover);
  v->DrawInkCommand(InkCommand::Make(3, InkCommand::kPosition, 1, 4, 10, 10, 2000, 1000));
  EXPECT_EQ(Stored(v, 3, 0), 0u);
  // Still the single line drawn at height 600; the position record for the same role added
  // nothing.
  EXPECT_EQ(Stored(v, 3, 1), 1u);
  EXPECT_FLOAT_EQ(v->pen_positions().at(0).x, 3000);
  EXPECT_EQ(v->pen_positions().at(0).color, 2);
  EXPECT_FLOAT_EQ(v->pen_positions().at(1).y, 1000);
  InkCommand noisy = PixelLine(v, 1, 1, 100, 650, 900, 650, 3);
  std::memset(noisy.reserved2, 0xEE, 4);
  noisy.reserved = 1;
  v->DrawInkCommand(noisy);
  const InkSegment s = v->GetPaperInk().at(3).at(1).back();
  // Built from the same pixels under the same mapping, so its coordinates must match the noisy
  // record's exactly.
  const InkCommand clean = PixelLine(v, 1, 1, 100, 650, 900, 650, 3);
  EXPECT_EQ(s.x1, clean.x1);
  EXPECT_EQ(s.y2, clean.y2);
  EXPECT_EQ(s.color, 1);
  // Lines are stored with status 1, while kept erase rectangles have 3.
  EXPECT_EQ(s.penStatus, 1);

  // Markers only: nothing stored.
  v->AddInkCommand(PixelLine(v, 1, 0, 100, 700, 900, 700, 3));
  // Two lines, at heights 600 and 650. AddInkCommand moved the pen and changed its colour without
  // storing a third.
  EXPECT_EQ(Stored(v, 3, 1), 2u);
  EXPECT_EQ(v->pen_positions().at(1).color, 0);
}

TEST_F(WritingArea, ErasingTakesTheRolesOwnInkInsideTheRectangle) {
  SuperClassView* v = Open(0);
  // Student and teacher lines side by side, short ones inside, long ones
  // reaching out of the rectangle.
  v->DrawInkCommand(Line(1, 0, 1000, 1000, 1200, 1100));  // inside
  v->DrawInkCommand(Line(1, 0, 1500, 1500, 1400, 1300));  // inside, drawn backwards
  // A segment goes only when it lies wholly inside. This one ends inside but starts at x 500, left
  // of 900, so it stays.
  v->DrawInkCommand(Line(1, 0, 500, 1000, 1200, 1000));   // starts left of it
  v->DrawInkCommand(Line(0, 1, 1000, 1000, 1200, 1100));  // the teacher's
  v->DrawInkCommand(Erase(1, 900, 900, 1600, 1600));
  const auto student = v->GetPaperInk().at(0).at(1);
  ASSERT_EQ(student.size(), 2u);
  EXPECT_FLOAT_EQ(student[0].x1, 500);
  EXPECT_EQ(student[1].penStatus, 3) << "the rectangle is kept";
  // Erase builds the record with colour 0; the stored rectangle nevertheless carries 3.
  EXPECT_EQ(student[1].color, 3);
  EXPECT_EQ(Stored(v, 0, 0), 1u);
  // The stored ink has two entries, the long line and the rectangle, but the ink fitted to the
  // view has only the line.
  EXPECT_EQ(v->view_ink().at(0).at(1).size(), 1u) << "erased on screen too";

  // A rectangle whose first corner is below and right of the second
  // removes nothing; it is kept and never drawn.
  v->DrawInkCommand(Line(1, 2, 3000, 3000, 3100, 3100));
  const std::vector<uint32_t> drawn(v->back_buffer(), v->back_buffer() + 1000 * 725);
  v->DrawInkCommand(Erase(1, 3500, 3500, 2500, 2500));
  // In order: the long line, the first rectangle, the line at 3000 and the backward rectangle. The
  // index 2 used below depends on that order.
  ASSERT_EQ(Stored(v, 0, 1), 4u);
  EXPECT_EQ(v->GetPaperInk().at(0).at(1).back().penStatus, 3);
  EXPECT_EQ(v->GetPaperInk().at(0).at(1)[2].x1, 3000);
  // Compared pixel by pixel with the copy taken before the erase, so even a faint trace of the
  // rectangle would be noticed.
  EXPECT_EQ(std::vector<uint32_t>(v->back_buffer(), v->back_buffer() + 1000 * 725), drawn);
  const SuperClassView::InkMap fitted = v->FitInkToView(1000, 725);
  for (const auto& [role, segments] : fitted.at(0))
    for (const InkSegment& s : segments) EXPECT_NE(s.penStatus, 3);

  // Erasing another page leaves the shown one as it is; a page or role
  // without ink is no error.
  v->EraseInRect(9, 1, true, 0, 0, 6900, 4900);
  v->EraseInRect(0, 5, true, 0, 0, 6900, 4900);
  v->DrawInkCommand(Erase(0, 0, 0, 6900, 4900, 4));
  EXPECT_EQ(Stored(v, 0, 1), 4u);
}

TEST_F(WritingArea, ZoneBatchesTakeEachEraseOnceAndMirrorTheTeachersOntoTheStudent) {
  Host host;
  SuperClassView* v = Open(0, &host);
  // Has to exist before the first batch, as it gathers the log lines that are checked after it.
  report_test::LogLines log("SuperClassView.cpp");
  std::vector<InkCommand> first = {
      Line(1, 0, 1000, 1000, 1100, 1100), Line(1, 0, 3000, 3000, 3100, 3100), Line(1, 0, 5000, 1000, 5100, 1100),
      Line(0, 1, 1000, 1000, 1100, 1100), Erase(0, 900, 900, 1200, 1200),     Erase(0, 2900, 2900, 3200, 3200),
      Erase(7, 4900, 900, 5200, 1200),  // no such role: skipped
  };
  v->DrawInkBatch(first.data(), static_cast<int>(first.size()));
  EXPECT_EQ(Stored(v, 0, 0), 2u) << "the teacher's line went, the two rectangles stay";
  const auto student = v->GetPaperInk().at(0).at(1);
  // The teacher's first rectangle also took the student's line at 1000 and the second the one at
  // 3000. The line at 5000 and the two mirrored rectangles make three. Had role 7 been obeyed, the
  // line at 5000 would be gone as well.
  ASSERT_EQ(student.size(), 3u);
  EXPECT_FLOAT_EQ(student[0].x1, 5000);
  EXPECT_EQ(student[1].penStatus, 3);
  EXPECT_EQ(host.Count("eraser"), 2);
  ASSERT_EQ(host.erasers.size(), 2u);
  EXPECT_EQ(host.erasers[0], (std::vector<float>{900, 900, 1200, 1200}));
  EXPECT_EQ(host.erasers[1], (std::vector<float>{2900, 2900, 3200, 3200}));
  EXPECT_EQ(log.Starting("teacher_cmds: 2 student_cmds: 0").size(), 1u) << log.All();

  // The same teacher erase again: skipped and logged; one on another page
  // with the same corners is a new one.
  std::vector<InkCommand> second = {Line(0, 1, 1000, 1000, 1100, 1100), Erase(0, 900, 900, 1200, 1200),
                                    Erase(0, 900, 900, 1200, 1200, 2), Erase(1, 4900, 900, 5200, 1200)};
  host.erasers.clear();
  v->DrawInkBatch(second.data(), static_cast<int>(second.size()));
  // Whether an erase was taken before is judged by its page as well as its corners, so only the
  // page 0 record is refused.
  EXPECT_EQ(log.Starting("teacher_cmds_ repeated!!!!!").size(), 1u) << log.All();
  EXPECT_EQ(Stored(v, 0, 0), 3u) << "the new line stays: its erase was already taken";
  // The totals run on from batch to batch: two teacher erases from the first and the one on page 2
  // make three.
  EXPECT_EQ(log.Starting("teacher_cmds: 3 student_cmds: 1").size(), 1u) << log.All();
  EXPECT_EQ(host.erasers.size(), 2u) << "the teacher's erases beyond the student's one";
  EXPECT_EQ(v->GetPaperInk().at(0).at(1)[0].penStatus, 3) << "the student's own erase took the line at 5000";

  // Nothing to do: no log, no rebuild.
  const uint32_t* buffer = v->back_buffer();
  const size_t lines = log.Starting("teacher_cmds:").size();
  v->DrawInkBatch(second.data(), 0);
  v->DrawInkBatch(second.data(), -3);
  v->DrawInkBatch(nullptr, 4);
  EXPECT_EQ(log.Starting("teacher_cmds:").size(), lines);
  EXPECT_EQ(v->back_buffer(), buffer);
}

TEST_F(WritingArea, AMarkerShowsAtThePensLastPointForFiveSeconds) {
  SuperClassView* v = Open(0);
  v->DrawInkCommand(PixelLine(v, 0, 1, 200, 300, 400, 300));
  v->DrawInkCommand(InkCommand::Make(0, InkCommand::kPosition, 1, 5, 0, 0, 0, 0));
  float x, y;
  v->GetPaperMapper().PaperToView(v->pen_positions().at(0).x, v->pen_positions().at(0).y, &x, &y);
  // The marker's top-left corner on the point; its pen body further in.
  testing_support::WindowPixels shown = Shown(v);
  const int mx = static_cast<int>(x), my = static_cast<int>(y);
  EXPECT_TRUE(Near(shown.At(mx + 12, my + 12), 0xFF0000, 0x40)) << std::hex << shown.At(mx + 12, my + 12);
  EXPECT_TRUE(Near(shown.At(mx + 2, my + 2), 0x333333, 0x40));
  // The very pixel that is red in the window is white here: markers are added while painting, so
  // one can vanish without a rebuild of the ink.
  EXPECT_EQ(v->back_buffer()[static_cast<size_t>(my + 12) * 1000 + mx + 12] & 0xFFFFFF, kWhite)
      << "markers are not in the back buffer";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(5100); },
      std::chrono::seconds(10)));
  shown = Shown(v);
  EXPECT_EQ(shown.At(mx + 12, my + 12) & 0xFFFFFF, kWhite) << "gone after 5 s";
  EXPECT_TRUE(InkNear(v, 300, 300, 0xFF0000)) << "the ink stays";
  bool on_screen = false;
  // InkNear reads only the back buffer. This looks at five rows of the window itself to see that
  // the repaint without the marker still showed the line.
  for (int dy = -2; dy <= 2; ++dy) on_screen = on_screen || Covers(shown.At(300, 300 + dy) & 0xFFFFFF, 0xFF0000, kWhite);
  EXPECT_TRUE(on_screen);
}

TEST_F(WritingArea, TimerZeroRepaintsOnlyTheChangedAreaAndStartsTheNextAtThePen) {
  Host host;
  SuperClassView* v = Open(0, &host);
  HWND h = v->GetHWND();
  // Empties the update region left by creating the window, so the rectangles read below come from
  // the ink alone.
  v->m_PaintManager.PaintNow();
  const InkCommand seg = PixelLine(v, 1, 0, 200, 300, 260, 340);
  v->DrawInkCommand(seg);
  EXPECT_EQ(v->change_count(), 1);
  RECT dirty{};
  ASSERT_FALSE(GetUpdateRect(h, &dirty, FALSE)) << "nothing is repainted before the tick";
  host.calls.clear();
  // Sent directly, so the tick is handled before the call returns and no real timer is involved.
  // The first argument is the timer's number.
  SendMessageW(h, WM_TIMER, 0, 0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"flushed"});
  EXPECT_EQ(v->change_count(), 0);
  float l, t, r, b;
  v->GetPaperMapper().PaperToView(seg.x1, seg.y1, &l, &t);
  v->GetPaperMapper().PaperToView(seg.x2, seg.y2, &r, &b);
  // One pixel before, the marker's width (20) after.
  ASSERT_TRUE(GetUpdateRect(h, &dirty, FALSE));
  // Worked out from the record's rounded paper points, not from pixels 200 and 300, because the
  // rounding can move the edge across a whole pixel before the cast cuts it.
  EXPECT_EQ(dirty.left, static_cast<LONG>(l - 1));
  EXPECT_EQ(dirty.top, static_cast<LONG>(t - 1));
  EXPECT_EQ(dirty.right, static_cast<LONG>(r + 20));
  EXPECT_EQ(dirty.bottom, static_cast<LONG>(b + 20));
  v->m_PaintManager.PaintNow();

  // A tick without changes does nothing.
  host.calls.clear();
  SendMessageW(h, WM_TIMER, 0, 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(GetUpdateRect(h, &dirty, FALSE));

  // The next area starts at the pen's last point, and the marker painted
  // there keeps it covered.
  const InkCommand next = PixelLine(v, 1, 0, 260, 340, 300, 345);
  v->DrawInkCommand(next);
  SendMessageW(h, WM_TIMER, 0, 0);
  ASSERT_TRUE(GetUpdateRect(h, &dirty, FALSE));
  v->GetPaperMapper().PaperToView(next.x1, next.y1, &l, &t);
  EXPECT_EQ(dirty.left, static_cast<LONG>(l - 1));
  EXPECT_LT(dirty.left, 262);
  // The pen stood at x 260, so the edge lies near 259. An area still reaching back to the first
  // segment would begin near 199 and fail here.
  EXPECT_GT(dirty.left, 250);
  EXPECT_GE(dirty.right, 320);

  // A full flush rebuilds the whole buffer.
  v->m_PaintManager.PaintNow();
  v->FlushDirtyArea(true);
  ASSERT_TRUE(GetUpdateRect(h, &dirty, FALSE));
  EXPECT_EQ(dirty.right - dirty.left, 1000);
}

TEST_F(WritingArea, TheEraseBoxShowsForASecondWhenNotSuppressed) {
  SuperClassView* v = Open(0);
  v->suppress_erase_box = false;
  v->DrawInkCommand(Erase(1, 2000, 1500, 4000, 3000));
  float l, t;
  v->GetPaperMapper().PaperToView(2000, 1500, &l, &t);
  float r, b;
  v->GetPaperMapper().PaperToView(4000, 3000, &r, &b);
  const int mid_x = static_cast<int>((l + r) / 2), top = static_cast<int>(t);
  bool red = false;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = 0; dx < 8; ++dx) red = red || Near(Back(v, mid_x + dx, top + dy), 0xFF4141, 0x40);
  EXPECT_TRUE(red) << "the dashed box";
  // Waits until the whole block is white again, handling messages meanwhile, rather than sleeping
  // for a fixed time.
  ASSERT_TRUE(testing_support::PumpUntil([&] {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = 0; dx < 8; ++dx)
        if ((Back(v, mid_x + dx, top + dy) & 0xFFFFFF) != kWhite) return false;
    return true;
  }));
  // Suppressed, the rectangle erases without a box.
  v->suppress_erase_box = true;
  v->DrawInkCommand(Erase(1, 2000, 1500, 4000, 3000));
  // Read at once, without waiting, so a box that was drawn and later removed would still be
  // caught.
  for (int dx = 0; dx < 8; ++dx) EXPECT_EQ(Back(v, mid_x + dx, top) & 0xFFFFFF, kWhite);
}

TEST_F(WritingArea, RecordsOfAnyBytesNeverCrashTheArea) {
  Host host;
  SuperClassView* v = Open(0, &host, 1000, 725, true);
  const uint8_t extremes[][16] = {
      {0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0, 0, 0x40, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
      {0, 0, 0xC0, 0x20, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
      {0, 0, 0xC0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
      {0, 0, 0x80, 0xE6, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0},
  };
  std::vector<InkCommand> records;
  for (const auto& bytes : extremes) {
    InkCommand c;
    // Copied as raw bytes, so the records can hold values that InkCommand::Make was never asked
    // for. It relies on a record being 16 bytes long.
    std::memcpy(&c, bytes, 16);
    records.push_back(c);
  }
  // A fixed seed, and the standard defines this generator's output, so each run feeds the same
  // records and a failure can be repeated.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    InkCommand c;
    auto* bytes = reinterpret_cast<uint8_t*>(&c);
    for (int k = 0; k < 16; ++k) bytes[k] = static_cast<uint8_t>(rng());
    if (i % 3 == 0) c.pageNum = 0;  // often on the page shown
    records.push_back(c);
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (i % 2) v->DrawInkCommand(records[i]);
    else v->AddInkCommand(records[i]);
  }
  // 3006 records give four batches, starting at 0, 700, 1400 and 2100. The last full start that
  // fits is 2100, since 2800 + 500 is past the end.
  for (size_t at = 0; at + 500 <= records.size(); at += 700) v->DrawInkBatch(&records[at], 500);
  // Turned on for the final large batch, so that drawing the erase boxes also meets wild
  // coordinates.
  v->suppress_erase_box = false;
  v->DrawInkBatch(records.data(), static_cast<int>(records.size()));
  v->RecalcLayout();
  v->m_PaintManager.PaintNow();
  SendMessageW(v->GetHWND(), WM_TIMER, 0, 0);
  std::vector<uint32_t> bits(64 * 48);
  v->RenderToBitmap(bits.data(), 64, 48, nullptr, L"", 0);
  v->ClearInk();
  // There are no checks before this one: getting here is most of the test. Clearing must drop the
  // ink of every page, not just the one shown.
  EXPECT_TRUE(v->GetPaperInk().empty());
  EXPECT_EQ(Back(v, 500, 300), 0xFFFFFFFFu);
}

// A lesson page's ink from a stored file of records, drawn as it arrives
// into a 1000 x 725 area over a page picture.
TEST_F(WritingArea, AFileOfRecordsDrawsTheStoredPage) {
  std::ifstream in(kit_test::DataPath("writing_area_ink.bin"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0u);
  // A missing file stops at the check above with zero bytes, and a torn one here, before its last
  // record could be cut off unnoticed.
  ASSERT_EQ(bytes.size() % sizeof(InkCommand), 0u);
  std::vector<InkCommand> records(bytes.size() / sizeof(InkCommand));
  // The file holds records exactly as they lie in memory, so a change to InkCommand's layout makes
  // the stored file unreadable.
  std::memcpy(records.data(), bytes.data(), bytes.size());
  SuperClassView* v = Open(0);
  for (const InkCommand& c : records) v->DrawInkCommand(c);
  v->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::MatchesReferencePng(v->GetHWND(), kit_test::DataPath("writing_area_ink.png")));
  // The same page rebuilt whole looks the same.
  v->FlushDirtyArea(true);
  v->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::MatchesReferencePng(v->GetHWND(), kit_test::DataPath("writing_area_ink.png")));
}

TEST_F(WritingArea, PicturesOfThePageWithInkMarkersAndMarkedAnswers) {
  SuperClassView* v = Open(0, nullptr, 1024, 720);
  ASSERT_TRUE(v->LoadPicture(::Utf8ToWide(WriteCoursewarePage(root_.path() + "/page.png")), 0));
  // Plays the fade now. Otherwise the paint before the screenshot would stop on the last blend and
  // not on the page itself.
  Shown(v);
  // Teacher red and student blue strokes, pens resting at their ends.
  for (int k = 0; k < 40; ++k) {
    // Forty steps of 0.16 are 6.4 radians, a little over a full turn of 6.28, so the circle closes
    // with a slight overlap.
    const double a = k * 0.16;
    v->DrawInkCommand(PixelLine(v, 0, 1, 300 + static_cast<int>(80 * std::cos(a)), 250 + static_cast<int>(80 * std::sin(a)),
                                300 + static_cast<int>(80 * std::cos(a + 0.16)), 250 + static_cast<int>(80 * std::sin(a + 0.16))));
    // Each piece starts where the last one ended, 8 pixels further on, so the wave runs without
    // gaps from x 550 to 870.
    v->DrawInkCommand(PixelLine(v, 1, 0, 550 + k * 8, 450 + static_cast<int>(30 * std::sin(k * 0.4)), 558 + k * 8,
                                450 + static_cast<int>(30 * std::sin((k + 1) * 0.4))));
  }
  v->ShowAnswerButtons(true);
  // Before the marks, as it sets all four buttons back to their normal pictures.
  v->ResetAnswerButtons();
  v->MarkAnswerCorrect(1);
  v->MarkAnswerWrong(3);
  v->ShowPictureButton(true);
  v->SetNoAnswerTip(L"老师还没有公布答案");
  v->m_PaintManager.FindControl(L"tip_no_answer")->SetVisible(true);
  for (const wchar_t* name : {L"ViewQuestion", L"BtnPrePage", L"BtnNextPage"})
    v->m_PaintManager.FindControl(name)->SetVisible(true);
  v->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(v->GetHWND(), ScreenshotPath("writing_area_page")));
  SuperClassView* html = Open(1);
  // Aimed through html's own mapper: the two areas differ in size, so the same pixels are other
  // paper points in each.
  html->DrawInkCommand(PixelLine(html, 0, 1, 100, 100, 600, 300));
  html->DrawInkCommand(PixelLine(html, 1, 5, 100, 300, 600, 100));
  html->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(html->GetHWND(), ScreenshotPath("writing_area_html")));
}

}  // namespace
