/*
 * Runs the microphone check window in its own modal loop on inputs read from wave files, and
 * checks what it shows and which device calls it makes. ShowModal blocks the test, so a 10 ms
 * timer samples the window and hands each sample to the test's step, which clicks, closes or
 * destroys something once its condition holds. After the window is gone, the device log tells
 * whether the microphone test was stopped and in what order the calls came. The report server is
 * shared by the suite, while the zone frame and the course data are globals that a test sets
 * before it opens the window.
 */
#include "controls/ui_audio_check.h"

#include <algorithm>
#include <filesystem>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/path_util.h"
#include "device_test_support.h"
#include "im_report.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/window_png.h"

namespace {

using DuiLib::COptionUI;
using device_test::DeviceLines;

// What the check window shows at one moment.
struct Seen {
  // Whether the confirm button can be clicked.
  bool ok_enabled = false;
  // Number of level bars lit, counted from the controls and not from the level.
  int bars = 0;
};

// The window under test with a watcher: every 10 ms the test's step runs
// with what the window shows, inside the window's own modal loop.
class WatchedCheck : public ui_audio_check {
 public:
  // Runs on the window's thread. While it is empty the watcher neither samples nor acts, so seen
  // ends with the tick on which a step cleared itself.
  std::function<void(WatchedCheck*, const Seen&)> step;
  // Every sample in order, stored before the step sees it.
  std::vector<Seen> seen;

  // Reads the controls themselves. The skin must have btnOk and the bars sound_lvl_0 to
  // sound_lvl_9, as the results of the lookups are used unchecked.
  Seen Now() {
    Seen s;
    s.ok_enabled = m_PaintManager.FindControl(L"btnOk")->IsEnabled();
    for (int i = 0; i < 10; ++i) {
      std::wstring name = L"sound_lvl_" + std::to_wstring(i);
      if (static_cast<COptionUI*>(m_PaintManager.FindControl(name.c_str()))->IsSelected()) ++s.bars;
    }
    return s;
  }

 protected:
  // The base sets the window up first, and current_ is set before the timer starts, so the first
  // tick already finds its object. A timer with a callback is served by any message loop of the
  // thread, also that of a message box opened over this window.
  void InitWindow() override {
    ui_audio_check::InitWindow();
    current_ = this;
    SetTimer(m_hWnd, kWatch, 10, &Watch);
  }
  // Cleared before the base handling, so a late tick finds no object.
  void OnFinalMessage(HWND hwnd) override {
    current_ = nullptr;
    ui_audio_check::OnFinalMessage(hwnd);
  }

 private:
  static constexpr UINT_PTR kWatch = 77;
  // A timer callback gets no pointer of its own, so the object is found here. That allows one
  // watched window at a time.
  static inline WatchedCheck* current_ = nullptr;
  static void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD) {
    WatchedCheck* self = current_;
    if (!self || !self->step) return;
    Seen now = self->Now();
    self->seen.push_back(now);
    self->step(self, now);
  }
};

// Makes the folder when it is missing; an existing one is fine.
std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

