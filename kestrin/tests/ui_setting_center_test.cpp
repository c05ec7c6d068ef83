// The settings window's page, device tests, stored settings and pen
// section, headless, over the real zone frame (audio endpoints from a
// device-set file of the test), the machine's camera set, the real pen
// engine with the robot pen's virtual pen, and the stand-in's analytics.
#include <win32/audio.h>

#include <algorithm>
#include <filesystem>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "classroom/PenManager.h"
#include "common/string_util.h"
#include "controls/ui_camera_preview.h"
#include "controls/ui_pen_hzwrite_remind.h"
#include "controls/ui_pen_ink_preview.h"
#include "controls/ui_wave_preview.h"
#include "device_test_support.h"
#include "kestrin/tests/pen_engine_support.h"
#include "kestrin/tests/report_test_support.h"
#include "kestrin/tests/setting_center_support.h"
#include "pens/RobotVirtualPen.h"
#include "testing/devserver_fixture.h"
#include "utils/config_ini.h"
#include "zone/zone_wrapper_instance.h"

namespace {

using namespace setting_center_test;
using device_test::DeviceLines;
using testing_support::PumpUntil;

// Only a whole, exact line matches. The log is read again on each call, so a check covers just
// what was written since the test last cleared it.
bool HasLine(const std::string& line) {
  const std::vector<std::string> lines = DeviceLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines since the last one equal to `from`.
std::vector<std::string> LinesAfter(const std::string& from) {
  std::vector<std::string> lines = DeviceLines();
  // The search runs from the back. `it.base()` points one past the match, so `from` itself is left
  // out: {A, B, A, C} after A gives {C}. An empty result means either that `from` is absent or
  // that it is the last line.
  auto it = std::find(lines.rbegin(), lines.rend(), from);
  if (it == lines.rend()) return {};
  return std::vector<std::string>(it.base(), lines.end());
}

// Fixture for the settings window. The analytics server and the pen engine are shared by the whole
// suite. The device set, zone frame, ids and window belong to one test, so a test has to leave the
// pen unplugged and compare event counts instead of expecting an empty server.
class SettingCenterTest : public device_test::DeviceTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    // The reporter needs the server's address, so the server is created first. A failed assert
    // here returns at once and leaves `engine_` null.
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=setting_center"));
    engine_ = pen_test::StartEngine(true);
  }
  // Runs against the order of the setup: the engine and the reporter stop before the server they
  // may still use is deleted.
  static void TearDownTestSuite() {
    pen_test::StopEngine(engine_);
    BiReporter::GetInstance().Stop();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(win32_WriteWaveFile(Path("voice.wav"), 1, 16000, device_test::Tone(16000, 300, 16384)));
    // The lists put the default device at index 0, so these inputs become entries 1, 2 and 3 and
    // the outputs 1 and 2. The fixture does not write missing.wav, which is what makes the third
    // microphone fail to start. heard.wav collects what the speaker plays.
    UseDeviceSet(
        "input 内置麦克风 = voice.wav\ninput 第二麦克风 = voice.wav\ninput 坏麦克风 = missing.wav\n"
        "output 扬声器 = heard.wav\noutput 耳机 = null\n");
    // Comes after the device set because the frame takes its audio endpoints from it. A test that
    // changes the set must drop the frame and build it again.
    UseZoneFrame();
    // The analytics checks look for these values. The classroom and course ids differ so that a
    // test can tell which of the two an event carried as its `cid`.
    g_user_info.uid = 5038;
    g_classroom_info.cid = "R-115";
    g_course_info.course_id = "C-115";
    // No pen-writing reminder unless a test asks for one.
    WriteConfigIniString(GetConfigIniPath(), "PenRemind", "remind_times", "3");
  }
  // The window goes before the window registry and the device support. The pen is taken out here
  // because the engine outlives the test and the next one expects to start disconnected.
  void TearDown() override {
    Close();
    RunWindowRegistryTeardown();
    PlugPen(false);
    DeviceTest::TearDown();
  }

  static void PlugPen(bool plugged) { ASSERT_TRUE(pen_test::PlugPen(engine_, plugged)); }

