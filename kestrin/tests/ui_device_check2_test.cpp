// The device check wizard over the real zone frame (its audio endpoints
// from device-set files of the test), the machine's camera set, the real
// pen engine with the robot pen's virtual pen, and the stand-in for the
// analytics and customer-service reports. A watcher timer inside the
// wizard's modal loop plays the student: it answers the questions and
// clicks the buttons.
#include "controls/ui_device_check2.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "classroom/PenManager.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "device_test_support.h"
#include "im_report.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/pen_engine_support.h"
#include "kestrin/tests/report_test_support.h"
#include "pens/RobotVirtualPen.h"
#include "testing/devserver_fixture.h"
#include "testing/window_png.h"

namespace {

using device_test::DeviceLines;

using kit_test::KitWindow;
using kit_test::ScreenshotPath;

// A visible window of that class owned by `owner`.
HWND OwnedWindow(const wchar_t* cls, HWND owner) {
  // Walks all top-level windows of the class, since one with another owner may come first. Hidden
  // ones are passed over, so a box counts only while it can be seen.
  for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr)) {
    if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// The real wizard with a watcher timer and a few notes taken on the way. Messages are noted or
// filtered in HandleCustomMessage before the wizard gets them, and the step runs from the timer,
// so a test can act while ShowModal blocks it. One such window at a time, because the timer finds
// it through a static pointer.
class WatchedWizard : public ui_device_check2 {
 public:
  using ui_device_check2::ui_device_check2;
  using ui_device_check2::ReportLines;

  // Runs every 10 ms inside whichever modal loop is running.
  std::function<void(WatchedWizard*)> step;
  // A microphone tick the test posts, handed to the wizard as WM_TIMER 10;
  // with only_posted_ticks the real timer's ticks are dropped, so the
  // count is the test's own.
  static constexpr UINT kPostedTick = WM_APP + 35;
  // Must be set before the microphone step begins, or real ticks are counted too.
  bool only_posted_ticks = false;
  // Number of network results that reached the window; stays 0 when no host was probed.
  int network_results_posted = 0;
  // The default value means that it has not happened yet; the tests compare with it.
  std::chrono::steady_clock::time_point passed_at{}, finished_at{};
  // Watcher ticks so far, about 10 ms apart, counted also while there is no step.
  int ticks = 0;

  // Looks for a part of a line, so a test can ask for a step before its result has been added to
  // the line.
  bool HasLine(const std::wstring& part) {
    for (const std::wstring& line : ReportLines()) {
      if (line.find(part) != std::wstring::npos) return true;
    }
    return false;
  }
  // Each comparison adds 0 or 1. A retried step writes a further line, so this also tells how
  // often a step has run.
  int CountLines(const std::wstring& part) {
    int n = 0;
    for (const std::wstring& line : ReportLines()) n += line.find(part) != std::wstring::npos;
    return n;
  }
  // The first line that matches. The text for no match keeps a failed comparison readable.
  std::wstring LineWith(const std::wstring& part) {
    for (const std::wstring& line : ReportLines()) {
      if (line.find(part) != std::wstring::npos) return line;
    }
    return L"<none>";
  }
  bool Shown(const wchar_t* name) { return kit_test::Visible(this, name); }
  // Counted from the ten bar controls, which must all be in the skin.
  int BarsLit() {
    int n = 0;
    for (int i = 0; i < 10; ++i) {
      std::wstring name = L"sound_lvl_" + std::to_wstring(i);
      n += static_cast<DuiLib::COptionUI*>(m_PaintManager.FindControl(name.c_str()))->IsSelected();
    }
    return n;
  }
  // The container behind the report. It holds more than the lines: the spacer is an item too, so
  // its count is higher than that of ReportLines.
  DuiLib::CContainerUI* Report() { return static_cast<DuiLib::CContainerUI*>(m_PaintManager.FindControl(L"info_layout")); }

 protected:
  // As the base sets up first and current_ is set before the timer, the first tick finds a
  // complete window.
  void InitWindow() override {
    ui_device_check2::InitWindow();
    current_ = this;
    SetTimer(m_hWnd, kWatch, 10, &Watch);
  }
  // Notes what passes, then decides what the wizard gets. A real microphone tick is swallowed when
  // only posted ones count. A posted tick goes straight to the base as WM_TIMER and so never meets
  // that filter. Everything else is passed on unchanged.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg == WM_CHECK_NEXT_STEP && wParam == kCheckNetworkResult) ++network_results_posted;
    if (uMsg == WM_CHECK_STEP_PASSED) passed_at = std::chrono::steady_clock::now();
    if (uMsg == WM_TIMER && wParam == kFinishTimer) finished_at = std::chrono::steady_clock::now();
    if (uMsg == WM_TIMER && wParam == kMicrophoneTimer && only_posted_ticks) {
      bHandled = TRUE;
      return 0;
    }
    if (uMsg == kPostedTick) return ui_device_check2::HandleCustomMessage(WM_TIMER, kMicrophoneTimer, 0, bHandled);
    return ui_device_check2::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }
  // Cleared before the base handling, so a late tick does nothing.
  void OnFinalMessage(HWND hwnd) override {
    current_ = nullptr;
    ui_device_check2::OnFinalMessage(hwnd);
  }

 private:
  static constexpr UINT_PTR kWatch = 77;
  // A timer callback carries no pointer of its own, so the window is found here.
  static inline WatchedWizard* current_ = nullptr;
  static void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD) {
    WatchedWizard* self = current_;
    if (!self) return;
    // Counted before the step runs, so the first step already sees 1.
    ++self->ticks;
    if (self->step) self->step(self);
  }
};