class AudioCheckTest : public device_test::DeviceTest {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    // The reporter stops first, so it does not send to a server that has been deleted.
    BiReporter::GetInstance().Stop();
    delete server_;
    server_ = nullptr;
  }

  UINT Run(WatchedCheck* check) {
    // 999 stands for a window that could not be created, so the comparison with the wanted answer
    // fails.
    if (!check->Create(nullptr, L"check", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return 999;
    check->CenterWindow();
    return check->ShowModal();
  }

  static testing_support::DevServer* server_;
};

testing_support::DevServer* AudioCheckTest::server_ = nullptr;

// The rows sit on both sides of the steps: 4 lights one bar and 5 two, 60 lights five and 61 six.
// Level 100 lights nine, and 101, past the range, lights none.
TEST(AudioCheckBars, LevelTable) {
  struct Case {
    int level, bars;
  } cases[] = {{0, 0},  {1, 1},  {4, 1},  {5, 2},  {19, 2}, {20, 3}, {39, 3}, {40, 4}, {49, 4}, {50, 5},
               {60, 5}, {61, 6}, {70, 6}, {71, 7}, {80, 7}, {81, 8}, {90, 8}, {91, 9}, {100, 9}, {101, 0}};
  for (const Case& c : cases) EXPECT_EQ(ui_audio_check::BarsLit(c.level), c.bars) << c.level;
}

TEST_F(AudioCheckTest, FirstSoundEnablesConfirmForGoodAndConfirmStopsTheTest) {
  // Half a second of silence, then a tone at half scale (level 50: five bars), looped.
  std::vector<int16_t> samples(8000, 0);
  // 8000 zeros at 16000 samples a second make the half second of silence; 16384 of 32768 is the
  // half scale.
  std::vector<int16_t> tone = device_test::Tone(16000, 300, 16384);
  samples.insert(samples.end(), tone.begin(), tone.end());
  ASSERT_TRUE(win32_WriteWaveFile(Path("voice.wav"), 1, 16000, samples));
  ASSERT_TRUE(win32_WriteWaveFile(Path("quiet.wav"), 1, 16000, std::vector<int16_t>(1600, 0)));
  UseDeviceSet("input 安静 = quiet.wav\ninput 内置麦克风 = voice.wav\n");
  // The stored input is the second in the list, so selecting it shows that the stored name counts
  // and not the position.
  WriteStoredDevice(L"audio_in", L"内置麦克风");
  UseZoneFrame();
  g_course_info.course_id = "C-4242";
  ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=audio_check"));

  WatchedCheck check;
  // The step waits for five bars and then for none. The second wait matters: confirm has to stay
  // enabled in the silence after the sound.
  bool heard = false, quiet_again = false;
  check.step = [&](WatchedCheck* self, const Seen& now) {
    if (now.bars == 5) heard = true;
    if (heard && now.bars == 0) {
      quiet_again = true;
      EXPECT_TRUE(now.ok_enabled);
      kit_test::PostClick(self, L"btnOk");
      self->step = nullptr;
    }
  };
  EXPECT_EQ(Run(&check), ui_audio_check::kConfirmed);
  EXPECT_TRUE(heard && quiet_again);
  ASSERT_FALSE(check.seen.empty());
  // The file begins with silence, so the first sample must come before any sound.
  EXPECT_FALSE(check.seen.front().ok_enabled);
  // Disabled until the first sound, enabled from then on.
  bool enabled = false;
  // Turns true at the first sample with a lit bar and stays so. That same sample must already show
  // the button enabled.
  for (const Seen& s : check.seen) {
    if (s.bars > 0) enabled = true;
    if (enabled) {
      EXPECT_TRUE(s.ok_enabled);
    }
  }

  // The calling order: list, stop, select, start; confirm stops the test.
  std::vector<std::string> lines = DeviceLines();
  // The whole log is compared, so an extra call fails too. One stop comes before the selection,
  // and exactly one follows the start.
  std::vector<std::string> expected = {"GetMicrophoneCount 2",        "GetMicrophoneName 0 安静",
                                       "GetMicrophoneName 1 内置麦克风", "StopMicrophoneTest",
                                       "SelectMicrophone 内置麦克风",   "StartMicrophoneTest 1 0",
                                       "StopMicrophoneTest"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(g_zone_wrapper.zone_frame->GetMicrophoneLevel(), 0);

  Json::Value events;
  // Events are sent in the background, so the server is asked again until this one arrives.
  EXPECT_TRUE(report_test::WaitFor([&] {
    events = report_test::GetJson(*server_, "/_test/analytics/events")["events"];
    for (const auto& e : events) {
      if (e["body"].asString().find("microphone_click") != std::string::npos) return true;
    }
    return false;
  }));
  bool found = false;
  for (const auto& e : events) {
    std::string body = e["body"].asString();
    // The name is matched together with its quotes, so a longer name that begins alike does not
    // count.
    if (body.find("\"event_name\":\"pc.1v1.fdstudent.microphone_click\"") == std::string::npos) continue;
    found = body.find("\"event_args\":{\"cid\":\"C-4242\"}") != std::string::npos;
  }
  EXPECT_TRUE(found);
  // The check also leaves its mark in the customer-service profile.
  EXPECT_NE(ImReport::Instance().BuildProfileJson().find("麦克风"), std::string::npos);
}

TEST_F(AudioCheckTest, CloseAnswersEightAndStopsTheTest) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("voice.wav"), 1, 16000, device_test::Tone(16000, 300, 30000)));
  UseDeviceSet("input USB 麦克风 = voice.wav\n");
  WriteStoredDevice(L"audio_in", L"已拔出的麦克风");  // no longer listed: the default entry
  UseZoneFrame();
  WatchedCheck check;
  check.step = [&](WatchedCheck* self, const Seen& now) {
    // Closes only once a sound is heard, so the microphone test is surely running at that moment.
    if (now.bars == 0) return;
    self->step = nullptr;
    kit_test::PostClick(self, L"btnClose");
  };
  EXPECT_EQ(Run(&check), ui_audio_check::kClosed);
  std::vector<std::string> lines = DeviceLines();
  ASSERT_GE(lines.size(), 3u);
  // The last three lines are select, start and stop, so the selection is third from the end.
  EXPECT_EQ(lines[lines.size() - 3], "SelectMicrophone (default)");
  EXPECT_EQ(lines.back(), "StopMicrophoneTest");
}