  // The window gets the addresses of `owner_` and `deleted_`, so both must outlive it. The flag is
  // cleared first because one test can open several windows in turn.
  void Open() {
    deleted_ = false;
    wnd_ = setting_center_test::Open(&owner_, &deleted_);
    ASSERT_TRUE(wnd_);
    hwnd_ = wnd_->GetHWND();
  }
  // Destroys the window for real, which the close button does not: that only hides it. Does
  // nothing without a live window, so TearDown can call it after a test has already closed its
  // own. DestroyWindow works synchronously, hence the flag is checked straight after it.
  void Close() {
    if (!wnd_ || deleted_) return;
    DestroyWindow(hwnd_);
    EXPECT_TRUE(deleted_);
    wnd_ = nullptr;
  }
  bool Click(const wchar_t* name) { return kit_test::Click(wnd_, name); }
  // Everything posted to this thread so far handled (the pen's notices):
  // a marker posted after them has arrived.
  void Drain() {
    // First the virtual pen has to finish its work, so that its notices are already in the queue.
    // Only then is a marker posted behind them: posted messages of one thread are taken in order,
    // so the marker arrives last.
    ASSERT_TRUE(RobotVirtualPen_WaitIdle(10000));
    // Static because a window procedure made from a lambda cannot capture anything. It keeps
    // counting across calls, so each call waits for one more than the count it found.
    static int arrived = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_APP) ++arrived;
      return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = L"setting_center_marker";
    // From the second call on the class already exists and registering fails. The result is not
    // needed, as the first registration still serves.
    RegisterClassW(&wc);
    HWND marker = CreateWindowExW(0, L"setting_center_marker", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    const int wanted = arrived + 1;
    PostMessageW(marker, WM_APP, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return arrived >= wanted; }));
    DestroyWindow(marker);
  }
  std::wstring Text(const wchar_t* name) { return kit_test::Text(wnd_, name); }
  bool Selected(const wchar_t* name) { return wnd_->Option(name)->IsSelected(); }

  static std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }

  static testing_support::DevServer* server_;
  static Stylor::Stylor* engine_;
  // Counts the calls the window makes when its self test button is clicked.
  SelfTestOwner owner_;
  SettingCenter* wnd_ = nullptr;
  HWND hwnd_ = nullptr;
  // Set through the pointer given to the window once that window is deleted. From then on `wnd_`
  // must not be used.
  bool deleted_ = false;
};

testing_support::DevServer* SettingCenterTest::server_ = nullptr;
Stylor::Stylor* SettingCenterTest::engine_ = nullptr;

// Each child window sits on its area of the page (the ink preview only
// while its area is below the caption band).
void ExpectChildrenOnTheirAreas(SettingCenter* wnd, const std::string& when) {
  const std::pair<DuiLib::WindowImplBase*, const wchar_t*> children[] = {
      {wnd->camera_preview(), L"camera_preview_plant"},
      {wnd->microphone_wave(), L"micphone_wave_wnd"},
      {wnd->speaker_wave(), L"speaker_wave_wnd"},
      {wnd->ink_preview(), L"pen_ink_plant"}};
  // An area whose top is exactly the caption height still counts as shown.
  const bool ink_shown = wnd->Pos(L"pen_ink_plant").top >= ui_setting_center::kCaptionHeight;
  for (const auto& [child, area] : children) {
    // Under the caption the ink preview is only hidden, where it was.
    if (child == wnd->ink_preview() && !ink_shown) continue;
    // Only the top left corners are compared, not the sizes.
    const RECT at = wnd->Pos(area), r = ChildRect(child);
    EXPECT_EQ(r.left, at.left) << when << " " << WideToUtf8(area);
    EXPECT_EQ(r.top, at.top) << when << " " << WideToUtf8(area);
  }
  // The visibility of the other three is not checked here, since they show only while their own
  // test runs.
  EXPECT_EQ(ChildShown(wnd->ink_preview()), ink_shown) << when;
}

// Clicks through the tabs and checks where the page stops, which tab ends up selected and that the
// child windows came along.
TEST_F(SettingCenterTest, EachTabScrollsToItsOffsetScreenshots) {
  Open();
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cx, 800);
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cy, 580);
  wchar_t title[32] = {};
  GetWindowTextW(hwnd_, title, 32);
  EXPECT_STREQ(title, L"设置");
  EXPECT_TRUE(kit_test::IconSize(reinterpret_cast<HICON>(SendMessageW(hwnd_, WM_GETICON, ICON_BIG, 0))).cx > 0);
  // The page scrolls to the start of its last section, which fills the view.
  EXPECT_EQ(wnd_->Page()->GetScrollRange().cy, 1575);
  EXPECT_EQ(wnd_->SelectedTab(), L"sys_setting_option");
  EXPECT_EQ(wnd_->last_offset(), 0);
  ExpectChildrenOnTheirAreas(wnd_, "start");
  EXPECT_TRUE(Shot(wnd_, "ui_setting_center_sys"));

  // `selected` follows from the offset reached, not from the tab clicked. The device tab stops at
  // 414, where the file section still counts as current, so the file tab is the one selected. The
  // firmware tab and the hidden guide both stop at the end of the page, which selects the last
  // tab. Going back to 0 before the last row makes that row scroll again, as the guide had already
  // reached 1575.
  struct Tab {
    const wchar_t* tab;
    int offset;  // where the tab scrolls; the page stops at 1575
    const wchar_t* selected;
    const char* shot;
  } tabs[] = {
      {L"device_config_option", 414, L"file_config_option", "ui_setting_center_device"},
      {L"robotpen_update_option", 1575, L"more_option", "ui_setting_center_firmware"},
      {L"file_config_option", 200, L"file_config_option", "ui_setting_center_file"},
      {L"guide_option", 1575, L"more_option", "ui_setting_center_guide"},
      {L"sys_setting_option", 0, L"sys_setting_option", nullptr},
      {L"more_option", 1575, L"more_option", "ui_setting_center_more"},
  };
  for (const Tab& t : tabs) {
    SCOPED_TRACE(WideToUtf8(t.tab));
    if (wnd_->Find(t.tab)->IsVisible()) {
      ASSERT_TRUE(Click(t.tab));
    } else {
      // The guide's tab is hidden in the layout; its offset is 1800.
      wnd_->Scroll(1800);
    }
    // The offset is waited for, and the checks below it rely on the page having come to rest.
    ASSERT_TRUE(PumpUntil([&] { return wnd_->Offset() == t.offset; }));
    EXPECT_EQ(wnd_->SelectedTab(), t.selected);
    EXPECT_EQ(wnd_->last_offset(), t.offset);
    ExpectChildrenOnTheirAreas(wnd_, WideToUtf8(t.tab));
    // The first tab has no name here because its picture was taken before the loop.
    if (t.shot) {
      EXPECT_TRUE(Shot(wnd_, t.shot));
    }
  }
  EXPECT_EQ(Text(L"client_version"), L"产品版本 3.6.2.15, 文件版本 3.26.0.9");
}

