// The classroom window's controls and callbacks, driven as a user drives
// them: clicks and hovers posted to the window, a virtual pen plugged in
// and out, the question picture chosen in the real open dialog, and the
// lesson clock, break schedule and risk warning on the window's timers,
// with the stand-in and its zone server as the peers.
#include <gtest/gtest.h>
#include <win32/mmsystem.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "classroom_window_fixture.h"
#include "common/json_writer.h"
#include "common/windows/MaskWindow.h"
#include "tools/FileDialog.h"
#include "common/windows/Tooltip.h"
#include "platform/win32/dialogs/tests/dialog_test_support.h"
#include "virtual_pen_engine.h"
#include "whiteboard_support.h"
#include "window_support.h"
#include "windows/DebugWnd.h"
#include "windows/PenRepairWnd.h"
#include "windows/QAPictureWnd.h"
#include "windows/RecessWnd.h"

namespace {

using namespace classroom_test;

// Lines of files other than the classroom window's.
class FileLog : public google::LogSink {
 public:
  // Registering is the last step, in the constructor body, because from then on any thread that
  // logs can call send(), which needs file_, mutex_ and lines_ already built. The destructor
  // unregisters before those members go.
  explicit FileLog(std::string file) : file_(std::move(file)) { google::AddLogSink(this); }
  ~FileLog() override { google::RemoveLogSink(this); }
  // glog calls this on whichever thread writes the line, while the test thread reads through
  // Count(), so lines_ is touched under mutex_. file_ is const and is compared before the lock is
  // taken.
  void send(google::LogSeverity, const char*, const char* base_filename, int, const google::LogMessageTime&,
            const char* message, size_t message_len) override {
    // The name arrives without its directory, so file_ has to be a bare name such as
    // "RecessWnd.cpp".
    if (file_ != base_filename) return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message, message_len);
  }
  // Counts whole lines that equal the text; a line that merely contains it adds nothing, as each
  // comparison adds 0 or 1.
  size_t Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& l : lines_) n += l == line;
    return n;
  }

 private:
  const std::string file_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Where the window's positions went while it moved.
class MoveLog : public DuiLib::IMessageFilterUI {
 public:
  // Runs on the window's thread ahead of its own handling. The handled flag is left as it came, so
  // the window still processes the message and its movement is not disturbed.
  LRESULT MessageHandler(UINT message, WPARAM, LPARAM lparam, bool&) override {
    if (message == WM_WINDOWPOSCHANGED) {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
      // A resize or a z-order change sends the same message with SWP_NOMOVE set; counting those
      // would add positions the window never moved to.
      if (!(pos->flags & SWP_NOMOVE)) moves.push_back(POINT{pos->x, pos->y});
    }
    return 0;
  }
  std::vector<POINT> moves;
};

