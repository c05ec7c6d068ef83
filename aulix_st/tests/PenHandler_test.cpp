// The pen input handler fed by the robot pen's virtual pen through a real
// pen engine and by mouse messages, posting to a plain window that keeps
// what arrives: the records of strokes and hovers, the scroll offset, the
// small-move rule, the end of a mouse stroke, the mouse switch, failed
// posts, and device notices on the UI thread.
#include "tools/PenHandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pens/RobotVirtualPen.h"
#include "stylor/Stylor.h"
#include "testing/ui_loop.h"

namespace {

constexpr int kTab = 5;
constexpr int kPage = 3;
constexpr int kColor = 2;

// The records that reached the window, in arrival order.
std::vector<PenSegment>* g_received = nullptr;

LRESULT CALLBACK Keep(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PEN_SEGMENT) {
    auto* record = reinterpret_cast<PenSegment*>(wparam);
    if (g_received) g_received->push_back(*record);
    std::free(record);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

struct Notices : PenHandler::Delegate {
  void OnPenConnected(std::string name) override { heard.push_back({"connected " + name, GetCurrentThreadId()}); }
  void OnPenDisconnected(std::string name) override {
    heard.push_back({"disconnected " + name, GetCurrentThreadId()});
  }
  struct Notice {
    std::string what;
    DWORD thread;
  };
  std::vector<Notice> heard;
};

struct EngineDeleter {
  void operator()(Stylor::Stylor* pen) const { Stylor::DestroyDigitalStylor(pen); }
};

// Board units: the virtual pen's raw range is twice the board's.
void Down(int x, int y) { RobotVirtualPen_Down(x * 2, y * 2); }
void Move(int x, int y) { RobotVirtualPen_Move(x * 2, y * 2); }
void Up(int x, int y) { RobotVirtualPen_Up(x * 2, y * 2); }
void Hover(int x, int y) { RobotVirtualPen_Hover(x * 2, y * 2); }

struct Seg {
  int state, x0, y0, x1, y1;
  bool operator==(const Seg& o) const {
    return state == o.state && x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
  }
};
std::ostream& operator<<(std::ostream& out, const Seg& s) {
  return out << "{" << s.state << ": " << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1 << "}";
}

class PenHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RobotVirtualPen_Reset();
    g_received = &received_;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Keep;
    wc.lpszClassName = L"pen_handler_test_target";
    RegisterClassExW(&wc);
    target_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(target_, nullptr);
    handler_ = std::make_unique<PenHandler>(&notices_);
    handler_->SetTargetWindow(target_);
    handler_->SetTabId(kTab);
    handler_->SetPage(kPage);
    handler_->SetColor(kColor);
    RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
    engine_.reset(Stylor::CreateDigitalPen());
    engine_->SetMode(1);
    engine_->AddDelegate(handler_.get(), true);
  }
  void TearDown() override {
    // The pen engine remembers a stroke across engines: end it.
    Up(1, 1);
    RobotVirtualPen_WaitIdle(10000);
    Drain();
    engine_->RemoveDelegate(handler_.get());
    engine_.reset();
    handler_.reset();
    win32_SetKeyState(VK_LBUTTON, false);
    DestroyWindow(target_);
    RobotVirtualPen_Reset();
    g_received = nullptr;
  }

  // Waits until the pen's reports are handled and `count` records arrived
  // in all; what arrived, as segments.
  std::vector<Seg> Records(size_t count) {
    EXPECT_EQ(1, RobotVirtualPen_WaitIdle(10000));
    testing_support::PumpUntil([&] { return received_.size() >= count; });
    Drain();
    std::vector<Seg> out;
    for (const PenSegment& r : received_) out.push_back(Seg{r.state(), r.x0, r.y0, r.x1, r.y1});
    return out;
  }
  // Anything more is posted by now.
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  void Mouse(UINT message, int x, int y, bool button) {
    win32_SetKeyState(VK_LBUTTON, button);
    handler_->HandleMouseMessage(message, x, y);
  }

