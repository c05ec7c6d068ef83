// The writing area on real kit windows: ink from pen records, markers,
// erasing by records, by the teacher's rectangles and by the mouse
// (injected messages), the dirty region, page pictures and what the two
// variants show.
#include "windows/canvas/SuperClassView.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "testing/window_png.h"

namespace {

HMODULE OwnModule() {
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

// Reorders the arguments of PenSegment::Make for shorter calls: page moves to the end with 0 as
// its default, and the second argument is fixed at 5. Coordinates are board units, 8000 wide and
// 5800 high, not pixels.
PenSegment Seg(int state, int sender, int colour, int x0, int y0, int x1, int y1, int page = 0) {
  return PenSegment::Make(page, 5, state, sender, colour, x0, y0, x1, y1);
}
PenSegment Ink(int sender, int colour, int x0, int y0, int x1, int y1, int page = 0) {
  return Seg(PenSegment::kInk, sender, colour, x0, y0, x1, y1, page);
}

struct Call {
  std::string name;
  float x1, y1, x2, y2;
};

// Puts all three callbacks into one list, so a test can check their order across kinds and not
// just their number. A reset has no coordinates and is stored with zeros.
class Recorder : public SuperClassView::Delegate {
 public:
  void OnDrawEraser(float x1, float y1, float x2, float y2) override { calls.push_back({"draw", x1, y1, x2, y2}); }
  void OnEraseArea(float x1, float y1, float x2, float y2) override { calls.push_back({"area", x1, y1, x2, y2}); }
  void OnToolReset() override { calls.push_back({"reset", 0, 0, 0, 0}); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
  }
  std::vector<Call> calls;
};

// Collects log lines for as long as the object lives. glog may call send from whichever thread
// logs, hence the lock, and passes the text with a length rather than a terminator. lines()
// returns a copy, so a caller can loop over it without holding the lock.
class WarningLines : public google::LogSink {
 public:
  WarningLines() { google::AddLogSink(this); }
  ~WarningLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back({severity, std::string(message, length)});
  }
  std::vector<std::pair<google::LogSeverity, std::string>> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<google::LogSeverity, std::string>> lines_;
};

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// The alpha byte takes no part, so a transparent pixel with matching colour bytes would pass.
// Tests on the layered window therefore look at the alpha separately.
bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// Writes a picture: left half red, right half blue.
std::string WriteHalves(const std::string& name, int w, int h) {
  testing_support::WindowPixels p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool left = x < w / 2;
      // Bytes go in as blue, green, red, alpha, so the red half has its 0xFF in third place.
      p.bgra.insert(p.bgra.end(), {uint8_t(left ? 0 : 0xFF), 0, uint8_t(left ? 0xFF : 0), 0xFF});
    }
  const std::string path = ::testing::TempDir() + name;
  EXPECT_TRUE(testing_support::WritePng(p, path));
  return path;
}