// Fixture for a lesson that starts with the pen unplugged. The window lives on the ui_ thread
// while the test body runs on its own, so controls are looked up inside OnUi, ui_.Run or
// PumpUntilOn, and effects of posted clicks are polled for. Usage events pile up on the server, so
// tests note a count first and compare against it.
class ClassroomControlsTest : public ClassroomTest {
 protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    // Each lesson starts without a pen.
    pen_.Start(ui_);
    // Starting the engine brings one connected pen with it. It is unplugged here, and the count is
    // polled because the engine notices the change some time after Plug returns.
    ASSERT_EQ(pen_->GetConnectedCount(), 1);
    Plug(false);
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return pen_->GetConnectedCount() == 0; }));
  }
  void TearDown() override {
    // The base teardown goes first because params.pen handed the engine to the lesson; stopping
    // the engine earlier would take it away from a lesson still in use.
    ClassroomTest::TearDown();
    pen_.Stop(ui_);
  }

  // A lesson with the pen engine, joined to the zone.
  void OpenWithPen(const std::function<void(Json::Value&)>& edit = nullptr) {
    MakeZone();
    // An empty edit leaves the room reply as it is; otherwise edit changes the reply before the
    // parameters are built from it.
    ClassroomEnterParams params = Params(RoomReply(edit), true);
    // Has to be set before Enter, which takes the parameters; the lesson gets the fixture's engine
    // and does not make its own.
    params.pen = pen_.get();
    Enter(params);
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
    // The window's started flag does not show that the server has seen the student, so the join
    // entry is awaited too. Tests that look for zone messages build on both.
    ASSERT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  }
  void Plug(bool in) { ASSERT_TRUE(pen_.Plug(ui_, in)); }
  // A board of tab `tab` made current.
  WhiteBoard* AddBoard(int tab) {
    WhiteBoard* board = nullptr;
    ui_.Run([&] {
      // The board is created with the same tab number it is registered under, then made current,
      // in one Run so the window never handles a message between the steps. Tests rely on the
      // current board's tab, as with the courseware messages of tab 4.
      board = WhiteBoard::Create(TabInfo{1, "白板01", 2, "", {}}, tab, hwnd_);
      room_->whiteboard_manager().AddWhiteboard(tab, board);
      room_->SetCurrentWhiteboard(board);
    });
    return board;
  }
  // Callers use the result without a null check, so the name must exist in the window's skin.
  DuiLib::CControlUI* Control(const wchar_t* name) { return room_->m_PaintManager.FindControl(name); }
  bool Selected(const wchar_t* name) {
    return OnUi<bool>([&] {
      // GetInterface gives null for a control that is no option, and the function then answers
      // false, the same as for an unselected one.
      auto* option = static_cast<DuiLib::COptionUI*>(Control(name)->GetInterface(L"Option"));
      return option && option->IsSelected();
    });
  }
  std::wstring Image(const wchar_t* name, const wchar_t* which) {
    // The path is copied into a wstring on the window's thread, so the caller does not hold a
    // pointer into the control. Any value of which other than "normal" or "hot" reads the pushed
    // image.
    return OnUi<std::wstring>([&] {
      auto* button = static_cast<DuiLib::CButtonUI*>(Control(name)->GetInterface(L"Button"));
      if (std::wstring(which) == L"normal") return std::wstring(button->GetNormalImage());
      if (std::wstring(which) == L"hot") return std::wstring(button->GetHotImage());
      return std::wstring(button->GetPushedImage());
    });
  }
  // The pointer over a control of the window, then away from every one.
  void Hover(const wchar_t* name) {
    ui_.Run([&] {
      // The layout is brought up to date first, since the pointer position is worked out from the
      // control's rectangle and a pending layout would give an old one.
      room_->m_PaintManager.UpdateLayout();
      PostMessageW(hwnd_, WM_MOUSEMOVE, 0, aulix_test::CentreOf(Control(name)));
    });
    // The move was posted, so an empty task is queued behind it; once that has run, the hover has
    // been handled and callers may check even for things that did not appear.
    ui_.RunAfterPosted([] {});
  }
  void LeaveControls() {
    // A client position meant to lie clear of the hovered controls, so that the palette or tooltip
    // of the last one goes away.
    ui_.Run([&] { PostMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(500, 300)); });
    ui_.RunAfterPosted([] {});
  }
  // The control's top-left corner on the screen.
  POINT ScreenCorner(const wchar_t* name) {
    return OnUi<POINT>([&] {
      // GetPos is relative to the window's client area, while the palettes and tooltips are
      // compared by their screen rectangles, hence the conversion.
      const RECT r = Control(name)->GetPos();
      POINT at{r.left, r.top};
      ClientToScreen(hwnd_, &at);
      return at;
    });
  }
  size_t Events(const std::string& name) { return report_test::UsageEvents(*server_, name).size(); }
  bool WaitEvents(const std::string& name, size_t n) {
    // Waits for at least n, so a surplus event passes unnoticed. A test that needs the exact
    // number reads Events() afterwards, as the question picture test does for its confirm event.
    return WaitFor([&] { return Events(name) >= n; });
  }
  static RECT Rect(HWND hwnd) {
    // Starts as zeros, so a window handle that is no longer valid gives an empty rectangle and not
    // random numbers.
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }

  // Started in SetUp and stopped in TearDown, both times with the fixture's ui_ thread, which
  // therefore has to be running at both points.
  VirtualPenEngine pen_;
};

// Matches on the start of the text, so MsgType must be the first key and another key must follow
// it. The comma ends the number: type 81 does not match a message that begins with
// {"MsgType":811,.
bool IsMessage(const Json::Value& e, int type) {
  return e["type"] == "message" &&
         e["data"].asString().rfind("{\"MsgType\":" + std::to_string(type) + ",", 0) == 0;
}

TEST_F(ClassroomControlsTest, TitleBarButtonsTellTheTeacherThenMinimise) {
  OpenWithPen();
  Click(L"btnMin");
  const Json::Value told = Received([](const Json::Value& e) { return IsMessage(e, 811); });
  ASSERT_FALSE(told.isNull());
  EXPECT_EQ(told["receiver"].asInt(), kTeacher);
  EXPECT_NE(told["data"].asString().find("学生最小化了客户端窗口"), std::string::npos) << told;
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return IsIconic(hwnd_) != FALSE; }));

  ui_.Run([&] {
    ShowWindow(hwnd_, SW_RESTORE);
    // The button is made visible by hand because a click posted to a hidden control would not
    // reach it; the restore button below gets the same treatment.
    Control(L"btnMax")->SetVisible(true);
  });
  Click(L"btnMax");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return IsZoomed(hwnd_) != FALSE; }));
  ui_.Run([&] { Control(L"btnRestore")->SetVisible(true); });
  Click(L"btnRestore");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return !IsZoomed(hwnd_) && !IsIconic(hwnd_); }));
  // Only the minimise tells the teacher.
  EXPECT_EQ(CountReceived([](const Json::Value& e) { return IsMessage(e, 811); }), 1u);
}

