// The canvas interface over a page window: the classroom's calling order,
// what happens before Create and after the window is gone, routing of keys
// and the mouse by input mode, the scale, and the see-through surface.
#include "VellixImpl.h"

#include <gtest/gtest.h>

#include "CanvasContainerUI.h"
#include "testing/window_png.h"
#include "vellix_test_support.h"

using vellix_test::Heard;

namespace {

std::string OutDir() { return ::testing::TempDir(); }

// Each test gets a live page window at (100, 50), 1000 by 725, to own the canvas. No canvas exists
// until a test calls Open or CreateVellix itself, so vellix_ and canvas_hwnd_ may still be null
// when TearDown runs.
class VellixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(page_.Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 100, 50, 1000, 725), nullptr);
  }
  // DestroyVellix only posts the canvas's close, so the pump has to run the message loop until
  // that window is gone before the owning page is destroyed. With no canvas, the condition holds
  // at once.
  void TearDown() override {
    if (vellix_) DestroyVellix(vellix_);
    vellix_test::PumpKitUntil([&] { return !canvas_hwnd_ || !IsWindow(canvas_hwnd_); });
    DestroyWindow(page_.GetHWND());
  }
  // The classroom's order of calls.
  void Open() {
    vellix_ = CreateVellix(page_.GetHWND(), &delegate_);
    ASSERT_NE(vellix_, nullptr);
    ASSERT_TRUE(vellix_->Create(8000, 5800));
    vellix_->SetTool(11);
    vellix_->SetTextEditable(false);
    canvas_hwnd_ = vellix_->GetHwnd();
    ASSERT_NE(canvas_hwnd_, nullptr);
  }
  // The cast is unchecked and relies on CreateVellix returning a VellixImpl. It gives tests the
  // scale, container and store, which they read directly here.
  vellix::MainCanvas* Canvas() { return static_cast<vellix::VellixImpl*>(vellix_)->canvas(); }
  // Reduces the log to its labels, so one comparison checks which listeners heard an input, in
  // what order and how often.
  std::vector<std::string> Sequence() const {
    std::vector<std::string> out;
    for (const Heard& h : log_) out.push_back(h.what);
    return out;
  }

  vellix_test::PageWnd page_;
  // Declared before delegate_, which holds its address, so the log is destroyed after the
  // delegate.
  std::vector<Heard> log_;
  vellix_test::RecordingDelegate delegate_{&log_};
  Vellix* vellix_ = nullptr;
  // A copy of the handle, because GetHwnd answers null once the window is gone and the tests still
  // need to ask IsWindow about it.
  HWND canvas_hwnd_ = nullptr;
};

// The expected size follows from the content: 640 pixels for 8000 units is a scale of 0.08, and
// 5800 * 0.08 gives the height of 464.
TEST_F(VellixTest, CreateMakesAnOwnedSeeThroughPopup) {
  Open();
  wchar_t cls[64] = {0};
  GetClassNameW(canvas_hwnd_, cls, 64);
  EXPECT_STREQ(cls, L"MainVellix");
  EXPECT_EQ(GetClassLongW(canvas_hwnd_, GCL_STYLE), 0x80Bu);
  // WS_CHILD is in the mask but not in the expected value, so the comparison also proves that the
  // canvas is no child window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(canvas_hwnd_, GWL_STYLE)) & (WS_POPUP | WS_VISIBLE | WS_CHILD),
            static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(GetWindow(canvas_hwnd_, GW_OWNER), page_.GetHWND());
  RECT rc{};
  GetWindowRect(canvas_hwnd_, &rc);
  EXPECT_EQ(rc.right - rc.left, 640);
  EXPECT_EQ(rc.bottom - rc.top, 464);
  EXPECT_TRUE(IsWindowVisible(canvas_hwnd_));
  EXPECT_DOUBLE_EQ(Canvas()->Scale(), 0.08);
  EXPECT_EQ(Canvas()->Container()->GetFixedHeight(), 464);
  EXPECT_FALSE(Canvas()->Container()->IsEnabled());
  EXPECT_FALSE(Canvas()->Container()->IsMouseEnabled());

  // A second Create keeps the first window.
  EXPECT_FALSE(vellix_->Create(8000, 5800));
  EXPECT_EQ(vellix_->GetHwnd(), canvas_hwnd_);

  EXPECT_TRUE(vellix_->Refresh());
  // A side of 19 pixels is refused for the width and for the height alike, and the rectangle read
  // afterwards shows that the width is still 640.
  EXPECT_FALSE(vellix_->Move(0, 0, 19, 400));
  EXPECT_FALSE(vellix_->Move(0, 0, 400, 19));
  GetWindowRect(canvas_hwnd_, &rc);
  EXPECT_EQ(rc.right - rc.left, 640);
  EXPECT_TRUE(vellix_->Move(100, 50, 1000, 725));
  GetWindowRect(canvas_hwnd_, &rc);
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.top, 50);
  EXPECT_EQ(rc.right - rc.left, 1000);
  vellix_->Hide();
  EXPECT_FALSE(IsWindowVisible(canvas_hwnd_));
  vellix_->Show();
  EXPECT_TRUE(IsWindowVisible(canvas_hwnd_));
}

