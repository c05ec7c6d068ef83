// The pen repair window with its driver installer, and the pen-writing
// reminder shown through the window registry: real windows, the real pen
// engine over the robot pen's virtual pen, the stand-in's analytics.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "classroom/PenManager.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "controls/ui_pen_hzwrite_remind.h"
#include "controls/ui_pen_repair.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/pen_engine_support.h"
#include "kestrin/tests/report_test_support.h"
#include "pens/RobotVirtualPen.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "utils/config_ini.h"
#include "windows/ui_toast_wnd.h"

namespace {

using kit_test::KitWindow;
using kit_test::ScreenshotPath;
using kit_test::Watcher;

// The using declaration makes the base's `toast` public, so a test can reach the toast window and
// compare its place with that of the repair window. The inherited constructors take the mode
// directly.
class RepairUnderTest : public ui_pen_repair {
 public:
  using ui_pen_repair::toast;
  using ui_pen_repair::ui_pen_repair;
};

class PenWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=pen_windows"));
    engine_ = pen_test::StartEngine(true);
  }
  static void TearDownTestSuite() {
    // Undoes the set-up in reverse: the engine goes first, then the reporter, and last the server
    // the reporter sends to. StopEngine takes the pointer by reference and leaves `engine_` null.
    pen_test::StopEngine(engine_);
    BiReporter::GetInstance().Stop();
    delete server_;
  }
  // Each test hands over with the pen out, whatever it plugged in. When the pen is already out,
  // this returns at once.
  void TearDown() override { PlugPen(false); }

  // Drops the answer about whether the engine has heard. A test that depends on the pen being
  // there has to check for itself, as the countdown test does with IsRobotPenPresent.
  static void PlugPen(bool plugged) { pen_test::PlugPen(engine_, plugged); }

  // Events of that name the stand-in received, as parsed bodies.
  static std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }

  // A program that writes its arguments, one a line, to `out`.
  std::string Recorder(const std::string& out) {
    // The script name is fixed, so a second call in the same test replaces the first script. `out`
    // stands between single quotes in the shell text and so must not contain one.
    std::string path = files_.path() + "/record_args.sh";
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << out << "'\n";
    // A freshly written file has no execute permission, and without it the script could not be
    // started as a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  // A file that does not exist yet gives an empty string, so callers can poll with this before the
  // started program has written anything.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // ShowModal does not return until the window ends, so whatever is to click in it, a Watcher, has
  // to exist before this call. 999 marks a window that could not be created and makes the caller's
  // comparison fail in place of a modal run without a window.
  UINT RunRepair(RepairUnderTest* repair) {
    if (!repair->Create(nullptr, L"ui_pen_repair", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return 999;
    repair->CenterWindow();
    return repair->ShowModal();
  }

  testing_support::TempDataRoot files_;
  static testing_support::DevServer* server_;
  static Stylor::Stylor* engine_;
};

testing_support::DevServer* PenWindowsTest::server_ = nullptr;
Stylor::Stylor* PenWindowsTest::engine_ = nullptr;

TEST_F(PenWindowsTest, RepairCancelTextByModeAndRetryAnswers) {
  struct Case {
    unsigned mode;
    bool pen;
    const wchar_t* cancel_text;
    UINT result;  // after a click on retry; 0: the window stays, closed by the test
  } cases[] = {
      {ui_pen_repair::kModeDeviceCheck, false, L"跳过", ui_pen_repair::kRetried},
      {ui_pen_repair::kModeSettings, true, L"取消", ui_pen_repair::kRetried},
      {ui_pen_repair::kModeHomework, true, L"取消", ui_pen_repair::kRetried},
      {ui_pen_repair::kModeClassroom, false, L"取消", ui_pen_repair::kClosed},
      {7, false, L"跳过", ui_pen_repair::kClosed},  // an unknown mode keeps the layout's text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Acts on a change of state alone: over the table the pen goes in for the second case, stays
    // for the third, comes out for the fourth and stays out for the fifth.
    PlugPen(c.pen);
    RepairUnderTest repair(c.mode);
    int phase = 0;
    // Declared after `repair` and `phase`, so it is destroyed before them at the end of each
    // round, while everything its callback refers to is still alive.
    Watcher watch([&] {
      if (!IsWindow(repair.GetHWND()) || !IsWindowVisible(repair.GetHWND())) return;
      if (phase == 0) {
        EXPECT_EQ(kit_test::Text(&repair, L"btnCancel"), c.cancel_text);
        // If this click ended the window, the result below would differ from the one the retry
        // click is expected to give.
        kit_test::PostClick(&repair, L"btnRobot");  // does nothing
        kit_test::PostClick(&repair, L"btnRetry");
        // The first call that sees the window sets the phase to 1 and each later one adds 1, so
        // the close click goes out once, on the 29th call after the retry. Until then the retry
        // has time to end the window itself, which is what the kRetried cases expect.
        phase = 1;
      } else if (++phase == 30) {
        // Still open: no pen outside mode 2.
        kit_test::PostClick(&repair, L"btnClose");
      }
    });
    EXPECT_EQ(RunRepair(&repair), c.result);
  }
  RepairUnderTest cancelled(ui_pen_repair::kModeSettings);
  Watcher watch([&] {
    // No phase is kept here: the click is repeated on each call for as long as the window is
    // visible.
    if (IsWindow(cancelled.GetHWND()) && IsWindowVisible(cancelled.GetHWND())) kit_test::PostClick(&cancelled, L"btnCancel");
  });
  EXPECT_EQ(RunRepair(&cancelled), ui_pen_repair::kCancelled);
}

TEST_F(PenWindowsTest, RetryWithoutAPenShowsTheToastAboveTheBottomAlsoAfterAMove) {
  RepairUnderTest repair(ui_pen_repair::kModeSettings);
  // Where the toast must be: centred, 67 pixels above the bottom edge.
  auto check_place = [&](const char* when) {
    HWND toast = repair.toast()->GetHWND();
    RECT own{}, t{};
    GetWindowRect(repair.GetHWND(), &own);
    GetWindowRect(toast, &t);
    // The left offset is half of the width that the toast leaves free, rounded down: in a window
    // 272 wide, a toast 100 wide would start 86 pixels in. Both rectangles are read afresh, so the
    // check holds after a move too.
    EXPECT_EQ(t.left - own.left, ((own.right - own.left) - (t.right - t.left)) / 2) << when;
    EXPECT_EQ(own.bottom - t.bottom, ui_pen_repair::kToastGap) << when;
  };
  int phase = 0;
  std::string shot = ScreenshotPath("ui_pen_repair_no_pen");
  Watcher watch([&] {
    HWND hwnd = repair.GetHWND();
    if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) return;
    // The toast may not exist yet. IsWindowVisible is false for a null handle as well, so phase 0
    // accepts both a missing and a hidden toast.
    HWND toast = repair.toast() ? repair.toast()->GetHWND() : nullptr;
    switch (phase) {
      case 0:
        EXPECT_FALSE(IsWindowVisible(toast));
        kit_test::PostClick(&repair, L"btnRetry");
        phase = 1;
        break;
      case 1:
        // The retry click is only posted, so the toast may come some calls later. Leaving the
        // phase at 1 makes the next call look again.
        if (!IsWindowVisible(toast)) return;
        EXPECT_EQ(GetWindow(toast, GW_OWNER), hwnd);
        EXPECT_EQ(kit_test::Text(KitWindow(toast), L"tip"), L"未检测到设备哦");
        check_place("shown");
        EXPECT_TRUE(kit_test::WaitPainted(hwnd));
        EXPECT_TRUE(kit_test::WaitPainted(toast));
        EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, shot));
        EXPECT_TRUE(testing_support::SaveWindowPng(toast, ScreenshotPath("ui_pen_repair_toast")));
        // The new place is checked on the next call, after the message loop has run again.
        MoveWindow(hwnd, 50, 60, 272, 360, TRUE);
        phase = 2;
        break;
      case 2:
        check_place("moved");
        kit_test::PostClick(&repair, L"btnClose");
        phase = 3;
        break;
      default:
        break;
    }
  });
  EXPECT_EQ(RunRepair(&repair), ui_pen_repair::kClosed);
  // Shows that the close click came from phase 2, after both place checks had run.
  EXPECT_EQ(phase, 3);
}

