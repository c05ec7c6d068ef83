// Placement, show state, activation, focus, capture, the invalid area and
// the default window procedure.
#include "cursor_internal.h"
#include "window_internal.h"
#include "x11_hooks.h"
#include "win32/surface.h"
#include "win32/wintime.h"

#include <algorithm>
#include <map>

namespace win32_detail {


namespace {

// Walks up the parent chain, since a child can be seen only while its ancestors are visible too.
// Owners do not count: an owned window is judged by its own WS_VISIBLE. A null window gives true,
// so callers check the pointer first.
bool VisibleLocked(Window* w) {
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    w = w->parent ? FindLocked(w->parent) : nullptr;
  }
  return true;
}

// End of the topmost band, which heads the top-level list; ordinary windows go in here. Child
// lists have no such band, so for a child this is simply the front. The iterator is invalid once
// the list changes, so it must be used at once.
std::vector<HWND>::iterator FirstNonTopmostLocked(std::vector<HWND>& siblings, Window* w) {
  auto pos = siblings.begin();
  if (w->parent) return pos;
  while (pos != siblings.end()) {
    Window* s = FindLocked(*pos);
    if (!s || !(s->ex_style & WS_EX_TOPMOST)) break;
    ++pos;
  }
  return pos;
}

// Takes the window out of its list first and then looks up the new position, as erasing would
// invalidate an iterator found earlier. Example with T topmost: moving C to HWND_TOP in [T, A, B,
// C] leaves [T, A, B] and then gives [T, C, A, B]. The topmost style changes together with the
// position, because FirstNonTopmostLocked finds the band by that style.
void ApplyZOrderLocked(Window* w, HWND after) {
  auto& siblings = SiblingsLocked(w);
  siblings.erase(std::remove(siblings.begin(), siblings.end(), w->hwnd), siblings.end());
  bool top_level = !w->parent;
  if (after == HWND_TOPMOST) {
    if (top_level) w->ex_style |= WS_EX_TOPMOST;
    siblings.insert(siblings.begin(), w->hwnd);
  } else if (after == HWND_NOTOPMOST) {
    w->ex_style &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    siblings.insert(FirstNonTopmostLocked(siblings, w), w->hwnd);
  } else if (after == HWND_TOP) {
    auto pos = (w->ex_style & WS_EX_TOPMOST) ? siblings.begin() : FirstNonTopmostLocked(siblings, w);
    siblings.insert(pos, w->hwnd);
  } else if (after == HWND_BOTTOM) {
    if (top_level) w->ex_style &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    siblings.push_back(w->hwnd);
  } else {
    auto it = std::find(siblings.begin(), siblings.end(), after);
    // A window to insert after that is not in this list, say one with another parent or one
    // already gone, falls back to the top of the ordinary windows.
    if (it == siblings.end()) {
      siblings.insert(FirstNonTopmostLocked(siblings, w), w->hwnd);
    } else {
      siblings.insert(it + 1, w->hwnd);
    }
  }
  // The windows it owns may now lie below it, so they are gathered above it again.
  KeepOwnedAboveLocked(w);
}

// True when a z-order request would leave the window where it is.
bool AlreadyPlacedLocked(Window* w, HWND after) {
  auto& siblings = SiblingsLocked(w);
  auto it = std::find(siblings.begin(), siblings.end(), w->hwnd);
  if (it == siblings.end()) return false;
  bool topmost = !w->parent && (w->ex_style & WS_EX_TOPMOST);
  if (after == HWND_TOP) {
    // An ordinary window that is first below the topmost band is itself where
    // FirstNonTopmostLocked stops, so comparing the iterators is enough.
    return it == (topmost ? siblings.begin() : FirstNonTopmostLocked(siblings, w));
  }
  if (after == HWND_TOPMOST) return topmost && it == siblings.begin();
  if (after == HWND_NOTOPMOST) return !topmost && it == FirstNonTopmostLocked(siblings, w);
  if (after == HWND_BOTTOM) return !topmost && it + 1 == siblings.end();
  return it != siblings.begin() && *(it - 1) == after;
}

// Adds an area, in the window's client coordinates, to its invalid rectangle and queues the window
// for painting; needs the registry lock. The area is clipped to the client rectangle first, so an
// empty or outside one changes nothing. The result is one bounding rectangle: {0,0,10,10} and
// {90,90,100,100} together become {0,0,100,100}. Hidden windows are recorded too and wait in the
// paint list until they can be seen.
void MarkInvalidLocked(Window* w, const RECT& area) {
  RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RECT r;
  if (!IntersectRect(&r, &area, &client)) return;
  if (w->has_invalid) {
    UnionRect(&w->invalid, &w->invalid, &r);
  } else {
    w->invalid = r;
    w->has_invalid = true;
  }
  {
    Queue& q = *w->queue;
    // This lock has to end before the loop below: a child may live on another queue, or on this
    // same one, and the recursion locks that queue's mutex in turn.
    std::lock_guard<std::mutex> lock(q.m);
    if (std::find(q.paint.begin(), q.paint.end(), w->hwnd) == q.paint.end()) q.paint.push_back(w->hwnd);
    Wake(q);
  }
  // A parent's paint covers its children (it is not clipped to leave them
  // out), so what it will paint over they paint again.
  for (HWND h : w->children) {
    Window* c = FindLocked(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RECT over;
    if (!IntersectRect(&over, &r, &c->rect)) continue;
    // From the parent's coordinates to the child's. With r = {10,10,60,60} and a child at
    // {40,40,140,90} the overlap is {40,40,60,60}, which the child sees as {0,0,20,20}.
    OffsetRect(&over, -c->rect.left, -c->rect.top);
    MarkInvalidLocked(c, over);
  }
}

// Fills in default limits and lets the window procedure change them through WM_GETMINMAXINFO, so
// the answer is the program's where it has one. Call it without locks, as it runs that procedure.
// The struct lives on this stack, which is enough because the send is synchronous.
MINMAXINFO GetMinMaxInfo(HWND hwnd) {
  RECT screen, work;
  MonitorRects(&screen, &work);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both are compared; a window with just a
  // border counts as uncaptioned.
  DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  // Captioned windows maximise into the work area, others over the screen.
  const RECT& area = (style & WS_CAPTION) == WS_CAPTION ? work : screen;
  MINMAXINFO mmi{};
  mmi.ptMaxSize = POINT{area.right - area.left, area.bottom - area.top};
  mmi.ptMaxPosition = POINT{area.left, area.top};
  mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  CallProc(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

// Whether a window may become the active one by its kind and styles. Visibility is not part of it;
// the callers that need it test it themselves.
bool Activatable(Window* w) {
  return !w->parent && !w->message_only && !(w->ex_style & WS_EX_NOACTIVATE) &&
         !(w->style & WS_DISABLED);
}

// The high word of the WM_ACTIVATE wparam says whether the window is minimised; DefWindowProcW
// reads it and does not give a minimised window the focus. `other` is the window on the opposite
// side of the change and may be null.
void SendActivate(HWND hwnd, bool active, HWND other) {
  CallProc(hwnd, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
  CallProc(hwnd, WM_ACTIVATE, MAKEWPARAM(active ? WA_ACTIVE : WA_INACTIVE, IsIconic(hwnd) ? 1 : 0),
           reinterpret_cast<LPARAM>(other));
}

}  // namespace

// Whether `w` is owned, directly or through its owners, by `owner`.
bool OwnedByLocked(Window* w, HWND owner) {
  // The depth limit ends the walk should the owner links ever form a ring.
  for (int depth = 0; w && w->owner && depth < 64; ++depth) {
    if (w->owner == owner) return true;
    w = FindLocked(w->owner);
  }
  return false;
}

// Owned windows stay above their owner: after the owner moved in the
// z-order, the windows it owns go right above it in their own order.
void KeepOwnedAboveLocked(Window* w) {
  if (w->parent) return;
  auto& siblings = SiblingsLocked(w);
  std::vector<HWND> owned;
  const bool topmost = (w->ex_style & WS_EX_TOPMOST) != 0;
  for (HWND h : siblings) {
    Window* o = FindLocked(h);
    // Topmost owned windows of an ordinary owner are above it already.
    if (h != w->hwnd && o && OwnedByLocked(o, w->hwnd) && (topmost || !(o->ex_style & WS_EX_TOPMOST)))
      owned.push_back(h);
  }
  if (owned.empty()) return;
  // Remove first, then search for the owner again, since erasing moves it. With P and Q owned by
  // O, [A, P, O, Q] shrinks to [A, O] and becomes [A, P, Q, O]. Windows owned through another
  // owned window are in the list as well, so a whole chain moves together.
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); }),
                 siblings.end());
  siblings.insert(std::find(siblings.begin(), siblings.end(), w->hwnd), owned.begin(), owned.end());
}