// Default handling only. The owner stands in for the main window, which the wizard covers and
// moves.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

class DeviceCheckTest : public device_test::DeviceTest {
 protected:
  // The server, the reporter, the window class and the pen engine are made once for the suite.
  // What a single test changes is put right in SetUp.
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=device_check"));
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"device_check_owner";
    RegisterClassW(&wc);
    engine_ = pen_test::StartEngine(true);
  }
  static void TearDownTestSuite() {
    // The engine and the reporter stop before the server they may still talk to is deleted.
    pen_test::StopEngine(engine_);
    BiReporter::GetInstance().Stop();
    delete server_;
    server_ = nullptr;
  }
  // Every test begins with a setup that passes: one input with sound and one quiet, an output,
  // both choices stored, and the pen connected. A test then changes just the part it is about.
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(win32_WriteWaveFile(Path("voice.wav"), 1, 16000, device_test::Tone(16000, 300, 16384)));
    ASSERT_TRUE(win32_WriteWaveFile(Path("quiet.wav"), 1, 16000, std::vector<int16_t>(1600, 0)));
    UseDeviceSet("input 内置麦克风 = voice.wav\ninput 安静的麦克风 = quiet.wav\noutput 扬声器 = heard.wav\n");
    WriteStoredDevice(L"audio_in", L"内置麦克风");
    WriteStoredDevice(L"audio_out", L"扬声器");
    UseZoneFrame();
    g_course_info.course_id = "C-35";
    // Without hosts the network step succeeds at once and probes nothing, so most tests do not
    // depend on the network.
    g_course_info.cdn_list.clear();
    // The engine is shared, so the pen is plugged in again whatever the previous test did.
    PlugPen(true);
    owner_ = CreateWindowExW(0, L"device_check_owner", L"owner", WS_POPUP | WS_VISIBLE, 40, 30, 760, 540, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner_);
  }
  // The owner goes first, while the devices are still set up; IsWindow covers a setup that failed
  // before making it.
  void TearDown() override {
    if (IsWindow(owner_)) DestroyWindow(owner_);
    DeviceTest::TearDown();
  }

  static void PlugPen(bool plugged) { pen_test::PlugPen(engine_, plugged); }

  UINT Run(WatchedWizard* wizard, DWORD style = WS_POPUP | WS_VISIBLE) {
    // As the start-class flow: owned by the main window, over its rectangle.
    RECT r{};
    GetWindowRect(owner_, &r);
    // 999 is no answer of the wizard, so a failed creation shows up in the comparison.
    if (!wizard->Create(owner_, L"设备检测", style, 0, r.left, r.top, r.right - r.left, r.bottom - r.top)) return 999;
    return wizard->ShowModal();
  }

  // The student answers the speaker question "能听见" once it is asked.
  static bool HearWhenAsked(WatchedWizard* w) {
    // The button is hidden until the question is asked. False means that the caller should try
    // again on the next tick.
    if (!w->Shown(L"btn1")) return false;
    kit_test::PostClick(w, L"btn1");
    return true;
  }

  static Json::Value Events() { return report_test::GetJson(*server_, "/_test/analytics/events")["events"]; }
  // Matches the full event name with its quotes, so names that only begin or end alike are left
  // out.
  static std::vector<std::string> EventBodies(const std::string& name) {
    std::vector<std::string> found;
    for (const auto& e : Events()) {
      std::string body = e["body"].asString();
      if (body.find("\"event_name\":\"pc.1v1.fdstudent." + name + "\"") != std::string::npos) found.push_back(body);
    }
    return found;
  }

  static testing_support::DevServer* server_;
  static Stylor::Stylor* engine_;
  HWND owner_ = nullptr;
};

