/*
 * Makes window calls and checks the messages they cause, in order, along with the state they
 * leave. RecordingProc logs each message before answering it; a test clears the log, makes its
 * call and compares Trace or Log with what it expects. Most windows come from the fixture's Make,
 * which remembers them so that TearDown can destroy the rest and empty the message queue for the
 * next test. The log is locked because windows of a second thread write to it too.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/ui_loop.h"

namespace {

using testing_support::UiThread;

// What the recording procedure saw, in order.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};
std::mutex g_log_lock;
std::vector<Seen> g_log;
// RecordingProc's answer to WM_CREATE. SetUp puts it back to 0, since -1 makes every creation with
// this procedure fail.
LRESULT g_create_result = 0;
void* g_create_params = nullptr;
std::wstring g_create_name;

void ClearLog() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  g_log.clear();
}

// Returns a copy, so a test can walk through it while further calls add to the log.
std::vector<Seen> Log() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  return g_log;
}

// Messages of interest, with names for readable failures.
const std::map<UINT, std::string>& Names() {
  // Trace leaves out messages that are not listed here, so adding one changes the exact sequences
  // that the tests expect.
  static const std::map<UINT, std::string> names = {
      {WM_NCCREATE, "NCCREATE"},     {WM_CREATE, "CREATE"},
      {WM_DESTROY, "DESTROY"},       {WM_NCDESTROY, "NCDESTROY"},
      {WM_SIZE, "SIZE"},             {WM_MOVE, "MOVE"},
      {WM_SHOWWINDOW, "SHOWWINDOW"}, {WM_WINDOWPOSCHANGING, "POSCHANGING"},
      {WM_WINDOWPOSCHANGED, "POSCHANGED"}, {WM_ACTIVATE, "ACTIVATE"},
      {WM_SETFOCUS, "SETFOCUS"},     {WM_KILLFOCUS, "KILLFOCUS"},
      {WM_GETMINMAXINFO, "GETMINMAXINFO"}, {WM_PAINT, "PAINT"},
      {WM_CLOSE, "CLOSE"},           {WM_ENABLE, "ENABLE"}};
  return names;
}

// Names of the logged messages in order of arrival, for one window or, with null, for all of them.
std::vector<std::string> Trace(HWND only = nullptr) {
  std::vector<std::string> out;
  for (const Seen& s : Log()) {
    auto it = Names().find(s.msg);
    if (it == Names().end() || (only && s.hwnd != only)) continue;
    out.push_back(it->second);
  }
  return out;
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  {
    // The lock ends with this block. DefWindowProcW may send further messages to this same
    // procedure, and locking the mutex again on the same thread would hang.
    std::lock_guard<std::mutex> lock(g_log_lock);
    g_log.push_back({hwnd, msg, wparam, lparam});
  }
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    g_create_params = cs->lpCreateParams;
    // The name is copied because the structure is only good during the message; it may also be
    // null.
    g_create_name = cs->lpszName ? cs->lpszName : L"";
    return g_create_result;
  }
  // Tells the sender which thread ran the procedure.
  if (msg == WM_USER) return static_cast<LRESULT>(GetCurrentThreadId());
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

const wchar_t kClass[] = L"window_test";

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    // Room for two pointer-sized values, at offsets 0 and sizeof(LONG_PTR); the test of the extra
    // bytes depends on this size.
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.lpszClassName = kClass;
    // The class outlives the suite, so a repeated run in the same process finds it registered
    // already.
    ASSERT_TRUE(RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
  }
  void SetUp() override {
    // The work area is 40 pixels lower than the screen, which lets the tests tell a window
    // maximised to one from the other.
    win32_SetTestMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040});
    g_create_result = 0;
    ClearLog();
  }
  void TearDown() override {
    for (HWND h : made_) {
      // A test may have destroyed the window itself, or it went along with a parent or owner
      // destroyed earlier in this loop.
      if (IsWindow(h)) DestroyWindow(h);
    }
    MSG msg;
    // Left-over messages are dropped without being dispatched.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The rectangle holds edges, relative to the parent for a child: the default makes a window of
  // 100 by 50 at 10, 20. A failed creation gives null and is not remembered.
  HWND Make(DWORD style, HWND parent = nullptr, RECT r = RECT{10, 20, 110, 70},
            const wchar_t* title = L"") {
    HWND h = CreateWindowExW(0, kClass, title, style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    if (h) made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

TEST_F(WindowTest, CreationSendsItsMessagesAndPassesTheCreateStruct) {
  int cookie = 5;
  HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"Title", WS_POPUP, 1, 2, 30, 40, nullptr,
                           nullptr, nullptr, &cookie);
  // Make cannot pass an extended style or a creation parameter, so this window is entered by hand
  // for TearDown.
  made_.push_back(h);
  ASSERT_TRUE(h);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"NCCREATE", "CREATE", "SIZE", "MOVE"}));
  auto log = Log();
  EXPECT_EQ(g_create_params, &cookie);
  EXPECT_EQ(g_create_name, L"Title");
  wchar_t title[16];
  EXPECT_EQ(GetWindowTextW(h, title, 16), 5);
  EXPECT_STREQ(title, L"Title");
  // Indexes the unfiltered log, so it also requires that no unnamed message comes in between:
  // NCCREATE is 0, CREATE 1, SIZE 2 and MOVE 3.
  EXPECT_EQ(log[2].lparam, MAKELPARAM(30, 40));
  EXPECT_EQ(log[3].lparam, MAKELPARAM(1, 2));
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
}

TEST_F(WindowTest, CreateReturningMinusOneFailsAndLeavesNoWindow) {
  // Refuses the creation at WM_CREATE, when the window already has a handle.
  g_create_result = -1;
  EXPECT_EQ(Make(WS_POPUP), nullptr);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"NCCREATE", "CREATE", "DESTROY", "NCDESTROY"}));
  // The caller got null, so the handle can only come from the log.
  HWND tried = Log().front().hwnd;
  EXPECT_FALSE(IsWindow(tried));
}

// Builds a chain of parent, child and grandchild plus one owned window, then destroys the top.
TEST_F(WindowTest, DestroyOrdersOwnedWindowsThenParentThenChildren) {
  HWND parent = Make(WS_POPUP);
  HWND child = Make(WS_CHILD, parent);
  HWND grandchild = Make(WS_CHILD, child);
  HWND owned = Make(WS_POPUP, parent);
  ASSERT_TRUE(parent && child && grandchild && owned);
  ClearLog();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, std::string>> got;
  for (const Seen& s : Log()) {
    if (s.msg == WM_DESTROY) got.push_back({s.hwnd, "DESTROY"});
    if (s.msg == WM_NCDESTROY) got.push_back({s.hwnd, "NCDESTROY"});
  }
  // The owned window is finished completely first. Then WM_DESTROY goes down from the parent to
  // the grandchild, and WM_NCDESTROY comes back up from the deepest window.
  std::vector<std::pair<HWND, std::string>> want = {
      {owned, "DESTROY"},      {owned, "NCDESTROY"},      {parent, "DESTROY"},
      {child, "DESTROY"},      {grandchild, "DESTROY"},   {grandchild, "NCDESTROY"},
      {child, "NCDESTROY"},    {parent, "NCDESTROY"}};
  EXPECT_EQ(got, want);
  for (HWND h : {parent, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, DestroyFromAnotherThreadIsRefused) {
  HWND h = Make(WS_POPUP);
  BOOL result = TRUE;
  DWORD error = 0;
  std::thread([&] {
    result = DestroyWindow(h);
    // The last error is kept per thread, so it has to be read on the thread whose call failed.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(h));
}

TEST_F(WindowTest, SetWindowPosSendsMoveAndSizeAsTheyChange) {
  HWND h = Make(WS_POPUP);
  // The cases run on one window, each from where the last one left it: 200 by 100 moved to 70, 80
  // ends at 270, 180, and 300 by 120 from there ends at 370, 200.
  struct Case {
    int x, y, cx, cy;
    UINT flags;
    std::vector<std::string> trace;
    RECT rect;
  } cases[] = {
      {50, 60, 200, 100, SWP_NOZORDER, {"POSCHANGING", "POSCHANGED", "MOVE", "SIZE"}, {50, 60, 250, 160}},
      {70, 80, 0, 0, SWP_NOZORDER | SWP_NOSIZE, {"POSCHANGING", "POSCHANGED", "MOVE"}, {70, 80, 270, 180}},
      {0, 0, 300, 120, SWP_NOZORDER | SWP_NOMOVE, {"POSCHANGING", "POSCHANGED", "SIZE"}, {70, 80, 370, 200}},
      // Same place and size: nothing changed, so no WM_WINDOWPOSCHANGED.
      {70, 80, 300, 120, SWP_NOZORDER, {"POSCHANGING"}, {70, 80, 370, 200}},
  };
  for (const Case& c : cases) {
    ClearLog();
    // SWP_NOACTIVATE keeps activation and focus messages out of the trace.
    ASSERT_TRUE(SetWindowPos(h, nullptr, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOACTIVATE));
    EXPECT_EQ(Trace(h), c.trace) << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_TRUE(EqualRect(&r, &c.rect)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  ClearLog();
  // MoveWindow takes the same path: the same four messages, with the new client size and position
  // packed into lparam.
  MoveWindow(h, 1, 2, 3, 4, TRUE);
  for (const Seen& s : Log()) {
    if (s.msg == WM_SIZE) {
      EXPECT_EQ(s.lparam, MAKELPARAM(3, 4));
    }
    if (s.msg == WM_MOVE) {
      EXPECT_EQ(s.lparam, MAKELPARAM(1, 2));
    }
  }
  EXPECT_EQ(Trace(h), (std::vector<std::string>{"POSCHANGING", "POSCHANGED", "MOVE", "SIZE"}));
}

TEST_F(WindowTest, ResizableWindowsKeepToTheirMinimumTrackingSize) {
  HWND h = Make(WS_OVERLAPPEDWINDOW);
  // The request for 10 by 10 is raised to the smallest tracking size, which holds for windows with
  // a sizing frame.
  SetWindowPos(h, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMINTRACK));
  EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYMINTRACK));
  // Popups take any size.
  HWND p = Make(WS_POPUP);
  SetWindowPos(p, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  GetWindowRect(p, &r);
  EXPECT_EQ(r.right - r.left, 10);
}

// ShowWindow returns whether the window was visible before, not whether it succeeded, so the first
// show gives FALSE.
TEST_F(WindowTest, ShowWindowReportsPreviousVisibilityAndSendsShowOnlyOnChange) {
  HWND h = Make(WS_POPUP);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(h));
  // SW_SHOW also activates the window and gives it the focus; SW_SHOWNA further down only shows
  // it.
  EXPECT_EQ(GetForegroundWindow(), h);
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  ClearLog();
  EXPECT_TRUE(ShowWindow(h, SW_SHOW));
  EXPECT_EQ(Trace(h).size(), 1u);  // only WM_WINDOWPOSCHANGING
  ClearLog();
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  // The announcement must come before the position messages of the hiding.
  EXPECT_EQ(Trace(h).front(), "SHOWWINDOW");
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_HIDE));
  // A child is visible only while its parent is.
  HWND child = Make(WS_CHILD | WS_VISIBLE, h);
  // The child has WS_VISIBLE set, yet the answer depends on its parent too, which is hidden here.
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(h, SW_SHOWNA);
  EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowTest, MaximiseMinimiseAndRestore) {
  // A monitor other than the fixture's, so the sizes expected below must come from the current
  // setting.
  win32_SetTestMonitor(RECT{0, 0, 1280, 800}, RECT{0, 0, 1280, 760});
  HWND h = Make(WS_OVERLAPPEDWINDOW, nullptr, RECT{100, 100, 500, 400});
  ShowWindow(h, SW_SHOW);
  ClearLog();
  ShowWindow(h, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(h));
  RECT r;
  GetWindowRect(h, &r);
  RECT work{0, 0, 1280, 760};
  EXPECT_TRUE(EqualRect(&r, &work));
  bool max_size = false;
  for (const Seen& s : Log()) {
    // Assigned on each WM_SIZE, so the last one decides: the window has to end with the maximised
    // size.
    if (s.msg == WM_SIZE) max_size = s.wparam == SIZE_MAXIMIZED && s.lparam == MAKELPARAM(1280, 760);
  }
  EXPECT_TRUE(max_size);
  // The window is asked for its size limits before it is placed, while it can still change them.
  EXPECT_EQ(Trace(h).front(), "GETMINMAXINFO");

  ClearLog();
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_FALSE(IsZoomed(h));
  bool min_size = false;
  for (const Seen& s : Log()) {
    if (s.msg == WM_SIZE) min_size = s.wparam == SIZE_MINIMIZED;
  }
  EXPECT_TRUE(min_size);
  // Restoring a window minimised from maximised maximises it again.
  ShowWindow(h, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(h));
  // The second restore goes back to the normal rectangle, which has to survive both the maximising
  // and the minimising.
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(h));
  GetWindowRect(h, &r);
  RECT before{100, 100, 500, 400};
  EXPECT_TRUE(EqualRect(&r, &before));
  // The system menu commands go the same way.
  SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, AltF4IsTheTopLevelWindowsSystemClose) {
  // The keys go to a child, as they would when it has the focus, while the close is meant for its
  // top-level window.
  HWND top = Make(WS_OVERLAPPEDWINDOW, nullptr, RECT{100, 100, 500, 400});
  HWND child = Make(WS_CHILD | WS_VISIBLE, top);
  ShowWindow(top, SW_SHOW);
  // Bit 29 of a key message says that Alt is down; the 1 is the repeat count.
  const LPARAM alt = 1 | (1L << 29);
  // F4 without Alt, and Alt with another key, close nothing.
  DefWindowProcW(child, WM_SYSKEYDOWN, VK_F4, 1);
  DefWindowProcW(child, WM_SYSKEYDOWN, VK_F5, alt);
  EXPECT_TRUE(IsWindow(top));
  ClearLog();
  DefWindowProcW(child, WM_SYSKEYDOWN, VK_F4, alt);
  bool command = false;
  // The command must reach the top-level window, not the child that got the key.
  for (const Seen& s : Log()) command |= s.hwnd == top && s.msg == WM_SYSCOMMAND && s.wparam == SC_CLOSE;
  EXPECT_TRUE(command);
  EXPECT_FALSE(IsWindow(top));
}

// Compares three popups when the owner is minimised: one shown and owned, one owned but never
// shown, and one without an owner.
TEST_F(WindowTest, OwnedWindowsHideWithTheirMinimisedOwnerAndComeBack) {
  HWND owner = Make(WS_OVERLAPPEDWINDOW, nullptr, RECT{100, 100, 500, 400});
  ShowWindow(owner, SW_SHOW);
  HWND shown = Make(WS_POPUP, owner);
  ShowWindow(shown, SW_SHOWNA);
  HWND hidden = Make(WS_POPUP, owner);
  HWND other = Make(WS_POPUP);
  ShowWindow(other, SW_SHOWNA);
  ClearLog();
  ShowWindow(owner, SW_MINIMIZE);
  EXPECT_FALSE(IsWindowVisible(shown));
  EXPECT_TRUE(IsWindowVisible(other));
  // Gives wparam and lparam of the first WM_SHOWWINDOW a window got, or 9, 9 if there was none,
  // which matches no expected pair.
  auto show_message = [&](HWND h) {
    for (const Seen& s : Log())
      if (s.hwnd == h && s.msg == WM_SHOWWINDOW) return std::make_pair(s.wparam, s.lparam);
    return std::make_pair(WPARAM{9}, LPARAM{9});
  };
  // The nonzero lparam tells the window that its owner's change hides it, not a ShowWindow call of
  // its own.
  EXPECT_EQ(show_message(shown), std::make_pair(WPARAM{FALSE}, LPARAM{1}  /* SW_PARENTCLOSING */));
  ClearLog();
  ShowWindow(owner, SW_RESTORE);
  EXPECT_TRUE(IsWindowVisible(shown));
  // A window that was hidden before stays hidden.
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_EQ(show_message(shown), std::make_pair(WPARAM{TRUE}, LPARAM{3}  /* SW_PARENTOPENING */));
  // Maximising and restoring a shown owner changes nothing.
  ShowWindow(owner, SW_MAXIMIZE);
  ShowWindow(owner, SW_RESTORE);
  EXPECT_TRUE(IsWindowVisible(shown));
}