// Picks the owner if it can take over, otherwise the highest usable window of this thread, and
// hands it to SetActiveWindow after the lock is released, since that takes the lock itself and
// runs window procedures. When nothing is usable, null is passed and the thread ends up with no
// active window and no focus.
void ActivateOtherWindow(HWND hwnd) {
  Queue& q = CurrentQueue();
  HWND next = nullptr;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    // Hiding a window that was not active must leave the activation alone.
    if (q.active != hwnd) return;
    Window* w = FindLocked(hwnd);
    auto usable = [&](Window* c) {
      return c && c->hwnd != hwnd && !c->destroying && c->thread_id == q.thread_id &&
             VisibleLocked(c) && Activatable(c);
    };
    if (w && usable(FindLocked(w->owner))) {
      next = w->owner;
    } else {
      for (HWND h : TopLevelLocked()) {
        if (usable(FindLocked(h))) {
          next = h;
          break;
        }
      }
    }
  }
  SetActiveWindow(next);
}

bool TakePaintMessage(Queue& q, const Filter& filter, MSG* out) {
  std::vector<HWND> candidates;
  {
    // The list is copied and the queue mutex let go before the registry is locked, because the
    // lock order is registry first. The copy may be out of date by then, so the loop looks up each
    // handle again.
    std::lock_guard<std::mutex> lock(q.m);
    if (q.paint.empty()) return false;
    candidates = q.paint;
  }
  std::lock_guard<std::mutex> registry(RegistryLock());
  std::vector<HWND> stale;
  bool found = false;
  for (HWND h : candidates) {
    Window* w = FindLocked(h);
    // Gone or already validated windows are dropped from the list at the end. A valid candidate
    // stays in it even when its message is handed out: WM_PAINT comes again until ValidateRect
    // clears the area.
    if (!w || !w->has_invalid) {
      stale.push_back(h);
      continue;
    }
    if (!found && VisibleLocked(w) && filter.Matches(h, WM_PAINT)) {
      // Parents paint before their children, which paint over them.
      HWND first = h;
      // The walk goes on to the top and the last match wins, so the outermost ancestor that still
      // needs painting goes first. Its children keep their own invalid areas and get their turn in
      // later calls.
      for (Window* p = w->parent ? FindLocked(w->parent) : nullptr; p; p = p->parent ? FindLocked(p->parent) : nullptr)
        if (p->has_invalid && p->queue == w->queue && filter.Matches(p->hwnd, WM_PAINT)) first = p->hwnd;
      POINT pt{0, 0};
      GetCursorPos(&pt);
      *out = MSG{first, WM_PAINT, 0, 0, TickCount(), pt};
      found = true;
    }
  }
  if (!stale.empty()) {
    // The registry lock is still held, and marking an area invalid needs it, so no stale window
    // can have become invalid again before it is erased here.
    std::lock_guard<std::mutex> lock(q.m);
    for (HWND h : stale) q.paint.erase(std::remove(q.paint.begin(), q.paint.end(), h), q.paint.end());
  }
  return found;
}

}  // namespace win32_detail

