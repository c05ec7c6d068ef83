// The lesson window on a real X server, at the size the main window opens
// it: read back from the screen with the toolbar, the board's place, the
// right column and the clock, nothing black. No camera: a live picture
// would never give two equal reads of the screen. The frame's close
// button then leaves as the window's own close button does.

// gtest before Xlib: Xlib's macros break gtest's names.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "classroom/classroom.h"
#include "common/path_util.h"
#include "controls/ui_rightVideo.h"
#include "controls/ui_wave_preview.h"
#include "http-helper/HttpBusiness.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xvfb.h"
#include "testing/report_test_support.h"

// Xlib last: its Status and None macros break the layer's names.
#include <X11/Xlib.h>

#include "testing/xtest_input.h"

namespace {

TEST(ClassRoomOnX11, TheWindowAt1100By662ShowsItsColumnsOnScreen) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  setenv("KESTRIN_DISPLAY", "x11", 1);
  testing_support::XvfbDisplay xvfb;
  Display* peer = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  g_http_business.set_base_url(server.base_url());
  ASSERT_TRUE(BiReporter::GetInstance().Start(server.base_url() + "/event?n=classroom"));
  // No browser runtime here: no chat address, so no technical-help popup.
  ASSERT_EQ(server.Post("/_test/business/fail?path=/qimo/getChatUrl&mode=refuse", ""), 200);
  g_course_info.course_id = "course-78x";
  g_classroom_info.Reset();
  g_classroom_info.uid = 100234;
  g_classroom_info.tid = 5001;
  g_classroom_info.course_grade = 7;
  g_classroom_info.student_type = 1;
  {
    testing_support::UiThread ui;
    ClassRoom* room = nullptr;
    HWND hwnd = nullptr;
    ui.Run([&] {
      room = new ClassRoom(7801, 7, "", "", L"", g_course_info.course_id);
      hwnd = room->CreateAndShow();
      ASSERT_NE(hwnd, nullptr);
      MoveWindow(hwnd, 20, 20, 1100, 662, TRUE);
      ASSERT_TRUE(testing_support::PumpUntil([&] { return room->window_inited(); }));
      // The microphone wave redraws without end: still it for the read.
      ui_rightVideo* right = room->right_video();
      KillTimer(right->GetHWND(), ui_rightVideo::kLevelTimer);
      KillTimer(right->wave()->GetHWND(), WavePreviewBase::kRepaintTimer);
      KillTimer(right->wave()->GetHWND(), WavePreviewBase::kSampleTimer);
      room->m_PaintManager.UpdateLayout();
      room->m_PaintManager.PaintNow();
    });
    unsigned long ours = 0;
    ui.Run([&] { testing_support::PumpUntil([&] { return (ours = win32_GetX11Window(hwnd)) != 0; }); });
    ASSERT_NE(ours, 0u);
    testing_support::FrameTarget target;
    target.id = ours;
    testing_support::ScreenFrame frame;
    std::string error;
    ASSERT_TRUE(testing_support::ReadWholeFrame(peer, target, 20, &frame, &error)) << error;
    ASSERT_EQ(frame.width, 1100);
    ASSERT_EQ(frame.height, 662);
    const testing_support::WindowPixels p = testing_support::FromRgb(frame.rgb, frame.width, frame.height);
    const auto black = std::count(frame.rgb.begin(), frame.rgb.end(), 0u);
    EXPECT_LT(black, frame.width * frame.height / 50) << "black pixels on the screen";
    // The caption's dark bar and the board's white.
    EXPECT_EQ(frame.rgb[size_t(20) * 1100 + 300], 0x2B2F36u);
    EXPECT_EQ(frame.rgb[size_t(300) * 1100 + 400], 0xFFFFFFu);
    const std::string folder = GetExeDirectory() + "/../screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(testing_support::WritePng(p, folder + "/classroom_x11.png"));
    testing_support::XTestInput(peer).AskToClose(ours);
    ui.Run([&] { EXPECT_TRUE(testing_support::PumpUntil([&] { return !IsWindow(hwnd); })); });
    EXPECT_TRUE(report_test::WaitFor([&] { return !report_test::UsageEvents(server, "close_room_click").empty(); }));
  }
  BiReporter::GetInstance().Stop();
  win32_ShutdownDisplayBackend();
  XCloseDisplay(peer);
}

}  // namespace