testing_support::DevServer* DeviceCheckTest::server_ = nullptr;
Stylor::Stylor* DeviceCheckTest::engine_ = nullptr;

TEST_F(DeviceCheckTest, WholeRunsByCourseKind) {
  // Only kind 1 has the pen step; for the others its line must be missing.
  struct Case {
    std::string kind;
    bool pen_line;
  } cases[] = {{"1", true}, {"2", false}, {"4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + c.kind);
    // The starting texts are no device names, so it shows when the wizard has written its results
    // over them.
    std::string microphone = "before", speaker = "before";
    std::wstring camera = L"before";
    WatchedWizard wizard(&microphone, &speaker, &camera, c.kind);
    bool heard = false, speaker_shot = false;
    wizard.step = [&](WatchedWizard* w) {
      // The question alone is not enough: a lit bar proves that the test sound is playing.
      // Answering earlier would end the step before the bars could be seen.
      if (!heard && w->Shown(L"btn1") && w->BarsLit() > 0) {
        // The test sound plays: the bars follow its level.
        if (c.kind == "1" && !speaker_shot) {
          speaker_shot = true;
          EXPECT_TRUE(kit_test::WaitPainted(w->GetHWND()));
          EXPECT_TRUE(testing_support::SaveWindowPng(w->GetHWND(), ScreenshotPath("ui_device_check2_speaker")));
        }
        heard = HearWhenAsked(w);
      }
    };
    EXPECT_EQ(Run(&wizard), ui_device_check2::kFinished);
    EXPECT_TRUE(heard);
    EXPECT_EQ(microphone, "内置麦克风");
    EXPECT_EQ(speaker, "扬声器");
    // The camera is whatever this machine has, so its name cannot be fixed here. It must only be
    // filled in and agree with the stored one below.
    EXPECT_FALSE(camera.empty());
    EXPECT_NE(camera, L"before");
    EXPECT_EQ(wizard.LineWith(L"正在检测网络"), L"正在检测网络 ... [ 成功 ]");
    EXPECT_EQ(wizard.LineWith(L"正在打开摄像头"), L"正在打开摄像头 ... [ 成功 ]");
    EXPECT_EQ(wizard.LineWith(L"麦克风正在检测声音"), L"麦克风正在检测声音，请靠近麦克风说话 ... [ 成功 ]");
    EXPECT_EQ(wizard.HasLine(L"正在检测数码笔"), c.pen_line);
    if (c.pen_line) {
      EXPECT_EQ(wizard.LineWith(L"正在检测数码笔"), L"正在检测数码笔 ... [ 成功 ]");
    }
    // Timer 15 fires a second after the microphone passed (kinds 2 and 4)
    // or after the pen step.
    ASSERT_NE(wizard.passed_at, std::chrono::steady_clock::time_point{});
    // 50 ms less than the second, to leave room for the timer's coarseness.
    EXPECT_GE(wizard.finished_at - wizard.passed_at, std::chrono::milliseconds(950));
    EXPECT_EQ(ReadStoredDevice(L"audio_in"), L"内置麦克风");
    EXPECT_EQ(ReadStoredDevice(L"camera"), camera);
    EXPECT_EQ(ReadStoredDevice(L"volume"), L"125");
  }
  // Every test is stopped at the finish.
  std::vector<std::string> lines = DeviceLines();
  ASSERT_GE(lines.size(), 2u);
  // The log covers all three runs, so these two lines belong to the last one. The microphone is
  // stopped before the speaker.
  EXPECT_EQ(lines[lines.size() - 2], "StopMicrophoneTest");
  EXPECT_EQ(lines.back(), "StopSpeakerTest");
}

TEST_F(DeviceCheckTest, FinishScreenshotAndTheOwnerMovesWithTheWizard) {
  std::string microphone, speaker;
  std::wstring camera;
  WatchedWizard wizard(&microphone, &speaker, &camera, "2");
  bool moved = false;
  wizard.step = [&](WatchedWizard* w) {
    // Leaves the window about 100 ms before its place is measured.
    if (w->ticks < 10) return;
    if (!moved) {
      moved = true;
      // It covers the owner from the start.
      RECT own{}, mine{};
      GetWindowRect(owner_, &own);
      GetWindowRect(w->GetHWND(), &mine);
      EXPECT_EQ(mine.left, own.left);
      EXPECT_EQ(mine.top, own.top);
      EXPECT_EQ(mine.right - mine.left, 760);
      EXPECT_EQ(mine.bottom - mine.top, 540);
      // Only the wizard is moved here. The owner must have followed by the end, where its place is
      // read again.
      MoveWindow(w->GetHWND(), 100, 80, 760, 540, TRUE);
      return;
    }
    HearWhenAsked(w);
    // The microphone line appears before its result does, so the picture waits for the line to
    // carry the success mark. From there the wizard finishes by itself.
    if (w->HasLine(L"麦克风正在检测声音") && w->LineWith(L"麦克风正在检测声音").find(L"成功") != std::wstring::npos &&
        w->step) {
      EXPECT_TRUE(kit_test::WaitPainted(w->GetHWND()));
      EXPECT_TRUE(testing_support::SaveWindowPng(w->GetHWND(), ScreenshotPath("ui_device_check2_finish")));
      w->step = nullptr;
    }
  };
  EXPECT_EQ(Run(&wizard), ui_device_check2::kFinished);
  RECT own{};
  GetWindowRect(owner_, &own);
  EXPECT_EQ(own.left, 100);
  EXPECT_EQ(own.top, 80);
}

TEST_F(DeviceCheckTest, CloseDuringTheMicrophoneStepStopsBothTestsAndAnswersTwo) {
  // The quiet input keeps the microphone step waiting, so there is time to close in the middle of
  // it.
  WriteStoredDevice(L"audio_in", L"安静的麦克风");
  std::string microphone = "m", speaker = "s";
  std::wstring camera = L"c";
  WatchedWizard wizard(&microphone, &speaker, &camera, "1");
  wizard.step = [&](WatchedWizard* w) {
    HearWhenAsked(w);
    if (w->HasLine(L"麦克风正在检测声音")) {
      // Cleared just before the click, so the stops found below come from the closing and not from
      // an earlier step.
      device_test::ClearLog();
      kit_test::PostClick(w, L"btnClose");
      w->step = nullptr;
    }
  };
  EXPECT_EQ(Run(&wizard), ui_device_check2::kClosed);
  std::vector<std::string> lines = DeviceLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StopMicrophoneTest"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StopSpeakerTest"), lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "StopMicrophoneTest"), 1);
  // What the steps wrote stays; the names are not filled in.
  EXPECT_EQ(microphone, "安静的麦克风");
  EXPECT_EQ(speaker, "扬声器");
  EXPECT_NE(camera, L"c");
}