std::string WriteBytes(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  // The stream is a temporary that is closed at the end of this statement, so the bytes are in the
  // file before the path is handed out.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Joins two adjacent literals at compile time, so the macro has to expand to a string literal.
std::string ReferenceDir() { return AULIX_ST_TEST_DATA "/"; }

class WritingArea : public ::testing::Test {
 protected:
  void SetUp() override {
    DuiLib::CPaintManagerUI::SetInstance(OwnModule());
    // The counter is static and shared by all areas, so moves left over from an earlier test would
    // make the fifteenth move come too soon in this one.
    SuperClassView::erase_move_counter() = 0;
  }
  void TearDown() override {
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
  }

  // Created as its page does: window, delegate, timer 0.
  SuperClassView* Open(bool transparent, Recorder* delegate = nullptr, int x = 0, int y = 0) {
    auto* view = new SuperClassView(transparent);
    HWND h = view->Create(nullptr, L"writing area", WS_POPUP | WS_VISIBLE, 0, x, y, 0, 0);
    EXPECT_NE(h, nullptr);
    view->SetDelegate(delegate);
    SetTimer(h, 0, 50, nullptr);
    windows_.push_back(h);
    return view;
  }

  // Rows follow each other without padding, laid_out_size().cx pixels apart, each pixel being
  // 0xAARRGGBB. The buffer is null until the first layout, so this may be called only after the
  // window was created.
  static uint32_t Back(const SuperClassView* v, int x, int y) {
    return v->back_buffer()[static_cast<size_t>(y) * v->laid_out_size().cx + x];
  }
  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

  std::vector<HWND> windows_;
};

TEST_F(WritingArea, BothVariantsBuildFromTheirSkinsAtTheLaidOutSize) {
  for (bool transparent : {false, true}) {
    SuperClassView* v = Open(transparent);
    HWND h = v->GetHWND();
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    EXPECT_EQ(std::wstring(cls), L"SuperClassView");
    EXPECT_EQ(v->m_PaintManager.IsLayered(), transparent);
    EXPECT_EQ(v->laid_out_size().cx, 1024);
    EXPECT_EQ(v->laid_out_size().cy, 720);
    // The height decides the scale here: 720 / 5800 is about 0.124, less than 1024 / 8000 = 0.128,
    // and the smaller one lets the whole board fit.
    EXPECT_DOUBLE_EQ(v->scaler().scale, 720.0 / 5800);
    ASSERT_NE(v->back_buffer(), nullptr);
    // Opaque starts white, the layered one fully transparent.
    EXPECT_EQ(Back(v, 500, 300), transparent ? 0u : 0xFFFFFFFFu);
  }
}

TEST_F(WritingArea, InkIsStoredPerPageAndSenderAndDrawnInTheColourOfItsIndex) {
  SuperClassView* v = Open(false);
  // 1600 x 1160 makes the scale 0.2 and the board fills the window.
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1600, 1160, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_DOUBLE_EQ(v->scaler().scale, 0.2);
  const uint32_t colours[] = {0xFF0000FF, 0xFFFF0000, 0xFF000000, 0xFF009911, 0xFFF37719, 0xFF0750C0, 0xFFB94DE0};
  // Even colours go to sender 0 and odd ones to sender 1. Together with the colour 9 line below,
  // sender 0 holds 0, 2, 4, 6, 9 and sender 1 holds 1, 3, 5, in drawing order, which is what the
  // indexes further down pick from.
  for (int c = 0; c < 7; ++c) v->DrawPenSegment(Ink(c % 2, c, 500 + c * 1000, 1000, 500 + c * 1000, 3000));
  v->DrawPenSegment(Ink(0, 9, 300, 4000, 7000, 4000));  // stored, never drawn
  const auto& page = v->logical_store().at(0);
  ASSERT_EQ(page.at(0).size(), 5u);
  ASSERT_EQ(page.at(1).size(), 3u);
  EXPECT_EQ(page.at(0)[0].colour, 0);
  EXPECT_EQ(page.at(0)[1].colour, 2);
  EXPECT_EQ(page.at(0)[4].colour, 9);
  EXPECT_EQ(page.at(1)[2].colour, 5);
  // The second segment of sender 0 is the one with c = 2, at 500 + 2000 = 2500 units. The display
  // store holds the same segments as the logical one, already scaled to pixels.
  const StrokeSegment& shown = v->display_store().at(0).at(0)[1];
  EXPECT_FLOAT_EQ(shown.x0, 2500 * 0.2f);
  EXPECT_FLOAT_EQ(shown.y1, 3000 * 0.2f);
  for (int c = 0; c < 7; ++c) {
    // A 0.8-pixel line at x = 100 + 200c: anti-aliased across two columns.
    const int x = 100 + 200 * c;
    uint32_t left = Back(v, x - 1, 400), right = Back(v, x, 400);
    // Either of the two columns may take the ink, but they can't both be white.
    EXPECT_TRUE(Near(left, 0xFFFFFF, 0) ? !Near(right, 0xFFFFFF, 8) : true) << c;
    uint32_t darker = Rgb(left) < Rgb(right) ? left : right;
    for (int shift : {0, 8, 16}) {
      // The ink's channels are at most what paper and ink mix to.
      const int ink = (colours[c] >> shift) & 0xFF, got = (darker >> shift) & 0xFF;
      // Asks for at least a third of the way from white to the ink. A black channel may be at most
      // 255 - 255 / 3 = 170, and 40 % coverage of a column gives about 153. A channel that is 0xFF
      // in the ink can't be told from paper and always passes.
      EXPECT_LE(got, std::max(ink, 0xFF - (0xFF - ink) / 3)) << c << " " << shift;
    }
    EXPECT_EQ(Back(v, x + 50, 400), 0xFFFFFFFFu) << c;
  }
  EXPECT_EQ(Back(v, 800, 800), 0xFFFFFFFFu) << "colour 9 draws nothing";

  // Other pages: stored, shown when current; EnsurePage adds an empty page.
  v->DrawPenSegment(Ink(0, 1, 4000, 100, 4000, 5000, 3));
  EXPECT_EQ(v->logical_store().at(3).at(0).size(), 1u);
  EXPECT_EQ(Back(v, 800, 500), 0xFFFFFFFFu);
  v->EnsurePage(7);
  // The page gets its entry but no sender entries, unlike a page that an eraser record has
  // touched.
  EXPECT_TRUE(v->logical_store().at(7).empty());
  v->SetCurrentPage(3);
  EXPECT_TRUE(Near(Rgb(Back(v, 799, 500)) | Rgb(Back(v, 800, 500)), 0xFF0000, 0x60) ||
              !Near(Back(v, 800, 500), 0xFFFFFF, 8));
  EXPECT_EQ(Back(v, 100, 400), 0xFFFFFFFFu) << "page 0's ink is gone";
  v->SetCurrentPage(0);
  EXPECT_FALSE(Near(Back(v, 99, 400), 0xFFFFFF, 8) && Near(Back(v, 100, 400), 0xFFFFFF, 8));
}

TEST_F(WritingArea, HoverMovesTheMarkerOnlyAndMarkersShowWhileFresh) {
  SuperClassView* v = Open(true);
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1600, 1160, SWP_NOZORDER | SWP_NOMOVE);
  v->DrawPenSegment(Seg(PenSegment::kHover, 0, 1, 1000, 1000, 1000, 1000));
  v->DrawPenSegment(Seg(PenSegment::kHover, 1, 12, 3000, 1000, 3000, 1000));  // no marker for 12
  EXPECT_TRUE(v->logical_store().empty());
  v->m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &p));
  // The red marker's body lies below and right of the pen position (200, 200).
  int red = 0, other = 0;
  // 1000 units are 200 px at 0.2, so the block scanned starts right at the pen position. The alpha
  // test comes first because Near ignores alpha.
  for (int y = 200; y < 220; ++y)
    for (int x = 200; x < 220; ++x) red += (p.At(x, y) >> 24) && Near(p.At(x, y), 0xFF0000, 0x40);
  for (int y = 200; y < 220; ++y)
    for (int x = 600; x < 620; ++x) other += (p.At(x, y) >> 24) != 0;
  EXPECT_GT(red, 20);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(p.At(100, 100) >> 24, 0u) << "alpha 0 off the ink";
}

