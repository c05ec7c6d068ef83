// The classroom's right column in a window that plays the classroom, over
// the stand-in's zone server and the layer's virtual devices: the panel and
// wave placed from the width with pictures in both views, the video panel's
// popups and noise switch, microphone and camera switching, the echo state
// sent to the room, the wave timer, and the screenshot flash.
#include "controls/ui_rightVideo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "capture/virtual_camera.h"
#include "common/path_util.h"
#include "controls/ui_camera_preview.h"
#include "controls/ui_screen_capture.h"
#include "kestrin/tests/device_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

namespace {

using testing_support::PumpUntil;

// kTeacher must equal the uid 9001 written in the scenario JSON that SetUp posts, since StartPlay
// asks for the teacher by this id. kStudent is the id that joins the room, and the frame posts
// name it in their query.
constexpr int kStudent = 5001;
constexpr int kTeacher = 9001;

// Makes the folder on demand, so a test can save its picture into a fresh build tree. The path
// hangs on the executable's folder and not on the working directory.
std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

// A child's rectangle in its parent's client area.
RECT ChildRect(HWND child) {
  // GetWindowRect answers in screen coordinates, so the top left corner is mapped into the parent
  // and the size is carried over unchanged. A 56 x 16 child at 96,251 gives {96, 251, 152, 267}.
  RECT r{};
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(GetParent(child), &tl);
  return RECT{tl.x, tl.y, tl.x + r.right - r.left, tl.y + r.bottom - r.top};
}

// Lets two rectangles be compared as strings, so a failed check prints both in readable form: {0,
// 120, 160, 240} becomes "0,120 160x120".
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// The unique id is derived from the name, so cameras of different names stay distinct devices.
std::shared_ptr<capture::VirtualCamera> Camera(const std::string& name) {
  capture::VirtualCameraSpec spec;
  spec.name = name;
  spec.unique_id = "virtual:" + name;
  spec.formats = {{capture::PixelFormat::kRGB24, 320, 240, 30}, {capture::PixelFormat::kI420, 640, 480, 30}};
  return std::make_shared<capture::VirtualCamera>(spec);
}

// Plays the classroom: a window of the program's skin that makes the right
// column as its child and keeps it at its right edge.
class Classroom : public DuiLib::WindowImplBase {
 public:
  // Null until InitWindow has run, that is, until Create was called on the classroom.
  ui_rightVideo* right() const { return right_.get(); }
  // Read when WM_SIZE is handled, so a test must set it before the MoveWindow that is to apply it.
  int column_width = 160;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"right_video_classroom"; }
  DuiLib::CDuiString GetSkinFile() override { return L"right_panel.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override {
    // The column starts with an empty rectangle; the first WM_SIZE after this gives it its place.
    right_ = std::make_unique<ui_rightVideo>();
    right_->Create(m_hWnd, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0);
  }
  LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
    // A size message can come before the column is made or after its window is gone, hence both
    // checks. With a client 600 wide and a column of 160 the left edge is 600 - 160 = 440. The
    // message still goes on to the base class, which lays out the classroom itself.
    if (message == WM_SIZE && right_ && IsWindow(right_->GetHWND()))
      MoveWindow(right_->GetHWND(), LOWORD(lparam) - column_width, 0, column_width, HIWORD(lparam), TRUE);
    return WindowImplBase::HandleCustomMessage(message, wparam, lparam, handled);
  }

 private:
  std::unique_ptr<ui_rightVideo> right_;
};

