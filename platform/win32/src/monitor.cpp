// The monitor, system metrics, the input state table and rectangle helpers.
#include "window_internal.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

namespace win32_detail {

namespace {

// Guards the four monitor variables below. The mutex is never destroyed, so threads still running
// at exit can use it. It is not recursive: code holding it must not call MonitorRects or
// SecondMonitor.
std::mutex& MonitorLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
RECT g_screen{0, 0, 1920, 1080};
// The default work area leaves out the screen's bottom 40 rows.
RECT g_work{0, 0, 1920, 1040};
bool g_has_second = false;
// Meaningful only while g_has_second is true.
RECT g_second{};
// The monitors' fixed opaque handles.
HMONITOR const kPrimary = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x4D4F0001));
// Handles are compared by value and never dereferenced. This one is accepted by GetMonitorInfoW
// only while a second monitor is set.
HMONITOR const kSecond = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x4D4F0002));

// Writes the rectangle only when a second monitor exists, so callers must test the result before
// reading it.
bool SecondMonitor(RECT* screen) {
  std::lock_guard<std::mutex> lock(MonitorLock());
  if (g_has_second && screen) *screen = g_second;
  return g_has_second;
}

RECT VirtualScreen() {
  RECT screen, second;
  MonitorRects(&screen, nullptr);
  // UnionRect allows its target to be a source as well. With a second monitor at {1920, 0, 3840,
  // 1080}, the default screen grows to {0, 0, 3840, 1080}.
  if (SecondMonitor(&second)) UnionRect(&screen, &screen, &second);
  return screen;
}

std::atomic<LONG> g_cursor_x{0};
std::atomic<LONG> g_cursor_y{0};
// Bit 0 is set while the key is down; bit 1 is its toggle state, flipped on each new press.
std::atomic<uint8_t> g_keys[256];
// Tick count of the latest input; zero means none has been recorded yet.
std::atomic<DWORD> g_last_input{0};

// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap. Unlike
// IntersectRect, this accepts a zero-size rectangle lying inside the other.
bool Overlaps(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Off screen, every flag except MONITOR_DEFAULTTONULL falls back to the primary monitor.
HMONITOR Pick(bool on_screen, DWORD flags) {
  if (on_screen) return kPrimary;
  return flags == MONITOR_DEFAULTTONULL ? nullptr : kPrimary;
}

}  // namespace

// Copies both rectangles under one lock, so a caller asking for both gets a matching pair. Either
// pointer may be null.
void MonitorRects(RECT* screen, RECT* work) {
  std::lock_guard<std::mutex> lock(MonitorLock());
  if (screen) *screen = g_screen;
  if (work) *work = g_work;
}

POINT CursorPosition() { return POINT{g_cursor_x.load(), g_cursor_y.load()}; }

}  // namespace win32_detail

using namespace win32_detail;

void win32_SetTestMonitor(RECT screen, RECT work) {
  bool resized;
  {
    std::lock_guard<std::mutex> lock(MonitorLock());
    // Must be worked out before g_screen is overwritten. Only width and height count, so moving
    // the screen without resizing it notifies no window.
    resized = screen.right - screen.left != g_screen.right - g_screen.left ||
              screen.bottom - screen.top != g_screen.bottom - g_screen.top;
    g_screen = screen;
    // A work area outside the screen makes no sense: keep it inside.
    RECT clipped;
    // With no overlap the whole screen becomes the work area. Otherwise the excess is cut: work
    // {0, 0, 1920, 1040} on a 1280 by 720 screen becomes {0, 0, 1280, 720}.
    if (!IntersectRect(&clipped, &work, &screen)) clipped = screen;
    g_work = clipped;
  }
  if (!resized) return;
  // Top-level windows hear of a new screen size; posted, so a display
  // backend on any thread never blocks on a busy window.
  std::vector<HWND> top;
  {
    // Taken after the monitor lock is released, so the two are never nested here. The handles are
    // copied so that posting happens outside the registry lock.
    std::lock_guard<std::mutex> registry(RegistryLock());
    top = TopLevelLocked();
  }
  for (HWND h : top) {
    // wParam carries the colour depth in bits per pixel, lParam the new width and height.
    PostMessageW(h, WM_DISPLAYCHANGE, 32,
                 MAKELPARAM(screen.right - screen.left, screen.bottom - screen.top));
  }
}