// Board units can be stored without knowing a window size, while pixels need the scale. So the
// logical store fills at once, and the display store and back buffer appear only when Create lays
// the window out.
TEST_F(WritingArea, SegmentsBeforeTheFirstLayoutAreStoredAndDrawnByIt) {
  auto* v = new SuperClassView(false);
  v->DrawPenSegment(Ink(1, 2, 100, 2900, 7900, 2900));
  EXPECT_EQ(v->logical_store().at(0).at(1).size(), 1u);
  EXPECT_TRUE(v->display_store().empty());
  EXPECT_EQ(v->back_buffer(), nullptr);
  HWND h = v->Create(nullptr, L"late", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  windows_.push_back(h);
  ASSERT_EQ(v->display_store().at(0).at(1).size(), 1u);
  // 2900 units are half the board height, which falls on the border between rows 359 and 360; ink
  // in either one is enough.
  EXPECT_FALSE(Near(Back(v, 512, 360), 0xFFFFFF, 8) && Near(Back(v, 512, 359), 0xFFFFFF, 8));
}

TEST_F(WritingArea, AWindowBelowTenPixelsKeepsTheMappingAndScrollMovesInkUp) {
  SuperClassView* v = Open(false);
  const double scale = v->scaler().scale;
  // Only the width is below ten, the height of 500 is ample, so one small side is enough to keep
  // the old scale and size.
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 9, 500, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_DOUBLE_EQ(v->scaler().scale, scale);
  EXPECT_EQ(v->laid_out_size().cx, 1024);
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1600, 1160, SWP_NOZORDER | SWP_NOMOVE);
  v->DrawPenSegment(Ink(0, 2, 1000, 2000, 7000, 2000));  // y = 400 on screen
  v->DrawEraser(0, 1000, 2500, 3000, 3500);              // top edge y = 500
  // Moves everything up by 100 px: the line from row 400 to 300, the rectangle's top edge from 500
  // to 400. The scale must not change with it. Column 700 lies right of the rectangle, which ends
  // at 600, so row 400 there has to be plain white again.
  v->SetScrollOffset(100);
  EXPECT_DOUBLE_EQ(v->scaler().scale, 0.2);
  EXPECT_FALSE(Near(Back(v, 700, 299), 0xFFFFFF, 8) && Near(Back(v, 700, 300), 0xFFFFFF, 8));
  EXPECT_EQ(Back(v, 700, 400), 0xFFFFFFFFu);
  v->m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &p));
  int red = 0;
  for (int x = 200; x < 600; ++x) red += Near(p.At(x, 400), 0xFF4141, 0x30) || Near(p.At(x, 401), 0xFF4141, 0x30);
  EXPECT_GT(red, 40) << "the teacher's rectangle moved up too";
}

// Start against left and top, end against right and bottom.
TEST_F(WritingArea, ErasingComparesStartWithLeftTopAndEndWithRightBottom) {
  // With the rectangle at 1000 to 2000, a segment goes when x0 and y0 are at least 1000 and x1 and
  // y1 at most 2000. From 2500 to 1500 passes both tests although it starts outside; from 500 to
  // 1500 fails on the start. The direction a line was drawn in therefore matters.
  struct Case {
    const char* what;
    int x0, y0, x1, y1;
    bool erased;
  } cases[] = {
      {"inside", 1200, 1200, 1800, 1800, true},
      {"on the edges", 1000, 1000, 2000, 2000, true},
      {"right to left, starting right of it", 2500, 1500, 1500, 1500, true},
      {"left to right, starting left of it", 500, 1500, 1500, 1500, false},
      {"bottom to top, starting below", 1500, 2500, 1500, 1500, true},
      {"ending right of it", 1500, 1500, 2100, 1500, false},
      {"starting above", 1500, 900, 1500, 1500, false},
      {"outside", 5000, 5000, 5100, 5100, false},
  };
  SuperClassView* v = Open(false);
  for (const Case& c : cases) {
    v->DrawPenSegment(Ink(0, 1, c.x0, c.y0, c.x1, c.y1));
    // A copy of each segment from the other sender on another page. All of them must survive the
    // eraser record below.
    v->DrawPenSegment(Ink(1, 1, c.x0, c.y0, c.x1, c.y1, 4));
  }
  // The teacher's eraser record: only the teacher's ink of its page.
  v->DrawPenSegment(Seg(PenSegment::kEraser, 0, 0, 1000, 1000, 2000, 2000));
  const auto& kept = v->logical_store().at(0).at(0);
  // Survivors keep their drawing order, so one index walks through them alongside the table. The
  // final comparison with kept.size() catches a segment that should have gone but is still at the
  // end.
  size_t at = 0;
  for (const Case& c : cases) {
    if (c.erased) continue;
    ASSERT_LT(at, kept.size());
    EXPECT_EQ(kept[at].x0, c.x0) << c.what;
    ++at;
  }
  EXPECT_EQ(at, kept.size());
  EXPECT_EQ(v->display_store().at(0).at(0).size(), kept.size());
  EXPECT_EQ(v->logical_store().at(4).at(1).size(), std::size(cases));
  // An eraser on an empty page makes its entries and keeps nothing.
  v->DrawPenSegment(Seg(PenSegment::kEraser, 1, 0, 0, 0, 8000, 5800, 9));
  EXPECT_TRUE(v->logical_store().at(9).at(1).empty());
}