// Scrolls directly to offsets around the section borders and follows two things that change
// together: the selected tab and the offset the child windows were placed for.
TEST_F(SettingCenterTest, TheTabFollowsTheOffsetAndScrollsUnderTenPixelsChangeNothing) {
  Open();
  // The rows build on each other. From 199 to 205 is 6 pixels, so the tab stays on the first
  // section and the placement at 199, although 200 already belongs to the file section. 215 is 16
  // from 199, so both catch up. The same happens at 424, 430, 440 and at 1374, 1380, 1390. Only
  // the very end, 1575, selects the last tab; 1574 does not.
  struct Step {
    int scroll;
    const wchar_t* tab;
    int placed;  // the offset the child windows were last placed for
  } steps[] = {
      {5, L"sys_setting_option", 0},         {199, L"sys_setting_option", 199},
      {205, L"sys_setting_option", 199},     {215, L"file_config_option", 215},
      {424, L"file_config_option", 424},     {430, L"file_config_option", 424},
      {440, L"device_config_option", 440},   {1374, L"device_config_option", 1374},
      {1380, L"device_config_option", 1374}, {1390, L"robotpen_update_option", 1390},
      {1574, L"robotpen_update_option", 1574}, {1500, L"robotpen_update_option", 1500},
      {1575, L"more_option", 1575},          {0, L"sys_setting_option", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scroll);
    wnd_->Scroll(s.scroll);
    EXPECT_EQ(wnd_->Offset(), s.scroll);
    EXPECT_EQ(wnd_->SelectedTab(), s.tab);
    EXPECT_EQ(wnd_->last_offset(), s.placed);
    // Placed for `placed`: off their areas by what the page moved since.
    const int lag = s.scroll - s.placed;
    // At 205 placed for 199 the lag is 6: the area moved up by 6 while the preview stayed, so the
    // preview sits 6 pixels below the area's top.
    const RECT plant = wnd_->Pos(L"camera_preview_plant");
    EXPECT_EQ(ChildRect(wnd_->camera_preview()).top, plant.top + lag);
  }
  // A move of the window places them too, once the offset moved enough.
  wnd_->Scroll(6);
  RECT r{};
  GetWindowRect(hwnd_, &r);
  // The size arguments are ignored because of SWP_NOSIZE. The move is handled before SetWindowPos
  // returns, so the placement can be read at once. An offset of 6 is too small a change from 0, so
  // it stays 0.
  SetWindowPos(hwnd_, nullptr, r.left + 20, r.top + 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(wnd_->last_offset(), 0);
  wnd_->Scroll(40);
  SetWindowPos(hwnd_, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(wnd_->last_offset(), 40);
  ExpectChildrenOnTheirAreas(wnd_, "moved");
}

TEST_F(SettingCenterTest, ATestAreaScrolledUnderTheCaptionStopsItsTestAndResetsItsButton) {
  Open();
  // `running` and `idle` are the button's texts while its test runs and after it ended, `stop` is
  // the device log line that ending it writes.
  struct Case {
    const wchar_t* button;
    const wchar_t* area;
    const wchar_t* running;
    const wchar_t* idle;
    const char* stop;
  } cases[] = {
      {L"preview_camera_button", L"camera_preview_plant", L"关闭摄像头", L"开启摄像头", "StopCamera"},
      {L"preview_micphone_button", L"micphone_wave_wnd", L"停止测试", L"测试麦克风", "StopMicrophoneTest"},
      {L"preview_speaker_button", L"speaker_wave_wnd", L"停止测试", L"播放测试声音", "StopSpeakerTest"},
  };
  // Same order as `cases`, since the loop pairs the two by index. Filled after Open because the
  // pointers come from the window.
  const std::pair<const wchar_t*, DuiLib::WindowImplBase*> children[] = {
      {L"preview_camera_button", wnd_->camera_preview()},
      {L"preview_micphone_button", wnd_->microphone_wave()},
      {L"preview_speaker_button", wnd_->speaker_wave()}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    DuiLib::WindowImplBase* child = children[i].second;
    SCOPED_TRACE(WideToUtf8(c.button));
    // A top of 200 is well below the caption, so the test can start and its child window shows
    // there.
    wnd_->ScrollControlTo(c.area, 200);
    ASSERT_TRUE(Click(c.button));
    EXPECT_TRUE(Selected(c.button));
    EXPECT_EQ(Text(c.button), c.running);
    EXPECT_TRUE(ChildShown(child));
    EXPECT_EQ(ChildRect(child).top, 200);
    // Cleared after the start, so the stop line found below can only come from the scroll that
    // follows.
    device_test::ClearLog();
    wnd_->ScrollControlTo(c.area, 30);
    EXPECT_FALSE(Selected(c.button));
    EXPECT_EQ(Text(c.button), c.idle);
    EXPECT_FALSE(ChildShown(child));
    EXPECT_TRUE(HasLine(c.stop));
  }
  // Started with its area under the caption: the microphone stops at once.
  report_test::LogLines log("ui_setting_center.cpp");
  device_test::ClearLog();
  // Going by way of 40 makes the last scroll a full ten pixels, since shorter ones are ignored.
  wnd_->ScrollControlTo(L"micphone_wave_wnd", 40);
  wnd_->ScrollControlTo(L"micphone_wave_wnd", 30);
  ASSERT_TRUE(Click(L"preview_micphone_button"));
  EXPECT_FALSE(Selected(L"preview_micphone_button"));
  EXPECT_EQ(Text(L"preview_micphone_button"), L"测试麦克风");
  EXPECT_FALSE(ChildShown(wnd_->microphone_wave()));
  // The exact comparison also proves that nothing else was done to a device after the start.
  EXPECT_EQ(LinesAfter("StartMicrophoneTest 1 0"), std::vector<std::string>{"StopMicrophoneTest"});
  EXPECT_EQ(log.Starting("显示部分正好位于标题栏内").size(), 1u);
  // The speaker's sound plays on.
  wnd_->ScrollControlTo(L"speaker_wave_wnd", 40);
  wnd_->ScrollControlTo(L"speaker_wave_wnd", 30);
  ASSERT_TRUE(Click(L"preview_speaker_button"));
  EXPECT_FALSE(Selected(L"preview_speaker_button"));
  EXPECT_EQ(log.Starting("spkear显示部分正好位于标题栏内").size(), 1u);
  // The log was cleared before the microphone part, so this needs a stop written since then and
  // something after it. The next check says what: the last line begins with the start of the
  // speaker's sound. `rfind` with position 0 matches only at the beginning of a line.
  EXPECT_TRUE(LinesAfter("StopSpeakerTest").size() >= 1);
  EXPECT_EQ(DeviceLines().back().rfind("StartSpeakerTest ", 0), 0u);
}

// Microphone, then speaker, then microphone again: starting either test has to end the other and
// reset its button, text and wave.
TEST_F(SettingCenterTest, TheAudioTestsExcludeEachOtherAndTheWavesShowTheirLevels) {
  Open();
  wnd_->ScrollControlTo(L"micphone_wave_wnd", 150);
  ASSERT_TRUE(Click(L"preview_micphone_button"));
  ASSERT_TRUE(Selected(L"preview_micphone_button"));
  EXPECT_EQ(Text(L"preview_micphone_button"), L"停止测试");
  // The wave follows the level of the microphone's file.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->microphone_wave()->level_ > 0 && wnd_->microphone_wave()->SampleCount() > 20; }));
  EXPECT_TRUE(Shot(wnd_, "ui_setting_center_microphone_test"));

  ASSERT_TRUE(Click(L"preview_speaker_button"));
  EXPECT_FALSE(Selected(L"preview_micphone_button"));
  EXPECT_EQ(Text(L"preview_micphone_button"), L"测试麦克风");
  EXPECT_FALSE(ChildShown(wnd_->microphone_wave()));
  // The area in the page is hidden too, not just the child window over it.
  EXPECT_FALSE(wnd_->Find(L"micphone_wave_wnd")->IsVisible());
  ASSERT_TRUE(Selected(L"preview_speaker_button"));
  EXPECT_EQ(Text(L"preview_speaker_button"), L"停止测试");
  const std::vector<std::string> after = LinesAfter("StopMicrophoneTest");
  ASSERT_FALSE(after.empty());
  // The folder in front depends on where the test runs, so only the end of the path and the number
  // after it are compared.
  EXPECT_NE(after.back().find("/sound/speaker_test.wav 0"), std::string::npos) << after.back();
  // The wave follows the test sound as it plays, into the file.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->speaker_wave()->level_ > 0 && wnd_->speaker_wave()->SampleCount() > 20; }));
  EXPECT_TRUE(Shot(wnd_, "ui_setting_center_speaker_test"));

  ASSERT_TRUE(Click(L"preview_micphone_button"));
  EXPECT_FALSE(Selected(L"preview_speaker_button"));
  EXPECT_EQ(Text(L"preview_speaker_button"), L"播放测试声音");
  EXPECT_FALSE(ChildShown(wnd_->speaker_wave()));
  EXPECT_TRUE(Selected(L"preview_micphone_button"));
  EXPECT_TRUE(HasLine("StopSpeakerTest"));
  // A second click on the running test's own button ends it, and the wave's level falls back to 0.
  ASSERT_TRUE(Click(L"preview_micphone_button"));
  EXPECT_FALSE(Selected(L"preview_micphone_button"));
  EXPECT_EQ(wnd_->microphone_wave()->level_, 0);
  win32_WaveInfo info;
  // heard.wav is read only after the speaker test has ended. Data in it shows that the test sound
  // went through the output device.
  ASSERT_TRUE(win32_ReadWaveInfo(Path("heard.wav"), &info, nullptr));
  EXPECT_GT(info.data_bytes, 0u);
}

// Covers the microphone, the speaker and the camera in turn, because each reacts differently to a
// choice made during its test.
TEST_F(SettingCenterTest, ADeviceChosenWhileItsTestRunsTakesOver) {
  Open();
  wnd_->ScrollControlTo(L"micphone_wave_wnd", 150);
  // Nothing runs: a choice waits for the next test.
  device_test::ClearLog();
  // Entry 1 is chosen while idle: no device is touched and the index in use stays 0.
  wnd_->Combo(L"audio_device_combo")->SelectItem(1);
  EXPECT_TRUE(DeviceLines().empty());
  EXPECT_EQ(wnd_->microphone_index(), 0);

  wnd_->Combo(L"audio_device_combo")->SelectItem(0);
  ASSERT_TRUE(Click(L"preview_micphone_button"));
  ASSERT_TRUE(Selected(L"preview_micphone_button"));
  device_test::ClearLog();
  wnd_->Combo(L"audio_device_combo")->SelectItem(2);
  // The order matters: the running test is stopped before the other microphone is selected and
  // started.
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{"StopMicrophoneTest", "SelectMicrophone 第二麦克风",
                                                     "StartMicrophoneTest 1 0"}));
  EXPECT_EQ(wnd_->microphone_index(), 2);
  // Only the test buttons and the lists change the stored name.
  EXPECT_EQ(wnd_->microphone_name(), kDefaultDeviceName);
  EXPECT_TRUE(Selected(L"preview_micphone_button"));
  // One that cannot start ends the test.
  wnd_->Combo(L"audio_device_combo")->SelectItem(3);
  EXPECT_FALSE(Selected(L"preview_micphone_button"));
  EXPECT_EQ(Text(L"preview_micphone_button"), L"测试麦克风");
  EXPECT_FALSE(ChildShown(wnd_->microphone_wave()));
  // A microphone that cannot start leaves the button unselected.
  ASSERT_TRUE(Click(L"preview_micphone_button"));
  EXPECT_FALSE(Selected(L"preview_micphone_button"));
  // The index keeps the failed choice; it does not fall back to the one that worked.
  EXPECT_EQ(wnd_->microphone_index(), 3);

  // The speaker's list changes nothing, even while it plays.
  ASSERT_TRUE(Click(L"preview_speaker_button"));
  ASSERT_TRUE(Selected(L"preview_speaker_button"));
  device_test::ClearLog();
  wnd_->Combo(L"audio_out_device_combo")->SelectItem(2);
  EXPECT_TRUE(DeviceLines().empty());
  ASSERT_TRUE(Click(L"preview_speaker_button"));

  // The camera: held by another opener, then started and chosen again.
  wnd_->ScrollControlTo(L"camera_preview_plant", 150);
  std::vector<std::wstring> cameras;
  g_zone_wrapper.optivo_util->EnumDevices(cameras);
  ASSERT_FALSE(cameras.empty());
  // `busy` has to stay open across the next click, as holding the camera is what makes the
  // window's own attempt fail. Closing it further down lets the same click succeed.
  std::shared_ptr<Kavmo::IVideoInputDevice> busy = g_zone_wrapper.optivo_util->CreateInputDevice(cameras.front());
  ASSERT_TRUE(busy && busy->Open());
  // A camera that does not open unselects its button: the next click tries again.
  ASSERT_TRUE(Click(L"preview_camera_button"));
  EXPECT_FALSE(Selected(L"preview_camera_button"));
  EXPECT_EQ(Text(L"preview_camera_button"), L"开启摄像头");
  EXPECT_FALSE(ChildShown(wnd_->camera_preview()));
  busy->Close();
  ASSERT_TRUE(Click(L"preview_camera_button"));
  ASSERT_TRUE(Selected(L"preview_camera_button"));
  EXPECT_EQ(Text(L"preview_camera_button"), L"关闭摄像头");
  EXPECT_TRUE(ChildShown(wnd_->camera_preview()));
  ASSERT_TRUE(PumpUntil([&] { return wnd_->camera_preview()->picture_shown() == 1; }));
  EXPECT_TRUE(Shot(wnd_, "ui_setting_center_camera_test"));
  // The machine has one camera: chosen again, as the list reports it.
  device_test::ClearLog();
  // Selecting the only entry again would change nothing, so the list's notice is sent by hand. The
  // window still restarts the camera for it.
  wnd_->m_PaintManager.SendNotify(wnd_->Combo(L"optivo_combo"), DUI_MSGTYPE_ITEMSELECT);
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{"StopCamera", "StartCamera 1"}));
  EXPECT_TRUE(Selected(L"preview_camera_button"));
  ASSERT_TRUE(Click(L"preview_camera_button"));
  EXPECT_FALSE(Selected(L"preview_camera_button"));
  EXPECT_EQ(Text(L"preview_camera_button"), L"开启摄像头");
}

