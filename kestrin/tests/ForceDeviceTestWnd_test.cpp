// The forced device test notice: its picture, and the button that reports
// the analytics event, tells the delegate while the window still exists and
// closes it with 1, with or without a delegate.
#include "controls/ForceDeviceTestWnd.h"

#include <filesystem>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/path_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/window_png.h"

namespace {

std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

struct RecordingDelegate : ForceDeviceTestWnd::Delegate {
  void OnForceDeviceTestChosen() override {
    ++calls;
    HWND hwnd = FindWindowW(L"force_device_test_wnd", nullptr);
    window_alive = hwnd && IsWindowVisible(hwnd);
  }
  int calls = 0;
  bool window_alive = false;
};

class ForceDeviceTestWndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=force_test"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    delete server_;
  }
  void SetUp() override {
    g_classroom_info.cid = "C-38";
    g_user_info.uid = 700123;
  }

  static std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }

  // Shows the notice as the main window does and presses its button once
  // the first paint is done; answers the close code.
  UINT ShowAndPress(ForceDeviceTestWnd* wnd, HWND* hwnd) {
    if (!wnd->Create(nullptr, L"设备检测",
                     WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_DLGFRAME | WS_SYSMENU, 0, 60, 40,
                     1000, 644))
      return 999;
    *hwnd = wnd->GetHWND();
    ShowWindow(*hwnd, SW_SHOW);
    EXPECT_TRUE(kit_test::WaitPainted(*hwnd));
    if (shot_) {
      EXPECT_TRUE(testing_support::SaveWindowPng(*hwnd, ScreenshotPath("force_device_test_wnd")));
      shot_ = false;
    }
    EXPECT_TRUE(kit_test::PostClick(wnd, L"ok_dlg_button"));
    return wnd->ShowModal();
  }

  static testing_support::DevServer* server_;
  static inline bool shot_ = true;
};
testing_support::DevServer* ForceDeviceTestWndTest::server_ = nullptr;

TEST_F(ForceDeviceTestWndTest, ButtonReportsTellsTheDelegateFirstAndClosesWithOne) {
  const size_t before = Events("mine_selfdebugging_click").size();
  RecordingDelegate delegate;
  // The main window keeps the object; only its window goes.
  ForceDeviceTestWnd wnd(&delegate);
  HWND hwnd = nullptr;
  EXPECT_EQ(ShowAndPress(&wnd, &hwnd), ForceDeviceTestWnd::kTestNow);
  EXPECT_EQ(delegate.calls, 1);
  EXPECT_TRUE(delegate.window_alive);
  EXPECT_FALSE(IsWindow(hwnd));
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("mine_selfdebugging_click").size() > before; }));
  Json::Value args;
  args["cid"] = "C-38";
  args["uid"] = "700123";
  EXPECT_EQ(Events("mine_selfdebugging_click").back()["event_args"], args);
}

TEST_F(ForceDeviceTestWndTest, WithoutDelegateTheButtonStillCloses) {
  ForceDeviceTestWnd wnd(nullptr);
  HWND hwnd = nullptr;
  EXPECT_EQ(ShowAndPress(&wnd, &hwnd), ForceDeviceTestWnd::kTestNow);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
