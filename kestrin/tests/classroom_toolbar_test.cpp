// The classroom's toolbar with the real pen engine over the robot pen's
// virtual pen: the clicks, the tool switches and the eraser's first-use
// guide, the two palettes and their colour table, a pen plugged in and out
// during the lesson, the pen's strokes as ink on the board (none in mouse
// writing), and the question picture: the teacher's prompt, its closing
// and the upload of a picture from this computer through the file dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "classroom/PenManager.h"
#include "common/windows/MaskWindow.h"
#include "common/windows/Tooltip.h"
#include "controls/ui_screen_capture.h"
#include "kestrin/tests/classroom_fixture.h"
#include "kestrin/tests/pen_engine_support.h"
#include "testing/picture_file.h"
#include "utils/AtlFileDlg.h"
#include "whiteboard/SuperClassView.h"
#include "win32/commdlg.h"

namespace {

using namespace classroom_test;

// The base fixture brings the classroom and the test server, this class adds the pen engine. A
// test opens the room itself with Open() and plugs the pen before or after that, so both orders
// can be tried.
class ClassRoomToolbarTest : public ClassRoomTest {
 protected:
  void SetUp() override {
    ClassRoomTest::SetUp();
    engine_ = pen_test::StartEngine(true);
    // The upload test counts requests to "/uploadPicture", which is this value as a path; changing
    // one means changing the other.
    g_course_info.upload_url = "uploadPicture";
  }
  void TearDown() override {
    // The base goes first and the engine last, so the classroom's tear-down still runs with the
    // engine there.
    ClassRoomTest::TearDown();
    pen_test::StopEngine(engine_);
  }

  // Option() and Normal() use the result at once, without a null check, so their names must exist
  // in the classroom's layout.
  DuiLib::CControlUI* Control(const wchar_t* name) { return room_->m_PaintManager.FindControl(name); }
  // GetInterface returns an untyped pointer, so the interface name and the type in the cast must
  // agree.
  DuiLib::COptionUI* Option(const wchar_t* name) {
    return static_cast<DuiLib::COptionUI*>(Control(name)->GetInterface(L"Option"));
  }
  // SendNotify without its async flag runs the handlers before it returns. That is why the tests
  // can look at the tooltip or the palette on the next line, with no real mouse over the control.
  void Notify(const wchar_t* name, const wchar_t* type) { room_->m_PaintManager.SendNotify(Control(name), type); }
  // A click as the mouse makes it, handled before it returns.
  void Press(const wchar_t* name) { ASSERT_TRUE(kit_test::Click(room_, name)) << name; }
  // The normal image is how the tests see which state or colour an option shows. An option is a
  // button too, so the Button interface works for both.
  std::wstring Normal(const wchar_t* name) {
    return static_cast<DuiLib::CButtonUI*>(Control(name)->GetInterface(L"Button"))->GetNormalImage();
  }

  // Every event reported before it has reached the stand-in.
  void Settle() {
    // Earlier calls in the same test have left markers of their own, so the wait is for one more
    // than are there now. With the marker in, an unchanged count of another event means it was not
    // sent, rather than that it is late.
    const size_t seen = Events("toolbar_test_settled").size();
    BiReporter::GetInstance().Report("toolbar_test_settled");
    ASSERT_TRUE(WaitEvents("toolbar_test_settled", seen + 1));
  }
  // The count is also the index of the next event: with 3 seen before a click, the click's own
  // event is Events(name)[3].
  size_t Seen(const std::string& name) { return Events(name).size(); }

  // The join arrives through the message loop, hence the wait. A failed ASSERT leaves this helper
  // alone; the calling test runs on, marked as failed.
  void EnterTeacher() {
    UserAdds(kTeacher);
    ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  }