// Each test gets its own devices, room and classroom window, while the server and the reporter
// live for the whole suite. What the server has recorded therefore carries over between tests:
// tests count usage events from a baseline, and room entries are filtered by a room named after
// the test.
class RightVideoTest : public device_test::DeviceTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    // The reporter is pointed at the server's address, so the server must exist first.
    // TearDownTestSuite goes the other way and stops the reporter before its target is deleted.
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=right_video"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    DeviceTest::SetUp();
    kavmo_test::UseServer(*server_);
    // A quiet built-in microphone, a loud USB one, and a line input the
    // lists leave out.
    ASSERT_TRUE(win32_WriteWaveFile(Path("quiet.wav"), 1, 16000, device_test::Tone(16000, 2000, 3277)));
    // 3277 is about a tenth of the 16-bit full scale of 32768 and 16384 is half of it. The
    // microphone test tells the two devices apart by this, expecting levels of 5 to 15 and 45 to
    // 55.
    ASSERT_TRUE(win32_WriteWaveFile(Path("loud.wav"), 1, 16000, device_test::Tone(16000, 2000, 16384)));
    // The line input sits between the two microphones on purpose. If the list did not drop it,
    // entry 2 would be the line input and not the USB microphone, and the picks by index would
    // select the wrong text.
    UseDeviceSet("input 内置麦克风 = quiet.wav\ninput 线路输入 = loud.wav\ninput USB 麦克风 = loud.wav\n"
                 "output 扬声器 = null\n");
    // The fixture keeps its own references, so tests can ask a camera whether it started and how
    // many frames it delivered while the program uses the same objects.
    cameras_ = {Camera("课堂摄像头"), Camera("USB 摄像头")};
    capture::SourceList cameras(cameras_.begin(), cameras_.end());
    // The lambda holds a copy of the list, so the cameras stay alive as long as this provider is
    // set. TearDown replaces it.
    capture::SetSourceProvider([cameras] { return cameras; });
    UseZoneFrame();
    // Needs the zone frame that UseZoneFrame has just provided. The fixture owns this raw pointer
    // and deletes it in TearDown.
    g_zone_wrapper.publisher = new MessagePubliser(g_zone_wrapper.zone_frame, nullptr);
    // The course id and the classroom's cid differ, so the tests can tell which of them a usage
    // event carries: the noise switch reports "course-39", the echo state "C-39".
    g_course_info.course_id = "course-39";
    g_classroom_info.cid = "C-39";

    // The room, with a scripted teacher.
    room_ = "room-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The scenario is posted before the join, so the teacher is already scripted when the student
    // enters.
    ASSERT_EQ(server_->Post("/_test/zone/scenario", "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"老师\"}\n"), 200);
    ASSERT_EQ(g_zone_wrapper.zone_frame->JoinZone(kStudent, room_.c_str(), "course-39", "{}", "Stu", 3, 1), 0);
    // Waits for the server's own record of the join, so no test starts before the room knows the
    // student.
    ASSERT_FALSE(Received([&](const Json::Value& e) { return e["type"] == "join"; }).isNull());

    // Created empty and sized afterwards: Create runs InitWindow, which makes the column, and the
    // MoveWindow then sends the WM_SIZE that places it. 600 is 440 plus the default column of 160.
    ASSERT_NE(classroom_.Create(nullptr, L"classroom", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    MoveWindow(classroom_.GetHWND(), 0, 0, 600, 720, TRUE);
    ShowWindow(classroom_.GetHWND(), SW_SHOW);
    ASSERT_TRUE(kit_test::WaitPainted(classroom_.GetHWND()));
  }

  void TearDown() override {
    // The pictures stop before the views they feed go.
    if (Kavmo::IZoneFrame* frame = g_zone_wrapper.zone_frame) {
      frame->StopPlay(kTeacher);
      frame->StopCamera();
      frame->StopMicrophoneTest();
      frame->LeaveZone();
    }
    // camera_ is null in tests that never called StartPictures. The sink has to be cleared while
    // the bottom view still exists, so this comes before the window is destroyed.
    if (camera_ && Right()) camera_->ClearSink(Panel()->bottom_view());
    // A test may end before the window was created, or with it already gone.
    if (IsWindow(classroom_.GetHWND())) DestroyWindow(classroom_.GetHWND());
    delete g_zone_wrapper.publisher;
    g_zone_wrapper.publisher = nullptr;
    // The device handles go before the base class takes down what they were made from. The camera
    // provider is cleared after that, as the last step.
    camera_.reset();
    teacher_video_.reset();
    DeviceTest::TearDown();
    capture::SetSourceProvider(nullptr);
  }

  ui_rightVideo* Right() { return classroom_.right(); }
  // Reaches through the column, so it may be called only once the classroom window has been
  // created.
  ui_video_panel* Panel() { return Right()->video_panel(); }
  HWND RightHwnd() { return Right()->GetHWND(); }

  // What the classroom does before it enters the room: the local camera
  // to the bottom view, the teacher's video to the top one.
  void StartPictures() {
    // Takes the first listed camera whatever was picked before, which the camera test relies on
    // after a pick made with no camera handed over.
    camera_ = g_zone_wrapper.optivo_util->CreateInputDevice(Right()->camera_names().front());
    // Hands the same device to the column that the zone frame will run, so a later camera pick
    // acts on the running camera.
    Right()->SetCameraDevice(camera_);
    camera_->SetSink(Panel()->bottom_view());
    ASSERT_TRUE(g_zone_wrapper.zone_frame->StartCamera(camera_.get()));
    teacher_video_ = g_zone_wrapper.optivo_util->CreateOutputDevice();
    teacher_video_->SetSink(Panel()->top_view());
    ASSERT_EQ(g_zone_wrapper.zone_frame->StartPlay(kTeacher, teacher_video_.get()), 0);
    // The teacher's view stays hidden until the classroom shows it. Showing it without activation
    // leaves the active window as it was.
    ShowWindow(Panel()->top_view()->GetHWND(), SW_SHOWNOACTIVATE);
  }

  // The room's entries logged by the zone server that satisfy `match`.
  Json::Value Received(const std::function<bool(const Json::Value&)>& match) {
    // The room test is added to every match, so callers describe just the entry. A null value
    // means that nothing matched, which is how SetUp checks the join.
    return kavmo_test::WaitReceived(*server_, [&](const Json::Value& e) { return e["room"] == room_ && match(e); });
  }
  static std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }

  // Posts to the right column and waits until the SDK logged `line` (the
  // posts before it have been handled by then).
  bool PostUntilLogged(UINT message, WPARAM wparam, LPARAM lparam, const std::string& line) {
    // Posted messages are handled in order, so the expected line also proves that earlier posts
    // are done. A line that is already in the log ends the wait at once; clear the log first when
    // the same line may have been written before.
    PostMessageW(RightHwnd(), message, wparam, lparam);
    return PumpUntil([&] {
      std::vector<std::string> lines = device_test::DeviceLines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  std::vector<std::string> LinesStarting(const std::string& prefix) {
    std::vector<std::string> found;
    // rfind with start 0 can match only at the beginning of the line, so a prefix in the middle of
    // a line does not count.
    for (const std::string& line : device_test::DeviceLines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }

  static testing_support::DevServer* server_;
  std::vector<std::shared_ptr<capture::VirtualCamera>> cameras_;
  std::string room_;
  Classroom classroom_;
  std::shared_ptr<Kavmo::IVideoInputDevice> camera_;
  std::shared_ptr<Kavmo::IVideoOutputDevice> teacher_video_;
};
testing_support::DevServer* RightVideoTest::server_ = nullptr;

TEST_F(RightVideoTest, PanelWaveAndViewsFollowTheWidth) {
  // The expected numbers follow three rules. The panel's height is width * 278 / 160, cut to whole
  // pixels and kept between 278 and 458: 200 gives 347, 280 would give 486. The wave sits at x =
  // width - 64 and y = 1.5 * width + 11, so 200 gives 136 and 311. A view is width by three
  // quarters of it, but at least 160 x 120. At width 120 the wave still follows the real width
  // (180 + 11 = 191) while panel and views stay at their minimum.
  struct Case {
    int width, panel_height, wave_x, wave_y, view_width, view_height;
  } cases[] = {{160, 278, 96, 251, 160, 120},
               {280, 458, 216, 431, 280, 210},  // 486 clamped
               {200, 347, 136, 311, 200, 150},
               {120, 278, 56, 191, 160, 120}};  // the views keep 160 x 120
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    classroom_.column_width = c.width;
    // Growing the window by the same amount as the column keeps the column's left edge at 440 in
    // all cases.
    MoveWindow(classroom_.GetHWND(), 0, 0, 440 + c.width, 720, TRUE);
    RECT column = ChildRect(RightHwnd());
    EXPECT_EQ(column.left, 440);
    EXPECT_EQ(column.right - column.left, c.width);
    RECT panel = ChildRect(Panel()->GetHWND());
    EXPECT_EQ(panel.left, 0);
    EXPECT_EQ(panel.top, 0);
    EXPECT_EQ(panel.right - panel.left, c.width);
    EXPECT_EQ(panel.bottom - panel.top, c.panel_height);
    RECT wave = ChildRect(Right()->wave()->GetHWND());
    EXPECT_EQ(wave.left, c.wave_x);
    EXPECT_EQ(wave.top, c.wave_y);
    EXPECT_EQ(wave.right - wave.left, 56);
    EXPECT_EQ(wave.bottom - wave.top, 16);
    RECT top = ChildRect(Panel()->top_view()->GetHWND());
    RECT bottom = ChildRect(Panel()->bottom_view()->GetHWND());
    EXPECT_EQ(Text(top), Text(RECT{0, 0, c.view_width, c.view_height}));
    // The bottom view starts where the top one ends, with no gap: at width 200 it covers y 150 to
    // 300.
    EXPECT_EQ(Text(bottom), Text(RECT{0, c.view_height, c.view_width, 2 * c.view_height}));
    // The views are windows of their own, so the layout holds their place with a control that must
    // be as tall as both together, 300 at width 200.
    EXPECT_EQ(Panel()->m_PaintManager.FindControl(L"double_camera_height")->GetFixedHeight(), 2 * c.view_height);
    // Nothing is left to paint for ever.
    EXPECT_TRUE(kit_test::WaitPainted(classroom_.GetHWND()));
    EXPECT_TRUE(kit_test::WaitPainted(Panel()->GetHWND()));
  }
  // The teacher's view waits for the classroom; the student's shows.
  EXPECT_FALSE(IsWindowVisible(Panel()->top_view()->GetHWND()));
  EXPECT_TRUE(IsWindowVisible(Panel()->bottom_view()->GetHWND()));
}

TEST_F(RightVideoTest, ScreenshotsWithPicturesInBothViewsAndTheWaveMoving) {
  StartPictures();
  // Entry 2 is the loud microphone; its level makes bars high enough to be found in the wave's
  // middle row.
  ASSERT_TRUE(PostUntilLogged(WM_DEVICE_PICKED, ui_popup::kMicrophone, 2, "SelectMicrophone USB 麦克风"));
  ASSERT_EQ(g_zone_wrapper.zone_frame->StartMicrophoneTest(1), 0);
  // The teacher's camera: an orange picture (B, G, R) from the zone server.
  const std::string orange = "{\"action\":\"frame\",\"width\":160,\"height\":120,\"color\":[40,140,240]}";
  for (int width : {160, 280}) {
    SCOPED_TRACE(width);
    classroom_.column_width = width;
    MoveWindow(classroom_.GetHWND(), 0, 0, 440 + width, 720, TRUE);
    // These rectangles are relative to the panel or the column. The panel lies at 0,0 of the
    // column, so adding 440 to x is enough to reach the classroom's coordinates.
    const RECT top = ChildRect(Panel()->top_view()->GetHWND());
    const RECT bottom = ChildRect(Panel()->bottom_view()->GetHWND());
    const RECT wave = ChildRect(Right()->wave()->GetHWND());
    // Drops the samples gathered at the former width, so the count of 16 below is reached by new
    // ones.
    Right()->wave()->ClearSamples();
    // Reads the window afresh on each call and masks the top byte off. A failed read gives 0,
    // which can match neither the orange picture nor a red bar.
    auto pixel = [&](int x, int y) {
      testing_support::WindowPixels p;
      return testing_support::ReadWindowPixels(classroom_.GetHWND(), &p) ? p.At(440 + x, y) & 0xFFFFFFu : 0u;
    };
    // Bars of the student's level across the wave's middle row.
    auto red_bars = [&] {
      // Counts the columns whose middle pixel has red above 200 with green and blue below 160. The
      // limits on green and blue keep white and light grey pixels out.
      int n = 0;
      for (int x = wave.left; x < wave.right; ++x) {
        const uint32_t c = pixel(x, (wave.top + wave.bottom) / 2);
        n += (c >> 16) > 200 && ((c >> 8) & 0xFF) < 160 && (c & 0xFF) < 160;
      }
      return n;
    };
    // Frames go stale after 1.5 s; a busy machine may need more than one.
    bool teacher_shown = false;
    // One frame is posted per round and given half a second to appear, for up to 20 rounds. The
    // colour bytes 40, 140, 240 in B, G, R order read back as 0xF08C28.
    for (int tries = 0; tries < 20 && !teacher_shown; ++tries) {
      ASSERT_EQ(server_->Post("/_test/zone/act?uid=" + std::to_string(kStudent), orange), 200);
      teacher_shown = PumpUntil([&] { return pixel((top.left + top.right) / 2, (top.top + top.bottom) / 2) == 0xF08C28u; },
                                std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(teacher_shown);
    EXPECT_TRUE(PumpUntil([&] { return Panel()->bottom_view()->picture_shown() == 1; }));
    // The virtual camera's test picture is neither the failure picture's
    // background nor black.
    const uint32_t student = pixel((bottom.left + bottom.right) / 2, (bottom.top + bottom.bottom) / 4 * 3);
    EXPECT_NE(student, 0xF7F8F9u);
    EXPECT_NE(student, 0u);
    EXPECT_TRUE(PumpUntil([&] { return Right()->wave()->SampleCount() >= 16 && red_bars() >= 6; }));
    // The waits above may have outlasted the teacher's last frame, so another one is sent for the
    // screenshot. The wait that follows is not checked, because the picture was already proven to
    // arrive.
    ASSERT_EQ(server_->Post("/_test/zone/act?uid=" + std::to_string(kStudent), orange), 200);
    PumpUntil([&] { return pixel((top.left + top.right) / 2, (top.top + top.bottom) / 2) == 0xF08C28u; },
              std::chrono::seconds(2));
    EXPECT_TRUE(testing_support::SaveWindowPng(classroom_.GetHWND(),
                                               ScreenshotPath("ui_rightVideo_" + std::to_string(width))));
  }
}

TEST_F(RightVideoTest, OptionsOpenTheirPopupsBelowThemAndLosingActivationUnselectsAll) {
  // A list popup is 22 pixels per entry plus 24: three microphones make 90, two cameras 68. The
  // microphones count the default entry as well. The noise popup has no list, so its entries are 0
  // and the row check is skipped.
  struct Case {
    const wchar_t* option;
    DuiLib::WindowImplBase* popup;
    SIZE size;
    int entries;
    const char* shot;
  } cases[] = {{L"audio_select_option", Panel()->microphone_popup(), {140, 3 * 22 + 24}, 3, "microphone_popup"},
               {L"video_select_option", Panel()->camera_popup(), {140, 2 * 22 + 24}, 2, "camera_popup"},
               {L"remote_ns_panel", Panel()->noise_popup(), {80, 38}, 0, "noise_popup"}};
  auto selected = [&](const wchar_t* name) {
    return static_cast<DuiLib::COptionUI*>(Panel()->m_PaintManager.FindControl(name))->IsSelected();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    HWND popup = c.popup->GetHWND();
    ASSERT_TRUE(kit_test::PostClick(Panel(), c.option));
    // Waits for activation as well as visibility, because the popup closes by losing activation
    // and cannot lose what it never had.
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(popup) && GetActiveWindow() == popup; }));
    RECT option = Panel()->m_PaintManager.FindControl(c.option)->GetPos();
    // The option's position is in the panel's client area, so it is turned into screen coordinates
    // before the comparison. The popup's top is measured from the option's top edge, not its
    // bottom.
    POINT corner{option.left, option.top};
    ClientToScreen(Panel()->GetHWND(), &corner);
    RECT r{};
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, corner.x);
    EXPECT_EQ(r.top, corner.y + ui_video_panel::kPopupOffset);
    EXPECT_EQ(r.right - r.left, c.size.cx);
    EXPECT_EQ(r.bottom - r.top, c.size.cy);
    EXPECT_TRUE(selected(c.option));
    ASSERT_TRUE(kit_test::WaitPainted(popup));
    // The list filled on showing is laid out by then: its last entry's row.
    if (c.entries) {
      auto* list = static_cast<DuiLib::CContainerUI*>(c.popup->m_PaintManager.FindControl(L"lay_dev"));
      // The list holds two items per entry, with the entries' rows at even positions. For three
      // entries the last row is item 4, and at 23 pixels a row it spans y 56 to 76.
      ASSERT_EQ(list->GetCount(), 2 * c.entries);
      RECT last = list->GetItemAt(2 * c.entries - 2)->GetPos();
      EXPECT_EQ(Text(last), Text(RECT{10, 10 + 23 * (c.entries - 1), 128, 30 + 23 * (c.entries - 1)}));
    }
    EXPECT_TRUE(testing_support::SaveWindowPng(popup, ScreenshotPath(std::string("ui_rightVideo_") + c.shot)));
    // A click elsewhere: the popup loses activation.
    SetActiveWindow(classroom_.GetHWND());
    // Checked without pumping: the popup must hide while the activation change is being handled.
    EXPECT_FALSE(IsWindowVisible(popup));
    for (const wchar_t* name : {L"audio_select_option", L"video_select_option", L"remote_ns_panel"})
      EXPECT_FALSE(selected(name)) << name;
  }
}

