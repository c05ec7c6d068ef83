// The classroom's tool bar on a real X server, driven through XTest as a
// user drives it: the pointer over the writing options opens their
// palettes, over the title bar's buttons their tooltips, a click sets the
// eraser through the eye-protection mask, and the break window covers the
// lesson below its title strip.
// Each state is read back from the screen and kept as a picture.
#include <windows.h>
// gtest before Xlib: Xlib's macros break gtest's names.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <memory>
#include <string>

#include "classroom_window_fixture.h"
#include "common/windows/MaskWindow.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "common/windows/Tooltip.h"
#include "virtual_pen_engine.h"
#include "testing/ibus_session.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xtest_input.h"
#include "testing/xvfb.h"
#include "window_support.h"
#include "windows/RecessWnd.h"
#include "windows/chat/ChatWnd.h"
#include "windows/chat/QuickTalkWnd.h"

// Xlib last: its Status and None macros break the layer's names.
#include <X11/Xlib.h>

namespace {

using namespace classroom_test;

// The student's chat lines the zone server took, in order, each with the
// member it went to as "to".
std::vector<Json::Value> ChatLines(const testing_support::DevServer& server) {
  std::vector<Json::Value> lines;
  for (const Json::Value& e : kavmo_test::SentEntries(server, 811)) {
    Json::Value line = kavmo_test::ParseJson(e["data"].asString())["msg"];
    line["to"] = e["receiver"];
    if (line["role"] == 1) lines.push_back(line);
  }
  return lines;
}

class ClassroomOnX11 : public ClassroomTest {
 protected:
  static void SetUpTestSuite() { StartScreen(false); }
  // With `pinyin`, Debian's ibus with its pinyin engine is the display's
  // input method, when it is installed.
  static void StartScreen(bool pinyin) {
    setenv("KESTRIN_DISPLAY", "x11", 1);
    xvfb_ = new testing_support::XvfbDisplay();
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    ASSERT_NE(peer_, nullptr);
    if (pinyin) {
      ibus_ = new testing_support::IbusSession(xvfb_->name());
      setenv("XMODIFIERS", "@im=ibus", 1);
    }
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    ClassroomTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    ClassroomTest::TearDownTestSuite();
    win32_ShutdownDisplayBackend();
    delete ibus_;
    ibus_ = nullptr;
    unsetenv("XMODIFIERS");
    if (peer_) XCloseDisplay(peer_);
    peer_ = nullptr;
    delete xvfb_;
    xvfb_ = nullptr;
    unsetenv("KESTRIN_DISPLAY");
  }
  void SetUp() override {
    ClassroomTest::SetUp();
    pen_.Start(ui_);
  }
  void TearDown() override {
    ClassroomTest::TearDown();
    pen_.Stop(ui_);
  }