using namespace win32_detail;

// The path for placement, size, z-order and visibility that the other calls here go through. It
// runs on the window's own thread, lets the program adjust the request in WM_WINDOWPOSCHANGING,
// applies it under the registry lock, and then activates and reports it in WM_WINDOWPOSCHANGED
// with no lock held.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!IsOwnThread(hwnd)) {
    LRESULT r = FALSE;
    RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(SetWindowPos(hwnd, insert_after, x, y, cx, cy, flags)); }, &r);
    return static_cast<BOOL>(r);
  }
  WINDOWPOS wp{hwnd, insert_after, x, y, std::max(cx, 0), std::max(cy, 0), flags};
  bool was_visible;
  // Makes values and flags agree in both directions: a "no" flag fills in the current value, and a
  // value equal to the current one sets the flag. For a window at {10,10,110,60}, x=10, y=10,
  // cx=200, cy=50 gains SWP_NOMOVE but still counts as a resize. Showing a visible window or
  // hiding a hidden one is dropped in the same way, so later steps can take the remaining flags as
  // real changes.
  auto fix_flags = [&](Window* w) {
    if (wp.flags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (wp.flags & SWP_NOSIZE) {
      wp.cx = w->rect.right - w->rect.left;
      wp.cy = w->rect.bottom - w->rect.top;
    }
    if (wp.x == w->rect.left && wp.y == w->rect.top) wp.flags |= SWP_NOMOVE;
    if (wp.cx == w->rect.right - w->rect.left && wp.cy == w->rect.bottom - w->rect.top)
      wp.flags |= SWP_NOSIZE;
    bool visible = (w->style & WS_VISIBLE) != 0;
    if (visible) wp.flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
    if (!visible) wp.flags &= ~static_cast<UINT>(SWP_HIDEWINDOW);
    if (wp.hwndInsertAfter == hwnd || AlreadyPlacedLocked(w, wp.hwndInsertAfter)) {
      wp.flags |= SWP_NOZORDER;
    }
  };
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    was_visible = (w->style & WS_VISIBLE) != 0;
    fix_flags(w);
  }
  if (!(wp.flags & SWP_NOSENDCHANGING)) {
    CallProc(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  }
  bool activate = false;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    // The handler of WM_WINDOWPOSCHANGING may have destroyed the window or edited wp, so the
    // window is looked up again and sizes and flags are worked out a second time.
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    wp.cx = std::max(wp.cx, 0);
    wp.cy = std::max(wp.cy, 0);
    fix_flags(w);
    bool sized = !(wp.flags & SWP_NOSIZE);
    if (!(wp.flags & SWP_NOMOVE) || sized) w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    // restore_rect follows the window only in its normal state. While it is minimised or maximised
    // the field keeps the placement that ShowWindow goes back to; for a state change ShowWindow
    // has already dealt with it.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE)) && !(wp.flags & SWP_STATECHANGED)) {
      w->restore_rect = w->rect;
    }
    if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (!(wp.flags & SWP_NOZORDER)) ApplyZOrderLocked(w, wp.hwndInsertAfter);
    // A plain move does not invalidate anything; becoming visible or changing size repaints the
    // whole client area.
    if (!(wp.flags & SWP_NOREDRAW) && ((wp.flags & SWP_SHOWWINDOW) || sized)) {
      MarkInvalidLocked(w, RECT{0, 0, wp.cx, wp.cy});
    }
    activate = !(wp.flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) && Activatable(w);
  }
  if (activate) SetActiveWindow(hwnd);
  UINT all = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
  // With nothing moved, sized, restacked, shown, hidden or changed in state, WM_WINDOWPOSCHANGED
  // is left out.
  bool changed = (wp.flags & all) != all ||
                 (wp.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED | SWP_STATECHANGED));
  if (changed && IsWindow(hwnd)) {
    // A copy, so that whatever the handler writes into it cannot affect the test of wp.flags
    // below. The two client flags tell DefWindowProcW whether to send WM_MOVE and WM_SIZE.
    WINDOWPOS done = wp;
    if (done.flags & SWP_NOSIZE) done.flags |= SWP_NOCLIENTSIZE;
    if (done.flags & SWP_NOMOVE) done.flags |= SWP_NOCLIENTMOVE;
    CallProc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  }
  if (was_visible && (wp.flags & SWP_HIDEWINDOW)) ActivateOtherWindow(hwnd);
  DisplayWindowChanged(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW);
  return SetWindowPos(hwnd, nullptr, x, y, width, height, flags);
}