TEST_F(RightVideoTest, NoiseSwitchSetsThreeThenZeroReportsItAndSliderValuesAboveTwentyAreIgnored) {
  // The server keeps events from the whole suite, so the test counts from here.
  const size_t reports = Events("raise_volume_click").size();
  ui_voice_enhance* popup = Panel()->noise_popup();
  ASSERT_TRUE(kit_test::PostClick(Panel(), L"remote_ns_panel"));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(popup->GetHWND()); }));
  // Cleared after the popup is open, so the first level in the log comes from the first click.
  device_test::ClearLog();
  auto levels = [&] { return LinesStarting("SetNoiseReductionLevel"); };
  ASSERT_TRUE(kit_test::PostClick(popup, L"btnNs"));
  // Waiting for one level before the next click fixes the order that the final comparison expects.
  ASSERT_TRUE(PumpUntil([&] { return levels().size() == 1; }));
  ASSERT_TRUE(kit_test::PostClick(popup, L"btnNs"));
  ASSERT_TRUE(PumpUntil([&] { return levels().size() == 2; }));
  // Not in the layout: a slider that reports as the Part's would.
  auto* slider = new DuiLib::CSliderUI;
  slider->SetName(L"volume_slider");
  // From here the popup's root container owns the slider, so the test must not delete it.
  static_cast<DuiLib::CContainerUI*>(popup->m_PaintManager.GetRoot())->Add(slider);
  // The allowed value comes last. When the third log line reads 20, the notifications for 25 and
  // 21 have already passed without one, and 20 itself is shown to be inside the range.
  for (int value : {25, 21, 20}) {
    slider->SetValue(value);
    popup->m_PaintManager.SendNotify(slider, DUI_MSGTYPE_VALUECHANGED);
  }
  ASSERT_TRUE(PumpUntil([&] { return levels().size() == 3; }));
  EXPECT_EQ(levels(), (std::vector<std::string>{"SetNoiseReductionLevel 3", "SetNoiseReductionLevel 0",
                                                "SetNoiseReductionLevel 20"}));
  // Each level reached the SDK with its usage event.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("raise_volume_click").size() >= reports + 3; }));
  Json::Value args;
  args["cid"] = "course-39";
  EXPECT_EQ(Events("raise_volume_click").back()["event_args"], args);
}