// An object without a window must accept the whole interface: setters are ignored, queries answer
// null, false or an empty string, and the delegate hears nothing. TearDown then also covers
// destroying an object that never had a canvas.
TEST_F(VellixTest, BeforeCreateNothingHappens) {
  EXPECT_NO_FATAL_FAILURE(DestroyVellix(nullptr));
  vellix_ = CreateVellix(page_.GetHWND(), &delegate_);
  ASSERT_NE(vellix_, nullptr);
  EXPECT_EQ(vellix_->GetHwnd(), nullptr);
  EXPECT_FALSE(vellix_->Move(0, 0, 500, 500));
  EXPECT_FALSE(vellix_->Refresh());
  vellix_->SetPenColor(0xFFFF0000);
  vellix_->SetPenWidth(3);
  vellix_->SetTool(0);
  vellix_->SetContentSize(100, 100);
  vellix_->SetPage(1);
  vellix_->SetScrollOffset(10, true);
  vellix_->AddImage("x.png", 0, 0);
  vellix_->Show();
  vellix_->Hide();
  vellix_->LoadAll("[{\"page_id\":1,\"graphics\":null}]");
  EXPECT_EQ(vellix_->SaveAll(), "");
  vellix_->ApplyRemote(0, "{}");
  vellix_->SetTextEditable(true);
  EXPECT_EQ(vellix_->GetHwnd(), nullptr);
  EXPECT_TRUE(log_.empty());
}

// The scale is window width over content width: 1000 / 8000 = 0.125, and 5800 * 0.125 fills the
// height of 725. Halving the content to 4000 by 2900 doubles the scale to 0.25 and leaves the
// height at 725.
TEST_F(VellixTest, ScaleFollowsTheWidthAndTheRelayoutNotification) {
  Open();
  ASSERT_TRUE(vellix_->Move(100, 50, 1000, 725));
  EXPECT_DOUBLE_EQ(Canvas()->Scale(), 0.125);
  EXPECT_EQ(Canvas()->Container()->GetFixedHeight(), 725);
  EXPECT_EQ(Canvas()->Container()->GetMaxHeight(), 725);
  EXPECT_FLOAT_EQ(Canvas()->Store().scale(), 0.125f);
  // The width has not changed, so handling the notification again must give the same numbers and
  // not scale the already scaled values a second time.
  Canvas()->PaintManager()->SendNotify(Canvas()->PaintManager()->GetRoot(), L"windowrelayout");
  EXPECT_DOUBLE_EQ(Canvas()->Scale(), 0.125);
  EXPECT_EQ(Canvas()->Container()->GetFixedHeight(), 725);
  RECT bounds = Canvas()->Bounds();
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, 1000);
  EXPECT_EQ(bounds.bottom, 725);
  vellix_->SetContentSize(4000, 2900);
  EXPECT_DOUBLE_EQ(Canvas()->Scale(), 0.25);
  EXPECT_EQ(Canvas()->Container()->GetFixedHeight(), 725);
}

TEST(MainCanvas, ContentSizeBeforeTheWindowAppliesAtTheFirstLayout) {
  auto* impl = CreateVellix(nullptr, nullptr);  // the skin of the library
  auto* canvas = new vellix::MainCanvas;
  canvas->SetContentSize(4000, 2900);
  ASSERT_NE(canvas->Create(nullptr, L"", WS_POPUP, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT), nullptr);
  EXPECT_DOUBLE_EQ(canvas->Scale(), 0.16);
  EXPECT_EQ(canvas->Container()->GetFixedHeight(), 464);
  DestroyWindow(canvas->GetHWND());  // the window object goes with it
  DestroyVellix(impl);
}

