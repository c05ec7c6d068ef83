// The classroom's right column: the echo state sent to the room, and the
// screenshot flash.
#include "controls/ui_rightVideo.h"

#include <gtest/gtest.h>

#include <filesystem>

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

void Pump(std::chrono::milliseconds time) {
  testing_support::PumpUntil([] { return false; }, time);
}

// Stands in for the classroom window: a plain window of the program's skin.
class Host : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"right_video_host"; }
  DuiLib::CDuiString GetSkinFile() override { return L"right_panel.xml"; }
  KESTRIN_SKIN_WINDOW
};

class RightVideoTest : public device_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(win32_WriteWaveFile(Path("tone.wav"), 1, 16000, device_test::Tone(16000, 2000, 16384)));
    UseDeviceSet("input 内置麦克风 = tone.wav\ninput 线路输入 = tone.wav\ninput USB 麦克风 = tone.wav\n");
    UseZoneFrame();
    ASSERT_NE(classroom_.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 600, 720, 0), nullptr);
    right_ = std::make_unique<ui_rightVideo>();
    ASSERT_NE(right_->Create(classroom_.GetHWND(), L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    MoveWindow(right_->GetHWND(), 440, 0, 160, 720, TRUE);
  }
  void TearDown() override {
    if (right_ && IsWindow(right_->GetHWND())) DestroyWindow(right_->GetHWND());
    right_.reset();
    DestroyWindow(classroom_.GetHWND());
    DeviceTest::TearDown();
  }
  void Post(UINT message, WPARAM wparam, LPARAM lparam) {
    PostMessageW(right_->GetHWND(), message, wparam, lparam);
    Pump(std::chrono::milliseconds(30));
  }
  ui_video_panel* Panel() { return right_->video_panel(); }

  Host classroom_;
  std::unique_ptr<ui_rightVideo> right_;
};

TEST(RightVideoEchoTest, EchoStateReachesTheRoomAsMessage817) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  Kavmo::SdkSettings saved = Kavmo::GetSdkSettings();
  kavmo_test::UseServer(server);
  ASSERT_EQ(server.Post("/_test/zone/scenario", ""), 200);
  g_zone_wrapper.Init(2);
  ASSERT_NE(g_zone_wrapper.publisher, nullptr);
  ASSERT_EQ(g_zone_wrapper.zone_frame->JoinZone(5001, "room-9", "course-42", "{}", "Stu", 3, 1), 0);
  ASSERT_FALSE(kavmo_test::WaitReceived(server, [](const Json::Value&) { return true; }).isNull());
  {
    Host classroom;
    ASSERT_NE(classroom.Create(nullptr, L"classroom", WS_POPUP, 0, 0, 600, 720, 0), nullptr);
    ui_rightVideo right;
    ASSERT_NE(right.Create(classroom.GetHWND(), L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    report_test::LogLines log("ui_rightVideo.cpp");
    PostMessageW(right.GetHWND(), WM_ECHO_STATE, 1, 0);
    Pump(std::chrono::milliseconds(50));
    Json::Value echo = kavmo_test::WaitReceived(server, [](const Json::Value& e) { return e["type"] == "message"; });
    EXPECT_EQ(echo["data"].asString(), "{\"MsgType\":817,\"echo\":1}\n");
    EXPECT_EQ(echo["flag"].asInt(), 0);
    auto warned = log.Starting("OnVoiceAecStatusChanged:1");
    ASSERT_EQ(warned.size(), 1u) << log.All();
    EXPECT_EQ(warned[0].first, google::GLOG_WARNING);
    DestroyWindow(right.GetHWND());
    DestroyWindow(classroom.GetHWND());
  }
  g_zone_wrapper.Stop();
  delete g_zone_wrapper.zone_event;
  delete g_zone_wrapper.endpoint_event;
  g_zone_wrapper.zone_event = nullptr;
  g_zone_wrapper.endpoint_event = nullptr;
  Kavmo::SetSdkSettings(saved);
}

TEST(ScreenCaptureTest, FlashHidesHalfASecondAfterItWasLastShown) {
  ui_screen_capture flash;
  ASSERT_NE(flash.Create(nullptr, L"", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  HWND hwnd = flash.GetHWND();
  EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 1024);
  MoveWindow(hwnd, 100, 100, 400, 300, TRUE);
  flash.ShowWindow(true, false);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, folder + "/ui_screen_capture.png"));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(hwnd); }, std::chrono::seconds(3)));
  auto shown = std::chrono::steady_clock::now();
  flash.ShowWindow(true, false);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(hwnd); }, std::chrono::seconds(3)));
  EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(490));
  DestroyWindow(hwnd);
}

}  // namespace