// Raising or activating an owner keeps the windows it owns (and theirs)
// above it, in their order; other windows go below.
TEST_F(WindowTest, OwnedWindowsStayAboveTheirOwner) {
  HWND owner = Make(WS_POPUP | WS_VISIBLE);
  HWND owned = Make(WS_POPUP | WS_VISIBLE, owner);
  HWND owned_of_owned = Make(WS_POPUP | WS_VISIBLE, owned);
  // Made last, so it starts on top, and raising the owner has to carry all three windows past it.
  HWND other = Make(WS_POPUP | WS_VISIBLE);
  auto order = [] {
    std::vector<HWND> all;
    // EnumWindows goes from the top of the stacking order down. The vector travels in the LPARAM
    // because the callback can capture nothing.
    EnumWindows([](HWND h, LPARAM l) { reinterpret_cast<std::vector<HWND>*>(l)->push_back(h); return TRUE; },
                reinterpret_cast<LPARAM>(&all));
    return all;
  };
  // Earlier in the list means higher up.
  auto above = [&](HWND a, HWND b) {
    const std::vector<HWND> all = order();
    return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
  };
  // The first pass raises the owner by position, the second by activating it.
  for (int way = 0; way < 2; ++way) {
    if (way == 0) SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    else SetActiveWindow(owner);
    EXPECT_TRUE(above(owned_of_owned, owned)) << way;
    EXPECT_TRUE(above(owned, owner)) << way;
    EXPECT_TRUE(above(owner, other)) << way;
    // Puts the other window back on top, so that the second pass starts from the same order as the
    // first.
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(above(other, owned_of_owned)) << way;
  }

  // A new owner above it: the window goes right above that owner at once.
  HWND later = Make(WS_POPUP | WS_VISIBLE);
  // Confirms the starting order; otherwise the checks after the change would prove nothing.
  ASSERT_TRUE(above(later, owned));
  // For a top-level window GWLP_HWNDPARENT sets the owner. The window that this one owns has to
  // move up along with it.
  SetWindowLongPtrW(owned, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(later));
  EXPECT_TRUE(above(owned, later));
  EXPECT_TRUE(above(owned_of_owned, owned));
}

