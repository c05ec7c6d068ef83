// TrackMouseEvent: per thread, the windows that asked to hear when the
// pointer leaves them or rests on them. Mouse messages on their way to a
// window procedure drive it; the hover wait is a timer on the tracked
// window whose procedure the message loop calls.
#include <windows.h>

#include <cstdlib>
#include <map>

#include <win32/mouse_track.h>

#include "window_internal.h"

namespace win32_detail {
namespace {

constexpr UINT_PTR kHoverTimer = 0x7FFFF0A1;  // out of the way of callers' ids
constexpr UINT kDefaultHoverMs = 400;
constexpr int kHoverHalf = 2;  // the 4 x 4 rectangle around the resting point

struct Tracked {
  DWORD flags = 0;
  UINT hover_ms = kDefaultHoverMs;
  POINT anchor{0, 0};  // client point the hover wait started at
  POINT last{0, 0};
  WPARAM keys = 0;
};

std::map<HWND, Tracked>& Tracking() {
  thread_local std::map<HWND, Tracked> tracking;
  return tracking;
}

bool IsMouseInput(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSEHOVER;
}

void StopHover(HWND hwnd) { KillTimer(hwnd, kHoverTimer); }

void CALLBACK HoverTimer(HWND hwnd, UINT, UINT_PTR, DWORD) {
  StopHover(hwnd);
  auto& tracking = Tracking();
  auto it = tracking.find(hwnd);
  if (it == tracking.end() || !(it->second.flags & TME_HOVER)) return;
  Tracked& t = it->second;
  t.flags &= ~TME_HOVER;
  const POINT at = t.last;
  const WPARAM keys = t.keys;
  if (!t.flags) tracking.erase(it);
  PostMessageW(hwnd, WM_MOUSEHOVER, keys, MAKELPARAM(at.x, at.y));
}

void Leave(HWND hwnd) {
  auto& tracking = Tracking();
  auto it = tracking.find(hwnd);
  if (it == tracking.end()) return;
  const bool leave = (it->second.flags & TME_LEAVE) != 0;
  StopHover(hwnd);
  tracking.erase(it);
  if (leave) PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
}

}  // namespace

void NoteMouseMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto& tracking = Tracking();
  if (tracking.empty()) return;
  if (msg == WM_MOUSELEAVE) {
    // The display's own leave ends the request it answers.
    auto it = tracking.find(hwnd);
    if (it != tracking.end()) {
      StopHover(hwnd);
      tracking.erase(it);
    }
    return;
  }
  if (!IsMouseInput(msg) || msg == WM_MOUSEHOVER || msg == WM_MOUSEWHEEL) return;
  // The pointer is over another window now.
  for (auto it = tracking.begin(); it != tracking.end();) {
    HWND other = (it++)->first;
    if (other != hwnd) Leave(other);
  }
  auto it = tracking.find(hwnd);
  if (it == tracking.end() || msg != WM_MOUSEMOVE) return;
  Tracked& t = it->second;
  const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  RECT client{};
  GetClientRect(hwnd, &client);
  if (!PtInRect(&client, p)) {
    Leave(hwnd);
    return;
  }
  t.last = p;
  t.keys = wparam;
  if ((t.flags & TME_HOVER) && (std::abs(p.x - t.anchor.x) > kHoverHalf || std::abs(p.y - t.anchor.y) > kHoverHalf)) {
    t.anchor = p;
    SetTimer(hwnd, kHoverTimer, t.hover_ms, HoverTimer);
  }
}

}  // namespace win32_detail

using namespace win32_detail;

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize < sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& tracking = Tracking();
  HWND hwnd = track->hwndTrack;
  if (track->dwFlags & TME_QUERY) {
    auto it = tracking.find(hwnd);
    track->dwFlags = it == tracking.end() ? 0 : it->second.flags;
    track->dwHoverTime = it == tracking.end() ? 0 : it->second.hover_ms;
    return TRUE;
  }
  if (!IsWindow(hwnd) || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const DWORD wanted = track->dwFlags & (TME_HOVER | TME_LEAVE);
  if (track->dwFlags & TME_CANCEL) {
    auto it = tracking.find(hwnd);
    if (it == tracking.end()) return TRUE;
    it->second.flags &= ~wanted;
    if (wanted & TME_HOVER) StopHover(hwnd);
    if (!it->second.flags) tracking.erase(it);
    return TRUE;
  }
  if (!wanted) return TRUE;
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(hwnd, &cursor);
  auto found = tracking.find(hwnd);
  Tracked& t = tracking[hwnd];
  if (found == tracking.end()) t.last = cursor;
  t.flags |= wanted;
  if (wanted & TME_HOVER) {
    t.hover_ms = track->dwHoverTime == HOVER_DEFAULT || track->dwHoverTime == 0 ? kDefaultHoverMs : track->dwHoverTime;
    t.anchor = t.last;
    SetTimer(hwnd, kHoverTimer, t.hover_ms, HoverTimer);
  }
  return TRUE;
}