  HWND target_ = nullptr;
  Notices notices_;
  std::unique_ptr<PenHandler> handler_;
  std::unique_ptr<Stylor::Stylor, EngineDeleter> engine_;
  std::vector<PenSegment> received_;
};

TEST_F(PenHandlerTest, PenStrokesAndHoversBecomeRecords) {
  struct Case {
    const char* name;
    int offset;
    void (*input)();
    std::vector<Seg> expected;
  };
  // The pen goes down away from the first point: the engine reports no
  // move where the pen only touched down.
  const Case cases[] = {
      {"a stroke: the first move anchors, each later one makes a segment", 0,
       [] {
         Down(50, 50);
         Move(100, 100);
         Move(130, 100);
         Move(160, 120);
         Up(160, 120);
       },
       {{1, 100, 100, 130, 100}, {1, 130, 100, 160, 120}}},
      {"the page's scroll is added to every y", 1600,
       [] {
         Down(5, 5);
         Move(10, 20);
         Move(40, 20);
         Up(40, 20);
       },
       {{1, 10, 1620, 40, 1620}}},
      {"hovers start where the pen last wrote", 0,
       [] {
         Down(50, 50);
         Move(100, 100);
         Move(200, 100);
         Up(200, 100);  // the lift is reported as a hover where the pen left
         Hover(300, 300);
         Hover(400, 350);
       },
       {{1, 100, 100, 200, 100}, {2, 200, 100, 300, 300}, {2, 200, 100, 400, 350}}},
      {"a new stroke starts from nothing", 0,
       [] {
         Down(50, 50);
         Move(100, 100);
         Move(150, 100);
         Up(150, 100);
         Down(850, 850);
         Move(900, 900);
         Move(950, 900);
         Up(950, 900);
       },
       {{1, 100, 100, 150, 100}, {1, 900, 900, 950, 900}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received_.clear();
    handler_->SetVerticalOffset(c.offset);
    c.input();
    EXPECT_EQ(Records(c.expected.size()), c.expected);
  }
}

TEST_F(PenHandlerTest, RecordsCarryTabPageColourAndTheStudent) {
  Down(50, 50);
  Move(100, 100);
  Move(130, 100);
  ASSERT_EQ(Records(1).size(), 1u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&received_[0]);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], kPage);
  EXPECT_EQ(bytes[2], 0x40 | kTab);
  EXPECT_EQ(bytes[3], 0x20 | kColor);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // The owner's values are read at each record; ids keep their low bits.
  handler_->SetTabId(64 + 7);
  handler_->SetPage(256 + 2);
  Move(160, 100);
  ASSERT_EQ(Records(2).size(), 2u);
  bytes = reinterpret_cast<const uint8_t*>(&received_[1]);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 0x40 | 7);
}

TEST_F(PenHandlerTest, MouseMovesFollowTheButtonAndSkipSmallSteps) {
  struct Step {
    UINT message;
    int x, y;
    bool button;
    std::vector<Seg> made;  // what this step adds
  };
  const Step steps[] = {
      {WM_LBUTTONDOWN, 1000, 1000, true, {}},
      {WM_MOUSEMOVE, 1000, 1000, true, {}},  // anchors
      {WM_MOUSEMOVE, 1010, 1010, true, {}},  // 10 in both directions
      {WM_MOUSEMOVE, 990, 1000, true, {}},
      {WM_MOUSEMOVE, 1011, 1000, true, {{1, 1000, 1000, 1011, 1000}}},
      {WM_MOUSEMOVE, 1011, 989, true, {{1, 1011, 1000, 1011, 989}}},
      {WM_MOUSEMOVE, 1011, 989, true, {}},  // the same point again
      {WM_LBUTTONUP, 1011, 989, false, {}},
      {WM_MOUSEMOVE, 2000, 2000, false, {}},                            // a hover anchors
      {WM_MOUSEMOVE, 2100, 2000, false, {{2, 2000, 2000, 2100, 2000}}},  // and hovers
      {WM_MOUSEMOVE, 0, 0, false, {}},                                   // ends the stroke
      {WM_MOUSEMOVE, 3000, 3000, false, {}},                             // so this anchors again
      {WM_MOUSEMOVE, 3100, 3000, false, {{2, 3000, 3000, 3100, 3000}}},
      {WM_RBUTTONDOWN, 3500, 3500, false, {}},
  };
  std::vector<Seg> expected;
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Mouse(s.message, s.x, s.y, s.button);
    expected.insert(expected.end(), s.made.begin(), s.made.end());
    EXPECT_EQ(Records(expected.size()), expected);
  }
}

