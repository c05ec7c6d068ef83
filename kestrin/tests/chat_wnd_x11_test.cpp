// The classroom chat on a real X server: a picture file dropped on the
// window by another X client (XDND) enters the input box as a picture, and
// the window with bubbles of both sides read back from the screen.
#include <windows.h>
#include <win32/ole.h>

// gtest before Xlib: Xlib's macros break gtest's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SessionRecords.h"
#include "chat/RichEditHelper.h"
#include "classroom/chat_wnd.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/record_db_test_support.h"
#include "record_db.h"
#include "testing/devserver_fixture.h"
#include "testing/rich_edit_objects.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xdnd_source.h"
#include "testing/xvfb.h"

// Xlib last: its Status and None macros break the layer's names.
#include <X11/Xlib.h>

namespace {

TEST(ChatWndOnX11, ADroppedPictureEntersTheInputBoxAndTheWindowShowsOnScreen) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  setenv("KESTRIN_DISPLAY", "x11", 1);
  testing_support::XvfbDisplay xvfb;
  Display* peer = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  ASSERT_TRUE(RegisterOleControl(AnsiToWide(GetExeDirectory() + "/ImageOleCtrl.dll").c_str()));
  OpenChatRecordDb(record_db_test::ClassInfoFolder());
  g_http_business.set_base_url(server.base_url());
  g_course_info.course_id = "course-77x";
  g_classroom_info.uid = 5001;
  g_classroom_info.tid = 9001;
  const std::string picture = std::string(DEVSERVER_DATA_DIR) + "/www/chat/b.png";
  {
    testing_support::UiThread ui;
    ui_chat_wnd* wnd = nullptr;
    HWND hwnd = nullptr;
    ui.Run([&] {
      // The window's thread is the program's UI thread, where OLE was started.
      OleInitialize(nullptr);
      wnd = new ui_chat_wnd();
      hwnd = wnd->Create(nullptr, L"", WS_POPUP, 0, 0, 0, 0, 0);
      ASSERT_NE(hwnd, nullptr);
      MoveWindow(hwnd, 40, 30, 460, 612, TRUE);
      wnd->input()->SetEnabled(true);
      wnd->ShowWindow(true);
      // The bubbles take the avatars known when they are added.
      testing_support::PumpUntil([&] { return !wnd->student_avatar_file().empty() && !wnd->teacher_avatar_file().empty(); });
      wnd->AddChatMessage(L"同学你好，这道题先画一条辅助线。", true, false, false);
      wnd->AddChatMessage(L"好的老师，我试一试", false, false, false);
      wnd->AddChatMessage(L"/c[\"" + AnsiToWide(picture) + L"\"]", true, false, false);
    });
    unsigned long ours = 0;
    ui.Run([&] { testing_support::PumpUntil([&] { return (ours = win32_GetX11Window(hwnd)) != 0; }); });
    ASSERT_NE(ours, 0u);

    // The peer drops the picture file over the input box.
    bool dropped = false;
    {
      testing_support::XdndSource source(peer, ours, 40 + 230, 30 + 527, "file://" + picture + "\r\n");
      ui.Run([&] { dropped = testing_support::PumpUntil([&] { return testing_support::RichEditObjects(wnd->input()) == 1 && source.finished(); }); });
    }
    EXPECT_TRUE(dropped);
    std::wstring markup;
    ui.Run([&] { RichEditToMarkup(wnd->input()->GetTextServices(), markup); });
    EXPECT_EQ(markup, L"/c[\"" + AnsiToWide(picture) + L"\"]");

    // The window as the screen shows it.
    ui.Run([&] {
      wnd->m_PaintManager.UpdateLayout();
      wnd->m_PaintManager.PaintNow();
    });
    testing_support::FrameTarget target;
    target.id = ours;
    testing_support::ScreenFrame frame;
    std::string error;
    ASSERT_TRUE(testing_support::ReadWholeFrame(peer, target, 20, &frame, &error)) << error;
    ASSERT_EQ(frame.width, 460);
    ASSERT_EQ(frame.height, 612);
    // The top bar and the send button in the window's red, nothing black.
    EXPECT_EQ(frame.rgb[1 * 460 + 200], 0xFF4141u);
    EXPECT_EQ(frame.rgb[size_t(612 - 25) * 460 + 370], 0xFF4141u);
    const testing_support::WindowPixels p = testing_support::FromRgb(frame.rgb, frame.width, frame.height);
    const auto black = std::count(frame.rgb.begin(), frame.rgb.end(), 0u);
    EXPECT_LT(black, 460 * 612 / 50) << "black pixels on the screen";
    const std::string folder = GetExeDirectory() + "/../screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(testing_support::WritePng(p, folder + "/chat_wnd_x11.png"));
    ui.Run([&] {
      DestroyWindow(hwnd);
      OleUninitialize();
    });
  }
  win32_ShutdownDisplayBackend();
  XCloseDisplay(peer);
}

}  // namespace
