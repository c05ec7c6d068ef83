// The classroom chat on a real X server: a picture file dropped on the
// window by another X client (XDND) enters the input box as a picture, and
// the window with bubbles of both sides read back from the screen.
#include <windows.h>
#include <win32/ole.h>

// gtest before Xlib: Xlib's macros break gtest's names.
#include <gtest/gtest.h>
#include <richole.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SessionRecords.h"
#include "chat/CRichEditUIPlus.h"
#include "chat/RichEditHelper.h"
#include "classroom/chat_wnd.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/record_db_test_support.h"
#include "record_db.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/xvfb.h"

// Xlib last: its Status and None macros break the layer's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace {

LONG InputObjects(ui_chat_wnd* wnd) {
  IRichEditOle* ole = nullptr;
  LRESULT ok = 0;
  wnd->input()->TxSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole), &ok);
  const LONG n = ole ? ole->GetObjectCount() : -1;
  if (ole) ole->Release();
  return n;
}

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
      wnd->AddChatMessage(L"同学你好，这道题先画一条辅助线。", true, false, false);
      wnd->AddChatMessage(L"好的老师，我试一试", false, false, false);
      wnd->AddChatMessage(L"/c[\"" + AnsiToWide(picture) + L"\"]", true, false, false);
    });
    unsigned long ours = 0;
    ui.Run([&] { testing_support::PumpUntil([&] { return (ours = win32_GetX11Window(hwnd)) != 0; }); });
    ASSERT_NE(ours, 0u);

    // The peer drops the picture file over the input box.
    const ::Window source = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [&](const char* n) { return XInternAtom(peer, n, False); };
    const Atom uri_list = atom("text/uri-list");
    XSetSelectionOwner(peer, atom("XdndSelection"), source, CurrentTime);
    auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = ours;
      e.xclient.message_type = atom(type);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(source);
      e.xclient.data.l[1] = l1;
      e.xclient.data.l[2] = l2;
      e.xclient.data.l[3] = l3;
      e.xclient.data.l[4] = l4;
      XSendEvent(peer, ours, False, NoEventMask, &e);
      XFlush(peer);
    };
    send("XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0);
    send("XdndPosition", 0, ((40L + 230) << 16) | (30L + 527), CurrentTime, static_cast<long>(atom("XdndActionCopy")));
    send("XdndDrop", 0, CurrentTime, 0, 0);
    std::atomic<bool> stop{false}, finished{false};
    std::thread answer([&] {
      const std::string list = "file://" + picture + "\r\n";
      while (!stop) {
        while (XPending(peer)) {
          XEvent ev;
          XNextEvent(peer, &ev);
          if (ev.type == SelectionRequest) {
            XSelectionRequestEvent& r = ev.xselectionrequest;
            XSelectionEvent reply{SelectionNotify, 0, True, peer, r.requestor, r.selection, r.target, None, r.time};
            if (r.target == uri_list) {
              XChangeProperty(peer, r.requestor, r.property, uri_list, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
              reply.property = r.property;
            }
            XSendEvent(peer, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(peer);
          } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
            finished = true;
          }
        }
        pollfd p{ConnectionNumber(peer), POLLIN, 0};
        poll(&p, 1, 20);
      }
    });
    bool dropped = false;
    ui.Run([&] { dropped = testing_support::PumpUntil([&] { return InputObjects(wnd) == 1 && finished.load(); }); });
    stop = true;
    answer.join();
    EXPECT_TRUE(dropped);
    std::wstring markup;
    ui.Run([&] { RichEditToMarkup(wnd->input()->GetTextServices(), markup); });
    EXPECT_EQ(markup, L"/c[\"" + AnsiToWide(picture) + L"\"]");

    // The window as the screen shows it.
    ui.Run([&] {
      wnd->m_PaintManager.UpdateLayout();
      wnd->m_PaintManager.PaintNow();
    });
    auto pixel = [&](int x, int y) {
      XImage* image = XGetImage(peer, DefaultRootWindow(peer), x, y, 1, 1, AllPlanes, ZPixmap);
      if (!image) return 0u;
      auto p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
      XDestroyImage(image);
      return p;
    };
    // The top bar in the window's red, the send button too.
    EXPECT_TRUE(testing_support::PumpUntil([&] { return pixel(40 + 200, 30 + 1) == 0xFF4141u; })) << std::hex
                                                                                                  << pixel(240, 31);
    XImage* shot = XGetImage(peer, DefaultRootWindow(peer), 40, 30, 460, 612, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    testing_support::WindowPixels p;
    p.width = 460;
    p.height = 612;
    p.bgra.resize(size_t(460) * 612 * 4);
    int black = 0;
    for (int y = 0; y < 612; ++y)
      for (int x = 0; x < 460; ++x) {
        const unsigned long v = XGetPixel(shot, x, y);
        uint8_t* d = &p.bgra[(size_t(y) * 460 + x) * 4];
        d[0] = uint8_t(v), d[1] = uint8_t(v >> 8), d[2] = uint8_t(v >> 16), d[3] = 255;
        black += (v & 0xFFFFFF) == 0;
      }
    XDestroyImage(shot);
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
