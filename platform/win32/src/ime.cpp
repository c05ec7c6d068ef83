// The caret and the input-method contexts: they only say where text is
// being edited, so that the display backend can open the input method's
// window there.
#include "ime_internal.h"
#include "window_internal.h"
#include "x11_hooks.h"

#include <win32/ime.h>
#include <win32/window.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace win32_detail {
namespace {

struct Caret {
  HWND hwnd = nullptr;
  int height = 0;
  POINT pos{};
  int hidden = 1;  // hide count: shown at 0
};

// Guards everything below. Taken after the backend lock, never before it.
std::mutex& ImeLock() {
  static auto* m = new std::mutex();
  return *m;
}

std::map<DWORD, Caret> g_carets;          // by thread
std::map<HWND, POINT> g_composition;      // CFS_POINT places, client coordinates
std::map<HWND, ImeSpot> g_spots;          // by top-level window

HWND TopLevelOf(HWND hwnd) {
  HWND top = hwnd;
  while ((GetWindowLongW(top, GWL_STYLE) & WS_CHILD) && GetParent(top)) top = GetParent(top);
  return top;
}

// Works out where the input method of `hwnd`'s top-level window opens and
// tells the display. The composition place wins over the caret.
void Update(HWND hwnd) {
  POINT at{};
  int height = 0;
  bool known = false;
  {
    std::lock_guard<std::mutex> g(ImeLock());
    auto c = g_composition.find(hwnd);
    if (c != g_composition.end()) {
      at = c->second;
      known = true;
    }
    for (const auto& entry : g_carets) {
      if (entry.second.hwnd != hwnd) continue;
      if (!known) at = entry.second.pos;
      height = entry.second.height;
      known = true;
    }
  }
  if (!known || !IsWindow(hwnd)) return;
  HWND top = TopLevelOf(hwnd);
  RECT frame{};
  GetWindowRect(top, &frame);
  ClientToScreen(hwnd, &at);
  ImeSpot spot{POINT{at.x - frame.left, at.y - frame.top}, height};
  {
    // Each change costs a round trip to the input method: only real ones.
    std::lock_guard<std::mutex> g(ImeLock());
    auto it = g_spots.find(top);
    if (it != g_spots.end() && it->second.at.x == spot.at.x && it->second.at.y == spot.at.y &&
        it->second.height == spot.height)
      return;
    g_spots[top] = spot;
  }
  DisplayImeSpotChanged(top);
}

}  // namespace

bool FindImeSpot(HWND top, ImeSpot* out) {
  std::lock_guard<std::mutex> g(ImeLock());
  auto it = g_spots.find(top);
  if (it == g_spots.end()) return false;
  *out = it->second;
  return true;
}

void ForgetImeState(HWND hwnd) {
  std::lock_guard<std::mutex> g(ImeLock());
  g_spots.erase(hwnd);
  g_composition.erase(hwnd);
  // The caret goes with the window that owns it.
  for (auto it = g_carets.begin(); it != g_carets.end();)
    it = it->second.hwnd == hwnd ? g_carets.erase(it) : std::next(it);
}

}  // namespace win32_detail

using namespace win32_detail;

BOOL CreateCaret(HWND hwnd, HBITMAP, int, int height) {
  if (!IsWindow(hwnd) || !IsOwnThread(hwnd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(ImeLock());
    g_carets[CurrentThreadId()] = Caret{hwnd, height > 0 ? height : GetSystemMetrics(SM_CYBORDER), POINT{0, 0}};
  }
  Update(hwnd);
  return TRUE;
}

BOOL DestroyCaret() {
  std::lock_guard<std::mutex> g(ImeLock());
  return g_carets.erase(CurrentThreadId()) ? TRUE : FALSE;
}

BOOL SetCaretPos(int x, int y) {
  HWND hwnd;
  {
    std::lock_guard<std::mutex> g(ImeLock());
    auto it = g_carets.find(CurrentThreadId());
    if (it == g_carets.end()) return FALSE;
    if (it->second.pos.x == x && it->second.pos.y == y) return TRUE;
    it->second.pos = POINT{x, y};
    hwnd = it->second.hwnd;
  }
  Update(hwnd);
  return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> g(ImeLock());
  auto it = g_carets.find(CurrentThreadId());
  if (it == g_carets.end()) return FALSE;
  *point = it->second.pos;
  return TRUE;
}

namespace {

BOOL ChangeCaretHiding(HWND hwnd, int by) {
  std::lock_guard<std::mutex> g(ImeLock());
  auto it = g_carets.find(CurrentThreadId());
  if (it == g_carets.end() || (hwnd && it->second.hwnd != hwnd)) return FALSE;
  it->second.hidden = std::max(0, it->second.hidden + by);
  return TRUE;
}

}  // namespace

BOOL ShowCaret(HWND hwnd) { return ChangeCaretHiding(hwnd, -1); }

BOOL HideCaret(HWND hwnd) { return ChangeCaretHiding(hwnd, 1); }

UINT GetCaretBlinkTime() { return 530; }

// A window's input context is the window itself seen through another type.
HIMC ImmGetContext(HWND hwnd) { return IsWindow(hwnd) ? reinterpret_cast<HIMC>(hwnd) : nullptr; }

BOOL ImmReleaseContext(HWND hwnd, HIMC himc) { return hwnd && reinterpret_cast<HWND>(himc) == hwnd; }

BOOL ImmSetCompositionWindow(HIMC himc, LPCOMPOSITIONFORM form) {
  HWND hwnd = reinterpret_cast<HWND>(himc);
  if (!form || !IsWindow(hwnd)) return FALSE;
  {
    std::lock_guard<std::mutex> g(ImeLock());
    if (form->dwStyle & (CFS_POINT | CFS_FORCE_POSITION | CFS_RECT)) {
      g_composition[hwnd] = form->ptCurrentPos;
    } else {
      g_composition.erase(hwnd);
    }
  }
  Update(hwnd);
  return TRUE;
}