TEST_F(ClassroomControlsTest, MarkRefreshAndEyeProtection) {
  OpenWithPen();
  // Counts taken before the clicks, so that events already on the server do not satisfy the waits
  // below.
  const size_t marks = Events("v2_class_mark_click"), refreshes = Events("v2_class_refresh_click");
  Click(L"mark_button");
  const Json::Value mark = Received([](const Json::Value& e) { return IsMessage(e, 828); });
  ASSERT_FALSE(mark.isNull());
  Json::Value marked;
  ASSERT_TRUE(json_read::Parse(mark["data"].asString(), &marked));
  // The message is parsed and written out again so that spacing does not matter, while the whole
  // object is still compared: an additional field would fail the test.
  EXPECT_EQ(WriteJsonCompact(marked, false), "{\"MsgType\":828,\"role\":1}");
  EXPECT_TRUE(log_.Wait("ShowToast 标记成功"));
  EXPECT_TRUE(WaitEvents("v2_class_mark_click", marks + 1));

  // Without a board only the event; with one the board refreshes.
  Click(L"refresh_button");
  EXPECT_TRUE(WaitEvents("v2_class_refresh_click", refreshes + 1));
  WhiteBoard* board = AddBoard(1);
  whiteboard_test::Recorder heard;
  // The recorder takes the room's place as the board's delegate for one click. It is a local
  // object, so the room is put back on the window's thread before the test goes on, and the board
  // is not left pointing at it.
  ui_.Run([&] { board->delegate = &heard; });
  Click(L"refresh_button");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return heard.Count("refresh") == 1; }));
  EXPECT_TRUE(WaitEvents("v2_class_refresh_click", refreshes + 2));
  ui_.Run([&] { board->delegate = room_; });

  // The eye-protection option: "0" as it turns on, "1" as it turns off,
  // the mask following it.
  const size_t eyes = Events("v2_inclass_eye_protect_click");
  Click(L"eye_protect_button");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return room_->eye_mask()->IsShown(); }));
  EXPECT_TRUE(OnUi<bool>([&] { return IsWindowVisible(room_->eye_mask()->GetHWND()) != FALSE; }));
  Click(L"eye_protect_button");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return !room_->eye_mask()->IsShown(); }));
  // Both events must have arrived before the list is fetched, because the entries at eyes and eyes
  // + 1 are read without a further size check.
  ASSERT_TRUE(WaitEvents("v2_inclass_eye_protect_click", eyes + 2));
  const std::vector<Json::Value> sent = report_test::UsageEvents(*server_, "v2_inclass_eye_protect_click");
  EXPECT_EQ(sent[eyes]["event_args"]["type"].asString(), "0") << sent[eyes];
  EXPECT_EQ(sent[eyes + 1]["event_args"]["type"].asString(), "1") << sent[eyes + 1];
}

TEST_F(ClassroomControlsTest, TheDebugButtonShowsOnlyWithItsMarkerFile) {
  const std::string marker = GetExeDirectory() + "/debug.txt";
  // Clears a marker that an aborted run may have left, which would make the first check fail.
  std::remove(marker.c_str());
  EXPECT_FALSE(ClassRoom1V1Impl::IsDebugMode());
  // The temporary stream closes at the end of this statement, so the file is complete on disk when
  // the next line looks for it.
  std::ofstream(marker) << "1";
  EXPECT_TRUE(ClassRoom1V1Impl::IsDebugMode());
  OpenWithPen();
  // Deleted as soon as the window is open and ahead of the checks, so that a failing check does
  // not leave the marker behind for other tests. The button keeps the state it was given while the
  // lesson opened.
  std::remove(marker.c_str());
  EXPECT_TRUE(OnUi<bool>([&] { return Control(L"debug_button")->IsVisible(); }));
  // The debug window already exists at this point, still hidden, and is found by its class name;
  // the clicks below decide whether it becomes visible.
  HWND debug = FindWindowW(L"debug_wnd", nullptr);
  ASSERT_NE(debug, nullptr);
  // No board: nothing opens.
  Click(L"debug_button");
  ui_.RunAfterPosted([] {});
  EXPECT_FALSE(IsWindowVisible(debug));
  // A picture board: the debug window, centred on the classroom.
  AddBoard(1);
  Click(L"debug_button");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return IsWindowVisible(debug) != FALSE; }));
  const RECT own = OnUi<RECT>([&] { return Rect(hwnd_); });
  const RECT shown = OnUi<RECT>([&] { return Rect(debug); });
  // One pixel of tolerance, because halving the sum of two edges drops the half when the sum is
  // odd.
  EXPECT_NEAR((shown.left + shown.right) / 2, (own.left + own.right) / 2, 1);
  EXPECT_NEAR((shown.top + shown.bottom) / 2, (own.top + own.bottom) / 2, 1);
}