TEST_F(DeviceCheckTest, WindowManagerCloseAnswersTwoAndStopsTheTests) {
  std::string microphone, speaker;
  std::wstring camera;
  WatchedWizard wizard(&microphone, &speaker, &camera, "1");
  wizard.step = [&](WatchedWizard* w) {
    // At this question the speaker test is running, so closing has something to stop.
    if (!w->Shown(L"btn1")) return;
    device_test::ClearLog();
    // Closes the way the system does, past the button, and must give the same answer.
    PostMessageW(w->GetHWND(), WM_CLOSE, 0, 0);
    w->step = nullptr;
  };
  EXPECT_EQ(Run(&wizard), ui_device_check2::kClosed);
  std::vector<std::string> lines = DeviceLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "StopSpeakerTest"), 1);
}

TEST_F(DeviceCheckTest, MicrophoneTicksFromTheInputsLevel) {
  // One tick decides each case. With sound, 10 ticks change nothing and the 11th passes the step.
  // In silence, 300 change nothing and the 301st brings up the box.
  struct Case {
    const wchar_t* input;
    int ticks_before;  // posted with the real timer stopped: nothing happens yet
    bool silent;
  } cases[] = {{L"内置麦克风", 10, false}, {L"安静的麦克风", 300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.input));
    WriteStoredDevice(L"audio_in", c.input);
    std::string microphone, speaker;
    std::wstring camera;
    WatchedWizard wizard(&microphone, &speaker, &camera, "2");
    // Real ticks would add to the posted ones and make the counts inexact.
    wizard.only_posted_ticks = true;
    // Waiting lasts until the microphone step runs, posted checks that nothing has happened yet,
    // last waits for the effect of the final tick, and done lets the wizard finish alone.
    enum { kWaiting, kPosted, kLast, kDone } phase = kWaiting;
    int wait = 0;
    wizard.step = [&](WatchedWizard* w) {
      HWND hwnd = w->GetHWND();
      HWND box = OwnedWindow(L"ui_msgbox2", hwnd);
      switch (phase) {
        case kWaiting:
          HearWhenAsked(w);
          // Level readings come from the input's samples: wait until they flow.
          if (!w->HasLine(L"麦克风正在检测声音") || g_zone_wrapper.zone_frame->GetMicrophoneLevel() < (c.silent ? 0 : 40))
            return;
          // Queued in one go; they are handled after this step returns.
          for (int i = 0; i < c.ticks_before; ++i)
            PostMessageW(hwnd, WatchedWizard::kPostedTick, 0, 0);
          phase = kPosted;
          return;
        case kPosted:
          // Twenty watcher ticks, about 200 ms, give the queued ticks time to be handled before
          // the test says that they had no effect.
          if (++wait < 20) return;
          EXPECT_EQ(box, nullptr);
          EXPECT_EQ(w->passed_at, std::chrono::steady_clock::time_point{});
          // The one tick that tips the count.
          PostMessageW(hwnd, WatchedWizard::kPostedTick, 0, 0);
          phase = kLast;
          return;
        case kLast:
          // Silence opens the box, which is answered with skip. Sound opens none and is seen by
          // the time noted in passed_at.
          if (c.silent) {
            if (!box) return;
            EXPECT_EQ(kit_test::Text(KitWindow(box), L"header_text"), L"麦克风没有检测到声音");
            kit_test::PostClick(KitWindow(box), L"btnCancle");
          } else if (w->passed_at == std::chrono::steady_clock::time_point{}) {
            return;
          }
          phase = kDone;
          return;
        case kDone:
          return;
      }
    };
    EXPECT_EQ(Run(&wizard), ui_device_check2::kFinished);
    // The wizard could also finish without the script having run through; this rules that out.
    EXPECT_EQ(phase, kDone);
    EXPECT_EQ(wizard.LineWith(L"麦克风正在检测声音").find(c.silent ? L"[ 失败 ]" : L"[ 成功 ]") != std::wstring::npos, true);
  }
}

