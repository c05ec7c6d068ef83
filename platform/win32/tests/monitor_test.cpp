/*
 * Checks the screen, input and rectangle calls of the Win32 layer against a simulated display.
 * win32_SetTestMonitor replaces the screen and work area for the whole process, and metrics,
 * monitor queries and cursor limits all follow it. Because that state outlives a test, the ones
 * that change the size put back 1920 x 1080 with a 1040 high work area, which other tests here
 * take as given. Key state is shared in the same way and is reset before it is checked.
 */
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(Monitor, DefaultsToAFullHdScreenAboveATaskbar) {
  MONITORINFO mi{};
  // The call checks cbSize, so it has to be set first; a zeroed struct is refused, as a later test
  // shows.
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), &mi));
  RECT screen{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
  EXPECT_TRUE(EqualRect(&mi.rcMonitor, &screen));
  EXPECT_TRUE(EqualRect(&mi.rcWork, &work));
  EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
}

TEST(Monitor, WhatATestSetsIsWhatEveryQueryReports) {
  // The work area starts at y 30, as under a bar along the top, so a mix-up of its origin or
  // height with the screen's shows.
  win32_SetTestMonitor(RECT{0, 0, 1366, 768}, RECT{0, 30, 1366, 768});
  MONITORINFOEXW mi{};
  // The larger size tells the call that this is the extended struct with room for szDevice.
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONULL), &mi));
  RECT work{0, 30, 1366, 768};
  EXPECT_TRUE(EqualRect(&mi.rcWork, &work));
  EXPECT_STREQ(mi.szDevice, L"\\\\.\\DISPLAY1");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1366);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1366);
  // The full-screen client height is the work area's height less a caption: 768 - 30 = 738, then
  // minus SM_CYCAPTION.
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 738 - GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
  RECT spi{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &spi, 0));
  EXPECT_TRUE(EqualRect(&spi, &work));
  // A work area reaching past the screen is cut to it.
  win32_SetTestMonitor(RECT{0, 0, 800, 600}, RECT{-10, 0, 900, 560});
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &spi, 0);
  // Left goes from -10 to 0 and right from 900 to 800; top and bottom were already inside and
  // stay.
  RECT cut{0, 0, 800, 560};
  EXPECT_TRUE(EqualRect(&spi, &cut));
  win32_SetTestMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040});
}

TEST(Monitor, TopLevelWindowsHearOfANewScreenSize) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"monitor_test";
  RegisterClassExW(&wc);
  // The window is top-level but not visible, so the notice must not depend on being shown.
  HWND h = CreateWindowExW(0, L"monitor_test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(h);
  MSG msg;
  // Empties the queue first, so that a message left from creation can't pass for the notice
  // checked below.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  win32_SetTestMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1000});  // same size: no notice
  EXPECT_FALSE(PeekMessageW(&msg, h, WM_DISPLAYCHANGE, WM_DISPLAYCHANGE, PM_REMOVE));
  win32_SetTestMonitor(RECT{0, 0, 2560, 1440}, RECT{0, 0, 2560, 1400});
  // PeekMessageW returns only queued messages, so this holds only if the notice is posted to the
  // window rather than sent straight to its procedure.
  ASSERT_TRUE(PeekMessageW(&msg, h, WM_DISPLAYCHANGE, WM_DISPLAYCHANGE, PM_REMOVE));
  // The low word carries the new width and the high word the new height.
  EXPECT_EQ(msg.lParam, MAKELPARAM(2560, 1440));
  win32_SetTestMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040});
  DestroyWindow(h);
}

TEST(Monitor, PointsAndRectsOffTheScreenFollowTheDefaultFlag) {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(primary, nullptr);
  // Right and bottom edges are exclusive: x = 1919 is the last column on the screen, so 1920 is
  // already off it. Off-screen points give null or the primary depending on the flag alone.
  struct Case {
    POINT p;
    DWORD flags;
    bool found;
  } cases[] = {
      {{100, 100}, MONITOR_DEFAULTTONULL, true},
      {{1920, 0}, MONITOR_DEFAULTTONULL, false},
      {{-1, 5}, MONITOR_DEFAULTTONULL, false},
      {{-1, 5}, MONITOR_DEFAULTTOPRIMARY, true},
      {{5000, 5000}, MONITOR_DEFAULTTONEAREST, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonitorFromPoint(c.p, c.flags), c.found ? primary : nullptr) << c.p.x << "," << c.p.y;
  }
  // The first rectangle lies wholly outside; the second shares the 50 x 50 corner at the origin,
  // and that much overlap is enough.
  RECT off{-500, -500, -400, -400}, partly{-50, -50, 50, 50};
  EXPECT_EQ(MonitorFromRect(&off, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromRect(&partly, MONITOR_DEFAULTTONULL), primary);
  MONITORINFO bad{};
  EXPECT_FALSE(GetMonitorInfoW(primary, &bad));
  MONITORINFO ok{};
  ok.cbSize = sizeof ok;
  // A made-up handle must be refused even though the struct is filled in correctly.
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x1234)), &ok));
}