TEST_F(ClassroomControlsTest, PalettesAndTooltipsOnHover) {
  OpenWithPen();
  // No pen: the pen's palette stays hidden, the mouse's shows.
  Hover(L"optPenSelect");
  EXPECT_FALSE(OnUi<bool>([&] { return IsWindowVisible(room_->pen_palette()->GetHWND()) != FALSE; }));
  LeaveControls();
  const POINT mouse = ScreenCorner(L"optMouseSelect");
  Hover(L"optMouseSelect");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return IsWindowVisible(room_->mouse_palette()->GetHWND()) != FALSE; }));
  const RECT at = OnUi<RECT>([&] { return Rect(room_->mouse_palette()->GetHWND()); });
  EXPECT_EQ(at.left, mouse.x);
  // The palette is 56 high and starts 66 above the button's top edge, so it ends 10 pixels above
  // the button.
  EXPECT_EQ(at.top, mouse.y - 66);
  EXPECT_EQ(at.right - at.left, 116);
  EXPECT_EQ(at.bottom - at.top, 56);
  EXPECT_EQ(OnUi<std::wstring>([&] { return aulix_test::Text(room_->mouse_palette(), L"title"); }), L"鼠标书写");
  // The two palettes report which tool they belong to: 1 for the mouse here, 0 for the pen further
  // down.
  EXPECT_EQ(OnUi<int>([&] { return room_->mouse_palette()->context(); }), 1);
  LeaveControls();

  Plug(true);
  const POINT pen = ScreenCorner(L"optPenSelect");
  Hover(L"optPenSelect");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return IsWindowVisible(room_->pen_palette()->GetHWND()) != FALSE; }));
  const RECT pen_at = OnUi<RECT>([&] { return Rect(room_->pen_palette()->GetHWND()); });
  EXPECT_EQ(pen_at.left, pen.x);
  EXPECT_EQ(pen_at.top, pen.y - 66);
  EXPECT_EQ(OnUi<std::wstring>([&] { return aulix_test::Text(room_->pen_palette(), L"title"); }), L"数码板书写");
  EXPECT_EQ(OnUi<int>([&] { return room_->pen_palette()->context(); }), 0);
  LeaveControls();

  // dx and dy run from the control's top-left corner to the tooltip's. The first three tips sit 34
  // pixels above their control; the last two sit 10 to the right and 37 below.
  const struct {
    const wchar_t* control;
    const wchar_t* text;
    int dx, dy;
  } tips[] = {{L"btnEraser", L"橡皮擦", 0, -34}, {L"eye_protect_button", L"护眼", 0, -34},
              {L"mark_button", L"标记", 0, -34},   {L"refresh_button", L"刷新", 10, 37},
              {L"tech_help_button", L"技术帮助", 10, 37}};
  HWND tip = OnUi<HWND>([&] { return room_->tooltip()->GetHWND(); });
  for (const auto& t : tips) {
    const POINT corner = ScreenCorner(t.control);
    Hover(t.control);
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return IsWindowVisible(tip) != FALSE; })) << t.text;
    const RECT r = OnUi<RECT>([&] { return Rect(tip); });
    EXPECT_EQ(r.left, corner.x + t.dx) << t.text;
    EXPECT_EQ(r.top, corner.y + t.dy) << t.text;
    EXPECT_EQ(OnUi<std::wstring>([&] { return aulix_test::Text(room_->tooltip(), L"tiptext_label"); }), t.text);
    LeaveControls();
    // The tip must be gone before the next control is hovered; otherwise the next wait for a
    // visible tip could be met by this one, still showing the earlier text.
    EXPECT_TRUE(PumpUntilOn(ui_, [&] { return !IsWindowVisible(tip); })) << t.text;
  }
  // The title bar buttons have no tooltip. No wait is needed before the check, since Hover returns
  // after the move was handled.
  for (const wchar_t* corner : {L"btnMin", L"btnMax", L"btnClose"}) {
    Hover(corner);
    EXPECT_FALSE(OnUi<bool>([&] { return IsWindowVisible(tip) != FALSE; })) << corner;
    LeaveControls();
  }
}

TEST_F(ClassroomControlsTest, ThePenButtonOpensOneRepairWindowUntilAPenConnects) {
  OpenWithPen();
  // No pen at the start: the pen's icon says so and the mouse writes.
  EXPECT_EQ(Image(L"optPenSelect", L"normal"), L"images/tools_bar/icon_line_error.png");
  // The tool state is 2 while the mouse writes and 1 while the pen does; the end of this test goes
  // from 1 back to 2 by unplugging.
  EXPECT_EQ(OnUi<int>([&] { return room_->tool_state(); }), 2);
  const size_t asked = Events("v2_class_smartpen_connect_click");
  Click(L"optPenSelect");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->pen_repair() && IsWindowVisible(room_->pen_repair()->GetHWND()); }));
  PenRepairWnd* repair = OnUi<PenRepairWnd*>([&] { return room_->pen_repair(); });
  // Hidden from outside, not closed, so the second click has to bring back the same window; the
  // pointer comparison below would catch a second one.
  ui_.Run([&] { ShowWindow(repair->GetHWND(), SW_HIDE); });
  Click(L"optPenSelect");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return IsWindowVisible(repair->GetHWND()) != FALSE; }));
  EXPECT_EQ(OnUi<PenRepairWnd*>([&] { return room_->pen_repair(); }), repair);
  EXPECT_TRUE(WaitEvents("v2_class_smartpen_connect_click", asked + 2));

  // Connecting swaps the icon and closes the repair window.
  Plug(true);
  EXPECT_TRUE(PumpUntilOn(ui_, [&] {
    // Window and icon are polled in one condition because both change in answer to the connection,
    // which arrives after Plug returns.
    return room_->pen_repair() == nullptr &&
           static_cast<DuiLib::COptionUI*>(Control(L"optPenSelect"))->GetNormalImage() ==
               std::wstring(L"images/tools_bar/icon_line_normal.png");
  }));
  EXPECT_EQ(Image(L"optPenSelect", L"hot"), L"images/tools_bar/icon_line_normal_hover.png");
  // With a pen the button opens nothing more.
  Click(L"optPenSelect");
  ui_.RunAfterPosted([] {});
  EXPECT_EQ(OnUi<PenRepairWnd*>([&] { return room_->pen_repair(); }), nullptr);
  // With a pen connected the click is not reported either, so the count stays at the two earlier
  // clicks.
  EXPECT_EQ(Events("v2_class_smartpen_connect_click"), asked + 2);

  // Writing with the pen, then disconnecting: back to mouse writing.
  Click(L"optMouseSelect");
  Click(L"optPenSelect");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->tool_state() == 1; }));
  Plug(false);
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return room_->tool_state() == 2; }));
  EXPECT_EQ(Image(L"optPenSelect", L"normal"), L"images/tools_bar/icon_line_error.png");
  EXPECT_EQ(Image(L"optPenSelect", L"hot"), L"images/tools_bar/icon_line_error_hover.png");
  EXPECT_EQ(OnUi<std::wstring>([&] {
              return std::wstring(static_cast<DuiLib::COptionUI*>(Control(L"optPenSelect"))->GetSelectedImage());
            }),
            L"images/tools_bar/icon_line_error.png");
}