// A popup without a caption covers all 1080 rows, where a framed window stops at the work area's
// 1040.
TEST_F(WindowTest, PopupsMaximiseOverTheWholeScreen) {
  HWND h = Make(WS_POPUP | WS_VISIBLE);
  ShowWindow(h, SW_MAXIMIZE);
  RECT r, screen{0, 0, 1920, 1080};
  GetWindowRect(h, &r);
  EXPECT_TRUE(EqualRect(&r, &screen));
}

TEST_F(WindowTest, WindowDataSubclassingAndExtraBytes) {
  HWND h = Make(WS_POPUP);
  // The setter returns the previous value, 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
  // The offset is in bytes, so this is the second of the two values reserved in the class.
  EXPECT_EQ(SetWindowLongPtrW(h, sizeof(LONG_PTR), -9), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, sizeof(LONG_PTR)), -9);
  // A stored value may be 0 as well, so only the last error shows that the index was refused.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(h, 2 * sizeof(LONG_PTR)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  // Static because a window procedure is a plain function pointer, so the lambda below can capture
  // nothing.
  static WNDPROC original = nullptr;
  static int intercepted = 0;
  intercepted = 0;
  // Answers one message itself and hands the rest to the earlier procedure, which keeps the window
  // working as before.
  WNDPROC sub = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 7) {
      ++intercepted;
      return 77;
    }
    return CallWindowProcW(original, w, m, wp, lp);
  };
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  EXPECT_EQ(original, &RecordingProc);
  EXPECT_EQ(SendMessageW(h, WM_USER + 7, 0, 0), 77);
  // Passes through the new procedure to RecordingProc, whose answer proves that the chain is
  // intact.
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), static_cast<LRESULT>(GetCurrentThreadId()));
  EXPECT_EQ(intercepted, 1);

  LONG style = GetWindowLongW(h, GWL_STYLE);
  // Compared as unsigned, because WS_POPUP is the top bit and makes the signed style negative.
  EXPECT_EQ(static_cast<DWORD>(style), static_cast<DWORD>(WS_POPUP));
  SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_BORDER));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)), static_cast<DWORD>(WS_POPUP | WS_BORDER));
}