  // The lesson at 1100 x 662 from (20, 20) on the screen, with a planned
  // break from `t`, shown by the X server.
  void OpenOnScreen(int64_t t) {
    MakeZone();
    ClassroomEnterParams params = Params(RoomReply(WithBreak(t - 600, t, t + 600, 600)), true);
    // No live picture: two reads of a still screen agree.
    params.camera_name = "";
    params.pen = pen_.get();
    Enter(params);
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
    ui_.Run([&] {
      // The first lessons of a version open under the guide: the user
      // closes it first.
      if (HWND guide = FindWindowW(L"guide_wnd", nullptr)) DestroyWindow(guide);
      MoveWindow(hwnd_, 20, 20, 1100, 662, TRUE);
    });
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return win32_GetX11Window(hwnd_) != 0; }));
    // The video tiles keep painting: shown and painted once is enough.
    ASSERT_NE(testing_support::WaitPaintedWindow(peer_, "Zorbel1对1-学生端", 20), 0u);
  }
  // The centre of a control of the classroom window on the screen.
  POINT Centre(const wchar_t* name) { return CentreIn(room_, name); }
  // The centre of a control of a kit window on the screen.
  POINT CentreIn(DuiLib::WindowImplBase* window, const wchar_t* name) {
    return OnUi<POINT>([&] {
      window->m_PaintManager.UpdateLayout();
      const RECT r = window->m_PaintManager.FindControl(name)->GetPos();
      POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen(window->GetHWND(), &at);
      return at;
    });
  }
  bool ShownOnScreen(HWND hwnd) {
    return PumpUntilOn(ui_, [&] { return IsWindowVisible(hwnd) && win32_GetX11Window(hwnd) != 0; });
  }
  // What the screen shows of `area` now, kept as `name`.png.
  testing_support::WindowPixels Shot(const RECT& area, const std::string& name) {
    // Every window's newest frame on the server first.
    ui_.RunAfterPosted([] {});
    XSync(peer_, False);
    testing_support::ScreenFrame screen;
    EXPECT_TRUE(testing_support::ReadFrameNow(peer_, DefaultRootWindow(peer_), &screen));
    const int x0 = std::max<int>(0, area.left), y0 = std::max<int>(0, area.top);
    const int x1 = std::min<int>(screen.width, area.right), y1 = std::min<int>(screen.height, area.bottom);
    std::vector<uint32_t> cut;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) cut.push_back(screen.rgb[size_t(y) * screen.width + x]);
    testing_support::WindowPixels p = testing_support::FromRgb(cut, x1 - x0, y1 - y0);
    EXPECT_TRUE(testing_support::WritePng(p, aulix_test::ShotPath(name + ".png")));
    return p;
  }
  static RECT Rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }

  // The right column's chat and a click into its send box.
  ChatWnd* Chat() { return OnUi<ChatWnd*>([&] { return room_->right_panel()->chat(); }); }
  void ClickIntoTheChatBox(testing_support::XTestInput& input, ChatWnd* chat) {
    const POINT box = CentreIn(chat, L"richSend");
    input.Click(box.x, box.y);
  }
  std::wstring BoxText(ChatWnd* chat) {
    return OnUi<std::wstring>([&] { return chat->send_box()->GetText().str(); });
  }
  std::wstring BubbleText(ChatWnd* chat, int i) {
    return OnUi<std::wstring>([&] {
      DuiLib::CControlUI* c = chat->m_PaintManager.FindSubControlByName(chat->bubbles()->GetItemAt(i), L"chat_text");
      return c ? c->GetText().str() : L"<none>";
    });
  }
  bool WaitBubbles(ChatWnd* chat, int n) {
    return PumpUntilOn(ui_, [&] { return chat->bubbles()->GetCount() == n; });
  }

  static inline testing_support::XvfbDisplay* xvfb_ = nullptr;
  static inline testing_support::IbusSession* ibus_ = nullptr;
  static inline Display* peer_ = nullptr;
  VirtualPenEngine pen_;
};

// The board fills the area between title and tool bar; the tab strip lies
// over its top, also once a board is shown after it.
TEST_F(ClassroomOnX11, TheTabStripStaysOverTheShownBoard) {
  OpenOnScreen(1770000000);
  ui_.Run([&] {
    room_->InitCourseware(ParseText(R"({"title":"图形","course_type":1,"courseware":[{"url":")" +
                                    server_->base_url() + R"(/files/picture/p1.png"}]})"));
    room_->SelectBoard(0);
  });
  const RECT own = OnUi<RECT>([&] { return Rect(hwnd_); });
  const RECT strip = OnUi<RECT>([&] { return Rect(room_->tabs_bar()->GetHWND()); });
  const RECT board = OnUi<RECT>([&] { return Rect(room_->current_whiteboard()->GetCanvasHwnd()); });
  ASSERT_LT(board.top, strip.bottom) << "the two overlap";
  // The strip's background right of its items, where the board lies below.
  const int x = (strip.left + strip.right) / 2 - own.left, y = strip.top + 6 - own.top;
  ASSERT_GT(board.right, own.left + x);
  // The board's picture arrives later: looked at once it shows below the strip.
  uint32_t edge = 0, middle = 0, below = 0;
  for (int i = 0; i < 100 && below == edge; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const testing_support::WindowPixels shot =
        Shot(RECT{own.left, own.top, own.left + strip.right - strip.left, own.top + 160}, "classroom_tab_strip");
    edge = shot.At(4, y) & 0xFFFFFF;
    middle = shot.At(x, y) & 0xFFFFFF;
    below = shot.At(x, 140) & 0xFFFFFF;
  }
  ASSERT_NE(below, edge) << "the board never showed";
  EXPECT_EQ(middle, edge) << "the board over the strip";
}