// Each round writes a settings file, opens the window, checks what it made of it, closes with the
// button and reads the file back.
TEST_F(SettingCenterTest, StoredSettingsAreReadAtStartAndAllSixSavedOnClose) {
  std::vector<std::wstring> cameras;
  g_zone_wrapper.optivo_util->EnumDevices(cameras);
  ASSERT_FALSE(cameras.empty());
  const std::string first_camera = WideToUtf8(cameras.front());
  const std::string ini = GetConfigIniPath();
  const std::string none = "<none>";
  // The five strings up to `volume` go into the file; all that follow are expected results.
  // Without keys the window takes exit, the default devices and volume 125. A stored action of 2
  // also selects exit and is saved as 1, and a camera name that is not present is replaced by the
  // first camera's.
  struct Case {
    std::string action, audio_in, audio_out, camera, volume;  // "<none>": no key
    const wchar_t* close_option;
    int microphone, speaker;
    int slider;
    std::string saved_action, saved_in, saved_out;
  } cases[] = {
      {none, none, none, none, none, L"exit_option", 0, 0, 125, "1", "Windows默认设备", "Windows默认设备"},
      {"0", "第二麦克风", "耳机", "旧摄像头", "200", L"minimize_tray_option", 2, 2, 200, "0", "第二麦克风", "耳机"},
      {"2", "内置麦克风", "扬声器", first_camera, "0", L"exit_option", 1, 1, 0, "1", "内置麦克风", "扬声器"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " " + c.audio_in);
    // Removes what the previous round saved, so that a missing key really is missing. The reminder
    // count from SetUp goes with it and is written again.
    std::filesystem::remove(ini);
    WriteConfigIniString(ini, "PenRemind", "remind_times", "3");
    const std::pair<const char*, std::string> stored[] = {
        {"System/action", c.action}, {"MultMedia/audio_in", c.audio_in}, {"MultMedia/audio_out", c.audio_out},
        {"MultMedia/camera", c.camera}, {"MultMedia/volume", c.volume}};
    for (const auto& [key, value] : stored) {
      const std::string k = key;
      // Splits at the slash: "MultMedia/audio_in" has it at 9, which gives section "MultMedia" and
      // key "audio_in".
      if (value != none) WriteConfigIniString(ini, k.substr(0, k.find('/')), k.substr(k.find('/') + 1), value);
    }
    device_test::ClearLog();
    Open();
    EXPECT_TRUE(Selected(c.close_option));
    EXPECT_EQ(wnd_->Combo(L"audio_device_combo")->GetCurSel(), c.microphone);
    EXPECT_EQ(wnd_->Combo(L"audio_out_device_combo")->GetCurSel(), c.speaker);
    // A camera no longer present: the first one.
    EXPECT_EQ(wnd_->Combo(L"optivo_combo")->GetCurSel(), 0);
    EXPECT_EQ(wnd_->camera_name(), cameras.front());
    EXPECT_EQ(static_cast<DuiLib::CSliderUI*>(wnd_->Find(L"volume_slider"))->GetValue(), c.slider);
    // The volume is applied to the device on opening, without any move of the slider.
    EXPECT_TRUE(HasLine("SetSpeakerVolume " + std::to_string(c.slider)));
    ASSERT_TRUE(Click(L"btnClose"));
    // Hidden, not gone: the main window shows it again.
    EXPECT_FALSE(IsWindowVisible(hwnd_));
    EXPECT_FALSE(deleted_);
    EXPECT_EQ(ReadConfigIniString(ini, "System", "action"), c.saved_action);
    // The sixth value. It is not among those stored above and is written as 1 in each round.
    EXPECT_EQ(ReadConfigIniString(ini, "System", "user_guide"), "1");
    EXPECT_EQ(ReadConfigIniString(ini, "MultMedia", "audio_in"), c.saved_in);
    EXPECT_EQ(ReadConfigIniString(ini, "MultMedia", "audio_out"), c.saved_out);
    EXPECT_EQ(ReadConfigIniString(ini, "MultMedia", "camera"), first_camera);
    EXPECT_EQ(ReadConfigIniString(ini, "MultMedia", "volume"), std::to_string(c.slider));
    // Destroys the hidden window so that the next round reads the file with a new one.
    Close();
  }
  // The close choice made in the window is what is saved.
  Open();
  // The last round saved 1, so the 0 read below can only come from this click.
  ASSERT_TRUE(Click(L"minimize_tray_option"));
  ASSERT_TRUE(Click(L"btnClose"));
  EXPECT_EQ(ReadConfigIniString(ini, "System", "action"), "0");
}

