// Window classes, the window registry, creation and destruction, window
// data and the window tree.
#include "window_internal.h"
#include "x11_hooks.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <unistd.h>
#include <unordered_map>

namespace win32_detail {

namespace {

// Leaked on purpose, like the queue table: safe to use from static destructors.
struct Registry {
  // Classes are shared: each window holds its own reference to its class record, and
  // UnregisterClassW only erases the entry here.
  std::vector<std::shared_ptr<WindowClass>> classes;
  // Keyed by the numeric handle. The map owns the Window objects through pointers, so a Window
  // keeps its address when the map rehashes, but dies as soon as RemoveLocked erases its entry.
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
  // Kept in z-order, front first. Owned windows are listed here too; only windows with a living
  // parent sit in that parent's children list instead.
  std::vector<HWND> top_level;
  std::vector<HWND> message_only;
  // Handles start above the 16-bit range and advance by 4 (0x10000, 0x10004, ...). The counter is
  // never lowered, so a stale handle does not come to name a newer window.
  uintptr_t next_handle = 0x10000;
  // Atoms come from 0xC000 to 0xFFFF and fit in 16 bits, which lets ClassMatches tell an atom from
  // a name pointer.
  ATOM next_atom = 0xC000;
  Globals globals;
};

// The function-local static is built once, on first use, even if several threads arrive together.
// Access to what it returns still needs the registry lock.
Registry& Reg() {
  static auto* registry = new Registry();
  return *registry;
}

// Class names compare without regard to case, so "BUTTON" finds "Button". The second argument must
// not be null.
bool SameName(const std::wstring& a, LPCWSTR b) { return wcscasecmp(a.c_str(), b) == 0; }

// A class name argument may be an atom in disguise: a pointer value below 0x10000 is compared with
// the class atom and must not be dereferenced as a string.
bool ClassMatches(const WindowClass& c, LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return SameName(c.name, name);
}

// As Windows: the class of that instance, then a global class, then one
// registered without an instance; a caller passing no instance takes any.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance) {
  if (!name) return nullptr;
  auto& classes = Reg().classes;
  // The passes run one after another so that precedence does not depend on registration order: a
  // global class registered earlier still loses to the caller's own class of the same name.
  for (auto& c : classes)
    if (ClassMatches(*c, name) && c->instance == instance) return c;
  for (auto& c : classes)
    if (ClassMatches(*c, name) && (c->style & CS_GLOBALCLASS)) return c;
  for (auto& c : classes)
    if (ClassMatches(*c, name) && !c->instance) return c;
  if (!instance) {
    for (auto& c : classes)
      if (ClassMatches(*c, name)) return c;
  }
  return nullptr;
}

// Climbs parent links, not owner links, to the top of the tree. Returns null for an unknown
// handle, and stops at the last window found if a parent handle no longer resolves.
HWND RootLocked(HWND hwnd) {
  Window* w = FindLocked(hwnd);
  while (w && w->parent) {
    Window* p = FindLocked(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

// The front of a sibling list is the top of the z-order. With siblings [T1, T2, A], where T1 and
// T2 are topmost, a plain window B gives [T1, T2, B, A], while a topmost one goes to the very
// front. Windows with a parent ignore the band and also go to the front.
void InsertOnTopLocked(std::vector<HWND>& siblings, Window* w) {
  // Non-topmost windows go below the topmost band.
  auto pos = siblings.begin();
  if (!(w->ex_style & WS_EX_TOPMOST) && !w->parent) {
    while (pos != siblings.end()) {
      Window* s = FindLocked(*pos);
      if (!s || !(s->ex_style & WS_EX_TOPMOST)) break;
      ++pos;
    }
  }
  siblings.insert(pos, w->hwnd);
}

// Finds the list through the window's current parent, so this must run before the parent or
// message_only field is changed; otherwise it would search the wrong list and leave a stale handle
// behind.
void UnlinkLocked(Window* w) {
  auto& siblings = SiblingsLocked(w);
  siblings.erase(std::remove(siblings.begin(), siblings.end(), w->hwnd), siblings.end());
}

// Removes a window from every table. Registry lock held.
void RemoveLocked(HWND hwnd) {
  Registry& r = Reg();
  auto it = r.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == r.windows.end()) return;
  Window* w = it->second.get();
  // Queue entries and the sibling link are dropped first, while the Window still exists, since
  // both steps read its fields.
  ForgetWindowLocked(w);
  UnlinkLocked(w);
  // Children that outlive their parent (another thread's) become top-level.
  for (HWND c : w->children) {
    Window* child = FindLocked(c);
    if (!child) continue;
    child->parent = nullptr;
    r.top_level.insert(r.top_level.begin(), c);
  }
  // Owners are stored as plain handles with no back list, so each remaining window is checked for
  // a link to the dying one.
  for (auto& entry : r.windows) {
    if (entry.second->owner == hwnd) entry.second->owner = nullptr;
  }
  if (w->queue) {
    if (w->queue->active == hwnd) w->queue->active = nullptr;
    if (w->queue->focus == hwnd) w->queue->focus = nullptr;
  }
  if (r.globals.capture == hwnd) r.globals.capture = nullptr;
  if (r.globals.foreground == hwnd) r.globals.foreground = nullptr;
  // Balances the increment in CreateWindowExW. UnregisterClassW refuses to remove the class until
  // this count is back to zero.
  w->cls->windows--;
  // Destroys the Window object, so w must not be used after this line.
  r.windows.erase(it);
}

// Lists the subtree depth first, each parent before its children: with children A and B, where A
// contains A1, the result is A, A1, B. The window itself is not included.
std::vector<HWND> DescendantsLocked(Window* w) {
  std::vector<HWND> out;
  for (HWND c : w->children) {
    out.push_back(c);
    if (Window* child = FindLocked(c)) {
      std::vector<HWND> sub = DescendantsLocked(child);
      out.insert(out.end(), sub.begin(), sub.end());
    }
  }
  return out;
}

// WM_DESTROY goes to the parent first, then down the tree.
void SendDestroy(HWND hwnd) {
  std::vector<HWND> children;
  {
    // The lock covers only the bookkeeping. It must be released before CallProc, because a window
    // procedure may call back into functions here that take the same non-recursive mutex.
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) return;
    w->destroying = true;
    // A copy is taken because handlers may create or destroy children while the messages go out. A
    // child that has vanished by its turn is caught by the failed lookup at the top of the
    // function.
    children = w->children;
    Queue* q = w->queue;
    bool focus_inside = false;
    // Walks from the focused window up through its parents. If the path passes through the window
    // being destroyed, the focus lies on it or inside it and is dropped before WM_DESTROY is sent.
    for (HWND f = q->focus; f; ) {
      if (f == hwnd) focus_inside = true;
      Window* fw = FindLocked(f);
      f = fw ? fw->parent : nullptr;
    }
    if (focus_inside) q->focus = nullptr;
    if (Reg().globals.capture == hwnd) Reg().globals.capture = nullptr;
  }
  CallProc(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : children) SendDestroy(c);
}

// WM_NCDESTROY goes to the children first; then the handle dies.
void FinalDestroy(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) return;
    children = w->children;
  }
  // Children are removed from the registry before their parent, so during its own WM_NCDESTROY the
  // parent's handle is still valid while the copied children are already gone.
  for (HWND c : children) FinalDestroy(c);
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
  // Taken again only after the last message, as the procedure needs a live handle during
  // WM_NCDESTROY and the lock must not be held while it runs.
  std::lock_guard<std::mutex> registry(RegistryLock());
  RemoveLocked(hwnd);
}

}  // namespace