TEST_F(PenWindowsTest, DriverInstallerStartsTheSettingsProgramWithThePackage) {
  // Checks the default before it is replaced. The last line of the test puts the same value back,
  // so later code does not start the recorder script.
  EXPECT_EQ(PenDriverInstaller(), L"msiexec.exe");
  const std::string out = files_.path() + "/args.txt";
  SetPenDriverInstaller(Utf8ToWide(Recorder(out)));
  // The recorder prints one argument a line, so three lines mean three arguments: the switch, the
  // whole package path as one argument, and the second switch.
  const std::string expected = "/i\n" + GetExeDirectory() + "/SPCD1.8.msi\n/qf\n";

  RepairUnderTest repair(ui_pen_repair::kModeSettings);
  bool clicked = false;
  Watcher watch([&] {
    if (!IsWindow(repair.GetHWND()) || !IsWindowVisible(repair.GetHWND())) return;
    if (!clicked) {
      // Keeps what PostClick returned, so a click that could not be posted is tried again on the
      // next call. Cancel follows once the complete text is in the file, which also shows that the
      // window stays open after the installer starts.
      clicked = kit_test::PostClick(&repair, L"btnTStudy");
    } else if (ReadAll(out) == expected) {
      kit_test::PostClick(&repair, L"btnCancel");
    }
  });
  EXPECT_EQ(RunRepair(&repair), ui_pen_repair::kCancelled);
  EXPECT_EQ(ReadAll(out), expected);

  // The first run left exactly the expected text. Without removing it, the wait below would be
  // satisfied before the second program had written anything.
  std::filesystem::remove(out);
  g_course_info.course_id = "C-122";
  size_t before = Events("pen_restart_click").size();
  InstallPenDriver();
  EXPECT_TRUE(report_test::WaitFor([&] { return ReadAll(out) == expected; }));
  // An ASSERT, because back() further down must not be called on an empty list.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("pen_restart_click").size() > before; }));
  Json::Value args;
  args["cid"] = "C-122";
  EXPECT_EQ(Events("pen_restart_click").back()["event_args"], args);

  // A program that cannot be started: nothing is reported, nothing breaks.
  SetPenDriverInstaller(L"/no/such/installer");
  InstallPenDriver();
  SetPenDriverInstaller(L"msiexec.exe");
}