TEST_F(DeviceCheckTest, AMissingInputFileTakesTheMicrophoneFailurePath) {
  // The input is listed but its file does not exist, so it can be chosen and gives no sound. It
  // must end like a silent microphone.
  UseDeviceSet("input 坏麦克风 = missing.wav\noutput 扬声器 = heard.wav\n");
  WriteStoredDevice(L"audio_in", L"坏麦克风");
  std::string microphone, speaker;
  std::wstring camera;
  WatchedWizard wizard(&microphone, &speaker, &camera, "2");
  std::wstring asked;
  wizard.step = [&](WatchedWizard* w) {
    HearWhenAsked(w);
    if (HWND box = OwnedWindow(L"ui_msgbox2", w->GetHWND())) {
      // Kept for the check after the run, when the box is long gone.
      asked = kit_test::Text(KitWindow(box), L"header_text");
      kit_test::PostClick(KitWindow(box), L"btnCancle");
    }
  };
  // Skipping the box is a failure of that step only; the wizard still goes on to its finish.
  EXPECT_EQ(Run(&wizard), ui_device_check2::kFinished);
  EXPECT_EQ(asked, L"麦克风没有检测到声音");
  EXPECT_EQ(wizard.LineWith(L"麦克风正在检测声音"), L"麦克风正在检测声音，请靠近麦克风说话 ... [ 失败 ]");
  // The skipped microphone still leaves the current choice.
  EXPECT_EQ(microphone, "坏麦克风");
}