TEST(InputState, KeysReportDownAndToggleBits) {
  win32_ResetKeyState();
  EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
  win32_SetKeyState(VK_LBUTTON, true);
  // The down state is the top bit of a signed 16-bit value, so a held key reads as negative.
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
  win32_SetKeyState(VK_LBUTTON, false);
  // Only the down bit is tested after the release, because the press may have left the toggle bit
  // set.
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);
  // Caps lock toggles on each press, not on release.
  win32_SetKeyState(VK_CAPITAL, true);
  win32_SetKeyState(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  win32_SetKeyState(VK_CAPITAL, true);
  win32_SetKeyState(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  // The generic modifier follows either side.
  win32_SetKeyState(VK_LCONTROL, true);
  win32_SetKeyState(VK_RCONTROL, true);
  win32_SetKeyState(VK_LCONTROL, false);
  // Left is up but right is still held, so the generic key stays down until the second release.
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  win32_SetKeyState(VK_RCONTROL, false);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  // Codes outside 0 to 255 read as an idle key instead of indexing past the table of keys.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(256), 0);
  LASTINPUTINFO li{sizeof li, 0};
  ASSERT_TRUE(GetLastInputInfo(&li));
  // The unsigned difference stays right when the tick counter wraps; the key changes above count
  // as input from within the last second.
  EXPECT_LE(GetTickCount() - li.dwTime, 1000u);
}

TEST(InputState, CursorPositionIsKeptOnTheScreen) {
  POINT p;
  ASSERT_TRUE(SetCursorPos(300, 400));
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 400);
  SetCursorPos(-20, 99999);
  GetCursorPos(&p);
  // Each axis is clamped by itself: -20 becomes 0, and 99999 becomes 1079, the last row of a 1080
  // high screen.
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 1079);
  EXPECT_FALSE(GetCursorPos(nullptr));
}

TEST(Rects, HelpersTable) {
  RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, out;
  EXPECT_TRUE(IntersectRect(&out, &a, &b));
  RECT i{5, 5, 10, 10};
  EXPECT_TRUE(EqualRect(&out, &i));
  RECT far{30, 30, 40, 40};
  EXPECT_FALSE(IntersectRect(&out, &a, &far));
  // A miss also empties the output, which still held 5,5,10,10 from the call before.
  EXPECT_TRUE(IsRectEmpty(&out));
  EXPECT_TRUE(UnionRect(&out, &a, &b));
  // The union is the bounding box, so it includes corners that neither rectangle covers.
  RECT u{0, 0, 20, 20};
  EXPECT_TRUE(EqualRect(&out, &u));
  EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 5}));  // right and bottom edges are outside
  OffsetRect(&a, 1, 2);
  InflateRect(&a, 1, 1);
  // Shifting 0,0,10,10 by 1,2 gives 1,2,11,12; growing it by 1 on every side gives 0,1,12,13.
  RECT moved{0, 1, 12, 13};
  EXPECT_TRUE(EqualRect(&a, &moved));
}

}  // namespace

TEST(Monitor, ASecondMonitorWidensTheVirtualScreenAndIsPickedByPoint) {
  win32_SetTestMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040});
  // This monitor is 1280 x 1024, left of the primary and 100 lower. Together they span x from
  // -1280 to 1920, which is 3200, and y from 0 to 1124.
  RECT left{-1280, 100, 0, 1124};
  win32_SetTestSecondMonitor(&left);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
  EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1124);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);  // the primary's

  HMONITOR primary = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
  HMONITOR second = MonitorFromPoint(POINT{-10, 500}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, primary);
  EXPECT_EQ(MonitorFromPoint(POINT{-10, 50}, MONITOR_DEFAULTTONULL), nullptr);  // above the second
  // The larger overlap wins: 600 x 200 pixels lie on the second monitor and only 100 x 200 on the
  // primary.
  RECT mostly_left{-600, 200, 100, 400};
  EXPECT_EQ(MonitorFromRect(&mostly_left, MONITOR_DEFAULTTONULL), second);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(second, &info));
  EXPECT_TRUE(EqualRect(&info.rcMonitor, &left));
  EXPECT_EQ(info.dwFlags, 0u);

  // Null unplugs the second monitor; its old handle must then fail, as the last check shows.
  win32_SetTestSecondMonitor(nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920);
  EXPECT_EQ(MonitorFromPoint(POINT{-10, 500}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_FALSE(GetMonitorInfoW(second, &info));
}