// The reference points into shared state, so it may be used only while the registry lock is held.
Globals& GlobalsLocked() { return Reg().globals; }

// Null and unknown handles both give null. The returned pointer is good only while the registry
// lock is held; after releasing it, look the handle up again, since the window may have been
// destroyed meanwhile.
Window* FindLocked(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& windows = Reg().windows;
  auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

std::vector<HWND>& TopLevelLocked() { return Reg().top_level; }

// Picks the list that holds the window: the parent's children, else the message-only or top-level
// list. A parent handle that no longer resolves is treated as no parent.
std::vector<HWND>& SiblingsLocked(Window* w) {
  if (w->parent) {
    if (Window* p = FindLocked(w->parent)) return p->children;
  }
  return w->message_only ? Reg().message_only : Reg().top_level;
}

// Purges posted messages, timers and paint requests that name the window, so the queue does not
// later deliver to a dead handle.
void ForgetWindowLocked(Window* w) {
  Queue& q = *w->queue;
  HWND hwnd = w->hwnd;
  // The queue mutex is taken while the registry lock is held. Code that holds q.m must therefore
  // not wait for the registry lock, or the two can deadlock.
  std::lock_guard<std::mutex> lock(q.m);
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                [hwnd](const PostedMessage& m) { return m.hwnd == hwnd || m.route_from == hwnd; }),
                 q.posted.end());
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 q.timers.end());
  q.paint.erase(std::remove(q.paint.begin(), q.paint.end(), hwnd), q.paint.end());
}

