// Notification-area icons: refused while headless and without a tray;
// docked in a minimal tray on a real X server, clicked with XTest.
#include <windows.h>
#include <shellapi.h>

// gtest before Xlib: Xlib's macros break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <vector>

#include "testing/ui_loop.h"
#include "testing/x11_tray.h"
#include "testing/xvfb.h"

namespace {

using testing_support::MinimalTray;
using testing_support::UiThread;

// Checks Shell_NotifyIconW from the owner window's side and from the tray's. Data describes an
// icon whose callback message goes to the window from MakeOwner; that window's Proc appends the
// mouse message it carries to the list behind g_heard. The docking test clicks through a second X
// connection and pumps the UI thread with WaitOnUi until the messages have come in.
constexpr UINT kCallback = WM_USER + 104;

// Null unless a test is listening. It is set before the UI thread starts and cleared after that
// thread's scope has ended.
std::vector<LPARAM>* g_heard = nullptr;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // wparam is the icon's uID, 7 as set in Data, and lparam is the mouse message, such as
  // WM_LBUTTONDOWN.
  if (msg == kCallback && wparam == 7 && g_heard) g_heard->push_back(lparam);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Pumps the UI thread's loop until `done` holds there.
bool WaitOnUi(UiThread& ui, const std::function<bool()>& done) {
  bool ok = false;
  ui.Run([&] { ok = testing_support::PumpUntil(done); });
  return ok;
}

HWND MakeOwner() {
  static bool registered = false;
  // Both tests come through here, and a class name can be registered just once per process.
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"tray_test_owner";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, L"tray_test_owner", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

NOTIFYICONDATAW Data(HWND owner) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = owner;
  d.uID = 7;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = kCallback;
  d.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  // 127 characters at most leave the last of the 128 in szTip at the zero that d{} gave it.
  wcsncpy(d.szTip, L"托盘 tip", 127);
  return d;
}

TEST(TrayIcon, RefusedHeadlessAndWithoutATray) {
  unsetenv("KESTRIN_DISPLAY");
  win32_ShutdownDisplayBackend();
  HWND owner = MakeOwner();
  NOTIFYICONDATAW d = Data(owner);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));

  testing_support::XvfbDisplay xvfb;
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  // The X server is up now, but no tray runs on it, so there is nothing to dock in.
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
  win32_ShutdownDisplayBackend();
  DestroyWindow(owner);
}

TEST(TrayIcon, DockedIconTurnsClicksIntoTheCallbackMessage) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::XvfbDisplay xvfb;
  MinimalTray tray(xvfb.name());
  Display* peer = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(peer, nullptr);
  std::vector<LPARAM> heard;
  g_heard = &heard;
  {
    UiThread ui;
    HWND owner = nullptr;
    ui.Run([&] {
      ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
      owner = MakeOwner();
      NOTIFYICONDATAW d = Data(owner);
      EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
      // One icon per owner and id.
      EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
    });
    ASSERT_TRUE(tray.WaitDocked(1));
    unsigned long icon = tray.Icons().at(0);
    int x = 0, y = 0;
    ASSERT_TRUE(tray.IconCentre(icon, &x, &y));

    auto click = [&](unsigned button) {
      XTestFakeMotionEvent(peer, -1, x, y, 0);
      XTestFakeButtonEvent(peer, button, True, 0);
      XTestFakeButtonEvent(peer, button, False, 0);
      // Xlib buffers requests; without the flush the clicks could stay in this client while the
      // test waits for them.
      XFlush(peer);
    };
    click(1);
    click(3);
    // X button 1 is the left one and 3 the right one, and each click gives a press and a release:
    // four messages in this order.
    std::vector<LPARAM> want = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
    EXPECT_TRUE(WaitOnUi(ui, [&] { return heard.size() >= want.size(); }));
    ui.Run([&] {
      // The wait ends at four or more messages, so this comparison also catches a surplus one that
      // has arrived by then.
      EXPECT_EQ(heard, want);
      POINT p{};
      GetCursorPos(&p);
      EXPECT_EQ(p.x, x);
      EXPECT_EQ(p.y, y);
    });

    // A new tip and the removal; a second removal finds nothing.
    ui.Run([&] {
      NOTIFYICONDATAW d = Data(owner);
      // With NIF_TIP alone the tip is the one field to change; hWnd and uID still say which icon
      // is meant.
      d.uFlags = NIF_TIP;
      wcsncpy(d.szTip, L"other", 127);
      EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &d));
      EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
      EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));
      EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &d));
    });
    EXPECT_TRUE(WaitOnUi(ui, [&] { return tray.Icons().empty(); }));
    ui.Run([&] {
      DestroyWindow(owner);
      win32_ShutdownDisplayBackend();
    });
  }
  // heard is a local of this test, so the pointer must not outlive it.
  g_heard = nullptr;
  XCloseDisplay(peer);
}

}  // namespace