TEST_F(WritingArea, TeacherRectanglesAreKeptPerPageAndAllMinusOneClearsThem) {
  SuperClassView* v = Open(false);
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1600, 1160, SWP_NOZORDER | SWP_NOMOVE);
  v->DrawEraser(0, 1000, 1000, 3000, 2000);
  v->DrawEraser(1, 1000, 1000, 3000, 2000);
  // Reads the window and not the back buffer, after a forced paint. It looks along 200 columns and
  // three rows, so an edge one pixel off the computed row still counts.
  auto redAt = [&](int x, int y) {
    v->m_PaintManager.PaintNow();
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &p));
    int red = 0;
    for (int dx = 0; dx < 200; ++dx)
      for (int dy = -1; dy <= 1; ++dy) red += Near(p.At(x + dx, y + dy), 0xFF4141, 0x30);
    return red;
  };
  EXPECT_GT(redAt(200, 200), 40);
  // -1 in all five arguments clears the rectangles of every page, not just the current one; the
  // switch to page 1 below proves it.
  v->DrawEraser(-1, -1, -1, -1, -1);
  EXPECT_EQ(redAt(200, 200), 0);
  v->SetCurrentPage(1);
  EXPECT_EQ(redAt(200, 200), 0) << "every page's rectangle went";
}

TEST_F(WritingArea, AFirstSinglePointAfterAFullRedrawInvalidatesNothing) {
  SuperClassView* v = Open(false);
  HWND h = v->GetHWND();
  // Clears what is pending, so that an update region found later can only come from the segments
  // drawn here.
  v->SetScrollOffset(0);
  ValidateRect(h, nullptr);
  v->DrawPenSegment(Ink(1, 1, 4000, 2900, 4000, 2900));
  SendMessageW(h, WM_TIMER, 0, 0);
  RECT r{};
  // A point has no extent and there is no earlier point to connect it to, so the timer finds
  // nothing to invalidate and the count ends at 0.
  EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
  EXPECT_EQ(v->dirty_count(), 0);
  // The next segment starts where that one stopped: the region spans both
  // plus a marker's width.
  v->DrawPenSegment(Ink(1, 1, 4000, 2900, 4800, 2900));
  SendMessageW(h, WM_TIMER, 0, 0);
  ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));
  // The board's middle, 4000 by 2900, lies at the window's middle, and 800 units are 99 px. The
  // upper limit of dx + 40 rules out a repaint of the whole window, which is 1024 px wide.
  const int cx = 512, cy = 360, dx = static_cast<int>(800 * 720.0 / 5800);
  EXPECT_LE(r.left, cx - 1);
  EXPECT_GE(r.right, cx + dx + 1);
  EXPECT_LE(r.top, cy - 1);
  EXPECT_LT(r.right - r.left, dx + 40);
  // Nothing counted: the timer does nothing.
  ValidateRect(h, nullptr);
  SendMessageW(h, WM_TIMER, 0, 0);
  EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
}

// Works at 0.2 px per unit, so a mouse position times 5 gives board units. Three segments are in
// place before each test: a student's and a teacher's on the same spot, and a second student's far
// from it. Tests that expect 1 or 2 student segments count from there.
class MouseEraser : public WritingArea {
 protected:
  void SetUp() override {
    WritingArea::SetUp();
    v_ = Open(false, &rec_);
    SetWindowPos(v_->GetHWND(), nullptr, 0, 0, 1600, 1160, SWP_NOZORDER | SWP_NOMOVE);
    // Student ink inside (200..400 px = 1000..2000 units), teacher ink there too.
    v_->DrawPenSegment(Ink(1, 1, 1200, 1200, 1800, 1800));
    v_->DrawPenSegment(Ink(0, 2, 1200, 1200, 1800, 1800));
    v_->DrawPenSegment(Ink(1, 1, 5000, 5000, 5500, 5500));
  }
  // wParam is 0, so the button flags are missing: whether the button is down has to come from the
  // press and release messages themselves.
  void Send(UINT message, int x, int y) { SendMessageW(v_->GetHWND(), message, 0, At(x, y)); }
  size_t Student() const { return v_->logical_store().at(0).at(1).size(); }

  Recorder rec_;
  SuperClassView* v_ = nullptr;
};