// A child lies inside its parent and moves with it, while an owned window is top-level and only
// tied to its owner; each query follows one link or the other.
TEST_F(WindowTest, TreeQueriesFollowParentsAndOwners) {
  HWND top = Make(WS_POPUP, nullptr, RECT{100, 100, 600, 600}, L"Main");
  HWND child = Make(WS_CHILD, top, RECT{10, 20, 110, 120});
  HWND inner = Make(WS_CHILD, child, RECT{5, 5, 25, 25});
  HWND owned = Make(WS_POPUP, inner, RECT{0, 0, 10, 10}, L"Popup");
  HWND plain_owned = Make(WS_OVERLAPPED, top);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetParent(owned), top);  // the owner is the top-level window
  // GetParent reports an owner only for windows with WS_POPUP, so for this one the owner has to be
  // asked for by GW_OWNER.
  EXPECT_EQ(GetParent(plain_owned), nullptr);
  EXPECT_EQ(GetWindow(plain_owned, GW_OWNER), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), child);
  EXPECT_EQ(GetAncestor(inner, GA_PARENT), child);
  EXPECT_EQ(GetAncestor(inner, GA_ROOT), top);
  // GA_ROOT climbs through parents alone, GA_ROOTOWNER through owners too.
  EXPECT_EQ(GetAncestor(owned, GA_ROOTOWNER), top);
  EXPECT_TRUE(IsChild(top, inner));
  EXPECT_FALSE(IsChild(top, owned));
  EXPECT_FALSE(IsChild(inner, top));

  std::vector<HWND> seen;
  EnumChildWindows(top, [](HWND h, LPARAM p) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen));
  // The walk goes down into grandchildren and leaves out owned windows.
  EXPECT_EQ(seen, (std::vector<HWND>{child, inner}));

  // Titles are compared without regard to case, so main finds Main.
  EXPECT_EQ(FindWindowW(kClass, L"main"), top);
  EXPECT_EQ(FindWindowW(nullptr, L"Popup"), owned);
  EXPECT_EQ(FindWindowW(L"no_such_class", nullptr), nullptr);
  EXPECT_EQ(FindWindowExW(top, nullptr, kClass, nullptr), child);

  // Reparenting keeps the position relative to the new parent.
  EXPECT_EQ(SetParent(inner, top), child);
  EXPECT_EQ(GetAncestor(inner, GA_PARENT), top);
  RECT r;
  GetWindowRect(inner, &r);
  // Its offset of 5 now counts from top at 100, which gives 105. Inside child, itself at 10, it
  // was at 115.
  EXPECT_EQ(r.left, 105);
  EXPECT_EQ(SetParent(top, inner), nullptr);  // no cycles
}