BOOL BringWindowToTop(HWND hwnd) {
  // SWP_NOACTIVATE is not passed, so a visible window that can be activated also becomes active.
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The owned windows of this thread hide while their owner is minimised and
// come back when it is restored, as their owner's parts.
static void ShowOwnedWindows(HWND owner, bool show) {
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    DWORD me = CurrentThreadId();
    for (HWND h : TopLevelLocked()) {
      Window* w = FindLocked(h);
      if (!w || w->owner != owner || w->thread_id != me || w->destroying) continue;
      // Hiding notes which windows were visible, and showing brings back just those; a window the
      // program had hidden itself stays hidden. The note is cleared again on showing.
      bool take = show ? w->hidden_with_owner : (w->style & WS_VISIBLE) != 0;
      w->hidden_with_owner = !show && take;
      if (take) owned.push_back(h);
    }
  }
  for (HWND h : owned) {
    // The handlers run in this loop may destroy windows further down the list.
    if (!IsWindow(h)) continue;
    CallProc(h, WM_SHOWWINDOW, show ? TRUE : FALSE, show ? SW_PARENTOPENING : SW_PARENTCLOSING);
    SetWindowPos(h, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }
}

// Takes a snapshot of the state, changes the state styles through set_state, and leaves placement,
// visibility and activation to a single SetWindowPos. The result tells whether the window was
// visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!IsOwnThread(hwnd)) {
    LRESULT r = FALSE;
    RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); }, &r);
    return static_cast<BOOL>(r);
  }
  bool visible, iconic, zoomed, restore_max, can_activate;
  RECT restore;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    visible = (w->style & WS_VISIBLE) != 0;
    iconic = (w->style & WS_MINIMIZE) != 0;
    zoomed = (w->style & WS_MAXIMIZE) != 0;
    restore_max = w->restore_maximized;
    restore = w->restore_rect;
    can_activate = Activatable(w);
  }
  // Runs before SetWindowPos, because the styles must already be right when WM_WINDOWPOSCHANGED
  // picks the kind of WM_SIZE. save_restore may be true only while the window has its normal
  // rectangle; otherwise a maximised rectangle would replace the one to go back to.
  auto set_state = [&](DWORD add, DWORD remove, bool save_restore, bool maximized_before) {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) return;
    if (save_restore) w->restore_rect = w->rect;
    w->restore_maximized = maximized_before;
    w->style = (w->style | add) & ~remove;
  };
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  RECT target{};
  bool show = true, activate = can_activate;
  switch (cmd) {
    case SW_HIDE:
      if (!visible) return FALSE;
      CallProc(hwnd, WM_SHOWWINDOW, FALSE, 0);
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags | SWP_NOACTIVATE | SWP_HIDEWINDOW);
      return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      // From the maximised state the rectangle is not saved, as restore_rect already holds the
      // normal one; restore_maximized remembers the state instead. Size and position stay the
      // same, so SWP_STATECHANGED is what makes WM_SIZE go out.
      if (!iconic) {
        // An iconic window keeps its rectangle: there is no icon area.
        set_state(WS_MINIMIZE, WS_MAXIMIZE, !zoomed, zoomed);
        flags |= SWP_STATECHANGED | SWP_FRAMECHANGED;
      }
      activate = activate && cmd == SW_SHOWMINIMIZED;
      break;
    case SW_MAXIMIZE: {
      MINMAXINFO mmi = GetMinMaxInfo(hwnd);
      if (!zoomed) {
        set_state(WS_MAXIMIZE, WS_MINIMIZE, !iconic, false);
        flags |= SWP_STATECHANGED | SWP_FRAMECHANGED;
      }
      // Set even when the window is maximised already, so it is fitted again to limits that may
      // have changed.
      target = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                    mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
      flags &= ~static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE);
      break;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWDEFAULT:
      // A window minimised while maximised goes back to maximised first. Say its normal place is
      // {100,100,500,400}: after maximise and minimise, one SW_RESTORE maximises it and a second
      // returns it to that rectangle, which restore_rect has kept throughout.
      if (iconic && restore_max) {
        MINMAXINFO mmi = GetMinMaxInfo(hwnd);
        set_state(WS_MAXIMIZE, WS_MINIMIZE, false, false);
        target = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y,
                      mmi.ptMaxPosition.x + mmi.ptMaxSize.x, mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
        flags = (flags & ~static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE)) | SWP_STATECHANGED | SWP_FRAMECHANGED;
      } else if (iconic || zoomed) {
        set_state(0, WS_MINIMIZE | WS_MAXIMIZE, false, false);
        target = restore;
        flags = (flags & ~static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE)) | SWP_STATECHANGED | SWP_FRAMECHANGED;
      }
      activate = activate && cmd != SW_SHOWNOACTIVATE;
      break;
    case SW_SHOW:
      break;
    case SW_SHOWNA:
      activate = false;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (show && !visible) {
    CallProc(hwnd, WM_SHOWWINDOW, TRUE, 0);
    flags |= SWP_SHOWWINDOW;
  }
  // Raising goes together with activating: without activation SWP_NOZORDER stays set and the
  // HWND_TOP below has no effect.
  if (activate) {
    flags &= ~static_cast<UINT>(SWP_NOZORDER);
  } else {
    flags |= SWP_NOACTIVATE;
  }
  SetWindowPos(hwnd, HWND_TOP, target.left, target.top, target.right - target.left,
               target.bottom - target.top, flags);
  // Read afresh, since the window procedures run by SetWindowPos may have changed the state again.
  bool minimized_now = IsIconic(hwnd);
  if (minimized_now != iconic) ShowOwnedWindows(hwnd, !minimized_now);
  if (minimized_now && (cmd == SW_MINIMIZE || cmd == SW_FORCEMINIMIZE)) ActivateOtherWindow(hwnd);
  return visible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  return w && VisibleLocked(w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, which makes FALSE the answer both for an enabled
// window and for a bad handle; the latter also sets the last error.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool was_disabled, focus_inside = false;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    was_disabled = (w->style & WS_DISABLED) != 0;
    if (enable) {
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
      w->style |= WS_DISABLED;
      // Climbs from the focus window to its top-level window, so focus in a descendant of the
      // disabled window is found as well.
      for (HWND f = w->queue->focus; f;) {
        if (f == hwnd) focus_inside = true;
        Window* fw = FindLocked(f);
        f = fw ? fw->parent : nullptr;
      }
    }
  }
  // Both sides are true when a disabled window is disabled again and both false when an enabled
  // one is enabled again; then there is no WM_ENABLE.
  if (was_disabled == !enable) return was_disabled ? TRUE : FALSE;
  CallProc(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  // SetFocus acts on the calling thread's queue, so it can clear the focus only when this thread
  // owns the window.
  if (focus_inside && IsOwnThread(hwnd)) SetFocus(nullptr);
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

namespace {

// A running blend of AnimateWindow, stepped by a timer of the window on its
// own thread, so that the call returns at once and the thread's loop (ink,
// video) goes on meanwhile.
struct Fade {
  DWORD start;
  DWORD time;
  bool hide;
  // Alpha at the start of the blend: 0 for a window coming in from hidden, otherwise what it had
  // at that moment.
  BYTE from;
  BYTE full;          // the window's alpha before the blend
  bool was_layered;   // taken off again at the end when not
};
constexpr UINT_PTR kFadeTimer = 0x7FFFF0ADu;  // no window of the program uses it
constexpr UINT kFadeStepMs = 15;

// Guards the map of blends. A step works on a copy of its record, so the alpha changes and
// ShowWindow, which can run window procedures, happen outside this lock.
std::mutex& FadeLock() {
  static std::mutex lock;
  return lock;
}
std::map<HWND, Fade>& Fades() {
  // Allocated and not freed, so the map has no destructor run at exit that could pull it away from
  // a thread still using it.
  static auto* fades = new std::map<HWND, Fade>();
  return *fades;
}

// A window that is not layered, or is layered without LWA_ALPHA, counts as fully opaque.
BYTE AlphaOf(HWND hwnd) {
  BYTE alpha = 255;
  DWORD flags = 0;
  if ((GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) &&
      GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags) && (flags & LWA_ALPHA))
    return alpha;
  return 255;
}

void SetAlpha(HWND hwnd, BYTE alpha) {
  LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  if (!(ex & WS_EX_LAYERED)) SetWindowLongW(hwnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  SetLayeredWindowAttributes(hwnd, 0, alpha, LWA_ALPHA);
}

// Hides before the alpha goes back to full, otherwise the faded window would flash up at the end.
// The layered style goes last, and only when the blend had added it.
void EndFade(HWND hwnd, const Fade& fade) {
  if (fade.hide) ShowWindow(hwnd, SW_HIDE);
  SetLayeredWindowAttributes(hwnd, 0, fade.full, LWA_ALPHA);
  if (!fade.was_layered) SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) & ~WS_EX_LAYERED);
}