// The window keeps its own volume beside the slider's value, and that is the one it applies and
// saves.
TEST_F(SettingCenterTest, VolumeSliderValuesOf256OrMoreAreIgnored) {
  Open();
  auto* slider = static_cast<DuiLib::CSliderUI*>(wnd_->Find(L"volume_slider"));
  EXPECT_EQ(slider->GetMaxValue(), 255);
  // Wider than the layout's, to reach the values a slider must not give.
  slider->SetMaxValue(1000);
  struct Step {
    int value;
    // The volume expected afterwards. 256 and 999 leave the 255 of the row before them in place,
    // and 0 is accepted as a real volume.
    int volume;
  } steps[] = {{200, 200}, {255, 255}, {256, 255}, {999, 255}, {0, 0}, {60, 60}};
  for (const Step& s : steps) {
    device_test::ClearLog();
    slider->SetValue(s.value);
    wnd_->m_PaintManager.SendNotify(slider, DUI_MSGTYPE_VALUECHANGED);
    EXPECT_EQ(wnd_->volume(), s.volume) << s.value;
    // The device is set exactly when the value was taken: 200 gives a line, 256 gives none because
    // the volume stays 255.
    EXPECT_EQ(HasLine("SetSpeakerVolume " + std::to_string(s.value)), s.value == s.volume) << s.value;
  }
  // The slider now stands at 300 while the last accepted volume is 60, so the saved 60 shows that
  // the slider's own value is not what is stored.
  slider->SetValue(300);
  wnd_->m_PaintManager.SendNotify(slider, DUI_MSGTYPE_VALUECHANGED);
  ASSERT_TRUE(Click(L"btnClose"));
  EXPECT_EQ(ReadConfigIniString(GetConfigIniPath(), "MultMedia", "volume"), "60");
}