// The room object is built without a window or a lesson, and the pen callbacks are called on it
// directly. Both must leave the tool state at 0, its value before either the mouse or the pen is
// chosen.
TEST(ClassroomPenNoticeTest, BeforeTheStartNothingChanges) {
  testing_support::TempDataRoot root;
  testing_support::UiThread ui;
  VirtualPenEngine pen;
  pen.Start(ui);
  ASSERT_TRUE(pen.Plug(ui, false));
  ui.Run([&] {
    RoomInfo info;
    info.course_id = kCourse;
    info.pen = pen.get();
    // Created and destroyed within this one task on the window's thread, so the room is gone
    // before the engine it was given is stopped.
    auto room = std::make_unique<ClassRoom1V1Impl>(info);
    room->OnPenDisconnected("RP-1");
    EXPECT_EQ(room->tool_state(), 0);
    room->OnPenConnected("RP-1");
    EXPECT_EQ(room->tool_state(), 0);
  });
  pen.Stop(ui);
}

TEST_F(ClassroomControlsTest, EraserAndPenOptions) {
  OpenWithPen();
  WhiteBoard* board = AddBoard(1);
  const size_t erasers = Events("v2_eraser_click");
  // After mouse writing the eraser goes back to the mouse.
  ASSERT_EQ(OnUi<int>([&] { return room_->tool_state(); }), 2);
  Click(L"btnEraser");
  // On the board, tool 3 is the eraser and tool 1 the pen.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return board->GetTool() == 3; }));
  EXPECT_FALSE(Selected(L"optPenSelect"));
  EXPECT_FALSE(Selected(L"optMouseSelect"));
  // The tool state still names the mouse while the eraser is on. That memory decides which option
  // the second click selects again.
  EXPECT_EQ(OnUi<int>([&] { return room_->tool_state(); }), 2);
  Click(L"btnEraser");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return !static_cast<DuiLib::COptionUI*>(Control(L"btnEraser"))->IsSelected(); }));
  EXPECT_TRUE(Selected(L"optMouseSelect"));
  EXPECT_FALSE(Selected(L"optPenSelect"));
  EXPECT_NE(OnUi<int>([&] { return board->GetTool(); }), 3);
  EXPECT_TRUE(WaitEvents("v2_eraser_click", erasers + 1));

  // The pen option writes with the pen; the eraser then returns to it.
  Click(L"optPenSelect");
  // Board and room are checked together, since the eraser's way back depends on the room's state
  // as well as on the board's tool.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return board->GetTool() == 1 && room_->tool_state() == 1; }));
  EXPECT_FALSE(Selected(L"optMouseSelect"));
  Click(L"btnEraser");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return board->GetTool() == 3; }));
  Click(L"btnEraser");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return board->GetTool() == 1; }));
  EXPECT_TRUE(Selected(L"optPenSelect"));
  EXPECT_FALSE(Selected(L"btnEraser"));
  EXPECT_TRUE(WaitEvents("v2_eraser_click", erasers + 2));
  // The pen option while the eraser is on clears the eraser.
  Click(L"btnEraser");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return board->GetTool() == 3; }));
  Click(L"optPenSelect");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return board->GetTool() == 1; }));
  EXPECT_FALSE(Selected(L"btnEraser"));
  EXPECT_TRUE(Selected(L"optPenSelect"));
}