TEST_F(PenHandlerTest, WithTheMouseOffThePenStillWrites) {
  handler_->SetMouseEnabled(false);
  win32_SetKeyState(VK_LBUTTON, true);
  for (UINT m : {WM_LBUTTONDOWN, WM_MOUSEMOVE}) EXPECT_EQ(handler_->HandleMouseMessage(m, 500, 500), 0);
  EXPECT_EQ(handler_->HandleMouseMessage(WM_MOUSEMOVE, 900, 900), 0);
  win32_SetKeyState(VK_LBUTTON, false);
  Down(50, 50);
  Move(100, 100);
  Move(130, 100);
  EXPECT_EQ(Records(1), (std::vector<Seg>{{1, 100, 100, 130, 100}}));
}

TEST_F(PenHandlerTest, AFailedPostFreesTheRecord) {
  // Leak checking at exit fails the test when a record is lost.
  DestroyWindow(target_);
  Down(50, 50);
  for (int k = 0; k <= 20; ++k) Move(100 + k * 20, 100);
  Mouse(WM_LBUTTONDOWN, 10, 10, true);
  Mouse(WM_MOUSEMOVE, 10, 10, true);
  Mouse(WM_MOUSEMOVE, 50, 10, true);
  EXPECT_TRUE(Records(0).empty());
  // No window yet: nothing goes to the thread's queue either.
  handler_->SetTargetWindow(nullptr);
  Mouse(WM_MOUSEMOVE, 90, 10, true);
  Move(600, 100);
  EXPECT_TRUE(Records(0).empty());
}

TEST_F(PenHandlerTest, DeviceNoticesArriveOnTheUiThread) {
  const DWORD ui = GetCurrentThreadId();
  // The notify-now of AddDelegate came at once, on this thread.
  ASSERT_EQ(notices_.heard.size(), 1u);
  EXPECT_EQ(notices_.heard[0].what, "connected RP-1");
  EXPECT_EQ(notices_.heard[0].thread, ui);

  RobotVirtualPen_Unplug();
  ASSERT_EQ(1, RobotVirtualPen_WaitIdle(10000));
  EXPECT_EQ(notices_.heard.size(), 1u) << "a notice from the pen's thread waits for the UI loop";
  ASSERT_TRUE(testing_support::PumpUntil([&] { return notices_.heard.size() == 2; }));
  RobotVirtualPen_Plug("RP-2", 7, 16000, 11600);
  ASSERT_EQ(1, RobotVirtualPen_WaitIdle(10000));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return notices_.heard.size() == 3; }));
  EXPECT_EQ(notices_.heard[1].what, "disconnected RP-1");
  EXPECT_EQ(notices_.heard[2].what, "connected RP-2");
  for (const auto& n : notices_.heard) EXPECT_EQ(n.thread, ui);

  // Notices still queued when the handler goes are freed with it.
  RobotVirtualPen_Unplug();
  ASSERT_EQ(1, RobotVirtualPen_WaitIdle(10000));
  engine_->RemoveDelegate(handler_.get());
  handler_.reset(new PenHandler(nullptr));
  engine_->AddDelegate(handler_.get(), false);
}

}  // namespace