// Mixes real plugging with posted notices, then writes on the preview and last checks what hiding
// the window does to it.
TEST_F(SettingCenterTest, PenConnectionsSwitchTheNotesAndMoveTheInkPreviewOnce) {
  Open();
  wnd_->ScrollControlTo(L"pen_ink_plant", 250);
  ASSERT_EQ(wnd_->pen_state(), ui_setting_center::kPenDisconnected);
  EXPECT_TRUE(wnd_->Find(L"pen_disconnect_note")->IsVisible());
  EXPECT_FALSE(wnd_->Find(L"pen_connected_note")->IsVisible());
  ASSERT_TRUE(ChildShown(wnd_->ink_preview()));
  EXPECT_EQ(ChildRect(wnd_->ink_preview()).top, 250);
  EXPECT_TRUE(Shot(wnd_, "ui_setting_center_pen_disconnected"));

  // The connected layout has the area 25 pixels higher, 225 instead of 250. Repeated notices are
  // in the table on purpose: a second 1 must not move the preview on to 200, nor a second 0 down
  // to 275.
  struct Step {
    int message;  // -1: the real pen is plugged in, -2: taken out
    int state;
    int top;
  } steps[] = {
      {-1, ui_setting_center::kPenConnected, 225},  {1, ui_setting_center::kPenConnected, 225},
      {-2, ui_setting_center::kPenDisconnected, 250}, {0, ui_setting_center::kPenDisconnected, 250},
      {1, ui_setting_center::kPenConnected, 225},   {0, ui_setting_center::kPenDisconnected, 250},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.message);
    if (s.message < 0) {
      PlugPen(s.message == -1);
    } else {
      PostMessageW(hwnd_, WM_PEN_CONNECTION, static_cast<WPARAM>(s.message), 0);
    }
    // Both kinds of step end in messages posted to this thread, so nothing can be checked before
    // they are handled.
    Drain();
    EXPECT_EQ(wnd_->pen_state(), s.state);
    const bool connected = s.state == ui_setting_center::kPenConnected;
    EXPECT_EQ(wnd_->Find(L"pen_connected_note")->IsVisible(), connected);
    EXPECT_EQ(wnd_->Find(L"pen_disconnect_note")->IsVisible(), !connected);
    EXPECT_EQ(ChildRect(wnd_->ink_preview()).top, s.top);
    // Once laid out, the area is where the preview went.
    EXPECT_EQ(wnd_->Pos(L"pen_ink_plant").top, s.top);
  }
  // Written on with the pen: the preview draws it.
  PlugPen(true);
  // The connection has to be handled before the first stroke.
  Drain();
  RobotVirtualPen_Down(3000, 3000);
  RobotVirtualPen_Move(6000, 4000);
  RobotVirtualPen_Move(9000, 6000);
  RobotVirtualPen_Move(12000, 4000);
  RobotVirtualPen_Up(12000, 4000);
  Drain();
  EXPECT_EQ(wnd_->ink_preview()->SegmentCount(), 2);
  // GetUpdateRect returns zero once no repaint is pending, so the picture is taken with the
  // strokes painted.
  ASSERT_TRUE(PumpUntil([&] {
    RECT r;
    return !GetUpdateRect(wnd_->ink_preview()->GetHWND(), &r, FALSE);
  }));
  EXPECT_TRUE(Shot(wnd_, "ui_setting_center_pen_connected"));

  // Hidden, the preview stops listening; shown, it starts afresh and the
  // state is reported at once.
  ShowWindow(hwnd_, SW_HIDE);
  EXPECT_FALSE(wnd_->ink_preview()->listening());
  PlugPen(false);
  Drain();
  // The pen is already out, but the hidden window was not told and keeps its old state. Showing it
  // again brings the report, which arrives as a posted message and needs the second Drain.
  EXPECT_EQ(wnd_->pen_state(), ui_setting_center::kPenConnected);
  ShowWindow(hwnd_, SW_SHOW);
  EXPECT_TRUE(wnd_->ink_preview()->listening());
  EXPECT_EQ(wnd_->ink_preview()->SegmentCount(), 0);
  Drain();
  EXPECT_EQ(wnd_->pen_state(), ui_setting_center::kPenDisconnected);
}