TEST_F(PenWindowsTest, ReminderCountsDownClosesItselfAndNeverRemindUsesTheCountUp) {
  // Ends the current registry so that the next one loads its count from the config. The count of 0
  // expected below needs a config without a saved one, so this test has to run before the
  // never-remind test, which leaves the limit saved.
  RunWindowRegistryTeardown();
  WindowRegistry* registry = WindowRegistry::GetInstance();
  HWND none = nullptr;
  // Without a robot pen nothing shows (the count is still loaded).
  registry->ShowPenWriteReminder(none, 3);
  EXPECT_EQ(registry->pen_remind_times(), 0);
  PlugPen(true);
  ASSERT_TRUE(engine_->IsRobotPenPresent());

  std::vector<std::wstring> texts;
  bool topmost = false, shot = false;
  UINT first_frame = 0;
  bool animating = false;
  HWND seen = nullptr;
  Watcher watch([&] {
    HWND hwnd = FindWindowW(L"ui_pen_hzwrite_remind", nullptr);
    if (!hwnd || !IsWindowVisible(hwnd)) return;
    seen = hwnd;
    DuiLib::WindowImplBase* kit = KitWindow(hwnd);
    topmost = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    std::wstring text = kit_test::Text(kit, L"btnknow");
    // Stores a label when it differs from the last one stored, so the list holds the sequence of
    // texts however often the callback runs during one second.
    if (texts.empty() || texts.back() != text) texts.push_back(text);
    auto* gif = static_cast<DuiLib::CGifAnimUI*>(kit->m_PaintManager.FindControl(L"gif_name"));
    // Follows the current frame while the first label is up and is then frozen. From the second
    // label on, a frame that differs from it proves that the animation runs.
    if (texts.size() == 1) first_frame = gif->GetCurrentFrame();
    if (gif->GetCurrentFrame() != first_frame) animating = true;
    EXPECT_TRUE(WindowRegistry::GetInstance()->IsWindowOpen("ui_pen_hzwrite_remind"));
    if (!shot && texts.size() == 2) {
      shot = true;
      EXPECT_TRUE(kit_test::WaitPainted(hwnd));
      EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, ScreenshotPath("ui_pen_hzwrite_remind")));
    }
  });
  size_t views = Events("landscape_notice_view").size(), closes = Events("landscape_notice_close").size();
  auto started = std::chrono::steady_clock::now();
  // Returns after the reminder has closed, so the time measured around it is the life of the
  // window and the values gathered by the callback are complete.
  registry->ShowPenWriteReminder(none, 3);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(seen);
  EXPECT_TRUE(topmost);
  EXPECT_TRUE(animating);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"知道啦(15s)", L"知道了(5s)", L"知道了(4s)", L"知道了(3s)", L"知道了(2s)",
                                              L"知道了(1s)"}));
  // The first tick takes the label from 15s to 5s, four more lead to 1s and the sixth closes the
  // window. Six seconds are expected, and 5500 ms leaves half a second for timer tolerance.
  EXPECT_GE(took, std::chrono::milliseconds(5500));
  EXPECT_EQ(registry->pen_remind_times(), 1);
  EXPECT_FALSE(registry->IsWindowOpen("ui_pen_hzwrite_remind"));
  // The wait is for the close event. The view event belongs to the opening of the same window, so
  // it is checked afterwards without a wait of its own.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("landscape_notice_close").size() > closes; }));
  EXPECT_GT(Events("landscape_notice_view").size(), views);
  Json::Value source;
  source["source"] = "3";
  EXPECT_EQ(Events("landscape_notice_view").back()["event_args"], source);
  EXPECT_EQ(Events("landscape_notice_close").back()["event_args"], source);
}