TEST_F(ClassroomOnX11, PalettesTooltipsTheEraserAndTheBreakWindowThroughTheScreen) {
  const int64_t t = 1770000000;
  OpenOnScreen(t);
  testing_support::XTestInput input(peer_);

  // The pointer over the mouse option: its palette above it.
  const POINT mouse = Centre(L"optMouseSelect");
  input.MoveTo(mouse.x, mouse.y);
  HWND palette = OnUi<HWND>([&] { return room_->mouse_palette()->GetHWND(); });
  ASSERT_TRUE(ShownOnScreen(palette));
  const RECT mouse_at = OnUi<RECT>([&] { return Rect(palette); });
  EXPECT_EQ(mouse_at.right - mouse_at.left, 116);
  EXPECT_EQ(mouse_at.bottom - mouse_at.top, 56);
  Shot(RECT{mouse_at.left - 40, mouse_at.top - 20, mouse_at.right + 120, mouse_at.bottom + 60}, "classroom_mouse_palette");
  // The pen's, with the pen connected.
  const POINT pen = Centre(L"optPenSelect");
  input.MoveTo(pen.x, pen.y);
  HWND pen_palette = OnUi<HWND>([&] { return room_->pen_palette()->GetHWND(); });
  ASSERT_TRUE(ShownOnScreen(pen_palette));
  const RECT pen_at = OnUi<RECT>([&] { return Rect(pen_palette); });
  const testing_support::WindowPixels pen_shot =
      Shot(RECT{pen_at.left - 40, pen_at.top - 20, pen_at.right + 120, pen_at.bottom + 60}, "classroom_pen_palette");
  // The palette's own white body, not a black box.
  EXPECT_EQ(pen_shot.At(40 + 100, 20 + 10) & 0xFFFFFF, 0xFFFFFFu);

  // The pointer over the refresh button: its tooltip below it.
  const POINT refresh = Centre(L"refresh_button");
  input.MoveTo(refresh.x, refresh.y);
  HWND tip = OnUi<HWND>([&] { return room_->tooltip()->GetHWND(); });
  ASSERT_TRUE(ShownOnScreen(tip));
  const RECT tip_at = OnUi<RECT>([&] { return Rect(tip); });
  EXPECT_GT(tip_at.top, refresh.y);
  Shot(RECT{tip_at.left - 60, refresh.y - 30, tip_at.right + 60, tip_at.bottom + 20}, "classroom_refresh_tooltip");
  // Over the eraser: the tooltip above the tool bar.
  const POINT eraser = Centre(L"btnEraser");
  input.MoveTo(eraser.x, eraser.y);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return aulix_test::Text(room_->tooltip(), L"tiptext_label") == L"橡皮擦"; }));
  ASSERT_TRUE(ShownOnScreen(tip));
  const RECT eraser_tip = OnUi<RECT>([&] { return Rect(tip); });
  EXPECT_LT(eraser_tip.bottom, eraser.y);
  Shot(RECT{eraser_tip.left - 60, eraser_tip.top - 20, eraser_tip.right + 60, eraser.y + 40}, "classroom_eraser_tooltip");

  // Teacher messages waiting: the telephone with its red dot.
  const POINT help = Centre(L"tech_help_button");
  ui_.Run([&] {
    room_->OnTechHelpMsgCount(2);
    room_->m_PaintManager.PaintNow();
  });
  Shot(RECT{help.x - 60, help.y - 20, help.x + 60, help.y + 20}, "classroom_tech_help_news");

  // A click on the eraser sets the board's eraser.
  WhiteBoard* board = nullptr;
  ui_.Run([&] {
    board = WhiteBoard::Create(TabInfo{1, "白板01", 2, "", {}}, 1, hwnd_);
    room_->whiteboard_manager().AddWhiteboard(1, board);
    room_->SetCurrentWhiteboard(board);
    PostMessageW(hwnd_, WM_SIZE, 0, 0);
  });
  // Eye protection on first: the mask over the screen lets the click
  // through to the lesson.
  const POINT eye = Centre(L"eye_protect_button");
  input.Click(eye.x, eye.y);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->eye_mask()->IsShown(); }));
  ASSERT_TRUE(ShownOnScreen(OnUi<HWND>([&] { return room_->eye_mask()->GetHWND(); })));
  input.Click(eraser.x, eraser.y);
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return board->GetTool() == 3; }));
  input.Click(eye.x, eye.y);
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return !room_->eye_mask()->IsShown(); }));

  // The break at its tenth second: the countdown over the lesson below its
  // title strip.
  ui_.Run([&] {
    room_->data().time_stamp = t + 9;
    SendMessageW(hwnd_, WM_TIMER, kSecondTickTimer, 0);
  });
  HWND recess = OnUi<HWND>([&] { return room_->recess()->GetHWND(); });
  ASSERT_TRUE(ShownOnScreen(recess));
  const RECT own = OnUi<RECT>([&] { return Rect(hwnd_); });
  const RECT cover = OnUi<RECT>([&] { return Rect(recess); });
  EXPECT_EQ(cover.top, own.top + 38);
  EXPECT_EQ(cover.bottom, own.bottom);
  testing_support::FrameTarget target;
  target.id = OnUi<unsigned long>([&] { return win32_GetX11Window(recess); });
  testing_support::ScreenFrame frame;
  std::string error;
  ASSERT_TRUE(testing_support::ReadWholeFrame(peer_, target, 20, &frame, &error)) << error;
  EXPECT_EQ(frame.y, own.top + 38);
  EXPECT_EQ(frame.height, own.bottom - own.top - 38);
  const testing_support::WindowPixels shot = Shot(own, "classroom_break_window");
  const auto black = std::count(frame.rgb.begin(), frame.rgb.end(), 0u);
  EXPECT_LT(black, static_cast<long>(frame.rgb.size() / 50)) << "black pixels in the break window";
  (void)shot;
}