TEST_F(ClassroomControlsTest, TheQuestionPictureIsChosenInTheDialogOfThePrompt) {
  OpenWithPen();
  // Plain text serves as the upload, so the stored copy can be compared word for word at the end.
  const std::string picture = root_.path() + "/question.txt";
  std::ofstream(picture) << "a question written down";
  const size_t clicks = Events("v2_qa_upload_click"), confirms = Events("v2_qa_upload_confirm_click");
  QAPictureWnd* prompt = OnUi<QAPictureWnd*>([&] {
    QAPictureWnd* p = room_->QuestionPictureWnd();
    p->ShowWindow(true, true);
    return p;
  });
  ASSERT_NE(prompt, nullptr);
  // Asking again gives the same prompt and does not create a second one.
  EXPECT_EQ(OnUi<QAPictureWnd*>([&] { return room_->QuestionPictureWnd(); }), prompt);
  const HWND prompt_hwnd = prompt->GetHWND();

  // Cancelled: a log line, nothing sent.
  ui_.Run([&] { aulix_test::PostClick(prompt, L"up_load_picture_button"); });
  // The click was posted, so ui_.Run returned at once and the window's thread is free to sit in
  // the dialog's own message loop while this thread finds the dialog and presses its buttons.
  HWND dialog = dialog_test::FindDialog(L"打开", dialog_test::IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), prompt_hwnd);
  dialog_test::Press(dialog, IDCANCEL);
  EXPECT_TRUE(log_.Wait("cancel upload file"));
  EXPECT_TRUE(Requests("/commonUploadFile").empty());

  // Chosen: the first path goes up, and its address on to the lesson.
  ui_.Run([&] { aulix_test::PostClick(prompt, L"up_load_picture_button"); });
  dialog = dialog_test::FindDialog(L"打开", dialog_test::IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  // Fills in the dialog's file name field and confirms with IDOK, as if the path had been typed.
  SetDlgItemTextW(dialog, edt1, Utf8ToWide(picture).c_str());
  dialog_test::Press(dialog, IDOK);
  // Waits for the request that hands the address on to the lesson; the first entry of the list is
  // read right after it.
  ASSERT_TRUE(WaitRequest("/qaImage"));
  // The stand-in keeps what came up under the address it answered.
  const std::string address = Requests("/qaImage")[0]["img_url"].asString();
  const std::string base = server_->base_url();
  // Must hold before the address is cut: the base is removed by its length, and what remains is
  // the path given to Get.
  ASSERT_EQ(address.rfind(base + "/www/uploads/", 0), 0u) << address;
  std::string stored;
  EXPECT_EQ(server_->Get(address.substr(base.size()), &stored), 200);
  EXPECT_EQ(stored, "a question written down");
  EXPECT_EQ(Requests("/qaImage")[0]["room_id"].asInt(), room_->room_info().roomid);
  EXPECT_TRUE(WaitEvents("v2_qa_upload_click", clicks + 2));
  EXPECT_TRUE(WaitEvents("v2_qa_upload_confirm_click", confirms + 1));
  // The cancelled round counts as a click but not as a confirmation: two clicks, one confirm. The
  // wait above accepts more than one, so the exact number is checked here.
  EXPECT_EQ(Events("v2_qa_upload_confirm_click"), confirms + 1);
}

TEST_F(ClassroomControlsTest, TheLessonClockLabel) {
  OpenWithPen();
  // Reads the label on the window's thread and returns a copy.
  auto label = [&] { return OnUi<std::wstring>([&] { return Control(L"time_label")->GetText().str(); }); };
  const std::wstring before = label();
  ui_.Run([&] {
    room_->data().course_time = 0;
    SendMessageW(hwnd_, WM_TIMER, kClassClockTimer, 0);
  });
  EXPECT_EQ(label(), before);
  // A course time of 0 leaves the label alone but still counts on to 1.
  EXPECT_EQ(OnUi<int64_t>([&] { return room_->data().course_time.load(); }), 1);
  const struct {
    int64_t seconds;
    const wchar_t* shown;
  } cases[] = {{3725, L"01:02:05"}, {59, L"00:00:59"}, {360000, L"100:00:00"}, {(1ll << 32) + 61, L"00:01:01"}};
  for (const auto& c : cases) {
    ui_.Run([&] {
      room_->data().course_time = c.seconds;
      SendMessageW(hwnd_, WM_TIMER, kClassClockTimer, 0);
    });
    EXPECT_EQ(label(), c.shown) << c.seconds;
  }
}