TEST_F(SettingCenterTest, APenConnectionAsksForThePenWritingReminder) {
  // Replaces the 3 stored by SetUp, and has to be written before the window opens.
  WriteConfigIniString(GetConfigIniPath(), "PenRemind", "remind_times", "0");
  RunWindowRegistryTeardown();
  Open();
  HWND seen_owner = nullptr;
  Watcher watch([&] {
    HWND remind = VisibleWindow(L"ui_pen_hzwrite_remind");
    // `seen_owner` makes this act only once, so the countdown ticks are not posted again while the
    // reminder is still closing.
    if (!remind || seen_owner) return;
    seen_owner = GetWindow(remind, GW_OWNER);
    // Six ticks run its countdown out.
    for (int i = 0; i <= ui_pen_hzwrite_remind::kCountdownSeconds; ++i)
      PostMessageW(remind, WM_TIMER, ui_pen_hzwrite_remind::kCountdownTimer, 0);
  });
  PlugPen(true);
  ASSERT_TRUE(PumpUntil([&] { return seen_owner != nullptr && wnd_->pen_state() == ui_setting_center::kPenConnected; }));
  EXPECT_EQ(seen_owner, hwnd_);
  // The reminder has to close by itself once the ticks have run out; nothing here clicks it away.
  // Being shown once raises the stored count from 0 to 1.
  ASSERT_TRUE(PumpUntil([] { return !WindowRegistry::GetInstance()->IsWindowOpen("ui_pen_hzwrite_remind"); }));
  EXPECT_EQ(WindowRegistry::GetInstance()->pen_remind_times(), 1);
  ASSERT_TRUE(report_test::WaitFor([&] { return !Events("landscape_notice_view").empty(); }));
  EXPECT_EQ(Events("landscape_notice_view").back()["event_args"]["source"], "1");
}