  Stylor::Stylor* engine_ = nullptr;
};

TEST_F(ClassRoomToolbarTest, ClicksCaptureEyeCareChatAndThePenRepairWithoutAPen) {
  Open();
  // Screenshot: the capture frame over the board and the toast.
  Press(L"btnCapture");
  EXPECT_EQ(ToastText(), L"截图已经保存到桌面");

  // Eye care: on with "1", off with "0".
  const size_t eye = Seen("inclass_eye_protect_click");
  // The mask window exists from the opening on, hidden, and the clicks show and hide that same
  // window.
  MaskWindow* mask = MaskWindow::Existing();
  ASSERT_NE(mask, nullptr);
  ASSERT_FALSE(mask->IsShown());
  Press(L"btnEyecare");
  EXPECT_TRUE(mask->IsShown());
  EXPECT_TRUE(IsWindowVisible(mask->GetHWND()));
  Press(L"btnEyecare");
  EXPECT_FALSE(mask->IsShown());
  // Both events must be in before the list is read, or the index eye + 1 would run past its end.
  ASSERT_TRUE(WaitEvents("inclass_eye_protect_click", eye + 2));
  const std::vector<Json::Value> eyes = Events("inclass_eye_protect_click");
  EXPECT_EQ(eyes[eye]["event_args"]["is_on"].asString(), "1");
  EXPECT_EQ(eyes[eye + 1]["event_args"]["is_on"].asString(), "0");
  EXPECT_EQ(eyes[eye]["event_args"]["uid"].asString(), std::to_string(kStudent));

  // Chat: centred on the classroom, 460 x 664, on top.
  const size_t chats = Seen("chat_icon.click");
  Press(L"btnChat");
  HWND chat = room_->chat_wnd()->GetHWND();
  ASSERT_TRUE(IsWindowVisible(chat));
  ExpectCentred(chat, 460, 664);
  ASSERT_TRUE(WaitEvents("chat_icon.click", chats + 1));
  EXPECT_EQ(Events("chat_icon.click")[chats]["event_args"]["cid"].asString(), kCourse);

  // The pen option without a pen: the repair window (classroom mode),
  // modal and centred; its "skip" ends it.
  SIZE repair{0, 0};
  // The click on the pen option does not return while the modal window is up, so the window has to
  // be answered from a watcher set up before the click.
  kit_test::Watcher skip([&] {
    HWND w = FindWindowW(L"ui_pen_repair", nullptr);
    // A filled size doubles as the mark that the window has been answered, so a later round does
    // not click it again.
    if (!w || !IsWindowVisible(w) || repair.cx) return;
    repair = kit_test::WindowSize(w);
    // A modal window disables its owner, which is what tells it from one that merely lies on top.
    EXPECT_FALSE(IsWindowEnabled(hwnd_)) << "modal over the classroom";
    kit_test::PostClick(kit_test::KitWindow(w), L"btnCancel");
  });
  Press(L"optPenSelect");
  EXPECT_GT(repair.cx, 0) << "the repair window came up";
  // FindWindow finds hidden windows too, so this proves the window was destroyed and not just
  // hidden.
  EXPECT_FALSE(FindWindowW(L"ui_pen_repair", nullptr));
  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  // The new icon shows that the room has taken in the plugged pen. Clicking before that could
  // still meet the state without a pen and bring the repair window up again.
  ASSERT_TRUE(Until([&] { return Normal(L"optPenSelect") == L"images_st/classroom/icon_skyblue_normal.png"; }));
  Press(L"optPenSelect");
  EXPECT_FALSE(FindWindowW(L"ui_pen_repair", nullptr)) << "a pen is there";
}

TEST_F(ClassRoomToolbarTest, ToolSwitchesReachTheWritingAreaAndTheEraserGuideShowsOnce) {
  Open();
  // The teacher has to be in the room first, because the mouse event is checked for the teacher's
  // id in "tid".
  EnterTeacher();
  SuperClassView* area = room_->writing_area();
  ASSERT_NE(area, nullptr);
  const size_t mouse = Seen("class_mouse_click"), tags = Seen("tag_click"), erasers = Seen("earser.click");

  Press(L"optMouseSelect");
  // Input mode 2 is mouse writing and 1 is pen writing, the same numbers that the palette's mode
  // and OnPaletteColor() take.
  EXPECT_EQ(room_->input_mode(), 2);
  EXPECT_FALSE(Option(L"optPenSelect")->IsSelected());
  Press(L"btnEraser");
  EXPECT_TRUE(area->eraser_on());
  EXPECT_FALSE(area->arrow_tool());
  // The guide, a child of the writing area over all of it, once.
  HWND guide = FindWindowExW(area->GetHWND(), nullptr, L"ui_eraser_guide", nullptr);
  ASSERT_NE(guide, nullptr);
  EXPECT_TRUE(IsWindowVisible(guide));
  RECT g{}, a{};
  GetClientRect(guide, &g);
  GetClientRect(area->GetHWND(), &a);
  EXPECT_EQ(g.right, a.right);
  EXPECT_EQ(g.bottom, a.bottom);
  const std::string ini = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/config/")) + "config.ini";
  // The flag is already "0" while the guide is still open, so it is the showing that counts as the
  // first use, not the closing.
  EXPECT_EQ(ReadConfigIniString(ini, "Eraser", "first_time"), "0");
  // With the first guide destroyed, finding none after the second eraser click means that no new
  // one was made.
  DestroyWindow(guide);

  Press(L"optArrowSelect");
  EXPECT_FALSE(area->eraser_on()) << "the eraser left with its option";
  EXPECT_TRUE(area->arrow_tool());
  EXPECT_EQ(room_->input_mode(), 2) << "the eraser hands back to the way of writing";
  Press(L"btnEraser");
  EXPECT_TRUE(area->eraser_on());
  EXPECT_EQ(FindWindowExW(area->GetHWND(), nullptr, L"ui_eraser_guide", nullptr), nullptr) << "only the first time";

  // Back to the pen.
  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  Press(L"optPenSelect");
  EXPECT_EQ(room_->input_mode(), 1);
  EXPECT_FALSE(Option(L"optMouseSelect")->IsSelected());
  EXPECT_TRUE(Option(L"optPenSelect")->IsSelected()) << "a second click keeps it";
  Press(L"optPenSelect");
  EXPECT_TRUE(Option(L"optPenSelect")->IsSelected());

  ASSERT_TRUE(WaitEvents("class_mouse_click", mouse + 1));
  ASSERT_TRUE(WaitEvents("tag_click", tags + 1));
  // The eraser was clicked twice and the other two tools once, hence + 2 here and + 1 above.
  ASSERT_TRUE(WaitEvents("earser.click", erasers + 2));
  const Json::Value m = Events("class_mouse_click")[mouse]["event_args"];
  EXPECT_EQ(m["cid"].asString(), kCourse);
  EXPECT_EQ(m["tid"].asString(), std::to_string(kTeacher));
  EXPECT_EQ(Events("tag_click")[tags]["event_args"]["cid"].asString(), kCourse);
  EXPECT_EQ(Events("earser.click")[erasers]["event_args"]["cid"].asString(), kCourse);
  EXPECT_TRUE(Events("earser.click")[erasers]["event_args"].isMember("uid"));
}

TEST_F(ClassRoomToolbarTest, PalettesTheirPlaceAndTheColourTable) {
  Open();
  // Without a pen: only the tip.
  Notify(L"optPenSelect", DUI_MSGTYPE_MOUSEENTER);
  ASSERT_NE(room_->tooltip(), nullptr);
  EXPECT_TRUE(IsWindowVisible(room_->tooltip()->GetHWND()));
  EXPECT_EQ(kit_test::Text(room_->tooltip(), L"tiptext_label"), L"未连接,点击重试");
  RECT tip{};
  GetWindowRect(room_->tooltip()->GetHWND(), &tip);
  const RECT pen_pos = Control(L"optPenSelect")->GetPos();
  POINT at{pen_pos.left, pen_pos.top};
  // The option's position is in the classroom's client coordinates, while GetWindowRect gives
  // screen ones. From here on "at" is the option's top left corner on the screen, and both the tip
  // and the palette are measured from it.
  ClientToScreen(hwnd_, &at);
  EXPECT_EQ(tip.left, at.x + 45);
  EXPECT_EQ(tip.top, at.y + 5);
  // The palette is made on the first hover that needs it, so a hover without a pen must leave it
  // null.
  EXPECT_EQ(room_->pen_palette(), nullptr);
  Notify(L"optPenSelect", DUI_MSGTYPE_MOUSELEAVE);
  // Leaving the option hides the tooltip window but keeps the object, which is why it can still be
  // asked here.
  EXPECT_FALSE(IsWindowVisible(room_->tooltip()->GetHWND()));

  // With a pen: the digital-pen palette beside the option.
  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  ASSERT_TRUE(Until([&] { return Normal(L"optPenSelect") == L"images_st/classroom/icon_skyblue_normal.png"; }));
  Notify(L"optPenSelect", DUI_MSGTYPE_MOUSEENTER);
  SetSizecolorWnd* palette = room_->pen_palette();
  ASSERT_NE(palette, nullptr);
  EXPECT_TRUE(IsWindowVisible(palette->GetHWND()));
  // The palette's mode follows the option under the mouse: 1 for the pen, 2 for the mouse option.
  EXPECT_EQ(palette->mode(), 1);
  EXPECT_EQ(std::wstring(palette->title()->GetText().GetData()), L"数码板书写");
  RECT rc{};
  GetWindowRect(palette->GetHWND(), &rc);
  EXPECT_EQ(rc.left, at.x + 38);
  EXPECT_EQ(rc.top, at.y);
  EXPECT_EQ(rc.right - rc.left, 114);
  EXPECT_EQ(rc.bottom - rc.top, 72);
  kit_test::WaitPainted(palette->GetHWND());
  ASSERT_TRUE(testing_support::SaveWindowPng(palette->GetHWND(), kit_test::ScreenshotPath("classroom_pen_palette")));
  Notify(L"optMouseSelect", DUI_MSGTYPE_MOUSEENTER);
  EXPECT_EQ(room_->pen_palette(), palette) << "one palette for both";
  EXPECT_EQ(palette->mode(), 2);
  EXPECT_EQ(std::wstring(palette->title()->GetText().GetData()), L"鼠标书写");

  // The colour in use changes nothing and sends nothing.
  Settle();
  const size_t sky = Seen("class_smartpen_sky_blue_click"), entries = Seen("entry_room_pv");
  // Both ways of writing start with colour 0, so these two calls choose what is already set. The
  // second is for the mouse while the pen is in use, and the input mode checked below must stay 1.
  room_->OnPaletteColor(1, 0);
  room_->OnPaletteColor(2, 0);
  EXPECT_EQ(room_->input_mode(), 1);
  // The counts below are expected not to move, which proves something only once late events have
  // had their chance to arrive.
  Settle();
  EXPECT_EQ(Seen("class_smartpen_sky_blue_click"), sky);
  EXPECT_EQ(Seen("entry_room_pv"), entries);

  // Mouse colours: icons and events by colour; 0 and 5 send nothing. (The
  // mouse option is chosen first: its own selection tells its colour too.)
  Press(L"optMouseSelect");
  ASSERT_EQ(room_->input_mode(), 2);
  // The order of the rows matters. Choosing the colour in use does nothing, so the walk starts
  // away from 0 and returns to it last: 0, 2, 3, 4, 5, 6, 1, 0. Each step is then a real change.
  const struct {
    int colour;
    const wchar_t* icon;
    const char* event;
  } mouse[] = {{2, L"images/classroom/icon_pen_black_normal.png", "black_click"},
               {3, L"images/classroom/icon_pen_green_normal.png", "green_click"},
               {4, L"images/classroom/icon_pen_org_normal.png", "orange_click"},
               {5, L"images_st/classroom/icon_pen_blackblue_normal.png", nullptr},
               {6, L"images_st/classroom/icon_pen_purple_normal.png", "class_smartpen_purple_click"},
               {1, L"images/classroom/icon_pen_red_normal.png", "red_click"},
               {0, L"images/classroom/icon_pen_blue_normal.png", nullptr}};
  // Every event that either table can send. Colours 0 and 5 have events for the pen but none for
  // the mouse, so the whole list is compared to catch a mouse choice that reports the pen's event.
  const char* colour_events[] = {"black_click", "green_click", "orange_click", "red_click",
                                 "class_smartpen_purple_click", "class_smartpen_sky_blue_click",
                                 "class_smartpen_deep_blue_click"};
  auto colour_counts = [&] {
    std::vector<size_t> n;
    for (const char* e : colour_events) n.push_back(Seen(e));
    return n;
  };
  for (const auto& c : mouse) {
    Settle();
    // A row without an event has nothing to count; its check uses the full list of counts instead.
    const size_t before = c.event ? Seen(c.event) : 0;
    const std::vector<size_t> all = colour_counts();
    room_->OnPaletteColor(2, c.colour);
    EXPECT_EQ(room_->mouse_color(), c.colour);
    EXPECT_EQ(room_->input_mode(), 2);
    EXPECT_TRUE(Option(L"optMouseSelect")->IsSelected()) << "selected with a pen there";
    EXPECT_EQ(Normal(L"optMouseSelect"), c.icon) << c.colour;
    Settle();
    if (c.event) {
      // This has to be an ASSERT: the next line reads the event at index "before", which is there
      // only if the count grew.
      ASSERT_EQ(Seen(c.event), before + 1) << c.colour;
      const Json::Value args = Events(c.event)[before]["event_args"];
      EXPECT_EQ(args["type"].asString(), "1");
      EXPECT_EQ(args["uid"].asString(), std::to_string(kStudent));
    } else {
      EXPECT_EQ(colour_counts(), all) << "mouse colour " << c.colour << " sends nothing";
    }
  }
  // Pen colours: icons by colour and the switch back to the pen.
  const struct {
    // Again each row differs from the colour before it, ending on 0, the pen's colour at the
    // start. Here colours 0 and 5 do send an event.
    int colour;
    const wchar_t* icon;
    const char* event;
  } pen[] = {{2, L"images/classroom/icon_hwb pen_normal.png", "black_click"},
             {3, L"images/classroom/icon_hwb pen_normal_green.png", "green_click"},
             {4, L"images/classroom/icon_hwb pen_normal_yellow.png", "orange_click"},
             {5, L"images_st/classroom/icon_blackblue_normal.png", "class_smartpen_deep_blue_click"},
             {6, L"images_st/classroom/icon_purple_normal.png", "class_smartpen_purple_click"},
             {1, L"images/classroom/icon_hwb pen_normal_red.png", "red_click"},
             {0, L"images_st/classroom/icon_skyblue_normal.png", "class_smartpen_sky_blue_click"}};
  for (const auto& c : pen) {
    Settle();
    const size_t before = Seen(c.event), entry = Seen("entry_room_pv");
    room_->OnPaletteColor(1, c.colour);
    EXPECT_EQ(room_->pen_color(), c.colour);
    // The first row finds the room in mouse writing, left so by the loop above, and so tests the
    // switch back; the later rows check that it stays.
    EXPECT_EQ(room_->input_mode(), 1);
    EXPECT_TRUE(Option(L"optPenSelect")->IsSelected());
    EXPECT_EQ(Normal(L"optPenSelect"), c.icon) << c.colour;
    Settle();
    EXPECT_EQ(Seen(c.event), before + 1) << c.colour;
    // A new pen colour reports the room entry once more, with status "1" for a pen that is there.
    // Choosing the colour in use did not do so above.
    ASSERT_EQ(Seen("entry_room_pv"), entry + 1);
    EXPECT_EQ(Events("entry_room_pv")[entry]["event_args"]["status"].asString(), "1");
  }
}

TEST_F(ClassRoomToolbarTest, APenPluggedDuringTheLessonTurnsTheOptionOnAndOff) {
  Open();
  ASSERT_TRUE(Until([&] { return Normal(L"optPenSelect") == L"images_st/classroom/icon_offline_normal.png"; }));
  // The set-up's own events must be in before they are counted, or a late one would take the place
  // of the plug-in event at index "entries".
  Settle();
  const size_t entries = Seen("entry_room_pv");
  // At least one event is required, because entries - 1 on an unsigned zero would wrap round to a
  // huge index.
  ASSERT_GE(entries, 1u);
  EXPECT_EQ(Events("entry_room_pv")[entries - 1]["event_args"]["status"].asString(), "0") << "set-up without a pen";

  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  ASSERT_TRUE(Until([&] { return Normal(L"optPenSelect") == L"images_st/classroom/icon_skyblue_normal.png"; }));
  ASSERT_TRUE(WaitEvents("entry_room_pv", entries + 1));
  // Counting from the baseline, index "entries" is the plugging in and entries + 1 the pulling
  // out.
  EXPECT_EQ(Events("entry_room_pv")[entries]["event_args"]["status"].asString(), "1");
  EXPECT_EQ(Events("entry_room_pv")[entries]["event_args"]["cid"].asString(), kCourse);

  // A visible palette goes with the pen.
  Notify(L"optPenSelect", DUI_MSGTYPE_MOUSEENTER);
  ASSERT_NE(room_->pen_palette(), nullptr);
  ASSERT_TRUE(pen_test::PlugPen(engine_, false));
  ASSERT_TRUE(Until([&] { return Normal(L"optPenSelect") == L"images_st/classroom/icon_offline_normal.png"; }));
  // The palette is hidden and not destroyed: the room still hands it out.
  EXPECT_FALSE(IsWindowVisible(room_->pen_palette()->GetHWND()));
  ASSERT_TRUE(WaitEvents("entry_room_pv", entries + 2));
  EXPECT_EQ(Events("entry_room_pv")[entries + 1]["event_args"]["status"].asString(), "0");
}

TEST_F(ClassRoomToolbarTest, PenStrokesBecomeInkOnTheBoardButNotInMouseWriting) {
  // Here the pen is there before the classroom opens, so the room finds it at its start, with no
  // plug-in during the lesson.
  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  Open();
  SuperClassView* area = room_->writing_area();
  ASSERT_NE(area, nullptr);
  // The buffer pointer is null until the area has its pixels, and the copy below reads from it
  // directly.
  ASSERT_TRUE(Until([&] { return area->back_buffer() != nullptr; }));
  // The ink is kept by page and within a page by role; the sum runs over all of both. One entry is
  // a piece of a stroke and not a whole one, as the single diagonal below must give at least 30.
  auto ink_count = [&] {
    size_t n = 0;
    for (const auto& page : area->view_ink())
      for (const auto& role : page.second) n += role.second.size();
    return n;
  };
  const SIZE size = area->client_size();
  // The pixels lie row after row, one 32-bit value each, so cx * cy of them are the whole board
  // before any ink.
  const std::vector<uint32_t> blank(area->back_buffer(), area->back_buffer() + size.cx * size.cy);
  // A diagonal across the pen paper (raw 16000 x 11600).
  RobotVirtualPen_Down(2000, 2000);
  // The moves run from (2300, 2200) to (14000, 10000), and the pen is lifted at that last point,
  // so the whole line stays on the paper.
  for (int i = 1; i <= 40; ++i) RobotVirtualPen_Move(2000 + i * 300, 2000 + i * 200);
  RobotVirtualPen_Up(14000, 10000);
  ASSERT_TRUE(RobotVirtualPen_WaitIdle(10000));
  // The 40 moves need not give 40 entries; the test asks for 30 and leaves the exact number open.
  ASSERT_TRUE(Until([&] { return ink_count() >= 30; })) << ink_count();
  // Drawn into the area's pixels along the stroke.
  ASSERT_EQ(area->client_size().cx, size.cx);
  const uint32_t* bits = area->back_buffer();
  int inked = 0;
  for (size_t i = 0; i < blank.size(); ++i)
    if (bits[i] != blank[i]) ++inked;
  EXPECT_GT(inked, 100) << "ink on the board";
  ASSERT_TRUE(kit_test::WaitPainted(area->GetHWND()));
  ASSERT_TRUE(testing_support::SaveWindowPng(area->GetHWND(), kit_test::ScreenshotPath("classroom_pen_ink")));

  // Mouse writing: the pen posts nothing.
  Press(L"optMouseSelect");
  ASSERT_EQ(room_->input_mode(), 2);
  const size_t before = ink_count();
  RobotVirtualPen_Down(3000, 8000);
  for (int i = 1; i <= 20; ++i) RobotVirtualPen_Move(3000 + i * 300, 8000);
  RobotVirtualPen_Up(9000, 8000);
  ASSERT_TRUE(RobotVirtualPen_WaitIdle(10000));
  MSG msg;
  // The virtual pen is idle by now, so anything the stroke would post is already in the queue.
  // PM_NOREMOVE looks without taking, so this check does not itself swallow a piece of ink that
  // the next line should count.
  EXPECT_FALSE(PeekMessageW(&msg, hwnd_, WM_PEN_SEGMENT, WM_PEN_SEGMENT, PM_NOREMOVE)) << "nothing was posted";
  EXPECT_EQ(ink_count(), before);
}

// Answers the question picture's file dialog in whatever loop runs: with
// the path, or with Cancel for an empty one.
class FileDialogAnswer {
 public:
  // Must be made before UploadLocalPicture(), which does not return until the dialog is closed.
  // The watcher holds this object's address, so the object must stay where it was built.
  explicit FileDialogAnswer(std::string path)
      : path_(std::move(path)), watch_([this] { Step(); }) {}
  // Counts dialogs and not rounds of the watcher, since Step() ignores one it has answered.
  int shown = 0;
  std::wstring title_seen;
  bool centred = false;