TEST_F(RightVideoTest, MicrophonePicksSelectByTextAndLengthAndTheTimerFeedsTheWave) {
  // The device windows' list: the default entry first, no line input.
  EXPECT_EQ(Right()->microphone_names(), (std::vector<std::string>{"Windows默认设备", "内置麦克风", "USB 麦克风"}));
  report_test::LogLines log("ui_rightVideo.cpp");
  ASSERT_EQ(g_zone_wrapper.zone_frame->StartMicrophoneTest(1), 0);
  // Levels arrive over time, so the check waits until one falls within the range rather than
  // reading a single value.
  auto level_within = [&](int low, int high) {
    return PumpUntil([&] { return Right()->wave()->level_ >= low && Right()->wave()->level_ <= high; });
  };
  // The first endpoint (the quiet one) until a pick.
  EXPECT_TRUE(level_within(5, 15));

  // Without this a line from an earlier selection could satisfy the wait before the pick was
  // handled.
  device_test::ClearLog();
  ASSERT_TRUE(PostUntilLogged(WM_DEVICE_PICKED, ui_popup::kMicrophone, 2, "SelectMicrophone USB 麦克风"));
  ASSERT_EQ(g_zone_wrapper.zone_frame->StartMicrophoneTest(1), 0);
  EXPECT_TRUE(level_within(45, 55));
  // Entry 0 goes as the default entry's text, which means the default.
  ASSERT_TRUE(PostUntilLogged(WM_DEVICE_PICKED, ui_popup::kMicrophone, 0,
                              "SelectMicrophone Windows默认设备 (not listed, the default)"));
  ASSERT_EQ(g_zone_wrapper.zone_frame->StartMicrophoneTest(1), 0);
  EXPECT_TRUE(level_within(5, 15));
  // Bad picks change nothing after their log line; the last pick shows
  // they have all been handled.
  device_test::ClearLog();
  // The list has entries 0 to 2, so 3 is one past its end and -1 is before it. Kind 2 is neither
  // microphone nor camera, and kind 1 is a camera pick while no camera was handed over.
  for (auto [kind, index] : {std::pair<WPARAM, LPARAM>{0, 3}, {0, -1}, {2, 0}, {1, 0}})
    PostMessageW(RightHwnd(), WM_DEVICE_PICKED, kind, index);
  ASSERT_TRUE(PostUntilLogged(WM_DEVICE_PICKED, ui_popup::kMicrophone, 1, "SelectMicrophone 内置麦克风"));
  // One selection in all: none of the four bad picks got as far as the SDK.
  EXPECT_EQ(LinesStarting("Select"), (std::vector<std::string>{"SelectMicrophone 内置麦克风"}));
  for (const char* line : {"切换音频设备 : 3", "切换音频设备 : -1", "切换视频设备 : 0", "切换音频设备 : 1"})
    EXPECT_EQ(log.Starting(line).size(), 1u) << line << "\n" << log.All();
  EXPECT_EQ(log.Starting("device picked of unknown kind 2").size(), 1u) << log.All();

  // The lesson's recording keeps the microphone running after its test;
  // once the room is left no input runs and the wave falls back to nothing.
  g_zone_wrapper.zone_frame->StopMicrophoneTest();
  EXPECT_TRUE(level_within(5, 15));
  ASSERT_EQ(g_zone_wrapper.zone_frame->LeaveZone(), 0);
  EXPECT_TRUE(level_within(0, 0));
}