TEST_F(SettingCenterTest, SelfTestCallsTheOwnerThenReportsAndRepairOpensOverTheWindow) {
  Open();
  // The server keeps events for the whole suite, so the count from before the click is what the
  // wait compares with.
  const size_t clicks = Events("home_selfdebugging_click").size();
  wnd_->ScrollControlTo(L"self_device_test_button", 200);
  ASSERT_TRUE(Click(L"self_device_test_button"));
  EXPECT_EQ(owner_.calls, 1);
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("home_selfdebugging_click").size() > clicks; }));
  // The whole argument object is compared, so an extra field would fail as well. The uid is sent
  // as text. This event carries the classroom id, while the repair event below carries the course
  // id under the same key.
  Json::Value args;
  args["cid"] = "R-115";
  args["uid"] = "5038";
  EXPECT_EQ(Events("home_selfdebugging_click").back()["event_args"], args);

  const size_t repairs = Events("pen_restart_click").size();
  wnd_->ScrollControlTo(L"btnReinstallDrive", 200);
  bool centred = false;
  HWND repair_owner = nullptr;
  // Must exist before the click, because the results are checked as soon as Click returns, with no
  // pumping in between.
  Watcher watch([&] {
    HWND repair = VisibleWindow(L"ui_pen_repair");
    if (!repair) return;
    repair_owner = GetWindow(repair, GW_OWNER);
    RECT own{}, r{};
    GetWindowRect(hwnd_, &own);
    GetWindowRect(repair, &r);
    // left + right is twice the centre, so a difference of 1 is half a pixel. That leaves room for
    // rounding when the two sizes differ by an odd number.
    centred = std::abs((own.left + own.right) - (r.left + r.right)) <= 1 &&
              std::abs((own.top + own.bottom) - (r.top + r.bottom)) <= 1;
    kit_test::PostClick(KitWindow(repair), L"btnClose");
  });
  ASSERT_TRUE(Click(L"btnReinstallDrive"));
  EXPECT_EQ(repair_owner, hwnd_);
  EXPECT_TRUE(centred);
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("pen_restart_click").size() > repairs; }));
  Json::Value cid;
  cid["cid"] = "C-115";
  EXPECT_EQ(Events("pen_restart_click").back()["event_args"], cid);
}

TEST_F(SettingCenterTest, WithoutDevicesTheListsStayEmptyAndTheirTestsAreOff) {
  // SetUp has already built a frame from the full device set, so it is dropped and built again
  // from the empty one.
  UseDeviceSet("");
  DropZoneFrame();
  UseZoneFrame();
  // Starts before Open because the two messages are written while the window fills its lists.
  report_test::LogLines log("ui_setting_center.cpp");
  Open();
  for (const wchar_t* combo : {L"audio_device_combo", L"audio_out_device_combo"})
    EXPECT_EQ(wnd_->Combo(combo)->GetCount(), 0) << WideToUtf8(combo);
  EXPECT_FALSE(wnd_->Find(L"preview_micphone_button")->IsEnabled());
  EXPECT_FALSE(wnd_->Find(L"preview_speaker_button")->IsEnabled());
  EXPECT_EQ(log.Starting("no audio device!!!").size(), 1u);
  EXPECT_EQ(log.Starting("no audio out device!!!").size(), 1u);
  // Not even the default entry is listed, so there is no index 0 to fall back on.
  EXPECT_EQ(wnd_->microphone_index(), -1);
}

}  // namespace