// The lesson as the program has it: a picture board shown, the beans over
// it, then the teacher's break notices; the countdown covers the board, also
// once the window is laid out again (the tab strip and the board restacked).
TEST_F(ClassroomOnX11, TheTeachersBreakCoversTheShownBoardAndTheBeans) {
  const int64_t t = 1770000000;
  OpenOnScreen(t);
  ASSERT_TRUE(log_.Wait("老师进入"));
  ui_.Run([&] {
    room_->InitCourseware(ParseText(R"({"title":"图形","course_type":1,"courseware":[{"url":")" +
                                    server_->base_url() + R"(/files/picture/p1.png"}]})"));
    room_->SelectBoard(0);
  });
  HWND canvas = OnUi<HWND>([&] { return room_->current_whiteboard()->GetCanvasHwnd(); });
  ASSERT_TRUE(ShownOnScreen(canvas));
  const RECT board = OnUi<RECT>([&] { return Rect(canvas); });
  Act(R"({"message":{"MsgType":821,"beans":5}})");
  ASSERT_TRUE(log_.Wait("Send Zorbel beans"));
  HWND beans = OnUi<HWND>([&] { return room_->beans_window()->GetHWND(); });
  ASSERT_TRUE(ShownOnScreen(beans));
  // Its caption on the plate, as the screen shows it.
  ASSERT_TRUE(PumpUntilOn(
      ui_, [&] { return room_->beans_window()->GetGif()->GetCurrentFrame() >= 110; }, std::chrono::seconds(40)));
  Shot(OnUi<RECT>([&] { return Rect(beans); }), "classroom_beans_caption");
  const std::string time = std::to_string(t + 5);
  for (int type : {822, 823, 824}) Act(R"({"message":{"MsgType":)" + std::to_string(type) + R"(,"time":)" + time + "}}");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->recess_state() == 824; }));
  HWND recess = OnUi<HWND>([&] { return room_->recess()->GetHWND(); });
  ASSERT_TRUE(ShownOnScreen(recess));

  // The countdown's pale orange over most of the board.
  auto covered = [&](const std::string& name) {
    const testing_support::WindowPixels shot = Shot(board, name);
    int pale = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) pale += (shot.At(x, y) & 0xFFFFFF) == 0xFFF7E8;
    if (pale > shot.width * shot.height * 6 / 10) return true;
    // The countdown's first paint may not have reached the server yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
  };
  bool shown = false;
  for (int i = 0; i < 50 && !shown; ++i) shown = covered("classroom_break_over_board");
  EXPECT_TRUE(shown) << "the board over the countdown";
  ui_.Run([&] { SendMessageW(hwnd_, WM_SIZE, 0, 0); });
  shown = false;
  for (int i = 0; i < 50 && !shown; ++i) shown = covered("classroom_break_after_layout");
  EXPECT_TRUE(shown) << "the board over the countdown after a layout";
}