void CALLBACK FadeStep(HWND hwnd, UINT, UINT_PTR, DWORD) {
  Fade fade;
  {
    std::lock_guard<std::mutex> g(FadeLock());
    auto it = Fades().find(hwnd);
    if (it == Fades().end()) {
      KillTimer(hwnd, kFadeTimer);
      return;
    }
    fade = it->second;
    if (GetTickCount() - fade.start >= fade.time) Fades().erase(it);
  }
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
  // 32.
  DWORD elapsed = GetTickCount() - fade.start;
  if (elapsed < fade.time) {
    // Linear in elapsed time, so late timer steps make the blend coarser but not longer. With time
    // 200 and elapsed 50, 0 to 255 gives 63 and 255 to 0 gives 192. The casts to int matter, as
    // the difference is negative on the way out.
    int to = fade.hide ? 0 : fade.full;
    SetAlpha(hwnd, static_cast<BYTE>(fade.from + (to - fade.from) * static_cast<int>(elapsed) /
                                                     static_cast<int>(fade.time)));
    return;
  }
  KillTimer(hwnd, kFadeTimer);
  EndFade(hwnd, fade);
}

// The running blend's record, taken out; false when there is none.
bool TakeFade(HWND hwnd, Fade* out) {
  std::lock_guard<std::mutex> g(FadeLock());
  auto it = Fades().find(hwnd);
  if (it == Fades().end()) return false;
  *out = it->second;
  Fades().erase(it);
  return true;
}

}  // namespace