// The kit recorder and the delegate write to the same log, so the order of entries shows who heard
// an input first. Mode -1 silences both. Mode 11 gives keys and clicks to the delegate and then to
// the kit, while the other modes listed give them to the kit alone. The wheel reaches both in
// every listed mode but -1.
TEST_F(VellixTest, InputReachesDelegateAndKitByMode) {
  Open();
  vellix_test::KitRecorder kit(&log_);
  Canvas()->PaintManager()->AddMessageFilter(&kit);
  const LPARAM at = MAKELPARAM(200, 150);
  struct Case {
    int mode;
    std::vector<std::string> key, click, wheel;
  } cases[] = {
      {-1, {}, {}, {}},
      {11, {"message", "kit"}, {"message", "kit"}, {"wheel", "kit"}},
      {4, {"kit"}, {"kit"}, {"wheel", "kit"}},
      {8, {"kit"}, {"kit"}, {"wheel", "kit"}},
      {42, {"kit"}, {"kit"}, {"wheel", "kit"}},
      {-7, {"kit"}, {"kit"}, {"wheel", "kit"}},
  };
  for (const Case& c : cases) {
    vellix_->SetTool(c.mode);
    log_.clear();
    SendMessageW(canvas_hwnd_, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(Sequence(), c.key) << "key, mode " << c.mode;
    log_.clear();
    SendMessageW(canvas_hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(Sequence(), c.click) << "click, mode " << c.mode;
    log_.clear();
    // Releases the button so that the next case starts with it up. Whatever the release logs is
    // dropped by the clear that follows.
    SendMessageW(canvas_hwnd_, WM_LBUTTONUP, 0, at);
    log_.clear();
    SendMessageW(canvas_hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at);
    EXPECT_EQ(Sequence(), c.wheel) << "wheel, mode " << c.mode;
  }
  // Odd points and parameters change nothing.
  vellix_->SetTool(11);
  log_.clear();
  // An lParam of -1 unpacks to the point (-1, -1), and (5000, 5000) lies far outside the 640 by
  // 464 canvas. In mode 11 each of the three messages must still reach the delegate exactly once;
  // the kit's entries are not counted.
  SendMessageW(canvas_hwnd_, WM_MOUSEMOVE, 0, -1);
  SendMessageW(canvas_hwnd_, WM_LBUTTONDOWN, 0, MAKELPARAM(5000, 5000));
  SendMessageW(canvas_hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(5000, 5000));
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const Heard& h) { return h.what == "message"; }), 3);
  // The recorder is a local, while the canvas lives on until TearDown, so the filter has to come
  // out before the test returns.
  Canvas()->PaintManager()->RemoveMessageFilter(&kit);
}

// WM_HOTKEY carries the key in the high word of lParam. After the close the object is still valid
// but behaves as it did before Create, and the delegate is not told.
TEST_F(VellixTest, EscapeHotKeyClosesTheCanvasForGood) {
  Open();
  PostMessageW(canvas_hwnd_, WM_HOTKEY, 0, MAKELPARAM(0, VK_ESCAPE));
  ASSERT_TRUE(vellix_test::PumpKitUntil([&] { return !IsWindow(canvas_hwnd_); }));
  EXPECT_EQ(vellix_->GetHwnd(), nullptr);
  EXPECT_FALSE(vellix_->Move(0, 0, 500, 500));
  EXPECT_FALSE(vellix_->Refresh());
  vellix_->SetTool(0);
  vellix_->SetPage(2);
  vellix_->Show();
  vellix_->SetScrollOffset(100, true);
  EXPECT_EQ(vellix_->SaveAll(), "");
  EXPECT_TRUE(log_.empty());
}

// Neither another hot key nor Escape as an ordinary key press may close the canvas.
TEST_F(VellixTest, OtherHotKeysLeaveTheCanvasOpen) {
  Open();
  PostMessageW(canvas_hwnd_, WM_HOTKEY, 0, MAKELPARAM(0, VK_RETURN));
  PostMessageW(canvas_hwnd_, WM_KEYDOWN, VK_ESCAPE, 0);
  // Both messages are only posted, so without this the checks below would pass before either had
  // been handled.
  vellix_test::Drain();
  EXPECT_TRUE(IsWindow(canvas_hwnd_));
  EXPECT_EQ(vellix_->GetHwnd(), canvas_hwnd_);
}