TEST_F(ClassroomControlsTest, TheBreakStartsAndEndsOnTheLocalSchedule) {
  // The schedule is laid around t: the lesson is entered at t - 600 and the break runs from t to t
  // + 600, so an offset from t is also the time passed since the break began.
  const int64_t t = 1770000000;
  Open([&](Json::Value& r) {
    r["time_stamp"] = static_cast<Json::Int64>(t - 600);
    r["data"]["start_time"] = static_cast<Json::Int64>(t - 1800);
    r["data"]["end_time"] = static_cast<Json::Int64>(t + 1800);
    r["data"]["rest_start_time"] = static_cast<Json::Int64>(t);
    r["data"]["rest_end_time"] = static_cast<Json::Int64>(t + 600);
    r["data"]["rest_time"] = 600;
  }, false);
  FileLog recess_log("RecessWnd.cpp");
  WhiteBoard* board = AddBoard(1);
  // Sets the server clock and sends the timer message by hand. The tick adds a second first, so
  // tick_at(t + 8) acts at t + 9. Both steps share one task, so the window's own timer cannot come
  // in between.
  auto tick_at = [&](int64_t before) {
    ui_.Run([&] {
      room_->data().time_stamp = before;
      SendMessageW(hwnd_, WM_TIMER, kSecondTickTimer, 0);
    });
  };
  // The break window is made with the lesson when a break is planned, and waits hidden until the
  // start.
  ASSERT_NE(OnUi<RecessWnd*>([&] { return room_->recess(); }), nullptr);
  HWND recess = OnUi<HWND>([&] { return room_->recess()->GetHWND(); });
  // Up to 9 s after the start nothing yet; at 10 s 590 s are left.
  tick_at(t + 8);
  EXPECT_FALSE(IsWindowVisible(recess));
  EXPECT_EQ(OnUi<int64_t>([&] { return room_->data().time_stamp.load(); }), t + 9);
  tick_at(t + 9);
  EXPECT_TRUE(OnUi<bool>([&] { return IsWindowVisible(recess) && room_->recess_active(); }));
  // The tick acts at t + 10, and 600 seconds of rest less the 10 already gone leave 590.
  EXPECT_EQ(OnUi<int64_t>([&] { return room_->recess()->remine_time_; }), 590);
  // The state reads 824 once the break has started and 825 once it has ended.
  EXPECT_EQ(room_->recess_state(), 824);
  EXPECT_EQ(log_.Count("StartRecess"), 1u);
  // Over the classroom below its 38-pixel strip, topmost, owned by the
  // board's canvas.
  const RECT own = OnUi<RECT>([&] { return Rect(hwnd_); });
  const RECT cover = OnUi<RECT>([&] { return Rect(recess); });
  EXPECT_EQ(cover.left, own.left);
  EXPECT_EQ(cover.top, own.top + 38);
  EXPECT_EQ(cover.right, own.right);
  EXPECT_EQ(cover.bottom, own.bottom);
  EXPECT_TRUE(GetWindowLongW(recess, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(OnUi<HWND>([&] { return GetWindow(recess, GW_OWNER); }), board->GetCanvasHwnd());
  // Started once only.
  tick_at(t + 30);
  EXPECT_EQ(log_.Count("StartRecess"), 1u);

  // The end once, also when a time message jumped over it.
  tick_at(t + 700);
  EXPECT_FALSE(IsWindowVisible(recess));
  EXPECT_FALSE(room_->recess_active());
  // This tick acts at t + 701, well past the end at t + 600. The end is therefore taken as reached
  // or passed, not as one exact second that a jump could skip.
  EXPECT_EQ(room_->recess_state(), 825);
  tick_at(t + 701);
  // Two ticks have now gone past the end, yet the window was hidden once: the ended state keeps
  // the second from repeating it.
  EXPECT_EQ(recess_log.Count("RecessWnd::Hide"), 1u);
  // No new start after the end.
  tick_at(t + 20);
  // The clock was set back into the break, to t + 21, and the ended state still prevents another
  // start.
  EXPECT_FALSE(IsWindowVisible(recess));
}

TEST_F(ClassroomControlsTest, ABreakTakenAtEntryOrJumpedIntoCountsFromItsStart) {
  const int64_t t = 1770000000;
  const struct {
    int64_t entry, tick_before;  // the server time at entry, before the tick
    int64_t left;                // the countdown shown after the tick
    size_t starts;
  } cases[] = {
      // Entered during the break (500 s left then): the tick does not start
      // it again.
      {t + 100, t + 200, 500, 0},
      // A time message moved the clock past the start's second.
      {t - 600, t + 49, 550, 1},
      // Rest length of the room, not the end time, bounds the countdown.
      {t - 600, t + 599, 0, 0},
  };
  // Each case opens a lesson of its own. Entered at t + 100, 600 - 100 = 500 seconds are left and
  // the tick starts nothing. Jumped to t + 50, the tick starts the break with 550. At t + 600 the
  // 600 seconds of rest are used up, so nothing starts although the end time is t + 900.
  for (const auto& c : cases) {
    Open([&](Json::Value& r) {
      r["time_stamp"] = static_cast<Json::Int64>(c.entry);
      r["data"]["start_time"] = static_cast<Json::Int64>(t - 1800);
    r["data"]["end_time"] = static_cast<Json::Int64>(t + 1800);
    r["data"]["rest_start_time"] = static_cast<Json::Int64>(t);
      r["data"]["rest_end_time"] = static_cast<Json::Int64>(t + 900);
      r["data"]["rest_time"] = 600;
    }, false);
    // Taken after the lesson has opened, because the log goes on across the cases and the entry
    // itself may already have started a break.
    const size_t before = log_.Count("StartRecess");
    ui_.Run([&] {
      room_->data().time_stamp = c.tick_before;
      SendMessageW(hwnd_, WM_TIMER, kSecondTickTimer, 0);
    });
    EXPECT_EQ(log_.Count("StartRecess") - before, c.starts) << c.tick_before - t;
    // A left of 0 marks a case without a countdown, so the break window's remaining time is not
    // read.
    if (c.left) EXPECT_EQ(OnUi<int64_t>([&] { return room_->recess()->remine_time_; }), c.left) << c.tick_before - t;
    ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
    // The old window must be gone before the next case opens a new lesson in the same fixture; the
    // handle is then cleared so that nothing uses a dead window.
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hwnd_); }));
    hwnd_ = nullptr;
  }
}

TEST_F(ClassroomControlsTest, WithoutABreakWindowStartDoesNothingAndEndLogs) {
  Open([](Json::Value& r) { r["data"]["rest_start_time"] = 0; }, false);
  // A rest start of 0 means no planned break, and then no break window is created at all.
  ASSERT_EQ(OnUi<RecessWnd*>([&] { return room_->recess(); }), nullptr);
  ui_.Run([&] {
    // Both calls have to cope with the missing window. The start leaves no log line and does not
    // set the active flag, while the end still logs, with a 1 in the text when the window is
    // absent.
    room_->StartRecess(300);
    room_->EndRecess();
  });
  EXPECT_FALSE(room_->recess_active());
  EXPECT_EQ(log_.Count("StartRecess"), 0u);
  EXPECT_EQ(log_.Count("EndRecess: recess_wnd_ = 1"), 1u);
  // A lesson without a planned break never starts one on its own.
  ui_.Run([&] {
    room_->data().time_stamp = 1770000010;
    SendMessageW(hwnd_, WM_TIMER, kSecondTickTimer, 0);
  });
  // The state is still -1, its value before any break has started or ended.
  EXPECT_EQ(room_->recess_state(), -1);
}

