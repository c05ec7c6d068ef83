// The pen ink preview as the settings window holds it: a child window over
// the real pen engine and the robot pen's virtual pen, its parent told of
// the connection, strokes drawn from their second move, hovers ignored,
// the drawing cleared when listening starts again.
#include "controls/ui_pen_ink_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "classroom/PenManager.h"
#include "common/path_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/pen_engine_support.h"
#include "pens/RobotVirtualPen.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "whiteboard/PenPointRecord.h"

namespace {

using testing_support::PumpUntil;

using kit_test::ScreenshotPath;

// What the parent heard, in order (1 connected, 0 not), and a marker that
// tells when everything posted before it has been handled.
std::vector<int> g_connections;
int g_markers = 0;
constexpr UINT kMarker = WM_APP + 7;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PEN_CONNECTION) {
    g_connections.push_back(static_cast<int>(wp));
    return 0;
  }
  if (msg == kMarker) {
    ++g_markers;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class InkPreview : public ui_pen_ink_preview {
 public:
  using ui_pen_ink_preview::ui_pen_ink_preview;
  bool* deleted = nullptr;
  ~InkPreview() override {
    if (deleted) *deleted = true;
  }
};

class PenInkPreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = pen_test::StartEngine(false);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = L"ink_preview_parent";
    RegisterClassW(&wc);
  }
  static void TearDownTestSuite() {
    pen_test::StopEngine(engine_);
  }
  void SetUp() override {
    g_connections.clear();
    parent_ = CreateWindowExW(0, L"ink_preview_parent", L"", WS_POPUP | WS_VISIBLE, 20, 20, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent_);
  }
  void TearDown() override {
    if (preview_) {
      if (IsWindow(preview_->GetHWND())) DestroyWindow(preview_->GetHWND());
      delete preview_;
    }
    DestroyWindow(parent_);
    PlugPen(false);
  }

  static void PlugPen(bool plugged) { ASSERT_TRUE(pen_test::PlugPen(engine_, plugged)); }

  void Open() {
    preview_ = new InkPreview();
    ASSERT_TRUE(preview_->Create(parent_, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0));
    MoveWindow(preview_->GetHWND(), 40, 30, 320, 240, TRUE);
    ASSERT_TRUE(kit_test::WaitPainted(preview_->GetHWND()));
  }
  // Every pen report delivered and every record posted so far handled.
  void Drain() {
    ASSERT_TRUE(RobotVirtualPen_WaitIdle(10000));
    const int wanted = ++markers_sent_;
    PostMessageW(parent_, kMarker, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return g_markers >= wanted; }));
  }
  void Repaint() {
    InvalidateRect(preview_->GetHWND(), nullptr, TRUE);
    ASSERT_TRUE(kit_test::WaitPainted(preview_->GetHWND()));
  }
  // Dark pixels of the preview (the ink and the pen picture).
  int DarkPixels() {
    testing_support::WindowPixels p;
    if (!testing_support::ReadWindowPixels(preview_->GetHWND(), &p)) return -1;
    int dark = 0;
    for (int y = 1; y < p.height - 1; ++y)
      for (int x = 1; x < p.width - 1; ++x) dark += (p.At(x, y) & 0xFF) < 128;
    return dark;
  }
  uint32_t At(int x, int y) {
    testing_support::WindowPixels p;
    testing_support::ReadWindowPixels(preview_->GetHWND(), &p);
    return p.At(x, y) & 0xFFFFFF;
  }

  static Stylor::Stylor* engine_;
  testing_support::TempDataRoot root_;
  HWND parent_ = nullptr;
  InkPreview* preview_ = nullptr;
  int markers_sent_ = g_markers;
};

Stylor::Stylor* PenInkPreviewTest::engine_ = nullptr;