// A call that changes the state logs a start and an end line, one that doesn't logs the start line
// only, hence three lines for two calls. Switching off reports the all -1 area first and the reset
// second, the reverse of what a mouse release does.
TEST_F(MouseEraser, SwitchingOnLogsShowsTheCursorAndSwitchingOffReports) {
  WarningLines log;
  v_->set_enable_eraser(true);
  v_->set_enable_eraser(true);  // no change: the first line only
  std::vector<std::string> lines;
  for (const auto& [severity, text] : log.lines())
    if (text.find("set_enable_eraser") != std::string::npos) {
      EXPECT_EQ(severity, google::GLOG_WARNING);
      lines.push_back(text);
    }
  EXPECT_EQ(lines, (std::vector<std::string>{"SuperClassView   set_enable_eraser is start ",
                                             "SuperClassView   set_enable_eraser is end ",
                                             "SuperClassView   set_enable_eraser is start "}));
  ASSERT_TRUE(FileExists(GetExeDirectory() + "/icons/eraser_st.cur"));
  HCURSOR cls = reinterpret_cast<HCURSOR>(GetClassLongPtrW(v_->GetHWND(), GCLP_HCURSOR));
  EXPECT_NE(cls, nullptr);
  EXPECT_NE(cls, LoadCursorW(nullptr, IDC_ARROW));
  // Sent by hand, as Windows would on a mouse move over the client area, because injected messages
  // don't move the real pointer.
  SendMessageW(v_->GetHWND(), WM_SETCURSOR, reinterpret_cast<WPARAM>(v_->GetHWND()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), cls);
  EXPECT_TRUE(rec_.calls.empty());

  v_->set_enable_eraser(false);
  EXPECT_EQ(rec_.names(), (std::vector<std::string>{"area", "reset"}));
  EXPECT_EQ(rec_.calls[0].x1, -1);
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(v_->GetHWND(), GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(v_->GetHWND(), WM_SETCURSOR, reinterpret_cast<WPARAM>(v_->GetHWND()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(MouseEraser, ADragErasesTheStudentsInkAndReportsInOrder) {
  v_->set_enable_eraser(true);
  Send(WM_LBUTTONDOWN, 190, 190);
  // A move counts only if it is far enough from the press in both axes: 5 px in x fails here
  // despite 110 in y, and 7 px in y fails on the next line despite 110 in x.
  Send(WM_MOUSEMOVE, 195, 300);  // below the threshold in x
  Send(WM_MOUSEMOVE, 300, 197);  // and in y
  EXPECT_EQ(v_->dirty_count(), 0 + 4) << "three segments and the switch";
  for (int i = 0; i < 14; ++i) Send(WM_MOUSEMOVE, 300 + i, 300 + i);
  EXPECT_TRUE(rec_.calls.empty());
  // Every fifteenth counted move reports the rectangle from the press to the pointer: 190 * 5 =
  // 950 up to 400 * 5 = 2000 and 420 * 5 = 2100. Nothing is reported for the fourteen before it.
  Send(WM_MOUSEMOVE, 400, 420);  // the 15th qualifying move
  ASSERT_EQ(rec_.names(), (std::vector<std::string>{"area"}));
  EXPECT_NEAR(rec_.calls[0].x1, 950, 0.01);
  EXPECT_NEAR(rec_.calls[0].y1, 950, 0.01);
  EXPECT_NEAR(rec_.calls[0].x2, 2000, 0.01);
  EXPECT_NEAR(rec_.calls[0].y2, 2100, 0.01);
  Send(WM_LBUTTONUP, 420, 410);
  // The release reports the final rectangle, then the reset, then an area of all -1. Its corner
  // comes from the release position, 420 * 5 = 2100 and 410 * 5 = 2050, not from the last move.
  ASSERT_EQ(rec_.names(), (std::vector<std::string>{"area", "draw", "reset", "area"}));
  EXPECT_NEAR(rec_.calls[1].x2, 2100, 0.01);
  EXPECT_NEAR(rec_.calls[1].y2, 2050, 0.01);
  EXPECT_EQ(rec_.calls[3].x1, -1);
  EXPECT_EQ(rec_.calls[3].y2, -1);
  EXPECT_EQ(Student(), 1u);
  EXPECT_EQ(v_->logical_store().at(0).at(0).size(), 1u) << "the teacher's ink stays";
  EXPECT_EQ(v_->display_store().at(0).at(1).size(), 1u);
}

// Ten moves in one area and five in another make fifteen. The report goes to the delegate of the
// area that got the fifteenth, and the counter is back at 0 afterwards.
TEST_F(MouseEraser, TheMoveCounterIsSharedByAllAreas) {
  Recorder other;
  SuperClassView* w = Open(false, &other);
  v_->set_enable_eraser(true);
  w->set_enable_eraser(true);
  Send(WM_LBUTTONDOWN, 10, 10);
  for (int i = 0; i < 10; ++i) Send(WM_MOUSEMOVE, 50 + i, 50 + i);
  SendMessageW(w->GetHWND(), WM_LBUTTONDOWN, 0, At(10, 10));
  for (int i = 0; i < 5; ++i) SendMessageW(w->GetHWND(), WM_MOUSEMOVE, 0, At(50 + i, 50 + i));
  EXPECT_TRUE(rec_.calls.empty());
  ASSERT_EQ(other.names(), (std::vector<std::string>{"area"}));
  EXPECT_EQ(SuperClassView::erase_move_counter(), 0);
}

// Start and end coincide at 1200 units, so only a segment whose start is at least 1200 and whose
// end is at most 1200 goes. The stroke from 1200 to 1800 meets the first condition but not the
// second, which leaves two of the three student segments.
TEST_F(MouseEraser, AReleaseWithoutMovementErasesAZeroSizeRectangle) {
  v_->set_enable_eraser(true);
  // 240 px = 1200 units: the start point of the first student segment.
  v_->DrawPenSegment(Ink(1, 1, 1200, 1200, 1200, 1200));
  Send(WM_LBUTTONDOWN, 240, 240);
  Send(WM_LBUTTONUP, 240, 240);
  ASSERT_EQ(rec_.names(), (std::vector<std::string>{"draw", "reset", "area"}));
  EXPECT_EQ(rec_.calls[0].x1, rec_.calls[0].x2);
  EXPECT_EQ(rec_.calls[0].y1, rec_.calls[0].y2);
  EXPECT_EQ(Student(), 2u) << "only the single point went";
}

// The right press reports one reset, and a left release while it is held does nothing more. If the
// right button comes up first, the drag is live again with its old start point, so the left
// release erases from 190 to 420 px.
TEST_F(MouseEraser, ARightPressCancelsOnlyWhileItIsHeld) {
  v_->set_enable_eraser(true);
  Send(WM_LBUTTONDOWN, 190, 190);
  Send(WM_MOUSEMOVE, 300, 300);
  Send(WM_RBUTTONDOWN, 300, 300);
  EXPECT_EQ(rec_.names(), (std::vector<std::string>{"reset"}));
  Send(WM_LBUTTONUP, 420, 420);
  EXPECT_EQ(rec_.names(), (std::vector<std::string>{"reset"})) << "released while cancelled";
  EXPECT_EQ(Student(), 2u);
  Send(WM_RBUTTONUP, 300, 300);

  rec_.calls.clear();
  Send(WM_LBUTTONDOWN, 190, 190);
  Send(WM_MOUSEMOVE, 300, 300);
  Send(WM_RBUTTONDOWN, 300, 300);
  Send(WM_RBUTTONUP, 300, 300);
  Send(WM_LBUTTONUP, 420, 420);
  EXPECT_EQ(rec_.names(), (std::vector<std::string>{"reset", "draw", "reset", "area"}));
  EXPECT_EQ(Student(), 1u) << "the rectangle from the drag start to the release";
}

TEST_F(MouseEraser, ResetToolEndsTheDragAndClampsStayInTheWindow) {
  v_->set_enable_eraser(true);
  // Puts a second rectangle with its top edge at row 200. The scan below uses row 190, the top
  // edge of the drag's rectangle, so this one can't be mistaken for it.
  v_->DrawEraser(0, 1000, 1000, 2000, 2000);
  Send(WM_LBUTTONDOWN, 190, 190);
  Send(WM_MOUSEMOVE, 300, 300);
  v_->ResetTool();
  EXPECT_EQ(rec_.names(), (std::vector<std::string>{"reset"}));
  // ResetTool drops the drag but not the eraser itself, so a new press further down works without
  // switching on again.
  EXPECT_TRUE(v_->eraser_on());
  Send(WM_MOUSEMOVE, 320, 320);  // not pressed any more
  v_->m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(v_->GetHWND(), &p));
  for (int x = 150; x < 450; ++x) EXPECT_FALSE(Near(p.At(x, 190), 0xFF4141, 0x30)) << x;
  // A drag beyond the window: the rectangle stops at its edges.
  rec_.calls.clear();
  Send(WM_LBUTTONDOWN, 1500, 50);
  // Both ends leave the window: x stops at 0 and y at 1160 px, which is 5800 units. The corners
  // are reported in ascending order, so x1 is the release side here. The rectangle of 0 to 7500 by
  // 250 to 5800 also covers the far segment.
  Send(WM_LBUTTONUP, -50, 3000);
  ASSERT_EQ(rec_.calls.size(), 3u);
  EXPECT_EQ(rec_.calls[0].x1, 0);
  EXPECT_NEAR(rec_.calls[0].y2, 5800, 0.01);
  EXPECT_EQ(Student(), 0u);
}

// Goes through the steps that would report something, with a null delegate: more than fifteen
// moves, the release, the reset and the switching off. The moves before the press must not start a
// drag.
TEST_F(WritingArea, WithoutADelegateTheEraserWorksLocally) {
  SuperClassView* v = Open(false);
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1600, 1160, SWP_NOZORDER | SWP_NOMOVE);
  v->DrawPenSegment(Ink(1, 1, 1200, 1200, 1800, 1800));
  v->set_enable_eraser(true);
  for (int i = 0; i < 20; ++i) SendMessageW(v->GetHWND(), WM_MOUSEMOVE, 0, At(300, 300));
  SendMessageW(v->GetHWND(), WM_LBUTTONDOWN, 0, At(190, 190));
  for (int i = 0; i < 20; ++i) SendMessageW(v->GetHWND(), WM_MOUSEMOVE, 0, At(300 + i, 300 + i));
  SendMessageW(v->GetHWND(), WM_LBUTTONUP, 0, At(400, 400));
  v->ResetTool();
  v->set_enable_eraser(false);
  EXPECT_TRUE(v->logical_store().at(0).at(1).empty());
}

TEST_F(WritingArea, PicturesAreRotatedAndPlacedInTheBoardAreaTopLeftOnWhite) {
  SuperClassView* v = Open(false);
  const std::string halves = WriteHalves("halves.png", 40, 20);
  // 1024 x 720: the board area is 993 x 720 at x = 15.
  const RECT area = SuperClassView::BoardArea(1024, 720);
  EXPECT_EQ(area.left, 15);
  EXPECT_EQ(area.right - area.left, 993);
  EXPECT_EQ(area.bottom - area.top, 720);
  // The picture is enlarged until it touches one side of the board area: 40 x 20 becomes 993 x
  // 496, so row 600 is white, and turned to 20 x 40 it becomes 360 x 720, so column 500 is white.
  // The row order matters: 333 turns the picture already held, and 270 + 270 is 180 past a full
  // turn, which is why its colours equal those of rotation 2.
  struct Case {
    int rotation;
    UINT w, h;
    POINT red, blue;
    POINT white;
  } cases[] = {
      {0, 40, 20, {40, 20}, {990, 20}, {500, 600}},   // left red, right blue; 993 x 496
      {1, 20, 40, {100, 50}, {100, 700}, {500, 300}},  // 90: top red; 360 x 720
      {2, 40, 20, {990, 20}, {40, 20}, {500, 600}},
      {3, 20, 40, {100, 700}, {100, 50}, {500, 300}},
      {333, 40, 20, {990, 20}, {40, 20}, {500, 600}},  // the 270 picture turned by 270 more
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(v->LoadPicture(c.rotation, halves)) << c.rotation;
    EXPECT_EQ(v->picture()->GetWidth(), c.w) << c.rotation;
    EXPECT_EQ(v->picture()->GetHeight(), c.h) << c.rotation;
    EXPECT_TRUE(Near(Back(v, c.red.x, c.red.y), 0xFF0000, 0x20)) << c.rotation;
    EXPECT_TRUE(Near(Back(v, c.blue.x, c.blue.y), 0x0000FF, 0x20)) << c.rotation;
    EXPECT_EQ(Back(v, c.white.x, c.white.y), 0xFFFFFFFFu) << c.rotation;
    EXPECT_EQ(Back(v, 5, 10), 0xFFFFFFFFu) << c.rotation;
  }
}

TEST_F(WritingArea, FilesThatAreNoPictureLeaveNoPicture) {
  SuperClassView* v = Open(false);
  const std::string halves = WriteHalves("halves2.png", 40, 20);
  std::string png;
  {
    std::ifstream in(halves, std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The cut file ends inside the first chunk: a PNG has 8 signature bytes and a 25-byte header
  // chunk, 33 in all, and 30 are kept.
  const std::string files[] = {WriteBytes("empty.png", ""), WriteBytes("text.png", "not a picture at all"),
                               WriteBytes("cut.png", png.substr(0, 30))};
  for (const std::string& file : files) {
    // A good picture is loaded first each time, so the null below shows that a failed load drops
    // the old one instead of leaving it in place.
    ASSERT_TRUE(v->LoadPicture(0, halves));
    WarningLines log;
    EXPECT_FALSE(v->LoadPicture(0, file)) << file;
    EXPECT_EQ(v->picture(), nullptr);
    EXPECT_EQ(Back(v, 40, 20), 0xFFFFFFFFu);
    bool logged = false;
    for (const auto& [severity, text] : log.lines())
      logged = logged || (severity == google::GLOG_ERROR && text.find("LastError:") != std::string::npos);
    EXPECT_TRUE(logged) << file;
  }
  EXPECT_FALSE(v->LoadPicture(0, ::testing::TempDir() + "missing.png"));
  EXPECT_FALSE(v->LoadPicture(333, halves)) << "nothing to turn";
}

// Every byte value of a teacher's record is safe.
TEST_F(WritingArea, AnyRecordIsSafe) {
  SuperClassView* v = Open(false);
  v->set_enable_eraser(true);
  const PenSegment table[] = {
      Seg(1, 2, 31, 0, 0, 65535, 65535),         Seg(1, 7, 7, 65535, 65535, 0, 0),
      Seg(3, 5, 0, 65535, 65535, 0, 0),          Seg(2, 7, 20, 65535, 0, 0, 65535),
      Seg(0, 3, 6, 65535, 65535, 65535, 65535),  Seg(1, 1, 0, 0, 0, 0, 0, 255),
      Seg(3, 0, 0, 0, 0, 65535, 65535, 255),
  };
  for (const PenSegment& s : table) v->DrawPenSegment(s);
  // The seed is fixed, so a failing run can be repeated with the same records.
  std::mt19937 rng(20261217);
  for (int i = 0; i < 4000; ++i) {
    PenSegment s;
    // Fills the record byte by byte, which gives values that PenSegment::Make might not produce.
    // This works only as long as PenSegment is plain data without pointers or constructors that
    // matter.
    auto* bytes = reinterpret_cast<uint8_t*>(&s);
    for (size_t b = 0; b < sizeof s; ++b) bytes[b] = static_cast<uint8_t>(rng());
    // Keeps the records on pages 0 to 3, the same four the random page switches and rectangles
    // below use, so that these meet stored ink.
    s.page &= 3;
    v->DrawPenSegment(s);
    if (i % 200 == 0) {
      v->SetCurrentPage(static_cast<int>(rng() % 4));
      v->DrawEraser(static_cast<int>(rng() % 4), float(rng() % 70000), float(rng() % 70000), float(rng() % 70000),
                    float(rng() % 70000));
      SendMessageW(v->GetHWND(), WM_TIMER, 0, 0);
      v->m_PaintManager.PaintNow();
    }
  }
  // The new size makes the area map everything stored so far again. There is nothing to compare in
  // this test: it passes by reaching the end without a crash.
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 333, 200, SWP_NOZORDER | SWP_NOMOVE);
  v->m_PaintManager.PaintNow();
  SUCCEED();
}

// --- Screenshots, kept as references ---------------------------------------

TEST_F(WritingArea, OpaqueScreenshotPictureSevenColoursAndTwoMarkers) {
  SuperClassView* v = Open(false);
  ASSERT_TRUE(v->LoadPicture(0, WriteHalves("shot.png", 80, 30)));
  for (int c = 0; c < 7; ++c)
    for (int k = 0; k < 10; ++k)
      v->DrawPenSegment(Ink(c % 2, c, 800 + c * 900 + k * 60, 3400 + (k % 2) * 500, 860 + c * 900 + k * 60,
                            3400 + ((k + 1) % 2) * 500));
  v->DrawPenSegment(Seg(PenSegment::kHover, 0, 1, 2000, 5000, 2000, 5000));
  v->DrawPenSegment(Seg(PenSegment::kHover, 1, 0, 6000, 5000, 6000, 5000));
  v->m_PaintManager.PaintNow();
  // Saved before the comparison, so the actual picture is there to look at when the reference
  // doesn't match.
  EXPECT_TRUE(testing_support::SaveWindowPng(v->GetHWND(), ::testing::TempDir() + "writing_area_opaque.png"));
  EXPECT_TRUE(testing_support::MatchesReferencePng(v->GetHWND(), ReferenceDir() + "writing_area_opaque.png"));
}

// A kit window standing in for the courseware page under the area.
class PageWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"writing_area_test_page"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"600,400\"><VerticalLayout bkcolor=\"#FF3A7BD5\"><Control height=\"200\" />"
           L"<Control bkcolor=\"#FFE8A33D\" /></VerticalLayout></Window>";
  }
};

TEST_F(WritingArea, TransparentAreaOverAPageShowsThePageOffTheInk) {
  auto* page = new PageWnd;
  HWND ph = page->Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 100, 100, 0, 0);
  ASSERT_NE(ph, nullptr);
  // Registered before the area is opened, so TearDown destroys the page along with it.
  windows_.push_back(ph);
  SuperClassView* v = Open(true, nullptr, 100, 100);
  SetWindowPos(v->GetHWND(), HWND_TOP, 100, 100, 600, 400, SWP_NOACTIVATE);
  for (int k = 0; k < 20; ++k) v->DrawPenSegment(Ink(0, 1, 1000 + k * 300, 2000, 1300 + k * 300, 3800));
  for (int k = 0; k < 20; ++k) v->DrawPenSegment(Ink(1, 0, 1000 + k * 300, 4400, 1300 + k * 300, 3200));
  v->DrawPenSegment(Seg(PenSegment::kHover, 1, 0, 7300, 3200, 7300, 3200));
  // Both windows are painted here explicitly, because the screen read below blends what each of
  // them last drew.
  page->m_PaintManager.PaintNow();
  v->m_PaintManager.PaintNow();
  testing_support::WindowPixels own;
  ASSERT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &own));
  EXPECT_EQ(own.At(20, 20) >> 24, 0u);
  EXPECT_EQ(own.At(580, 380) >> 24, 0u);
  testing_support::WindowPixels screen;
  // Screen coordinates of the area, from (100, 100) to (700, 500); positions in the result are
  // relative to that corner, so row 380 falls into the page's lower, orange half.
  ASSERT_TRUE(testing_support::ReadScreenPixels(RECT{100, 100, 700, 500}, &screen));
  EXPECT_TRUE(Near(screen.At(20, 20), 0x3A7BD5, 4));
  EXPECT_TRUE(Near(screen.At(20, 380), 0xE8A33D, 4));
  EXPECT_TRUE(testing_support::WritePng(screen, ::testing::TempDir() + "writing_area_transparent.png"));
  // The area's own pixels are the reference; the blend is saved to look at.
  EXPECT_TRUE(testing_support::MatchesReferencePng(v->GetHWND(), ReferenceDir() + "writing_area_transparent.png"));
}

TEST_F(WritingArea, EraserRectanglesScreenshot) {
  Recorder rec;
  SuperClassView* v = Open(false, &rec);
  for (int k = 0; k < 30; ++k) v->DrawPenSegment(Ink(1, 2, 500 + k * 240, 1000, 740 + k * 240, 4500));
  v->DrawEraser(0, 4500, 1500, 7000, 4000);
  v->set_enable_eraser(true);
  SendMessageW(v->GetHWND(), WM_LBUTTONDOWN, 0, At(100, 150));
  // The button stays down, so the drag's rectangle is in the picture beside the teacher's. One
  // move is far from the fifteen that trigger a report, and the ink is still complete.
  SendMessageW(v->GetHWND(), WM_MOUSEMOVE, 0, At(400, 500));
  v->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(v->GetHWND(), ::testing::TempDir() + "writing_area_erasers.png"));
  EXPECT_TRUE(testing_support::MatchesReferencePng(v->GetHWND(), ReferenceDir() + "writing_area_erasers.png"));
  // Ends the drag only after the picture was taken, while rec, which gets the reports, still
  // exists.
  SendMessageW(v->GetHWND(), WM_LBUTTONUP, 0, At(400, 500));
}

}  // namespace