TEST_F(ClassroomControlsTest, RingAndShakePlaysTheArrivalSoundAndShakesBack) {
  OpenWithPen();
  // A local filter, added and removed inside the same task as the shake, so the window never keeps
  // a pointer to it after the test.
  MoveLog moves;
  ui_.Run([&] {
    // Moved before the filter is added, so this move is not recorded. The point 200, 150 is the
    // centre of the circle checked below.
    MoveWindow(hwnd_, 200, 150, 1100, 662, TRUE);
    room_->m_PaintManager.AddMessageFilter(&moves);
    win32_RecordSoundCalls(true);
    room_->RingAndShake();
    room_->m_PaintManager.RemoveMessageFilter(&moves);
  });
  // The calls are fetched before recording is switched off.
  const std::vector<std::string> sounds = win32_TakeSoundCalls();
  win32_RecordSoundCalls(false);
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0], GetExeDirectory() + "/sound/st_login.wav");
  // Eight points around 200, 150, at 8 pixels straight out or 6 and 6 on the diagonals: the first
  // is 200 - 6, 150 + 6. Five rounds make 40 moves, and one more brings the window home, 41 in
  // total.
  const POINT round[8] = {{194, 156}, {200, 158}, {206, 156}, {208, 150},
                          {206, 144}, {200, 142}, {194, 144}, {192, 150}};
  // Has to stop the test on a mismatch, since the entries up to index 40 are read below.
  ASSERT_EQ(moves.moves.size(), 41u);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(moves.moves[i].x, round[i % 8].x) << i;
    EXPECT_EQ(moves.moves[i].y, round[i % 8].y) << i;
  }
  EXPECT_EQ(moves.moves[40].x, 200);
  EXPECT_EQ(moves.moves[40].y, 150);
  const RECT r = OnUi<RECT>([&] { return Rect(hwnd_); });
  EXPECT_EQ(r.left, 200);
  // The shake moves the window without changing its width, and the window is not left topmost.
  EXPECT_EQ(r.right - r.left, 1100);
  EXPECT_FALSE(GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(ClassroomControlsTest, ClassLogsAndTheCoursewareMessages) {
  OpenWithPen();
  ui_.Run([&] {
    // A clock beyond 32 bits: the log entry carries the low bits, so 2^32 + 77 is reported as 77.
    room_->data().course_time = (1ll << 32) + 77;
    room_->ReportClassLog(1);
  });
  {
    // The lesson's records are shared with other threads, so they are read under their mutex; the
    // inner block releases it before the wait on the log.
    std::lock_guard<std::mutex> lock(lesson_.mutex);
    ASSERT_GE(lesson_.codes.size(), 2u);
    // The start's and this one, with the course and the clock's low bits.
    EXPECT_EQ(lesson_.codes.front(), 1);
    EXPECT_EQ(lesson_.courses.back(), kCourse);
    EXPECT_EQ(lesson_.ticks.back(), 77);
  }
  // The lesson's start already logged the same line, so the second occurrence is the one that
  // belongs to this call.
  EXPECT_TRUE(log_.Wait("class log: 1", 2));

  // Without a board neither message goes out.
  ui_.Run([&] {
    room_->OnWhiteBoardStatusChanged(1, 1);
    room_->OnRefreshCourseware();
  });
  WhiteBoard* board = AddBoard(4);
  ui_.Run([&] {
    // The current board has tab 4, so a status for tab 3 must be dropped. The single 118 received
    // therefore has to carry tab 4 and status 2.
    room_->OnWhiteBoardStatusChanged(3, 1);  // another tab
    room_->OnWhiteBoardStatusChanged(4, 2);
    room_->OnRefreshCourseware();
  });
  (void)board;
  const Json::Value status = Received([](const Json::Value& e) { return IsMessage(e, 118); });
  ASSERT_FALSE(status.isNull());
  Json::Value m118, m119;
  ASSERT_TRUE(json_read::Parse(status["data"].asString(), &m118));
  EXPECT_EQ(m118["tab_id"].asInt(), 4);
  EXPECT_EQ(m118["status"].asInt(), 2);
  const Json::Value refresh = Received([](const Json::Value& e) { return IsMessage(e, 119); });
  ASSERT_FALSE(refresh.isNull());
  ASSERT_TRUE(json_read::Parse(refresh["data"].asString(), &m119));
  EXPECT_EQ(m119["tab_id"].asInt(), 4);
  // Counted once the 119 has come in, which was sent last. An extra message from the calls without
  // a board or from the other tab would show up here.
  EXPECT_EQ(CountReceived([](const Json::Value& e) { return IsMessage(e, 118); }), 1u);
  EXPECT_EQ(CountReceived([](const Json::Value& e) { return IsMessage(e, 119); }), 1u);
}

}  // namespace