TEST(PenInkPreviewFit, TheWholeBoardFitsTheArea) {
  struct Case {
    int width, height;
    float scale;
    int offset_x, offset_y;
  } cases[] = {
      {320, 240, 0.04f, 0, 4},           // wider than the board: centred down
      {400, 200, 200.0f / 5800, 62, 0},  // higher than wide enough: centred across
      {8000, 5800, 1.0f, 0, 0},
      {0, 0, 0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    const auto fit = ui_pen_ink_preview::FitBoard(c.width, c.height);
    EXPECT_NEAR(fit.scale, c.scale, 1e-6) << c.width << "x" << c.height;
    EXPECT_EQ(fit.offset_x, c.offset_x) << c.width << "x" << c.height;
    EXPECT_EQ(fit.offset_y, c.offset_y) << c.width << "x" << c.height;
    // The board's far corner stays inside the area.
    EXPECT_LE(fit.offset_x + 8000 * fit.scale, c.width + 0.5f);
    EXPECT_LE(fit.offset_y + 5800 * fit.scale, c.height + 0.5f);
  }
}

TEST_F(PenInkPreviewTest, ConnectionIsReportedAtOnceAndOnEveryChange) {
  PlugPen(true);
  Open();
  // Registered when its window came: the parent hears the state at once.
  ASSERT_TRUE(PumpUntil([] { return !g_connections.empty(); }));
  EXPECT_EQ(g_connections, std::vector<int>{1});
  EXPECT_TRUE(preview_->listening());
  EXPECT_TRUE(preview_->pen_connected());
  PlugPen(false);
  Drain();
  PlugPen(true);
  Drain();
  EXPECT_EQ(g_connections, (std::vector<int>{1, 0, 1}));
  // Off: nothing more is heard.
  preview_->StopListening();
  PlugPen(false);
  Drain();
  EXPECT_EQ(g_connections, (std::vector<int>{1, 0, 1}));
  EXPECT_TRUE(preview_->pen_connected());
  // On again: the current state at once.
  preview_->StartListening();
  Drain();
  EXPECT_EQ(g_connections, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_FALSE(preview_->pen_connected());
}

TEST_F(PenInkPreviewTest, StrokesDrawFromTheirSecondMoveAndHoversDrawNothing) {
  PlugPen(true);
  Open();
  const int blank = DarkPixels();
  // Hovering: nothing.
  RobotVirtualPen_Hover(3000, 3000);
  RobotVirtualPen_Hover(6000, 5000);
  Drain();
  EXPECT_EQ(preview_->SegmentCount(), 0);
  // Down, then moves: the first move only starts the stroke.
  RobotVirtualPen_Down(2000, 2000);
  RobotVirtualPen_Move(4000, 3000);
  Drain();
  EXPECT_EQ(preview_->SegmentCount(), 0);
  RobotVirtualPen_Move(6000, 4000);
  Drain();
  EXPECT_EQ(preview_->SegmentCount(), 1);
  RobotVirtualPen_Move(9000, 6000);
  RobotVirtualPen_Up(9000, 6000);
  Drain();
  EXPECT_EQ(preview_->SegmentCount(), 2);
  // A second stroke starts afresh.
  RobotVirtualPen_Down(12000, 2000);
  RobotVirtualPen_Move(12500, 3000);
  RobotVirtualPen_Up(12500, 3000);
  Drain();
  EXPECT_EQ(preview_->SegmentCount(), 2);
  // The repaint timer shows what came.
  ASSERT_TRUE(PumpUntil([&] {
    RECT r;
    return DarkPixels() > blank && !GetUpdateRect(preview_->GetHWND(), &r, FALSE);
  }));
  EXPECT_TRUE(testing_support::SaveWindowPng(preview_->GetHWND(), ScreenshotPath("ui_pen_ink_preview_strokes")));
}

TEST_F(PenInkPreviewTest, PointsLandWhereTheFitPutsThemAndOffAndOnClears) {
  PlugPen(true);
  Open();
  const HWND hwnd = preview_->GetHWND();
  // The board's diagonal, through the window's own message.
  for (auto [kind, x, y] : {std::tuple{PenPointRecord::kDown, 0, 0}, std::tuple{PenPointRecord::kMove, 0, 0},
                            std::tuple{PenPointRecord::kMove, 8000, 5800}, std::tuple{PenPointRecord::kUp, 0, 0},
                            std::tuple{PenPointRecord::kHover, 4000, 100}})
    ASSERT_TRUE(PostPenPoint(hwnd, kind, x, y));
  Drain();
  EXPECT_EQ(preview_->SegmentCount(), 1);
  Repaint();
  // 320 x 240 fits the board at 0.04 with 4 pixels above: the middle of
  // the line is the middle of the window; a point off the line is white.
  EXPECT_LT(At(160, 120) & 0xFF, 128u);
  EXPECT_EQ(At(160, 60), 0xFFFFFFu);
  EXPECT_EQ(At(300, 20), 0xFFFFFFu);

  g_connections.clear();
  preview_->StopListening();
  preview_->StartListening();
  EXPECT_EQ(preview_->SegmentCount(), 0);
  Drain();
  EXPECT_EQ(g_connections, std::vector<int>{1});
  Repaint();
  EXPECT_EQ(At(160, 120), 0xFFFFFFu);
  EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, ScreenshotPath("ui_pen_ink_preview_cleared")));

  // A record for a window that has gone is freed at once.
  DestroyWindow(hwnd);
  EXPECT_FALSE(PostPenPoint(hwnd, PenPointRecord::kMove, 1, 1));
  EXPECT_FALSE(PostPenPoint(nullptr, PenPointRecord::kMove, 1, 1));
  EXPECT_FALSE(preview_->listening());
}

}  // namespace