// Drops the windows of one thread without sending them any messages. Handles are collected first
// because RemoveLocked erases from the map, which would invalidate the running iteration.
void RemoveThreadWindowsLocked(DWORD thread_id) {
  std::vector<HWND> doomed;
  for (auto& entry : Reg().windows) {
    if (entry.second->thread_id == thread_id) doomed.push_back(entry.second->hwnd);
  }
  for (HWND h : doomed) RemoveLocked(h);
}

// Each rect is relative to the parent, so the offsets are summed up the chain: a child at (10, 20)
// in a top-level window at (100, 50) gives (110, 70).
POINT ClientOriginLocked(Window* w) {
  POINT p{0, 0};
  while (w) {
    p.x += w->rect.left;
    p.y += w->rect.top;
    w = w->parent ? FindLocked(w->parent) : nullptr;
  }
  return p;
}

}  // namespace win32_detail

using namespace win32_detail;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // The name must be a real, non-empty string here, not an atom, because it is copied into the
  // class record. Both extra byte counts must lie between 0 and 40000.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc || !wc->lpszClassName ||
      IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName || wc->cbClsExtra < 0 ||
      wc->cbWndExtra < 0 || wc->cbClsExtra > 40000 || wc->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> registry(RegistryLock());
  for (auto& c : Reg().classes) {
    // The same name may be registered by different instances, but not if either the existing or
    // the new class is CS_GLOBALCLASS, since a global class is visible to other instances.
    if (SameName(c->name, wc->lpszClassName) &&
        (c->instance == wc->hInstance || ((c->style | wc->style) & CS_GLOBALCLASS))) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  c->atom = Reg().next_atom++;
  // The 16-bit counter wraps from 0xFFFF to 0, which is the failure value of this function, so it
  // restarts at 0xC000.
  if (Reg().next_atom == 0) Reg().next_atom = 0xC000;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->cls_extra = wc->cbClsExtra;
  c->wnd_extra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->icon_small = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  // Class extra bytes start zeroed and belong to the class record, so windows of the class share
  // them.
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  Reg().classes.push_back(c);
  return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The older structure lacks a size and a small icon. The size is filled in to pass the cbSize
  // check, and the small icon is null.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,       wc->lpfnWndProc, wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,   wc->hIcon,       wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance) {
  if (!class_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> registry(RegistryLock());
  auto& classes = Reg().classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    // The instance must match exactly; the fallbacks of FindClassLocked do not apply. A null
    // instance therefore removes only a class registered with a null instance.
    if (!ClassMatches(**it, class_name) || (*it)->instance != instance) continue;
    if ((*it)->windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    classes.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSEXW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> registry(RegistryLock());
  auto c = FindClassLocked(class_name, instance);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The name points into the class record, valid while the class is registered.
  *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style,    c->proc,       c->cls_extra,
                    c->wnd_extra,        c->instance, c->icon,       c->cursor,
                    c->background,       nullptr,     c->name.c_str(), c->icon_small};
  // The atom doubles as the success value, as it is never zero for a registered class.
  return c->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count) {
  if (!buffer || max_count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // One slot is kept for the terminator: "Button" with max_count 4 is copied as "But" and returns
  // 3.
  size_t n = std::min(w->cls->name.size(), static_cast<size_t>(max_count - 1));
  std::wmemcpy(buffer, w->cls->name.c_str(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowClass& c = *w->cls;
  // The named indices are negative, while indices from zero up are byte offsets into the class
  // extra bytes, so the two ranges cannot collide.
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.icon_small);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_STYLE: return c.style;
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wnd_extra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.cls_extra);
    case GCW_ATOM: return c.atom;
    default: break;
  }
  // The whole value must fit: with 16 extra bytes and an 8-byte ULONG_PTR, offsets 0 to 8 pass and
  // 9 fails. The offset need not be aligned, hence memcpy rather than a cast.
  if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
    ULONG_PTR v;
    std::memcpy(&v, c.extra.data() + index, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowClass& c = *w->cls;
  ULONG_PTR old = 0;
  // Generic because the handle and procedure fields have different pointer types. It saves the old
  // value in old and stores the new one, cast to the field's own type.
  auto swap = [&](auto& field) {
    old = reinterpret_cast<ULONG_PTR>(field);
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(value);
  };
  switch (index) {
    case GCLP_HCURSOR: swap(c.cursor); return old;
    case GCLP_HICON: swap(c.icon); return old;
    case GCLP_HICONSM: swap(c.icon_small); return old;
    case GCLP_HBRBACKGROUND: swap(c.background); return old;
    // Affects only windows created later, because CreateWindowExW copies the class procedure into
    // each window.
    case GCLP_WNDPROC: swap(c.proc); return old;
    case GCL_STYLE:
      old = c.style;
      c.style = static_cast<UINT>(value);
      return old;
    default: break;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
    std::memcpy(&old, c.extra.data() + index, sizeof old);
    std::memcpy(c.extra.data() + index, &value, sizeof value);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  Queue& q = CurrentQueue();
  // HWND_MESSAGE is a marker, not a registered handle, so it is singled out before a parent lookup
  // could reject it.
  bool message_only = parent == HWND_MESSAGE;
  HWND hwnd;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    auto cls = FindClassLocked(class_name, instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    HWND parent_hwnd = nullptr, owner = nullptr;
    if (message_only) {
      style &= ~static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
    } else if (style & WS_CHILD) {
      if (!parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
      }
      if (!FindLocked(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      parent_hwnd = parent;
    } else if (parent) {
      if (!FindLocked(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // Ownership is recorded on the top-level window: a dialog created with a button as its
      // parent is owned by the window that contains the button.
      owner = RootLocked(parent);
    }
    // Overlapped windows always have a caption, as on Windows.
    if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CLIPSIBLINGS | WS_CAPTION;
    // Default placement: the work area's corner; overlapped windows get a
    // default size, popups and children nothing.
    RECT work;
    MonitorRects(nullptr, &work);
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    // A default x replaces y as well, whatever the caller passed for y; a default width does the
    // same to height below.
    if (x == CW_USEDEFAULT) {
      x = overlapped ? work.left : 0;
      y = overlapped ? work.top : 0;
    }
    if (width == CW_USEDEFAULT) {
      // For a work area of 1920 by 1040 the default size is 1440 by 780.
      width = overlapped ? (work.right - work.left) * 3 / 4 : 0;
      height = overlapped ? (work.bottom - work.top) * 3 / 4 : 0;
    }
    // This also catches CW_USEDEFAULT passed as height next to an explicit width: it is a negative
    // int, so the height becomes 0.
    if (width < 0) width = 0;
    if (height < 0) height = 0;

    Registry& r = Reg();
    auto w = std::make_unique<Window>();
    hwnd = reinterpret_cast<HWND>(r.next_handle);
    r.next_handle += 4;
    w->hwnd = hwnd;
    w->cls = cls;
    w->proc = cls->proc;
    // The window starts hidden and in its normal state. The local style keeps the stripped bits,
    // and ShowWindow applies them at the end, once the creation messages have been handled.
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
    w->ex_style = ex_style;
    w->parent = parent_hwnd;
    w->owner = owner;
    w->rect = RECT{x, y, x + width, y + height};
    w->restore_rect = w->rect;
    w->instance = instance;
    // For a child the menu argument carries the control id; windows without a parent get 0.
    w->control_id = parent_hwnd ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w->extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
    w->thread_id = q.thread_id;
    w->queue = &q;
    w->message_only = message_only;
    // The raw pointer stays valid after the move, because ownership passes to the map without
    // relocating the object.
    Window* raw = w.get();
    r.windows.emplace(reinterpret_cast<uintptr_t>(hwnd), std::move(w));
    InsertOnTopLocked(SiblingsLocked(raw), raw);
    cls->windows++;
  }

  // CREATESTRUCTW lists height before width and y before x. The structure lives on this stack
  // frame, so a procedure may use it only while handling the creation messages.
  CREATESTRUCTW cs{param,  instance, menu,  message_only ? nullptr : parent, height, width, y, x,
                   static_cast<LONG>(style), window_name, class_name, ex_style};
  // Sent without the registry lock, with the window already registered, so the handler can use the
  // handle. A zero answer cancels creation: WM_NCDESTROY follows without WM_DESTROY, since the
  // window never got WM_CREATE.
  if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> registry(RegistryLock());
    RemoveLocked(hwnd);
    return nullptr;
  }
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The WM_CREATE handler may have destroyed the window itself, even though it did not return -1.
  if (!IsWindow(hwnd)) return nullptr;
  RECT rc;
  GetClientRect(hwnd, &rc);
  CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  {
    POINT origin;
    {
      // The position is read afresh, since the WM_SIZE handler may have moved or destroyed the
      // window.
      std::lock_guard<std::mutex> registry(RegistryLock());
      Window* w = FindLocked(hwnd);
      if (!w) return nullptr;
      origin = POINT{w->rect.left, w->rect.top};
    }
    CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  }
  if ((style & WS_VISIBLE) && IsWindow(hwnd)) {
    int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
              : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                      : SW_SHOW;
    ShowWindow(hwnd, cmd);
  }
  // Showing the window runs handlers too, so the handle is checked once more before it is
  // returned.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Runs in a fixed order: hide, destroy owned windows, pass on activation, WM_DESTROY down the
// tree, WM_NCDESTROY from the bottom up, and last the display side. Only the thread that created
// the window may call it.
BOOL DestroyWindow(HWND hwnd) {
  bool visible, child;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->thread_id != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Makes nested calls harmless: a handler that calls DestroyWindow on the same window during
    // its destruction gets TRUE at once, and the outer call finishes the work.
    if (w->destroying) return TRUE;
    w->destroying = true;
    visible = (w->style & WS_VISIBLE) != 0;
    child = w->parent != nullptr;
  }
  if (visible) {
    // Only children get WM_SHOWWINDOW here, as on Windows.
    if (child) {
      CallProc(hwnd, WM_SHOWWINDOW, FALSE, 0);
    }
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  }
  // Owned windows go first, whole; another thread's lose their owner instead.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    DWORD me = CurrentThreadId();
    // Only collects handles here. Destroying them inside the loop would take the registry lock a
    // second time and change the list being walked.
    for (HWND h : Reg().top_level) {
      Window* o = FindLocked(h);
      if (!o || o->owner != hwnd) continue;
      if (o->thread_id == me) {
        owned.push_back(h);
      } else {
        o->owner = nullptr;
      }
    }
  }
  for (HWND h : owned) DestroyWindow(h);
  ActivateOtherWindow(hwnd);
  SendDestroy(hwnd);
  FinalDestroy(hwnd);
  // The registry entry is already gone, so the handle serves only as an identifier here.
  DisplayWindowDestroyed(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  return FindLocked(hwnd) ? TRUE : FALSE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->user_data;
    case GWLP_ID: return w->control_id;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // One index serves two relations: the parent if there is one, otherwise the owner.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    default: break;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

namespace {

// `restack`: the z-order changed and the display must follow.
LONG_PTR SetLongLocked(HWND hwnd, int index, LONG_PTR value, bool* restack) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->ex_style);
      w->ex_style = static_cast<DWORD>(value);
      return old;
    case GWLP_WNDPROC:
      // A null procedure is refused and the current one stays in place.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_USERDATA:
      old = w->user_data;
      w->user_data = value;
      return old;
    case GWLP_ID:
      old = w->control_id;
      w->control_id = value;
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT: {
      // Changes the owner of a top-level window.
      if (w->parent) return reinterpret_cast<LONG_PTR>(w->parent);
      old = reinterpret_cast<LONG_PTR>(w->owner);
      HWND owner = reinterpret_cast<HWND>(value);
      if (owner && !FindLocked(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      owner = owner ? RootLocked(owner) : nullptr;
      // If the chosen owner lies inside this very window, its root is the window itself. The owner
      // is then cleared, as a window that owns itself would make the owner walk in GetAncestor
      // loop forever.
      w->owner = owner == hwnd ? nullptr : owner;
      if (!w->owner) return old;
      // An owned window lies above its owner from now on.
      KeepOwnedAboveLocked(FindLocked(w->owner));
      *restack = true;
      return old;
    }
    default: break;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  bool restack = false;
  const LONG_PTR old = SetLongLocked(hwnd, index, value, &restack);
  // Runs after SetLongLocked has returned and released the registry lock.
  if (restack) DisplayWindowChanged(hwnd);
  return old;
}

LONG GetWindowLongW(HWND hwnd, int index) {
  // Extra bytes are handled here rather than in the Ptr variant because only four bytes are
  // needed: with 4 extra bytes, offset 0 works here, but the 8-byte read of a 64-bit build would
  // be rejected.
  if (index >= 0) {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  // Negative indices share the Ptr implementation, and the result is cut to 32 bits.
  return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index >= 0) {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG old;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  // Styles are 32-bit values: keep the high bits of WS_POPUP out of the sign.
  LONG_PTR wide = (index == GWL_STYLE || index == GWL_EXSTYLE)
                      ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                      : value;
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, wide));
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->parent) return w->parent;
  // The owner is reported only for WS_POPUP windows. An owned overlapped window gives null without
  // setting an error; GetWindow with GW_OWNER reports its owner.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND new_parent) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(child);
  if (!w || (new_parent && !FindLocked(new_parent))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window cannot become its own ancestor.
  for (HWND a = new_parent; a;) {
    if (a == child) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    Window* aw = FindLocked(a);
    a = aw ? aw->parent : nullptr;
  }
  HWND old = w->parent;
  // Unlinking comes before the parent change and relinking after it, because SiblingsLocked
  // chooses the list from the parent field at the time of the call.
  UnlinkLocked(w);
  w->parent = new_parent;
  w->message_only = false;
  // A window has a parent or an owner, not both; without a new parent the old owner link is left
  // alone.
  if (new_parent) w->owner = nullptr;
  InsertOnTopLocked(SiblingsLocked(w), w);
  // Null is also the valid result for a window that had no parent, so the cleared error code lets
  // the caller tell success from failure.
  SetLastError(ERROR_SUCCESS);
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_ENABLEDPOPUP) return nullptr;
  auto& siblings = SiblingsLocked(w);
  // The end iterator is possible if the window is not in its list, and the next and previous cases
  // below check for it before stepping.
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT:
      return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return RootLocked(hwnd);
    case GA_ROOTOWNER: {
      Window* r = FindLocked(RootLocked(hwnd));
      // Hops from owner to owner until a window has none, so for a dialog owned by another dialog
      // it reaches the main window behind both.
      while (r && r->owner) {
        Window* o = FindLocked(r->owner);
        if (!o) break;
        r = o;
      }
      return r ? r->hwnd : nullptr;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// True at any depth below the parent, but not for the window itself. Owned windows do not count,
// as only parent links are followed.
BOOL IsChild(HWND parent, HWND hwnd) {
  if (!parent) return FALSE;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = FindLocked(w->parent);
  }
  return FALSE;
}

// Works on a snapshot with no lock held, so the callback may create or destroy windows. Windows
// destroyed since the snapshot are skipped, new ones are not visited, and FALSE means the callback
// stopped the walk.
static BOOL EnumList(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM lparam) {
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!proc(h, lparam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    list = Reg().top_level;
  }
  return EnumList(list, proc, lparam);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  if (!parent) return EnumWindows(proc, lparam);
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(parent);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Covers the whole subtree, not just direct children, in the order given by DescendantsLocked.
    list = DescendantsLocked(w);
  }
  return EnumList(list, proc, lparam);
}

HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  const std::vector<HWND>* list;
  if (parent == HWND_MESSAGE) {
    list = &Reg().message_only;
  } else if (parent) {
    Window* p = FindLocked(parent);
    if (!p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    list = &p->children;
  } else {
    list = &Reg().top_level;
  }
  auto it = list->begin();
  // The search resumes just behind child_after, so passing back the previous result steps through
  // successive matches. A handle that is not in this list ends the search with null.
  if (child_after) {
    it = std::find(list->begin(), list->end(), child_after);
    if (it == list->end()) return nullptr;
    ++it;
  }
  for (; it != list->end(); ++it) {
    Window* w = FindLocked(*it);
    if (!w) continue;
    // A null class or window name acts as a wildcard. Both comparisons ignore case, and the first
    // match is the highest in z-order.
    if (class_name && !ClassMatches(*w->cls, class_name)) continue;
    if (window_name && wcscasecmp(w->text.c_str(), window_name) != 0) continue;
    return w->hwnd;
  }
  return nullptr;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  return FindWindowExW(nullptr, nullptr, class_name, window_name);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The registry holds only windows of this process, so its own id is right for each of them.
  if (process_id) *process_id = static_cast<DWORD>(getpid());
  return w->thread_id;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text goes through the window procedure, which may handle or refuse it. Null is sent as an
  // empty string.
  BOOL set = CallProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
  DisplayWindowChanged(hwnd);  // the title
  return set;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  // Ensures a terminated, empty result if the lookup fails or the window procedure writes nothing.
  buffer[0] = 0;
  // A window of the calling thread is asked by message, so its procedure can supply its own text.
  // For other threads the stored text is copied, which does not wait for their message handling.
  if (IsOwnThread(hwnd)) {
    return static_cast<int>(
        CallProc(hwnd, WM_GETTEXT, static_cast<WPARAM>(max_count), reinterpret_cast<LPARAM>(buffer)));
  }
  // Another thread's window: read the stored text, as Windows does.
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  size_t n = std::min(w->text.size(), static_cast<size_t>(max_count - 1));
  std::wmemcpy(buffer, w->text.c_str(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hwnd) {
  // Makes the same choice as GetWindowTextW. The count excludes the terminator, so a buffer needs
  // one character more.
  if (IsOwnThread(hwnd)) return static_cast<int>(CallProc(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(w->text.size());
}

// DefWindowProc's text messages work on the stored text.
LRESULT win32_detail::DefaultTextMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      // Stores the initial title. A name that is really a resource id is skipped, since it cannot
      // be read as a string. The TRUE that follows lets CreateWindowExW carry on.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_SETTEXT:
      w->text = lparam ? reinterpret_cast<LPCWSTR>(lparam) : L"";
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lparam);
      // A zero size must be caught before the subtraction below, which would wrap to a huge
      // unsigned count.
      if (!buffer || wparam == 0) return 0;
      // wparam counts the terminator: "Hello" with wparam 3 is copied as "He" and returns 2.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wparam - 1));
      std::wmemcpy(buffer, w->text.c_str(), n);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    default:
      return 0;
  }
}