// The window outlives its object until the posted close is handled. Open chose mode 11, in which a
// click and a wheel turn would both be reported, so an empty log shows that the delegate was
// detached at once.
TEST_F(VellixTest, NoDelegateCallAfterDestroy) {
  Open();
  DestroyVellix(vellix_);
  // Keeps TearDown from destroying the object a second time.
  vellix_ = nullptr;
  ASSERT_TRUE(IsWindow(canvas_hwnd_));  // the close is posted
  SendMessageW(canvas_hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(canvas_hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(10, 10));
  EXPECT_TRUE(log_.empty());
  ASSERT_TRUE(vellix_test::PumpKitUntil([&] { return !IsWindow(canvas_hwnd_); }));
  EXPECT_TRUE(log_.empty());
}

TEST_F(VellixTest, WithoutItsSkinCreateAnswersFalseAndTheLoopGoesOn) {
  vellix_ = CreateVellix(page_.GetHWND(), &delegate_);
  // Static storage keeps the bytes valid after the call that hands over their address.
  static const unsigned char kNotAZip[] = {'n', 'o'};
  DuiLib::CPaintManagerUI::SetResourceZip(const_cast<unsigned char*>(kNotAZip), sizeof kNotAZip);
  EXPECT_FALSE(vellix_->Create(8000, 5800));
  EXPECT_EQ(vellix_->GetHwnd(), nullptr);
  EXPECT_FALSE(vellix_->Move(0, 0, 400, 400));
  MSG msg;
  // The filter looks for WM_QUIT alone. A quit left behind by the failed Create would end the
  // host's message loop.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  DestroyVellix(vellix_);
  // A new canvas takes its skin from the library again.
  vellix_ = CreateVellix(page_.GetHWND(), &delegate_);
  EXPECT_TRUE(vellix_->Create(8000, 5800));
  canvas_hwnd_ = vellix_->GetHwnd();
}

TEST_F(VellixTest, TheCanvasIsAlmostClearAndThePageShowsThrough) {
  Open();
  ASSERT_TRUE(vellix_->Move(100, 50, 1000, 725));
  Canvas()->PaintManager()->PaintNow();
  testing_support::WindowPixels canvas;
  ASSERT_TRUE(testing_support::ReadWindowPixels(canvas_hwnd_, &canvas));
  ASSERT_EQ(canvas.width, 1000);
  ASSERT_EQ(canvas.height, 725);
  // The top byte of a pixel is its alpha, here 1 of 255 at points spread over the canvas.
  for (POINT p : {POINT{10, 10}, POINT{500, 360}, POINT{990, 700}, POINT{20, 715}})
    EXPECT_EQ(canvas.At(p.x, p.y) >> 24, 1u) << p.x << "," << p.y;
  EXPECT_TRUE(testing_support::SaveWindowPng(canvas_hwnd_, OutDir() + "vellix_canvas.png"));

  page_.m_PaintManager.PaintNow();
  // The page's place on a screen, with the canvas (and its shadow) over it.
  RECT area{};
  GetWindowRect(page_.GetHWND(), &area);
  testing_support::WindowPixels seen;
  ASSERT_TRUE(testing_support::ReadScreenPixels(area, &seen));
  EXPECT_TRUE(testing_support::WritePng(seen, OutDir() + "vellix_canvas_over_page.png"));
  testing_support::WindowPixels page;
  ASSERT_TRUE(testing_support::ReadWindowPixels(page_.GetHWND(), &page));
  // Within a step of the page's own colours: the blue block, the orange
  // part below, the paper.
  for (POINT p : {POINT{100, 100}, POINT{500, 500}, POINT{700, 30}}) {
    // The screen area read is the page's own rectangle, so the same coordinates name the same spot
    // in both images.
    const uint32_t a = page.At(p.x, p.y), b = seen.At(p.x, p.y);
    // Compares the three colour bytes. An alpha of 1 moves a channel by about one step (200 * 254
    // / 255 is roughly 199), so a tolerance of 3 leaves room for rounding.
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((a >> shift) & 0xFF), static_cast<int>((b >> shift) & 0xFF), 3) << p.x << "," << p.y;
  }
}

}  // namespace