TEST_F(PenWindowsTest, NeverRemindAnswersOneAndTheRegistryStopsShowingIt) {
  RunWindowRegistryTeardown();
  WindowRegistry* registry = WindowRegistry::GetInstance();
  PlugPen(true);
  int shown = 0;
  HWND clicked = nullptr;
  Watcher watch([&] {
    HWND hwnd = FindWindowW(L"ui_pen_hzwrite_remind", nullptr);
    // The callback can meet the same window again before the posted click has closed it.
    // Remembering the handle keeps one window from being counted twice.
    if (!hwnd || !IsWindowVisible(hwnd) || hwnd == clicked) return;
    clicked = hwnd;
    ++shown;
    kit_test::PostClick(KitWindow(hwnd), L"btnNoRemind");
  });
  // A direct run answers 1.
  ui_pen_hzwrite_remind remind;
  remind.set_source(9);
  ASSERT_TRUE(remind.Create(nullptr, L"ui_pen_hzwrite_remind", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0));
  EXPECT_EQ(remind.ShowModal(), ui_pen_hzwrite_remind::kNeverRemind);

  int before = registry->pen_remind_times();
  // At the limit the registry would show nothing, and the checks below would say nothing about the
  // button.
  ASSERT_LT(before, WindowRegistry::kPenRemindLimit);
  registry->ShowPenWriteReminder(nullptr, 5);
  EXPECT_EQ(shown, 2);
  // One never-remind answer moves the count straight to the limit, where an ordinary close adds 1.
  EXPECT_EQ(registry->pen_remind_times(), WindowRegistry::kPenRemindLimit);
  registry->ShowPenWriteReminder(nullptr, 5);
  EXPECT_EQ(shown, 2);
  // Saved at exit, read back by the next registry.
  RunWindowRegistryTeardown();
  WindowRegistry::GetInstance()->ShowPenWriteReminder(nullptr, 5);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(WindowRegistry::GetInstance()->pen_remind_times(), WindowRegistry::kPenRemindLimit);
  // Two such clicks were made: the direct run with source 9 and the registry's with source 5. The
  // last event must be the registry's.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("landscape_notice_never_show_click").size() >= 2; }));
  Json::Value source;
  source["source"] = "5";
  EXPECT_EQ(Events("landscape_notice_never_show_click").back()["event_args"], source);
}