TEST_F(WindowTest, CoordinatesMapThroughTheTree) {
  HWND top = Make(WS_POPUP, nullptr, RECT{100, 200, 600, 700});
  HWND child = Make(WS_CHILD, top, RECT{10, 20, 110, 120});
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  // The child's 10, 20 is added to the parent's 100, 200, and its size of 100 by 100 then gives
  // the far corner.
  RECT want{110, 220, 210, 320};
  EXPECT_TRUE(EqualRect(&r, &want));
  ASSERT_TRUE(GetClientRect(child, &r));
  RECT client{0, 0, 100, 100};
  EXPECT_TRUE(EqualRect(&r, &client));
  POINT p{1, 2};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 111);
  EXPECT_EQ(p.y, 222);
  // From the screen point 111, 222 the parent's origin 100, 200 is taken off, leaving 11, 22.
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 22);
  POINT pts[2] = {{0, 0}, {5, 5}};
  // The result packs the shift that was applied, x in the low word and y in the high word.
  int delta = MapWindowPoints(child, top, pts, 2);
  EXPECT_EQ(LOWORD(delta), 10);
  EXPECT_EQ(HIWORD(delta), 20);
  EXPECT_EQ(pts[1].x, 15);
  EXPECT_EQ(pts[1].y, 25);
  MapWindowPoints(nullptr, child, pts, 1);
  // The first point stood at 10, 20 after the last call and is now read as a screen point, so the
  // child's left edge, 110, is taken off.
  EXPECT_EQ(pts[0].x, 10 - 110);
}