 private:
  void Step() {
    HWND dialog = FindWindowW(WC_DIALOG, WTL::AtlFileDlg::kTitle);
    // The dialog can be found before it is ready, so Step() waits until it is visible and has its
    // file name box (edt1). The answered handle is skipped, as a dialog may live on for some
    // rounds after its click.
    if (!dialog || !IsWindowVisible(dialog) || dialog == answered_ || !GetDlgItem(dialog, edt1)) return;
    answered_ = dialog;
    ++shown;
    wchar_t title[64] = {};
    GetWindowTextW(dialog, title, 64);
    title_seen = title;
    RECT d{}, o{};
    GetWindowRect(dialog, &d);
    GetWindowRect(GetWindow(dialog, GW_OWNER), &o);
    // Only the horizontal middle is compared, and one pixel is allowed because halving the sums
    // rounds.
    centred = std::abs((d.left + d.right) / 2 - (o.left + o.right) / 2) <= 1;
    if (path_.empty()) {
      // The click is posted, not sent, so Step() returns before the dialog starts to close. The
      // point (4, 4) lies just inside the button.
      PostMessageW(GetDlgItem(dialog, IDCANCEL), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
      PostMessageW(GetDlgItem(dialog, IDCANCEL), WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
      return;
    }
    // This text is set at once while the click on OK is posted, so the name is in the box when the
    // dialog reads it.
    SetDlgItemTextW(dialog, edt1, ::Utf8ToWide(path_).c_str());
    PostMessageW(GetDlgItem(dialog, IDOK), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageW(GetDlgItem(dialog, IDOK), WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  }
  std::string path_;
  HWND answered_ = nullptr;
  // Declared last, so it is built after the fields Step() uses and destroyed before them.
  kit_test::Watcher watch_;
};

TEST_F(ClassRoomToolbarTest, TheQuestionPicturePromptShowsOnceAndCloses) {
  Open();
  // The board fetched the QR picture at its start.
  ASSERT_TRUE(WaitCount("/getUploadQRCode", 1));
  // The path can be known before the file is written, so the size is checked too. On an error
  // file_size returns the largest value, which would pass "> 0"; hence the look at the error code
  // as well.
  ASSERT_TRUE(Until([&] {
    std::error_code error;
    return !room_->qa_picture_path().empty() &&
           std::filesystem::file_size(::WideToUtf8(room_->qa_picture_path()), error) > 0 && !error;
  }));
  Act(R"({"action":"join"})");
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  Act(R"({"message":{"MsgType":809}})");
  ASSERT_TRUE(Until([&] { return room_->qa_picture_wnd() && IsWindowVisible(room_->qa_picture_wnd()->GetHWND()); }));
  HWND qa = room_->qa_picture_wnd()->GetHWND();
  EXPECT_TRUE(GetWindowLongPtrW(qa, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(kit_test::WaitPainted(qa));
  ASSERT_TRUE(testing_support::SaveWindowPng(qa, kit_test::ScreenshotPath("classroom_question_picture")));
  // A second prompt leaves it where it is.
  MoveWindow(qa, 5, 7, kit_test::WindowSize(qa).cx, kit_test::WindowSize(qa).cy, TRUE);
  Act(R"({"message":{"MsgType":809}})");
  // The 805 serves as a marker: it brings a toast, and it was sent after the second 809. Once the
  // toast is up, that prompt has been handled and the position can be checked.
  Act(R"({"message":{"MsgType":805}})");
  // An empty text and "<missing>" both mean that there is no toast yet.
  ASSERT_TRUE(Until([&] { return !ToastText().empty() && ToastText() != L"<missing>"; }));
  RECT rc{};
  GetWindowRect(qa, &rc);
  EXPECT_EQ(rc.left, 5);
  EXPECT_EQ(rc.top, 7);
  // The teacher's 810 hides it and tells nobody.
  Act(R"({"message":{"MsgType":810}})");
  // The handle is kept from before, since the window is hidden and not destroyed.
  ASSERT_TRUE(Until([&] { return !IsWindowVisible(qa); }));
  // The student's close tells the teacher.
  room_->OnQAPictureClosed();
  // The order goes to the teacher as JSON text inside the "data" string of an outer message, so it
  // is searched for as text.
  const Json::Value sent = kavmo_test::WaitReceived(*server_, [](const Json::Value& e) {
    return e["type"] == "message" && e["data"].asString().find("\"MsgType\":810") != std::string::npos;
  });
  ASSERT_FALSE(sent.isNull());
  // The whole text is compared, with the line break at its end.
  EXPECT_EQ(sent["data"].asString(), "{\"MsgType\":810}\n");
}

TEST_F(ClassRoomToolbarTest, LocalUploadChecksTheFileReEncodesItAndTellsTheServer) {
  Open();
  const std::string folder = root_->path() + "/pictures";
  std::filesystem::create_directories(folder);
  // The content is all 'x', so the file is no picture whatever its name says. The unnamed stream
  // closes at the end of its statement, which puts the full size on disk before the path is
  // returned.
  auto file_of = [&](const std::string& name, size_t size) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  };
  const std::string imgtmp = ::WideToUtf8(GetUserDataPath(L"imgtmp"));
  // A folder that does not exist sets the error and counts as empty, so this works before the
  // first temporary file is made.
  auto temp_files = [&] {
    size_t n = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(imgtmp, error); !error && it != std::filesystem::directory_iterator();
         ++it)
      ++n;
    return n;
  };

  // Cancel: only the click's event.
  const size_t clicks = Seen("qa_pcupload_click");
  {
    FileDialogAnswer answer("");
    // The call returns once the dialog is closed, so the answer's fields can be read straight
    // after it.
    room_->UploadLocalPicture();
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.title_seen, L"选择您要上传的文件");
    EXPECT_TRUE(answer.centred);
  }
  ASSERT_TRUE(WaitEvents("qa_pcupload_click", clicks + 1));

  // Sizes: empty and one byte over 10 MiB are refused.
  const struct {
    // 10 MiB is 10 * 1024 * 1024 = 10485760 bytes. That size itself is accepted further down, so
    // the limit is inclusive and 10485761 is the first size refused.
    size_t size;
    const wchar_t* toast;
  } refused[] = {{0, L"文件为空，无法上传"}, {10485761, L"文件太大，无法上传"}};
  for (const auto& r : refused) {
    FileDialogAnswer answer(file_of("refused.png", r.size));
    room_->UploadLocalPicture();
    EXPECT_EQ(ToastText(), r.toast);
  }
  // A file that is gone stops quietly.
  {
    FileDialogAnswer answer(folder + "/gone.png");
    // The toast of the last refusal is still there, so "quietly" means that its text does not
    // change.
    const std::wstring before = ToastText();
    room_->UploadLocalPicture();
    EXPECT_EQ(ToastText(), before);
  }
  Settle();
  // None of the four dialogs so far, cancelled, empty, too large or gone, may have led to an
  // upload.
  EXPECT_EQ(Count("/uploadPicture"), 0u);

  // Exactly 10 MiB that is no picture: uploaded as chosen.
  const std::string big = file_of("big.png", 10485760);
  const size_t good = Seen("qa_pcupload_success");
  {
    FileDialogAnswer answer(big);
    room_->UploadLocalPicture();
    // The toast is read as soon as the call returns: the upload itself runs on behind it, and its
    // result is waited for.
    EXPECT_EQ(ToastText(), L"正在上传");
  }
  ASSERT_TRUE(Until([&] { return ToastText() == L"上传成功"; }));
  // /qaImage follows a successful upload and carries the picture's address. Waiting for it here
  // also fixes the order: this file is request 0 and the photo request 1.
  ASSERT_TRUE(WaitCount("/qaImage", 1));

  // A picture: re-encoded into a temporary JPEG, which goes with the reply.
  const std::string photo = folder + "/photo.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(photo, 640, 480));
  {
    FileDialogAnswer answer(photo);
    room_->UploadLocalPicture();
  }
  ASSERT_TRUE(Until([&] { return Count("/qaImage") == 2; }));
  // The temporary JPEG is removed after the server's reply, so its going has to be waited for.
  ASSERT_TRUE(Until([&] { return temp_files() == 0; }));
  EXPECT_TRUE(std::filesystem::exists(photo)) << "the student's file stays";
  EXPECT_TRUE(std::filesystem::exists(big));
  std::vector<Json::Value> uploads, qa;
  for (const Json::Value& r : http_test::ReceivedRequests(*server_)) {
    if (r["path"] == "/uploadPicture") uploads.push_back(r);
    if (r["path"] == "/qaImage") qa.push_back(r);
  }
  ASSERT_EQ(uploads.size(), 2u);
  ASSERT_EQ(qa.size(), 2u);
  Json::Value body;
  ASSERT_TRUE(json_read::Parse(qa[1]["body"].asString(), &body));
  EXPECT_EQ(body["room_id"].asInt(), 7801);
  // The picture went as a JPEG, the other file as it was.
  const std::string url = body["img_url"].asString();
  // The address is a full one, while Get() takes a path on the test server, so everything before
  // "/www/uploads/" is cut off.
  ASSERT_NE(url.find("/www/uploads/"), std::string::npos) << url;
  std::string uploaded;
  ASSERT_EQ(server_->Get(url.substr(url.find("/www/uploads/")), &uploaded), 200);
  // FF D8 FF is how a JPEG begins. The chosen file was a PNG by name, so these bytes show the
  // re-encoding.
  EXPECT_EQ(uploaded.substr(0, 3), std::string("\xFF\xD8\xFF"));
  ASSERT_TRUE(json_read::Parse(qa[0]["body"].asString(), &body));
  const std::string first = body["img_url"].asString();
  ASSERT_EQ(server_->Get(first.substr(first.find("/www/uploads/")), &uploaded), 200);
  // The size is unchanged to the byte, as the file could not be read as a picture and went up as
  // it was.
  EXPECT_EQ(uploaded.size(), 10485760u);
  ASSERT_TRUE(WaitEvents("qa_pcupload_success", good + 2));
  ASSERT_TRUE(WaitEvents("import_picture_success_pv", 1));

  // A refused upload.
  const size_t failures = Seen("import_picture_failure_pv");
  // The server is told to refuse one request to /uploadPicture, the next one.
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/uploadPicture&mode=refuse&count=1", ""), 200);
  {
    FileDialogAnswer answer(photo);
    room_->UploadLocalPicture();
  }
  ASSERT_TRUE(Until([&] { return ToastText() == L"上传失败"; }));
  ASSERT_TRUE(WaitEvents("import_picture_failure_pv", failures + 1));
  // The temporary file must go after a failure too, not just after a success.
  ASSERT_TRUE(Until([&] { return temp_files() == 0; }));
  Settle();
  // Still the two from before: a refused upload has no address to pass on, so no /qaImage follows.
  EXPECT_EQ(Count("/qaImage"), 2u);
}

}  // namespace