TEST_F(PenWindowsTest, ReminderShowsOnTheFirstThreeRequestsOverRunsAndNeverAgain) {
  const std::string ini = GetConfigIniPath();
  // Has to come before the config is removed: the teardown saves the count and would otherwise
  // write the file again.
  RunWindowRegistryTeardown();
  // A profile that never saw a reminder (the data folder is the process's).
  std::filesystem::remove(ini);
  PlugPen(true);
  int shown = 0;
  bool handled = false, registered = false, owned = false;
  DWORD style = 0;
  HWND owner = nullptr;
  // Lets the countdown run out at once: six ticks close it.
  Watcher watch([&] {
    HWND hwnd = FindWindowW(L"ui_pen_hzwrite_remind", nullptr);
    if (!hwnd || !IsWindowVisible(hwnd) || handled) return;
    handled = true;
    ++shown;
    // Gathered while the reminder is open, because the window is gone by the time `request`
    // returns.
    registered = WindowRegistry::GetInstance()->IsWindowOpen("ui_pen_hzwrite_remind");
    owned = GetWindow(hwnd, GW_OWNER) == owner;
    style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    // Posts one tick more than there are seconds: the first replaces the opening label and the
    // others count down to the close.
    for (int i = 0; i <= ui_pen_hzwrite_remind::kCountdownSeconds; ++i)
      PostMessageW(hwnd, WM_TIMER, ui_pen_hzwrite_remind::kCountdownTimer, 0);
  });
  // The watcher's own window serves as owner, so it can be set only now. The callback holds
  // `owner` by reference and sees the value before the first request.
  owner = watch.hwnd();
  auto request = [&] {
    handled = false;
    WindowRegistry::GetInstance()->ShowPenWriteReminder(owner, 2);
  };
  // Run 1: two reminders; the count is saved at exit.
  request();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(registered);
  EXPECT_TRUE(owned);
  // A popup window; the kit takes the caption bits off when it builds it.
  EXPECT_EQ(style & (WS_POPUP | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION),
            static_cast<DWORD>(WS_POPUP | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_FALSE(WindowRegistry::GetInstance()->IsWindowOpen("ui_pen_hzwrite_remind"));
  request();
  EXPECT_EQ(shown, 2);
  RunWindowRegistryTeardown();
  EXPECT_EQ(ReadConfigIniString(ini, "PenRemind", "remind_times"), "2");
  // Run 2: the third and last one.
  request();
  // The request before this one raised the count from 2 to 3. This one meets the limit, so `shown`
  // stays at 3.
  request();
  EXPECT_EQ(shown, 3);
  RunWindowRegistryTeardown();
  EXPECT_EQ(ReadConfigIniString(ini, "PenRemind", "remind_times"), "3");
  // Run 3: never again.
  request();
  EXPECT_EQ(shown, 3);
  // Ends the registry before the count is set to 0 in the file. A later teardown would save its
  // own count over that 0.
  RunWindowRegistryTeardown();

  // Without a pen engine, or with a reminder open already: nothing.
  WriteConfigIniString(ini, "PenRemind", "remind_times", "0");
  // Takes the engine from the manager without destroying it. `engine_` still holds it, with the
  // pen plugged in, and it is handed back after the request.
  PenManager::Instance()->SetEngine(nullptr);
  request();
  EXPECT_EQ(shown, 3);
  PenManager::Instance()->SetEngine(engine_);
  // Enters the watcher's window under the reminder's name, which is enough for the registry to
  // take a reminder as open. The refused request leaves the count at 0, and once the name is
  // removed the next one shows and counts 1.
  WindowRegistry::GetInstance()->RegisterWindow(watch.hwnd(), "ui_pen_hzwrite_remind");
  request();
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(WindowRegistry::GetInstance()->pen_remind_times(), 0);
  WindowRegistry::GetInstance()->UnregisterWindow("ui_pen_hzwrite_remind");
  request();
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(WindowRegistry::GetInstance()->pen_remind_times(), 1);
}

}  // namespace