TEST_F(DeviceCheckTest, NotHearingTwiceAddsTheTipsOnce) {
  std::string microphone, speaker;
  std::wstring camera;
  WatchedWizard wizard(&microphone, &speaker, &camera, "1");
  int answers = 0;
  wizard.step = [&](WatchedWizard* w) {
    // Looked for first: while this window is open the wizard waits behind it, and its buttons must
    // be left alone.
    HWND select = OwnedWindow(L"ui_device_select", w->GetHWND());
    if (select) {
      EXPECT_EQ(kit_test::Text(KitWindow(select), L"lbTitle"), L"检测到音频输出设备");
      kit_test::PostClick(KitWindow(select), L"btnClose");  // 8: nothing more
      return;
    }
    if (!w->Shown(L"btn2")) {
      // Timer 14 shows the button after three seconds; the test does not wait.
      if (w->Shown(L"btn1")) PostMessageW(w->GetHWND(), WM_TIMER, ui_device_check2::kNotHearTimer, 0);
      return;
    }
    // Says twice that nothing is heard. When the button shows for the third time, the wizard is
    // closed instead.
    if (answers < 2) {
      ++answers;
      kit_test::PostClick(w, L"btn2");
      return;
    }
    w->step = nullptr;
    kit_test::PostClick(w, L"btnClose");
  };
  EXPECT_EQ(Run(&wizard), ui_device_check2::kClosed);
  EXPECT_EQ(answers, 2);
  // Two answers were given, but each tip line must be in the report once.
  EXPECT_EQ(wizard.CountLines(L"你没有听见音乐，可以尝试："), 1);
  EXPECT_EQ(wizard.CountLines(L"1.提高和方法扬声器或耳机音量；"), 1);
  EXPECT_EQ(wizard.CountLines(L"2.检查耳机是否插入正确的插孔；"), 1);
  EXPECT_EQ(wizard.CountLines(L"3.仍未解决，请使用窗体上的在线客服"), 1);
  EXPECT_EQ(wizard.CountLines(L"或拨打400-000-0000"), 1);
}

TEST_F(DeviceCheckTest, StaleStoredCameraBecomesTheFirstCamera) {
  // A name that no camera has, so the stored choice cannot be used.
  WriteStoredDevice(L"camera", L"已拔出的摄像头");
  std::string microphone, speaker;
  std::wstring camera;
  WatchedWizard wizard(&microphone, &speaker, &camera, "2");
  wizard.step = [&](WatchedWizard* w) { HearWhenAsked(w); };
  EXPECT_EQ(Run(&wizard), ui_device_check2::kFinished);
  // Lists the cameras again, apart from the wizard, to know which one is first.
  DeviceHelper helper;
  std::vector<std::wstring> cameras = helper.GetDeviceNames(DeviceKind::Camera);
  ASSERT_FALSE(cameras.empty());
  EXPECT_EQ(camera, cameras.front());
  // The store is corrected as well, so the next start does not meet the old name again.
  EXPECT_EQ(ReadStoredDevice(L"camera"), cameras.front());
}

