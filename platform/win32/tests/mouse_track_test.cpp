// TrackMouseEvent: one WM_MOUSELEAVE when the pointer goes to another
// window or out of the client area, one WM_MOUSEHOVER after resting for the
// hover time, cancels and queries, and windows of other threads refused.
#include <windows.h>
#include <win32/mouse_track.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "testing/ui_loop.h"

namespace {

using testing_support::PumpUntil;

struct Heard {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<Heard> g_heard;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_MOUSELEAVE || msg == WM_MOUSEHOVER) g_heard.push_back({hwnd, msg, wparam, lparam});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class MouseTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = L"mouse_track_test";
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    g_heard.clear();
    a_ = CreateWindowExW(0, L"mouse_track_test", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                         nullptr, nullptr);
    b_ = CreateWindowExW(0, L"mouse_track_test", L"", WS_POPUP | WS_VISIBLE, 300, 0, 200, 100, nullptr, nullptr,
                         nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(a_);
    DestroyWindow(b_);
  }
  BOOL Track(HWND hwnd, DWORD flags, DWORD hover = HOVER_DEFAULT) {
    TRACKMOUSEEVENT t{sizeof t, flags, hwnd, hover};
    return TrackMouseEvent(&t);
  }
  static void Move(HWND hwnd, int x, int y) { SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
  // Runs the loop for a while, so that whatever is due arrives.
  static void Settle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::milliseconds(ms + 100));
  }
  size_t Count(HWND hwnd, UINT msg) const {
    size_t n = 0;
    for (const Heard& h : g_heard) n += h.hwnd == hwnd && h.msg == msg;
    return n;
  }

  HWND a_ = nullptr, b_ = nullptr;
};

TEST_F(MouseTrack, LeaveComesOnceWhenThePointerGoesElsewhere) {
  ASSERT_TRUE(Track(a_, TME_LEAVE));
  Move(a_, 10, 10);
  Settle(50);
  EXPECT_EQ(Count(a_, WM_MOUSELEAVE), 0u);
  Move(b_, 10, 10);
  Move(b_, 20, 10);
  Settle(50);
  EXPECT_EQ(Count(a_, WM_MOUSELEAVE), 1u);
  EXPECT_EQ(Count(b_, WM_MOUSELEAVE), 0u);  // b never asked

  // Out of the client area (a captured drag, say) is a leave too.
  ASSERT_TRUE(Track(a_, TME_LEAVE));
  Move(a_, -4, 30);
  Settle(50);
  EXPECT_EQ(Count(a_, WM_MOUSELEAVE), 2u);
  // Nothing is tracked now.
  Move(b_, 10, 10);
  Settle(50);
  EXPECT_EQ(Count(a_, WM_MOUSELEAVE), 2u);
}

TEST_F(MouseTrack, HoverComesAfterRestingForTheHoverTime) {
  Move(a_, 50, 40);
  ASSERT_TRUE(Track(a_, TME_HOVER | TME_LEAVE, 300));
  // Small moves keep the wait; a move out of the 4 x 4 square starts it over.
  Move(a_, 51, 41);
  Settle(100);
  Move(a_, 60, 40);
  Settle(150);
  EXPECT_EQ(Count(a_, WM_MOUSEHOVER), 0u);
  Settle(400);
  ASSERT_EQ(Count(a_, WM_MOUSEHOVER), 1u);
  const Heard& hover = g_heard.back();
  EXPECT_EQ(GET_X_LPARAM(hover.lparam), 60);
  EXPECT_EQ(GET_Y_LPARAM(hover.lparam), 40);
  Settle(400);
  EXPECT_EQ(Count(a_, WM_MOUSEHOVER), 1u);  // once per request
  // The leave request stays after the hover.
  TRACKMOUSEEVENT query{sizeof query, TME_QUERY, a_, 0};
  ASSERT_TRUE(TrackMouseEvent(&query));
  EXPECT_EQ(query.dwFlags, static_cast<DWORD>(TME_LEAVE));
  Move(b_, 1, 1);
  Settle(50);
  EXPECT_EQ(Count(a_, WM_MOUSELEAVE), 1u);
}

TEST_F(MouseTrack, CancelledRequestsAndOtherThreadsWindows) {
  ASSERT_TRUE(Track(a_, TME_LEAVE | TME_HOVER, 30));
  ASSERT_TRUE(Track(a_, TME_CANCEL | TME_LEAVE | TME_HOVER));
  Settle(100);
  Move(b_, 10, 10);
  Settle(50);
  EXPECT_TRUE(g_heard.empty());

  HWND foreign = nullptr;
  std::thread other([&] {
    foreign = CreateWindowExW(0, L"mouse_track_test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
  });
  other.join();
  EXPECT_FALSE(Track(foreign, TME_LEAVE));
  EXPECT_FALSE(Track(nullptr, TME_LEAVE));
  TRACKMOUSEEVENT bad{0, TME_LEAVE, a_, 0};
  EXPECT_FALSE(TrackMouseEvent(&bad));
}

}  // namespace