// Null removes the second monitor. No WM_DISPLAYCHANGE is posted from here.
void win32_SetTestSecondMonitor(const RECT* screen) {
  std::lock_guard<std::mutex> lock(MonitorLock());
  g_has_second = screen != nullptr;
  g_second = screen ? *screen : RECT{};
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  RECT screen, second;
  MonitorRects(&screen, nullptr);
  // The primary is tested first, so it wins a point that both monitors cover.
  if (!PtInRect(&screen, point) && SecondMonitor(&second) && PtInRect(&second, point)) return kSecond;
  return Pick(PtInRect(&screen, point) != FALSE, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return Pick(false, flags);
  RECT screen, second, a{}, b{};
  MonitorRects(&screen, nullptr);
  // The monitor with the larger share of the rectangle.
  if (SecondMonitor(&second) && IntersectRect(&b, rect, &second)) {
    IntersectRect(&a, rect, &screen);
    // A tie stays with the primary. For {1800, 0, 2100, 100} and a second monitor starting at x
    // 1920, the areas are 180 * 100 = 18000 against 120 * 100 = 12000, so the second is chosen.
    // With no overlap, IntersectRect has zeroed a.
    if ((b.right - b.left) * (b.bottom - b.top) > (a.right - a.left) * (a.bottom - a.top)) return kSecond;
  }
  return Pick(Overlaps(*rect, screen), flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  // A window whose rectangle can't be read is treated as off screen.
  if (!hwnd || !GetWindowRect(hwnd, &r)) return Pick(false, flags);
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  RECT second;
  // cbSize tells which structure the caller passed, so it is checked before the cast to
  // MONITORINFOEXW writes past the smaller one.
  if (monitor == kSecond && info && SecondMonitor(&second) &&
      (info->cbSize == sizeof(MONITORINFO) || info->cbSize == sizeof(MONITORINFOEXW))) {
    // The second monitor has no separate work area, so both rectangles are its full screen.
    info->rcMonitor = info->rcWork = second;
    info->dwFlags = 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
      auto* ex = static_cast<MONITORINFOEXW*>(info);
      std::wcsncpy(ex->szDevice, L"\\\\.\\DISPLAY2", CCHDEVICENAME - 1);
      // wcsncpy does not terminate a name that fills its limit, so the last element is set
      // explicitly.
      ex->szDevice[CCHDEVICENAME - 1] = 0;
    }
    return TRUE;
  }
  // Also rejects kSecond once the second monitor has been removed.
  if (monitor != kPrimary || !info ||
      (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MonitorRects(&info->rcMonitor, &info->rcWork);
  info->dwFlags = MONITORINFOF_PRIMARY;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = static_cast<MONITORINFOEXW*>(info);
    std::wcsncpy(ex->szDevice, L"\\\\.\\DISPLAY1", CCHDEVICENAME - 1);
    ex->szDevice[CCHDEVICENAME - 1] = 0;
  }
  return TRUE;
}

int GetSystemMetrics(int index) {
  RECT screen, work;
  MonitorRects(&screen, &work);
  const int kCaption = 23;
  const int kFrame = 4;
  // The union of both monitors, used for the virtual screen metrics; SM_CXSCREEN and SM_CYSCREEN
  // cover the primary alone.
  RECT all = VirtualScreen();
  switch (index) {
    case SM_CXSCREEN:
      return screen.right - screen.left;
    case SM_CXVIRTUALSCREEN:
      return all.right - all.left;
    case SM_CYSCREEN:
      return screen.bottom - screen.top;
    case SM_CYVIRTUALSCREEN:
      return all.bottom - all.top;
    case SM_XVIRTUALSCREEN:
      return all.left;
    case SM_YVIRTUALSCREEN:
      return all.top;
    case SM_CXFULLSCREEN:
      return work.right - work.left;
    case SM_CYFULLSCREEN:
      // Work area height less the caption: 1040 - 23 = 1017 with the defaults.
      return work.bottom - work.top - kCaption;
    case SM_CXMAXIMIZED:
      // A maximized window reaches one frame beyond the work area on both sides: 1920 + 2 * 4 =
      // 1928 with the defaults.
      return work.right - work.left + 2 * kFrame;
    case SM_CYMAXIMIZED:
      return work.bottom - work.top + 2 * kFrame;
    case SM_CXMAXTRACK:
      return screen.right - screen.left + 2 * kFrame;
    case SM_CYMAXTRACK:
      return screen.bottom - screen.top + 2 * kFrame;
    case SM_CXMINTRACK:
      return 136;
    case SM_CYMINTRACK:
      return 39;
    case SM_CXMIN:
      return 136;
    case SM_CYMIN:
      return 39;
    case SM_CYCAPTION:
      return kCaption;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return kFrame;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYMENU:
      return 20;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 22;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_CMONITORS:
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_SAMEDISPLAYFORMAT:
      return 1;
    case SM_SWAPBUTTON:
    case SM_SERVERR2:
      return 0;
    default:
      return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT uparam, PVOID pvparam, UINT winini) {
  (void)uparam;
  (void)winini;
  // The only supported action; it reports the primary monitor's work area. Others fail with
  // ERROR_INVALID_PARAMETER.
  if (action == SPI_GETWORKAREA && pvparam) {
    MonitorRects(nullptr, static_cast<RECT*>(pvparam));
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

UINT GetDoubleClickTime() { return 500; }

namespace {

// A direct win32_SetKeyState wins over what a thread's queue last said.
std::atomic<unsigned> g_key_epoch{0};

// The mouse buttons as of the last mouse message this thread took.
struct QueuedButtons {
  // The value of g_key_epoch when keys was stored. The snapshot counts only while the two still
  // match.
  unsigned epoch = 0;
  int keys = -1;  // MK_ bits; -1 before the first message
};
// Kept per thread, so what one thread has taken from its queue does not change another's
// GetKeyState.
thread_local QueuedButtons t_buttons;

int ButtonMask(int virtual_key) {
  switch (virtual_key) {
    case VK_LBUTTON: return MK_LBUTTON;
    case VK_RBUTTON: return MK_RBUTTON;
    case VK_MBUTTON: return MK_MBUTTON;
    // Zero marks a key that is not one of these buttons, so GetKeyState uses the shared table
    // alone.
    default: return 0;
  }
}

}  // namespace

namespace win32_detail {

void NoteMouseKeys(WPARAM keys) {
  // Modifier bits such as MK_SHIFT are dropped, because only the buttons are answered from this
  // snapshot.
  t_buttons.keys = static_cast<int>(keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON));
  t_buttons.epoch = g_key_epoch.load();
}

}  // namespace win32_detail

SHORT GetKeyState(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return 0;
  uint8_t bits = g_keys[virtual_key].load();
  SHORT state = 0;
  const int mask = ButtonMask(virtual_key);
  // For a mouse button, the thread's last message overrides the live down bit but leaves the
  // toggle bit. If that message had MK_LBUTTON set and the button has since been released in the
  // table, the result still says down, until a newer message or an epoch change.
  if (mask && t_buttons.keys >= 0 && t_buttons.epoch == g_key_epoch.load())
    bits = static_cast<uint8_t>((bits & ~1) | ((t_buttons.keys & mask) ? 1 : 0));
  // The down bit becomes the sign bit, so a held key gives a negative result; the toggle goes in
  // the lowest bit.
  if (bits & 1) state = static_cast<SHORT>(0x8000);
  if (bits & 2) state = static_cast<SHORT>(state | 1);
  return state;
}

// Reads the live table directly, ignoring the thread's queued buttons, and reports no toggle bit.
SHORT GetAsyncKeyState(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return 0;
  return (g_keys[virtual_key].load() & 1) ? static_cast<SHORT>(0x8000) : 0;
}

void win32_SetKeyState(int virtual_key, bool down) {
  win32_detail::SetLiveKeyState(virtual_key, down);
  // Makes every thread's stored button snapshot stale until its next NoteMouseKeys.
  // SetLiveKeyState on its own leaves the snapshots in force.
  g_key_epoch.fetch_add(1);
}

void win32_detail::SetLiveKeyState(int virtual_key, bool down) {
  if (virtual_key <= 0 || virtual_key > 255) return;
  auto set = [](int vk, bool is_down) {
    uint8_t bits = g_keys[vk].load();
    bool was_down = bits & 1;
    // Repeated downs from a held key do not toggle again. From 0, press gives 3, a repeat 3,
    // release 2, the next press 1 and its release 0.
    if (is_down && !was_down) bits ^= 2;  // toggles on each press
    bits = static_cast<uint8_t>(is_down ? (bits | 1) : (bits & ~1));
    g_keys[vk].store(bits);
  };
  set(virtual_key, down);
  struct Pair {
    int both, left, right;
  };
  // Derives the combined key from its two sides: with both shifts held, releasing the left one
  // leaves VK_SHIFT down. It works one way only, so setting VK_SHIFT directly leaves VK_LSHIFT and
  // VK_RSHIFT alone.
  for (Pair p : {Pair{VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, Pair{VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                 Pair{VK_MENU, VK_LMENU, VK_RMENU}}) {
    if (virtual_key == p.left || virtual_key == p.right) {
      set(p.both, (g_keys[p.left].load() & 1) || (g_keys[p.right].load() & 1));
    }
  }
  g_last_input.store(TickCount());
}

void win32_ResetKeyState() {
  for (auto& k : g_keys) k.store(0);
  // Without this, a thread could go on reporting a button from its last mouse message after the
  // reset.
  g_key_epoch.fetch_add(1);
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = CursorPosition();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  RECT screen;
  MonitorRects(&screen, nullptr);
  // Kept on the primary monitor, whose right and bottom edges are exclusive: (5000, -10) becomes
  // (1919, 0) by default. std::clamp needs its low bound no greater than its high one, so the
  // screen must not be empty.
  g_cursor_x.store(std::clamp<LONG>(x, screen.left, screen.right - 1));
  g_cursor_y.store(std::clamp<LONG>(y, screen.top, screen.bottom - 1));
  g_last_input.store(TickCount());
  return TRUE;
}

BOOL GetLastInputInfo(PLASTINPUTINFO info) {
  if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD last = g_last_input.load();
  // No input yet counts as input at start-up, so idle time starts at zero.
  if (last == 0) {
    DWORD expected = 0;
    // Stores the time only if the value is still zero, so input arriving meanwhile is not
    // overwritten. The reload picks up whichever value won.
    g_last_input.compare_exchange_strong(expected, TickCount());
    last = g_last_input.load();
  }
  info->dwTime = last;
  return TRUE;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

// Null and inverted rectangles count as empty too.
BOOL IsRectEmpty(const RECT* rect) {
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// Left and top are inside, right and bottom are not, so adjoining rectangles never share a point.
BOOL PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
         point.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// Moves each side, so the width changes by twice dx: {10, 10, 20, 20} inflated by 2 and 3 becomes
// {8, 7, 22, 23}. Negative values shrink it.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local first, so dst may be the same rectangle as a or b.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty rectangle is left out of the union; otherwise {0, 0, 0, 0} would stretch the result
  // to the origin.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    SetRectEmpty(dst);
    return FALSE;
  }
  if (ea) {
    *dst = *b;
  } else if (eb) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

// Compares coordinates, so two empty rectangles at different places are unequal. A null on either
// side gives FALSE, even when both are null.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