// Starts a blend and returns at once; FadeStep does the rest from the timer. A running blend is
// taken out of the map first and is then either put back unchanged, finished, or replaced by one
// in the other direction. FALSE means the window is already in the wanted state or on its way
// there.
BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool visible = IsWindowVisible(hwnd) != FALSE;
  Fade running{};
  bool had = TakeFade(hwnd, &running);
  bool hiding = had && running.hide;
  if (had) KillTimer(hwnd, kFadeTimer);
  // The steps run on the window's own thread, so a call from another thread, like one without
  // AW_BLEND or with no time, shows or hides without blending.
  bool blend = (flags & AW_BLEND) && time > 0 && IsOwnThread(hwnd);
  if (flags & AW_HIDE) {
    if (!visible || hiding) {
      // Hidden already, or on its way there: that blend goes on.
      if (had) {
        {
          std::lock_guard<std::mutex> g(FadeLock());
          Fades()[hwnd] = running;
        }
        SetTimer(hwnd, kFadeTimer, kFadeStepMs, FadeStep);
      }
      return FALSE;
    }
    // In the middle of a blend the current alpha is a passing value, so the true one comes from
    // the running record. Turned back at alpha 100, a normally opaque window starts from 100 but
    // still has 255 as its full alpha.
    BYTE full = had ? running.full : AlphaOf(hwnd);
    bool was_layered = had ? running.was_layered : (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    if (!blend) {
      EndFade(hwnd, Fade{0, 0, true, 0, full, was_layered});
      return TRUE;
    }
    Fade fade{GetTickCount(), time, true, AlphaOf(hwnd), full, was_layered};
    {
      std::lock_guard<std::mutex> g(FadeLock());
      Fades()[hwnd] = fade;
    }
    SetTimer(hwnd, kFadeTimer, kFadeStepMs, FadeStep);
    return TRUE;
  }
  if (visible && !hiding) {
    // Shown already (a blend in on its way goes on).
    if (had) {
      {
        std::lock_guard<std::mutex> g(FadeLock());
        Fades()[hwnd] = running;
      }
      SetTimer(hwnd, kFadeTimer, kFadeStepMs, FadeStep);
    }
    return FALSE;
  }
  BYTE full = had ? running.full : AlphaOf(hwnd);
  bool was_layered = had ? running.was_layered : (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
  if (!blend) {
    // With hide false this just puts back the alpha and the layered style that the interrupted
    // blend had changed.
    if (had) EndFade(hwnd, Fade{0, 0, false, 0, full, was_layered});
    ShowWindow(hwnd, (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA);
    return TRUE;
  }
  // A blend out turned back starts from where it was.
  BYTE from = hiding ? AlphaOf(hwnd) : 0;
  // Set before ShowWindow, so that a hidden window does not appear opaque for a moment.
  SetAlpha(hwnd, from);
  {
    std::lock_guard<std::mutex> g(FadeLock());
    Fades()[hwnd] = Fade{GetTickCount(), time, false, from, full, was_layered};
  }
  if (!visible) ShowWindow(hwnd, (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA);
  SetTimer(hwnd, kFadeTimer, kFadeStepMs, FadeStep);
  return TRUE;
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) return FALSE;
  bool before = w->flashed;
  // TRUE toggles the flag and FALSE clears it; the result is the flag as it was before.
  w->flashed = invert ? !w->flashed : false;
  return before ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Window and client area share one rectangle here, without a separate frame, so the client
  // origin is also the window's corner.
  POINT o = ClientOriginLocked(w);
  *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A minimised window keeps its rectangle in w->rect, but its client area is reported as empty.
  if (w->style & WS_MINIMIZE) {
    *rect = RECT{0, 0, 0, 0};
  } else {
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  return TRUE;
}

// Screen position of a client area. Null stands for the screen itself with origin 0,0, which
// MapWindowPoints relies on; ClientToScreen and ScreenToClient turn null away before they get
// here.
static bool OriginOf(HWND hwnd, POINT* origin) {
  *origin = POINT{0, 0};
  if (!hwnd) return true;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) return false;
  *origin = ClientOriginLocked(w);
  return true;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  POINT o;
  if (!point || !hwnd || !OriginOf(hwnd, &o)) return FALSE;
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  POINT o;
  if (!point || !hwnd || !OriginOf(hwnd, &o)) return FALSE;
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT a, b;
  if (!OriginOf(from, &a) || !OriginOf(to, &b)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // With `from` at (100,50) and `to` at (30,20) the points move by (70,30). The same shift is
  // returned, dx in the low word and dy in the high word.
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Two windows with the same origin give a shift of 0, which looks like failure; the cleared last
  // error lets a caller tell them apart.
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Works on the calling thread's queue and refuses windows of other threads. A child stands for its
// top-level window, and null leaves the thread without an active window.
HWND SetActiveWindow(HWND hwnd) {
  Queue& q = CurrentQueue();
  HWND old;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    if (hwnd) {
      Window* w = FindLocked(hwnd);
      if (!w || w->thread_id != q.thread_id) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      while (w->parent && FindLocked(w->parent)) w = FindLocked(w->parent);
      hwnd = w->hwnd;
    }
    old = q.active;
    if (old && !FindLocked(old)) old = nullptr;
    if (old == hwnd) return old;
    // Stored before the messages go out, so handlers that ask see the new window, and a nested
    // call for the same window returns early instead of recursing.
    q.active = hwnd;
    if (hwnd) {
      GlobalsLocked().foreground = hwnd;
      ApplyZOrderLocked(FindLocked(hwnd), HWND_TOP);
    }
  }
  if (old) SendActivate(old, false, hwnd);
  if (hwnd) {
    SendActivate(hwnd, true, old);
  } else {
    // No window gets WM_ACTIVATE in this case, so the focus has to be cleared here. Otherwise it
    // is DefWindowProcW's answer to WM_ACTIVATE that sets it.
    SetFocus(nullptr);
  }
  return old;
}

HWND GetActiveWindow() {
  Queue& q = CurrentQueue();
  std::lock_guard<std::mutex> registry(RegistryLock());
  return FindLocked(q.active) ? q.active : nullptr;
}

HWND SetFocus(HWND hwnd) {
  Queue& q = CurrentQueue();
  HWND root = nullptr;
  if (hwnd) {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w || w->thread_id != q.thread_id) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    while (w->parent && FindLocked(w->parent)) w = FindLocked(w->parent);
    root = w->hwnd;
  }
  // The top-level window is activated first. Its default WM_ACTIVATE handling calls SetFocus on
  // that window itself, which finds it already active and so does not come back here; the focus
  // then moves on to hwnd below.
  if (root && GetActiveWindow() != root) SetActiveWindow(root);
  HWND old;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    // Activation ran window procedures, which may have destroyed the window.
    if (hwnd && !FindLocked(hwnd)) return nullptr;
    old = FindLocked(q.focus) ? q.focus : nullptr;
    if (old == hwnd) return old;
    q.focus = hwnd;
  }
  if (old) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere; then this window is not told that
  // it has it.
  if (hwnd && GetFocus() == hwnd) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  Queue& q = CurrentQueue();
  std::lock_guard<std::mutex> registry(RegistryLock());
  return FindLocked(q.focus) ? q.focus : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  if (!root) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (IsOwnThread(root)) {
    SetActiveWindow(root);
  } else {
    // SetActiveWindow accepts windows of the calling thread only, so it has to run on the owner.
    RunOnOwner(root, [root] { return reinterpret_cast<LRESULT>(SetActiveWindow(root)); }, nullptr);
  }
  std::lock_guard<std::mutex> registry(RegistryLock());
  // SetActiveWindow returns early for a window already active in its own thread, without touching
  // the foreground handle. When two threads have an active window each, this line is what switches
  // between them.
  if (FindLocked(root)) GlobalsLocked().foreground = root;
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> registry(RegistryLock());
  HWND h = GlobalsLocked().foreground;
  return FindLocked(h) ? h : nullptr;
}

void SwitchToThisWindow(HWND hwnd, BOOL alt_tab) {
  (void)alt_tab;
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    if (!FindLocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = GlobalsLocked().capture;
    if (old && !FindLocked(old)) old = nullptr;
    GlobalsLocked().capture = hwnd;
  }
  // Setting the capture again to the same window sends nothing, and a previous holder on another
  // thread is not notified.
  if (old && old != hwnd && IsOwnThread(old)) {
    CallProc(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  }
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    old = GlobalsLocked().capture;
    // Cleared before WM_CAPTURECHANGED is sent, so a handler that calls GetCapture finds none.
    GlobalsLocked().capture = nullptr;
    if (old && !FindLocked(old)) old = nullptr;
  }
  if (old && IsOwnThread(old)) CallProc(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> registry(RegistryLock());
  HWND h = GlobalsLocked().capture;
  return FindLocked(h) ? h : nullptr;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  (void)erase;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  MarkInvalidLocked(w, rect ? *rect : all);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!w->has_invalid) return TRUE;
  // The area is one rectangle: a partial validation keeps it whole.
  RECT covered;
  // The union equals `rect` exactly when `rect` contains the whole invalid area. For
  // {10,10,20,20}, validating {0,0,50,50} clears it, while {0,0,15,50} gives the union {0,0,20,50}
  // and leaves it as it was.
  bool covers = rect && UnionRect(&covered, rect, &w->invalid) && EqualRect(&covered, rect);
  if (!rect || covers) {
    w->has_invalid = false;
    w->invalid = RECT{0, 0, 0, 0};
    Queue& q = *w->queue;
    std::lock_guard<std::mutex> lock(q.m);
    q.paint.erase(std::remove(q.paint.begin(), q.paint.end(), hwnd), q.paint.end());
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  (void)erase;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (rect) *rect = w->has_invalid ? w->invalid : RECT{0, 0, 0, 0};
  return w->has_invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    paint = w->has_invalid && VisibleLocked(w);
  }
  // Goes straight to the window procedure, past the queue. The area is not cleared here: a
  // procedure that does not validate it gets WM_PAINT again from the message loop.
  if (paint) CallProc(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return DefaultTextMessage(hwnd, msg, wparam, lparam);
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 is the system menu's close of the top-level window.
      if (wparam == VK_F4 && (lparam & (1L << 29))) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        SendMessageW(top ? top : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a WM_SYSCOMMAND wparam are for the system's own use and must be
      // masked off before comparing.
      switch (wparam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        // Sent as WM_CLOSE rather than destroying at once, so the program can ask the user or
        // refuse.
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        default: break;
      }
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
      if (!wp || (wp->flags & SWP_NOSIZE)) return 0;
      DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
      // Resizable and overlapped windows keep to their tracking limits.
      if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
        MINMAXINFO mmi = GetMinMaxInfo(hwnd);
        // The upper limit is applied before the lower one, so the minimum wins should the two
        // conflict. A minimised window is not held to the minimum.
        wp->cx = std::min<int>(wp->cx, mmi.ptMaxTrackSize.x);
        wp->cy = std::min<int>(wp->cy, mmi.ptMaxTrackSize.y);
        if (!(style & WS_MINIMIZE)) {
          wp->cx = std::max<int>(wp->cx, mmi.ptMinTrackSize.x);
          wp->cy = std::max<int>(wp->cy, mmi.ptMinTrackSize.y);
        }
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (!wp) return 0;
      RECT r{};
      bool iconic, zoomed;
      {
        std::lock_guard<std::mutex> registry(RegistryLock());
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        r = w->rect;
        iconic = (w->style & WS_MINIMIZE) != 0;
        zoomed = (w->style & WS_MAXIMIZE) != 0;
      }
      // WM_MOVE and WM_SIZE come from here, so a window procedure that handles WM_WINDOWPOSCHANGED
      // without passing it on receives neither from a SetWindowPos.
      if (!(wp->flags & SWP_NOCLIENTMOVE)) CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
      // Minimising leaves the rectangle alone and so has SWP_NOCLIENTSIZE set; the state flag
      // makes sure SIZE_MINIMIZED is still sent, with a size of 0.
      if (!(wp->flags & SWP_NOCLIENTSIZE) || (wp->flags & SWP_STATECHANGED)) {
        WPARAM kind = iconic ? SIZE_MINIMIZED : zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
        LPARAM size = iconic ? 0 : MAKELPARAM(r.right - r.left, r.bottom - r.top);
        CallProc(hwnd, WM_SIZE, kind, size);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam)) SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_SETCURSOR:
      return DefaultSetCursor(hwnd, wparam, lparam);
    case WM_SETICON:
    case WM_GETICON:
      return DefaultIconMessage(hwnd, msg, wparam, lparam);
    case WM_NCHITTEST: {
      RECT r;
      if (!GetWindowRect(hwnd, &r)) return HTNOWHERE;
      // The position is in screen coordinates, and these macros keep the sign, which a plain
      // LOWORD would lose left of or above the origin.
      POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      return PtInRect(&r, pt) ? HTCLIENT : HTNOWHERE;
    }
    case WM_PAINT:
      // Without this the area would stay invalid and WM_PAINT would be handed out again and again
      // to a program that ignores it.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND) ? 1 : 0;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return 0;
  }
}