TEST_F(AudioCheckTest, WithoutAMicrophoneTheBoxShowsAndConfirmStaysDisabled) {
  // Lists an output only, so there is no input to choose.
  UseDeviceSet("output Out = null\n");
  UseZoneFrame();
  WatchedCheck check;
  bool box_seen = false;
  std::string shot = ScreenshotPath("ui_audio_check_no_microphone");
  // Works in two stages: when the box appears it is checked, pictured and closed; once it has
  // gone, the check window is closed as well. The watcher keeps ticking inside the box's own loop.
  check.step = [&](WatchedCheck* self, const Seen& now) {
    EXPECT_FALSE(now.ok_enabled);
    HWND box = FindWindowW(L"ui_msgbox2", nullptr);
    if (box && !box_seen) {
      box_seen = true;
      EXPECT_EQ(GetWindow(box, GW_OWNER), self->GetHWND());
      EXPECT_TRUE(kit_test::WaitPainted(box));
      EXPECT_TRUE(testing_support::SaveWindowPng(box, shot));
      // Posted, so the watcher returns before the box goes away.
      PostMessageW(box, WM_CLOSE, 0, 0);
    } else if (box_seen && !box) {
      self->step = nullptr;
      kit_test::PostClick(self, L"btnClose");
    }
  };
  EXPECT_EQ(Run(&check), ui_audio_check::kClosed);
  EXPECT_TRUE(box_seen);
  EXPECT_EQ(DeviceLines().back(), "StopMicrophoneTest");
}

TEST_F(AudioCheckTest, Screenshot) {
  // 21000 of 32768 is 64 percent, and levels 61 to 70 light six bars, the number the step waits
  // for.
  ASSERT_TRUE(win32_WriteWaveFile(Path("voice.wav"), 1, 16000, device_test::Tone(16000, 300, 21000)));
  UseDeviceSet("input 麦克风 = voice.wav\n");
  UseZoneFrame();
  WatchedCheck check;
  std::string shot = ScreenshotPath("ui_audio_check");
  check.step = [&](WatchedCheck* self, const Seen& now) {
    if (now.bars != 6) return;  // level 64
    self->step = nullptr;
    SIZE size = kit_test::WindowSize(self->GetHWND());
    EXPECT_EQ(size.cx, 272);
    EXPECT_EQ(size.cy, 396);
    EXPECT_TRUE(kit_test::WaitPainted(self->GetHWND()));
    EXPECT_TRUE(testing_support::SaveWindowPng(self->GetHWND(), shot));
    kit_test::PostClick(self, L"btnOk");
  };
  EXPECT_EQ(Run(&check), ui_audio_check::kConfirmed);
}

}  // namespace

namespace {

// Default handling only: the owner is there to own the check window and to be destroyed.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

TEST_F(AudioCheckTest, EveryOtherWayOfClosingStopsTheTestOnce) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("voice.wav"), 1, 16000, device_test::Tone(16000, 300, 30000)));
  UseDeviceSet("input 麦克风 = voice.wav\n");
  UseZoneFrame();
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = L"audio_check_owner";
  RegisterClassW(&wc);
  for (const char* route : {"WM_CLOSE", "owner destroyed"}) {
    SCOPED_TRACE(route);
    // Empties the device log, so the lines read below belong to this route alone.
    device_test::ClearLog();
    HWND owner = CreateWindowExW(0, L"audio_check_owner", L"owner", WS_POPUP | WS_VISIBLE, 10, 10, 400, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    WatchedCheck check;
    check.step = [&](WatchedCheck* self, const Seen& now) {
      if (now.bars == 0) return;  // the test runs and is heard
      self->step = nullptr;
      if (std::string(route) == "WM_CLOSE") {
        PostMessageW(self->GetHWND(), WM_CLOSE, 0, 0);
      } else {
        // Windows destroys owned windows together with their owner, so the check window goes
        // without a WM_CLOSE of its own.
        DestroyWindow(owner);
      }
    };
    ASSERT_TRUE(check.Create(owner, L"check", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0));
    check.ShowModal();
    // Still there after the WM_CLOSE route, already gone after the other.
    if (IsWindow(owner)) DestroyWindow(owner);
    std::vector<std::string> lines = DeviceLines();
    // Counting begins at the start of the test, because a stop also comes before the selection and
    // would make the count two.
    auto started = std::find(lines.begin(), lines.end(), "StartMicrophoneTest 1 0");
    ASSERT_NE(started, lines.end());
    EXPECT_EQ(std::count(started, lines.end(), "StopMicrophoneTest"), 1);
    EXPECT_EQ(lines.back(), "StopMicrophoneTest");
    EXPECT_EQ(g_zone_wrapper.zone_frame->GetMicrophoneLevel(), 0);
  }
}

}  // namespace