// Windows made visible take the activation as they appear, so b is active before the log is
// cleared.
TEST_F(WindowTest, FocusAndActivationMessages) {
  HWND a = Make(WS_POPUP | WS_VISIBLE);
  HWND b = Make(WS_POPUP | WS_VISIBLE);
  HWND edit = Make(WS_CHILD | WS_VISIBLE, a);
  EXPECT_EQ(GetActiveWindow(), b);
  ClearLog();
  // b loses activation, a gains it and takes the focus, then passes it to
  // edit; the previous focus reported is a's.
  EXPECT_EQ(SetFocus(edit), a);
  std::vector<std::pair<HWND, std::string>> got;
  for (const Seen& s : Log()) {
    auto it = Names().find(s.msg);
    if (it != Names().end()) got.push_back({s.hwnd, it->second});
  }
  // Activating a gives it the focus first, and only then does the focus move on to its child. That
  // is why a gets SETFOCUS and KILLFOCUS in one call.
  std::vector<std::pair<HWND, std::string>> want = {
      {b, "ACTIVATE"}, {a, "ACTIVATE"}, {b, "KILLFOCUS"}, {a, "SETFOCUS"},
      {a, "KILLFOCUS"}, {edit, "SETFOCUS"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(GetActiveWindow(), a);
  // Disabling the focused window takes the focus away.
  EnableWindow(edit, FALSE);
  EXPECT_FALSE(IsWindowEnabled(edit));
  // The focus goes to no window at all instead of passing to the parent.
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_TRUE(EnableWindow(edit, TRUE));  // it was disabled
  EXPECT_FALSE(EnableWindow(edit, TRUE));
  // Destroying the active window activates another one.
  DestroyWindow(a);
  // Destroying a took edit with it, which leaves b as the remaining candidate.
  EXPECT_EQ(GetActiveWindow(), b);
}

// SetCapture returns the window that held the capture before, null at first.
TEST_F(WindowTest, CaptureIsSetAndReleased) {
  HWND a = Make(WS_POPUP);
  HWND b = Make(WS_POPUP);
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(GetCapture(), b);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  SetCapture(a);
  DestroyWindow(a);
  // A destroyed window must not keep the capture, or mouse input would go on to a dead handle.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, TopmostWindowsStayAboveOthers) {
  HWND a = Make(WS_POPUP);
  HWND pinned = Make(WS_POPUP);
  SetWindowPos(pinned, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongW(pinned, GWL_EXSTYLE) & WS_EX_TOPMOST);
  HWND c = Make(WS_POPUP);
  // Raising a takes it past c, made after it, but not past the topmost window: the order is now
  // pinned, a, c.
  BringWindowToTop(a);
  EXPECT_EQ(GetWindow(pinned, GW_HWNDFIRST), pinned);
  EXPECT_EQ(GetWindow(pinned, GW_HWNDNEXT), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);
  // Leaving the topmost group must also clear the style bit, and only then can the window sink
  // below the others.
  SetWindowPos(pinned, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(GetWindowLongW(pinned, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(pinned, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), pinned);
}

TEST_F(WindowTest, InvalidAreaBringsOnePaintUntilValidated) {
  HWND h = Make(WS_POPUP | WS_VISIBLE);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // first paint
  // With a null rectangle the call only tells whether an area is waiting to be painted.
  EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
  RECT part{5, 5, 15, 15};
  InvalidateRect(h, &part, FALSE);
  RECT r;
  ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));
  EXPECT_TRUE(EqualRect(&r, &part));
  // Left unvalidated, the window keeps asking for paint.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  // Taking WM_PAINT out of the queue does not end it, as the message is made from the invalid area
  // and comes back until that area is validated.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);  // DefWindowProc validates
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  InvalidateRect(h, nullptr, FALSE);
  ClearLog();
  // Sends the paint straight to the procedure, without a message loop.
  UpdateWindow(h);
  EXPECT_EQ(Trace(h), (std::vector<std::string>{"PAINT"}));
  // Hidden windows get no paint.
  ShowWindow(h, SW_HIDE);
  InvalidateRect(h, nullptr, FALSE);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
}

// A parent's paint is not clipped around its children: the children it
// paints over paint again, after it, whichever was invalidated first.
TEST_F(WindowTest, ParentsPaintBeforeTheChildrenTheyCover) {
  HWND parent = Make(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 200, 100});
  HWND covered = Make(WS_CHILD | WS_VISIBLE, parent, RECT{10, 10, 60, 60});
  HWND apart = Make(WS_CHILD | WS_VISIBLE, parent, RECT{150, 10, 190, 60});
  HWND hidden = Make(WS_CHILD, parent, RECT{10, 10, 60, 60});
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  // In the covered child's coordinates the parent's area starts at 20, 20 and reaches its far
  // corner at 50, 50. Joined with its own 0, 0, 5, 5 this gives bounds up to 50. The parent's area
  // ends at x = 100, short of apart at 150.
  RECT child_part{0, 0, 5, 5}, parent_part{30, 30, 100, 90};
  InvalidateRect(covered, &child_part, FALSE);
  InvalidateRect(parent, &parent_part, FALSE);
  RECT r;
  ASSERT_TRUE(GetUpdateRect(covered, &r, FALSE));
  EXPECT_EQ(r.right, 50);   // up to its own edge
  EXPECT_EQ(r.bottom, 50);
  EXPECT_FALSE(GetUpdateRect(apart, &r, FALSE));
  // It lies under the same area but is not visible, so it gets nothing to paint.
  EXPECT_FALSE(GetUpdateRect(hidden, &r, FALSE));
  ClearLog();
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  std::vector<HWND> painted;
  for (const Seen& s : Log())
    if (s.msg == WM_PAINT) painted.push_back(s.hwnd);
  // The child was invalidated first and still paints second, once for both of its areas.
  EXPECT_EQ(painted, (std::vector<HWND>{parent, covered}));
}

TEST_F(WindowTest, TextAcrossThreads) {
  UiThread ui;
  HWND h = nullptr;
  // Created on the UI thread and not through Make, since TearDown runs on a thread that may not
  // destroy it.
  ui.Run([&] {
    h = CreateWindowExW(0, kClass, L"first", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  });
  // Room for three characters and the terminating zero.
  wchar_t buffer[4];
  EXPECT_EQ(GetWindowTextW(h, buffer, 4), 3);  // cut to fit
  EXPECT_STREQ(buffer, L"fir");
  EXPECT_TRUE(SetWindowTextW(h, L"second"));
  EXPECT_EQ(GetWindowTextLengthW(h), 6);
  // Placement from another thread runs on the owner.
  ClearLog();
  EXPECT_TRUE(SetWindowPos(h, nullptr, 1, 1, 9, 9, SWP_NOZORDER | SWP_NOACTIVATE));
  // Read right after the call, so the owner's thread must have handled all four messages before
  // SetWindowPos returned.
  EXPECT_EQ(Trace(h), (std::vector<std::string>{"POSCHANGING", "POSCHANGED", "MOVE", "SIZE"}));
  ui.Run([&] { DestroyWindow(h); });
}

TEST_F(WindowTest, ClassRegistrationRules) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = L"window_test_rules";
  ATOM atom = RegisterClassExW(&wc);
  ASSERT_TRUE(atom);
  EXPECT_FALSE(RegisterClassExW(&wc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  // The same name under another module instance is another class.
  int module_marker;
  // The address only serves as a distinct instance value; nothing is read through it.
  wc.hInstance = reinterpret_cast<HINSTANCE>(&module_marker);
  EXPECT_TRUE(RegisterClassExW(&wc));
  // Differs from a valid class only in having no window procedure.
  WNDCLASSEXW bad = wc;
  bad.lpfnWndProc = nullptr;
  EXPECT_FALSE(RegisterClassExW(&bad));
  EXPECT_EQ(CreateWindowExW(0, L"no_such_class", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // Here the class is named by its atom, not by its string.
  HWND h = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(h);
  // A class cannot go while one of its windows lives; once that is destroyed, the same call
  // succeeds.
  EXPECT_FALSE(UnregisterClassW(L"window_test_rules", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassW(L"window_test_rules", nullptr));
  // The class of the other instance is a separate entry and has to be removed under that instance.
  EXPECT_TRUE(UnregisterClassW(L"window_test_rules", wc.hInstance));
  // A child needs a live parent.
  EXPECT_EQ(Make(WS_CHILD, nullptr), nullptr);
  EXPECT_EQ(Make(WS_CHILD, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150))), nullptr);
}

TEST_F(WindowTest, CloseDestroysThroughTheDefaultProcedure) {
  HWND h = Make(WS_POPUP);
  // Posted, so the window lives on until the queue is pumped; DefWindowProcW then answers WM_CLOSE
  // by destroying it.
  PostMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(testing_support::PumpUntil([h] { return !IsWindow(h); }));
}

}  // namespace

namespace {

// A caret belongs to the window it was created for, and calls that name another window fail
// without touching it.
TEST_F(WindowTest, TheCaretShowsAndHidesForItsOwnerOnly) {
  HWND a = Make(WS_POPUP), b = Make(WS_POPUP);
  // Clears away a caret that an earlier test may have left on this thread.
  DestroyCaret();
  EXPECT_FALSE(ShowCaret(a));
  EXPECT_FALSE(HideCaret(nullptr));
  ASSERT_TRUE(CreateCaret(a, nullptr, 1, 16));
  EXPECT_TRUE(ShowCaret(a));
  // Null stands for whichever window has the caret, so it succeeds now but failed above, before
  // there was one.
  EXPECT_TRUE(HideCaret(nullptr));
  EXPECT_FALSE(ShowCaret(b));
  EXPECT_FALSE(HideCaret(b));
  EXPECT_GT(GetCaretBlinkTime(), 0u);
  EXPECT_TRUE(DestroyCaret());
  EXPECT_FALSE(ShowCaret(a));
}

}  // namespace

namespace {

// Reads 255, opaque, also for a window without the layered style or without an alpha set, so a
// finished fade and a plain window compare equal.
BYTE AlphaNow(HWND h) {
  BYTE alpha = 255;
  DWORD flags = 0;
  if (!(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED) || !GetLayeredWindowAttributes(h, nullptr, &alpha, &flags) ||
      !(flags & LWA_ALPHA))
    return 255;
  return alpha;
}

}  // namespace

// The blend goes on only while messages are pumped, so each wait below both drives it and watches
// it.
TEST_F(WindowTest, AnimateWindowBlendsOnTheWindowsTimerAndReturnsAtOnce) {
  HWND h = Make(WS_POPUP);
  DWORD before = GetTickCount();
  EXPECT_TRUE(AnimateWindow(h, 300, AW_BLEND | AW_CENTER));
  // Well under the 300 ms of the blend, which shows that the call did not stay for it.
  EXPECT_LT(GetTickCount() - before, 100u);
  // Shown at once, see-through; opaque once the time is up, as it was.
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_LT(AlphaNow(h), 128);
  std::vector<int> seen;
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    // One sample per round until the layered style is dropped, which marks the end of the blend.
    seen.push_back(AlphaNow(h));
    return !(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED);
  }, std::chrono::seconds(5)));
  // A value in between shows a gradual change and not one jump from clear to opaque.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int a) { return a > 40 && a < 220; }));
  // While blending in, the alpha must not step back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(AlphaNow(h), 255);
  // Shown already: no second blend.
  EXPECT_FALSE(AnimateWindow(h, 300, AW_BLEND));
  EXPECT_FALSE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED);

  // Out: visible while it fades, then hidden, its alpha back.
  EXPECT_TRUE(AnimateWindow(h, 300, AW_BLEND | AW_HIDE));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(h); }, std::chrono::seconds(5)));
  // Restored for the next time the window is shown, which would otherwise be see-through.
  EXPECT_EQ(AlphaNow(h), 255);
  EXPECT_FALSE(AnimateWindow(h, 300, AW_BLEND | AW_HIDE));

  // A blend in asked for during a blend out turns it back: it stays shown.
  ShowWindow(h, SW_SHOWNA);
  EXPECT_TRUE(AnimateWindow(h, 400, AW_BLEND | AW_HIDE));
  // Lets the fade out get under way, so that the next call really finds it half done.
  testing_support::PumpUntil([&] { return AlphaNow(h) < 200; }, std::chrono::seconds(5));
  EXPECT_TRUE(AnimateWindow(h, 200, AW_BLEND));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED); },
                                         std::chrono::seconds(5)));
  // If the blend out were still pending, its end would have hidden the window.
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(AlphaNow(h), 255);

  // No blend asked for, or no time: the end state at once.
  EXPECT_TRUE(AnimateWindow(h, 300, AW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(AnimateWindow(h, 0, AW_BLEND));
  EXPECT_TRUE(IsWindowVisible(h));
}