// A click into the chat's box and typed keys put text there; the send
// button and Return send it to the teacher and the list shows it; a quick
// phrase goes as it is.
TEST_F(ClassroomOnX11, TheChatTakesTypedTextAndSendsItAndItsQuickPhrases) {
  OpenOnScreen(1770000000);
  testing_support::XTestInput input(peer_);
  ChatWnd* chat = Chat();
  ASSERT_NE(chat, nullptr);
  Act(R"({"message":{"MsgType":811,"msg":{"type":0,"role":0,"uid":5001,"msg":"请看第一题"}}})");
  ASSERT_TRUE(WaitBubbles(chat, 1));

  // Typed right after the click, as a quick hand does.
  ClickIntoTheChatBox(input, chat);
  input.Type("hello chat");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return chat->send_box()->GetText().str() == L"hello chat"; }))
      << win32_WideToUtf8(BoxText(chat));
  EXPECT_EQ(OnUi<HWND>([] { return GetFocus(); }), chat->GetHWND());
  const RECT column = OnUi<RECT>([&] { return Rect(chat->GetHWND()); });
  Shot(column, "classroom_chat_typed");
  const POINT send = CentreIn(chat, L"btnSend");
  input.Click(send.x, send.y);
  ASSERT_TRUE(WaitFor([&] { return ChatLines(*server_).size() == 1; }));
  EXPECT_EQ(ChatLines(*server_)[0]["msg"].asString(), "hello chat");
  EXPECT_EQ(ChatLines(*server_)[0]["type"].asInt(), 0);
  EXPECT_EQ(ChatLines(*server_)[0]["uid"].asInt(), kStudent);
  ASSERT_TRUE(WaitBubbles(chat, 2));
  EXPECT_EQ(BubbleText(chat, 1), L"hello chat");
  EXPECT_EQ(BoxText(chat), L"");

  // Return sends too, and the box keeps the keyboard for the next line.
  input.Type("ok\r");
  ASSERT_TRUE(WaitFor([&] { return ChatLines(*server_).size() == 2; }));
  EXPECT_EQ(ChatLines(*server_)[1]["msg"].asString(), "ok");
  ASSERT_TRUE(WaitBubbles(chat, 3));
  EXPECT_EQ(BoxText(chat), L"");

  // The stand-in's quick phrases, in a popup by the button.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return chat->chat_data()->GetQuickTalks().size() == 2; }));
  const POINT quick = CentreIn(chat, L"quick_reply");
  input.Click(quick.x, quick.y);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return chat->quick_talk() && IsWindowVisible(chat->quick_talk()->GetHWND()); }));
  ASSERT_TRUE(ShownOnScreen(OnUi<HWND>([&] { return chat->quick_talk()->GetHWND(); })));
  // The button closes it again, and opens it once more.
  input.Click(quick.x, quick.y);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return !IsWindowVisible(chat->quick_talk()->GetHWND()); }));
  // Only the click's messages are left: the popup stays closed.
  ui_.RunAfterPosted([] {});
  EXPECT_FALSE(OnUi<bool>([&] { return IsWindowVisible(chat->quick_talk()->GetHWND()) != FALSE; }));
  input.Click(quick.x, quick.y);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return IsWindowVisible(chat->quick_talk()->GetHWND()) != FALSE; }));
  ASSERT_TRUE(ShownOnScreen(OnUi<HWND>([&] { return chat->quick_talk()->GetHWND(); })));
  const RECT popup = OnUi<RECT>([&] { return Rect(chat->quick_talk()->GetHWND()); });
  Shot(RECT{popup.left - 20, popup.top - 20, column.right, column.bottom}, "classroom_chat_quick_phrases");
  const POINT second = CentreIn(chat->quick_talk(), L"name2");
  input.Click(second.x, second.y);
  ASSERT_TRUE(WaitFor([&] { return ChatLines(*server_).size() == 3; }));
  EXPECT_EQ(ChatLines(*server_)[2]["msg"].asString(), "听不清楚");
  ASSERT_TRUE(WaitBubbles(chat, 4));
  EXPECT_EQ(BubbleText(chat, 3), L"听不清楚");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return !IsWindowVisible(chat->quick_talk()->GetHWND()); }));
  for (const Json::Value& line : ChatLines(*server_)) EXPECT_EQ(line["to"].asInt(), kTeacher) << line;

  // The tiles folded to one: the chat grows and shows the lines.
  const POINT fold = CentreIn(room_->right_panel(), L"shouqi_option");
  input.Click(fold.x, fold.y);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return Rect(chat->GetHWND()).top < column.top; }));
  // Scrolled to the end while the list was low: once it is taller, the
  // last line stands at its foot, left of the scroll bar.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return !chat->scrolling(); }));
  ui_.Run([&] {
    chat->m_PaintManager.UpdateLayout();
    const RECT list = chat->bubbles()->GetPos(), last = chat->bubbles()->GetItemAt(3)->GetPos();
    const RECT bar = chat->bubbles()->GetVerticalScrollBar()->GetPos();
    EXPECT_GT(last.top, list.top);
    EXPECT_LE(last.bottom, list.bottom);
    EXPECT_GT(last.bottom, list.bottom - 30);
    EXPECT_LE(last.right, bar.left);
  });
  Shot(OnUi<RECT>([&] { return Rect(chat->GetHWND()); }), "classroom_chat_sent");
}