TEST_F(DeviceCheckTest, CameraFailureSkippedAndNoPenRetriedThenSkipped) {
  // The machine's camera held by another opener: the wizard's start fails.
  DeviceHelper other;
  std::vector<std::wstring> cameras = other.GetDeviceNames(DeviceKind::Camera);
  ASSERT_FALSE(cameras.empty());
  // Must stay open for the whole run, or the wizard could open the camera after all.
  std::shared_ptr<Kavmo::IVideoInputDevice> busy = g_zone_wrapper.optivo_util->CreateInputDevice(cameras.front());
  ASSERT_TRUE(busy && busy->Open());
  PlugPen(false);
  ImReport::Instance().SetIpEchoUrl(server_->base_url() + "/ip");
  ImReport::Instance().SetBaseUrl(server_->base_url(), "s35");
  // Taken before the run, so the events of this run can be told by the higher count.
  size_t events_before = Events().size();

  std::string microphone, speaker;
  std::wstring camera = L"kept";
  WatchedWizard wizard(&microphone, &speaker, &camera, "1");
  std::vector<std::string> seen;
  // Filled once, when the microphone step begins. By then the camera has been skipped, and the
  // finish has not yet written the current choice into the same variable.
  std::wstring camera_at_microphone = L"<not reached>";
  wizard.step = [&](WatchedWizard* w) {
    HearWhenAsked(w);
    HWND hwnd = w->GetHWND();
    if (camera_at_microphone == L"<not reached>" && w->HasLine(L"麦克风正在检测声音")) camera_at_microphone = camera;
    if (HWND box = OwnedWindow(L"ui_msgbox2", hwnd)) {
      // Noted on each tick while the box is up, so the same text can come several times in a row.
      seen.push_back("box " + WideToUtf8(kit_test::Text(KitWindow(box), L"header_text")));
      kit_test::PostClick(KitWindow(box), L"btnCancle");  // skip
    } else if (HWND repair = OwnedWindow(L"ui_pen_repair", hwnd)) {
      DuiLib::WindowImplBase* kit = KitWindow(repair);
      EXPECT_EQ(kit_test::Text(kit, L"btnCancel"), L"跳过");
      // The number of pen lines tells the try. With one line the pen is retried, which adds a
      // second, and then it is skipped.
      if (w->CountLines(L"正在检测数码笔") == 1) {
        seen.push_back("repair retry");
        kit_test::PostClick(kit, L"btnRetry");
      } else {
        seen.push_back("repair skip");
        kit_test::PostClick(kit, L"btnCancel");
      }
    }
  };
  EXPECT_EQ(Run(&wizard), ui_device_check2::kFinished);
  // The camera and the pen are given back right after the run, before any check can end the test
  // early.
  busy->Close();
  PlugPen(true);
  // Each modal box is answered once (the watcher sees it before it goes).
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"box 摄像头打开失败", "repair retry", "repair skip"}));
  // Skipped, the camera result stays; the finish writes the current choice.
  EXPECT_EQ(camera_at_microphone, L"kept");
  EXPECT_EQ(camera, ReadStoredDevice(L"camera"));
  EXPECT_EQ(wizard.LineWith(L"正在打开摄像头"), L"正在打开摄像头 ... [ 失败 ]");
  // The retry writes its own line, and both tries failed.
  EXPECT_EQ(wizard.CountLines(L"正在检测数码笔 ... [ 失败 ]"), 2);

  // The six events, each with the course id.
  for (const char* name :
       {"earphone_click", "camera_click", "camera_failure_pv", "microphone_click", "pen_click", "pen_failure_pv"}) {
    // Events are sent in the background, so each name gets time to arrive.
    EXPECT_TRUE(report_test::WaitFor([&] { return !EventBodies(name).empty(); })) << name;
    for (const std::string& body : EventBodies(name)) {
      EXPECT_NE(body.find("\"event_args\":{\"cid\":\"C-35\"}"), std::string::npos) << body;
    }
  }
  EXPECT_GT(Events().size(), events_before);

  // The customer-service report: the five actions and the four states.
  std::string profile = ImReport::Instance().BuildProfileJson();
  // The pen stands twice among the actions because it was retried.
  for (const char* part : {"网络/扬声器/摄像头/麦克风/数码笔/数码笔/", "\"camera\":\"故障\"", "\"earphone\":\"正常\"",
                           "\"micphone\":\"正常\"", "\"pen\":\"故障\""}) {
    EXPECT_NE(profile.find(part), std::string::npos) << part << " in " << profile;
  }
  // The new report is known by the count going past this one; the last in the list is then the one
  // just sent.
  size_t reports_before = report_test::GetJson(*server_, "/_test/customer_service/reports")["reports"].size();
  ImReport::Instance().SendReport();
  Json::Value reports;
  ASSERT_TRUE(report_test::WaitFor([&] {
    reports = report_test::GetJson(*server_, "/_test/customer_service/reports")["reports"];
    return reports.size() > reports_before;
  }));
  Json::Value sent;
  // The server keeps the body as text, so it has to be parsed again before its fields can be read.
  ASSERT_TRUE(json_read::Parse(reports[reports.size() - 1]["body"].asString(), &sent));
  EXPECT_EQ(sent["device_info"]["camera"].asString(), "故障");
  EXPECT_EQ(sent["device_info"]["earphone"].asString(), "正常");
  EXPECT_EQ(sent["device_info"]["micphone"].asString(), "正常");
  EXPECT_EQ(sent["device_info"]["pen"].asString(), "故障");
  EXPECT_NE(sent["user_action"].asString().find("网络/扬声器/摄像头/麦克风/数码笔/数码笔/"), std::string::npos);
}