TEST_F(RightVideoTest, CameraPicksRenameTheClassroomsCameraWhichReopensOnTheNewOne) {
  ASSERT_EQ(Right()->camera_names(), (std::vector<std::wstring>{L"课堂摄像头", L"USB 摄像头"}));
  report_test::LogLines log("ui_rightVideo.cpp");
  // No camera handed over yet: nothing to rename.
  PostMessageW(RightHwnd(), WM_DEVICE_PICKED, ui_popup::kCamera, 1);
  // The log line is the only sign to wait for, since this pick must change nothing else.
  ASSERT_TRUE(PumpUntil([&] { return log.Starting("切换视频设备 : 1").size() == 1; }));
  StartPictures();
  // Several frames and not just one, so the camera is known to be running before anything is
  // switched.
  ASSERT_TRUE(PumpUntil([&] { return cameras_[0]->frames_delivered() > 3; }));
  EXPECT_FALSE(cameras_[1]->started());
  EXPECT_TRUE(PumpUntil([&] { return Panel()->bottom_view()->picture_shown() == 1; }));

  // The list's length is no entry.
  PostMessageW(RightHwnd(), WM_DEVICE_PICKED, ui_popup::kCamera, 2);
  ASSERT_TRUE(PumpUntil([&] { return log.Starting("切换视频设备 : 2").size() == 1; }));
  // A rejected pick must leave the running camera open.
  EXPECT_TRUE(cameras_[0]->started());

  PostMessageW(RightHwnd(), WM_DEVICE_PICKED, ui_popup::kCamera, 1);
  ASSERT_TRUE(PumpUntil([&] { return cameras_[1]->frames_delivered() > 3; }));
  EXPECT_FALSE(cameras_[0]->started());
  EXPECT_TRUE(camera_->IsOpened());
  // The fixture's own handle reports the new name, so the same device object was switched and no
  // second one was made.
  EXPECT_EQ(camera_->GetConfig().name, L"USB 摄像头");
  // Counted afresh, to show that the new camera keeps delivering after the old one has stopped.
  const int64_t before = cameras_[1]->frames_delivered();
  EXPECT_TRUE(PumpUntil([&] { return cameras_[1]->frames_delivered() > before + 3; }));
  // The shared prefix matches all three picks of this test: 1 without a camera, 2 out of range,
  // and the real 1.
  EXPECT_EQ(log.Starting("切换视频设备 : ").size(), 3u) << log.All();
  size_t renames = 0;
  {
    // Reads the log directly, so it must hold the log's mutex while going through the lines.
    std::lock_guard<std::mutex> lock(device_test::LogMutex());
    for (const std::string& line : device_test::Log()) renames += line.find("set_dev_name: USB 摄像头") != std::string::npos;
  }
  // One rename for three picks: the early one and the one out of range never reached the device.
  EXPECT_EQ(renames, 1u);
}