// Chinese that the input method commits goes into the box and out as the
// line, in UTF-8.
class ClassroomOnX11WithPinyin : public ClassroomOnX11 {
 protected:
  static void SetUpTestSuite() { StartScreen(true); }
};

TEST_F(ClassroomOnX11WithPinyin, TheChatSendsChineseTypedThroughTheInputMethod) {
  if (!ibus_->running()) GTEST_SKIP() << "ibus with the libpinyin engine is not installed or did not start";
  OpenOnScreen(1770000000);
  testing_support::XTestInput input(peer_);
  ChatWnd* chat = Chat();
  ClickIntoTheChatBox(input, chat);
  // The engine joins a newly focused context a moment after the keys may
  // already have gone by as plain letters: type again until it composes.
  bool composed = false;
  for (int attempt = 0; attempt < 10 && !composed; ++attempt) {
    ui_.Run([&] { chat->send_box()->SetText(L""); });
    input.Type("nihao ");
    composed = PumpUntilOn(ui_, [&] { return chat->send_box()->GetText().str() == L"你好"; }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(composed) << win32_WideToUtf8(BoxText(chat));
  Shot(OnUi<RECT>([&] { return Rect(chat->GetHWND()); }), "classroom_chat_pinyin");
  const POINT send = CentreIn(chat, L"btnSend");
  input.Click(send.x, send.y);
  ASSERT_TRUE(WaitFor([&] { return !ChatLines(*server_).empty(); }));
  EXPECT_EQ(ChatLines(*server_).back()["msg"].asString(), "你好");
  ASSERT_TRUE(WaitBubbles(chat, 1));
  EXPECT_EQ(BubbleText(chat, 0), L"你好");
}

}  // namespace