TEST_F(DeviceCheckTest, NetworkProbeOverTheCourseHosts) {
  // One host that answers is enough and becomes the preferred one. If none answers, the preferred
  // host is emptied. With no hosts there is no probe: no result is posted and the old choice
  // stays.
  struct Case {
    std::vector<std::string> hosts;
    std::wstring line;
    std::string preferred;
    int results_posted;
  } cases[] = {
      {{"127.0.0.1", "no-such-host.invalid"}, L"正在检测网络 ... [ 成功 ]", "127.0.0.1", 1},
      {{"no-such-host.invalid", ""}, L"[ 网络较差，网速小于8K/s ]", "", 1},
      {{}, L"正在检测网络 ... [ 成功 ]", "kept", 0},
  };
  const bool icmp = IcmpPinger().usable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    // Without ICMP every host fails alike; only the empty list is telling.
    if (!icmp && !c.hosts.empty()) continue;
    g_course_info.cdn_list = c.hosts;
    // Set anew for each case, so a value left by the previous one cannot pass for a result.
    g_preferred_host = "kept";
    std::string microphone, speaker;
    std::wstring camera;
    WatchedWizard wizard(&microphone, &speaker, &camera, "1");
    wizard.step = [&](WatchedWizard* w) {
      // The speaker question comes after the network step, so its result is already in the report
      // when the wizard is closed.
      if (!w->Shown(L"btn1")) return;
      w->step = nullptr;
      kit_test::PostClick(w, L"btnClose");
    };
    EXPECT_EQ(Run(&wizard), ui_device_check2::kClosed);
    EXPECT_TRUE(wizard.HasLine(c.line)) << WideToUtf8(c.line);
    EXPECT_EQ(g_preferred_host, c.preferred);
    // One result for the whole list, not one for each host: the first case has two hosts and still
    // posts one.
    EXPECT_EQ(wizard.network_results_posted, c.results_posted);
  }
  g_course_info.cdn_list.clear();
}

TEST_F(DeviceCheckTest, PastEighteenItemsTheOldestLineGoesAndTheSpacerStays) {
  std::string microphone, speaker;
  std::wstring camera;
  WatchedWizard wizard(&microphone, &speaker, &camera, "1");
  wizard.step = [&](WatchedWizard* w) {
    // The extra checks are posted once, at the speaker question, and take the wizard past that
    // question to its finish.
    if (!w->Shown(L"btn1")) return;
    w->step = nullptr;
    // Twenty pen checks with the pen connected: a line each.
    for (int i = 0; i < 20; ++i) PostMessageW(w->GetHWND(), WM_CHECK_NEXT_STEP, kCheckPen, 0);
  };
  EXPECT_EQ(Run(&wizard), ui_device_check2::kFinished);
  // The wizard lives on the stack, so its controls can still be read after the window has gone.
  DuiLib::CContainerUI* report = wizard.Report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->GetCount(), ui_device_check2::kMaxReportItems);
  // Not a line: the first item is the spacer, which must stay when old lines are dropped from
  // behind it.
  EXPECT_EQ(report->GetItemAt(0)->GetInterface(L"HorizontalLayout"), nullptr);
  std::vector<std::wstring> lines = wizard.ReportLines();
  // Eighteen items less the spacer leave 17 lines.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_FALSE(wizard.HasLine(L"正在检测网络"));
  // Twenty pen lines are more than the 17 places, so they have pushed out every earlier line, the
  // network line included.
  for (const std::wstring& line : lines) EXPECT_EQ(line, L"正在检测数码笔 ... [ 成功 ]");
}

}  // namespace