TEST_F(RightVideoTest, EchoStateReachesTheRoomAsMessage817AndIsReported) {
  const size_t reports = Events("echo_ace.on").size();
  report_test::LogLines log("ui_rightVideo.cpp");
  PostMessageW(RightHwnd(), WM_ECHO_STATE, 1, 0);
  // The warning is the handler's last step.
  ASSERT_TRUE(PumpUntil([&] { return !log.Starting("OnVoiceAecStatusChanged:1").empty(); }));
  EXPECT_EQ(log.Starting("OnVoiceAecStatusChanged:1")[0].first, google::GLOG_WARNING);
  Json::Value echo = Received([](const Json::Value& e) { return e["type"] == "message"; });
  // The data is compared as text, so key order and the closing line break are part of what is
  // checked.
  EXPECT_EQ(echo["data"].asString(), "{\"MsgType\":817,\"echo\":1}\n");
  EXPECT_EQ(echo["flag"].asInt(), 0);
  EXPECT_EQ(echo["receiver"].asInt(), 0);
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("echo_ace.on").size() > reports; }));
  Json::Value args;
  // This event carries the classroom's cid, unlike the noise switch, which sends the course id
  // under the same key.
  args["cid"] = "C-39";
  EXPECT_EQ(Events("echo_ace.on").back()["event_args"], args);
}

TEST(ScreenCaptureTest, FlashHidesHalfASecondAfterItWasLastShown) {
  ui_screen_capture flash;
  ASSERT_NE(flash.Create(nullptr, L"", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  HWND hwnd = flash.GetHWND();
  EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 1024);
  MoveWindow(hwnd, 100, 100, 400, 300, TRUE);
  // Shown without taking the activation.
  flash.ShowWindow(true, false);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, ScreenshotPath("ui_screen_capture")));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(hwnd); }, std::chrono::seconds(3)));
  // Taken before the window is shown, so the measured time can only be longer than the window's
  // visible time. The limit of 490 ms leaves 10 ms for the timer's coarseness, and this second
  // round shows that the timer starts again on every showing.
  auto shown = std::chrono::steady_clock::now();
  flash.ShowWindow(true, false);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(hwnd); }, std::chrono::seconds(3)));
  EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(490));
  DestroyWindow(hwnd);
}

}  // namespace
