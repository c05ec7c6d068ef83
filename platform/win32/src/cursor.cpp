// The cursor and icon handles, the current cursor, and window icons.
#include "cursor_internal.h"
#include "kernel_object.h"
#include "x11_hooks.h"

#include <win32/message.h>
#include <win32/window.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace win32_detail {
namespace {

// Guards everything below. Taken after the backend lock, never before it.
std::mutex& IconLock() {
  // A function-local static is built on first use, so the lock also works when called from another
  // file's static initialisers.
  static std::mutex m;
  return m;
}

struct WindowIconPair {
  HICON big = nullptr;
  HICON small = nullptr;
};

std::map<uintptr_t, std::shared_ptr<const IconImage>> g_images;  // IconLock
// Standard shapes are registered once per number, so loading one again returns the same handle.
// Cursors and icons need separate tables because their numbers overlap: 32512 to 32516 are valid
// in both.
std::map<unsigned, HICON> g_standard_cursors;                      // IconLock
std::map<unsigned, HICON> g_standard_icons;                        // IconLock
// These are plain handles that do not keep an image alive, so Destroy has to clear them when it
// drops one.
std::map<HWND, WindowIconPair> g_window_icons;                     // IconLock
uintptr_t g_next_handle = 0x4000;                                  // IconLock
HCURSOR g_current = nullptr;                                       // IconLock
// Tells "nothing set yet", which means the arrow, from a null g_current, which means hidden.
bool g_current_set = false;                                        // IconLock

// Files this large are not cursors; refusing them keeps a stray path from
// pulling a big file into memory.
constexpr std::streamoff kMaxFileSize = 4 << 20;

// The caller holds IconLock. Handles climb in steps of 4, the first being 0x4004, and are not
// given out again after Destroy, so a stale handle fails its lookup instead of naming a newer
// image.
HICON RegisterLocked(std::shared_ptr<const IconImage> image) {
  g_next_handle += 4;
  HICON h = reinterpret_cast<HICON>(g_next_handle);
  g_images[g_next_handle] = std::move(image);
  return h;
}

bool IsStandardCursor(unsigned id) {
  return (id >= 32512 && id <= 32516) || (id >= 32642 && id <= 32646) || (id >= 32648 && id <= 32651);
}
bool IsStandardIcon(unsigned id) { return id >= 32512 && id <= 32517; }

// The image registered here has a number but no pixels; the empty pixel vector is what makes the X
// side choose a font cursor. The caller holds IconLock.
HICON StandardLocked(std::map<unsigned, HICON>& table, unsigned id) {
  auto it = table.find(id);
  if (it != table.end()) return it->second;
  auto image = std::make_shared<IconImage>();
  image->standard = id;
  HICON h = RegisterLocked(image);
  table[id] = h;
  return h;
}

HICON Standard(bool cursor, LPCWSTR name) {
  // The name is a number carried in a pointer here, since Load has checked IS_INTRESOURCE; it must
  // not be read as a string.
  unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name));
  if (!(cursor ? IsStandardCursor(id) : IsStandardIcon(id))) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(IconLock());
  return StandardLocked(cursor ? g_standard_cursors : g_standard_icons, id);
}

// Decoding runs before IconLock is taken, so a large image does not hold up other threads, and a
// failed decode leaves the registry untouched.
HICON FromMemory(const uint8_t* data, size_t size, bool cursor, int cx, int cy) {
  auto image = std::make_shared<IconImage>();
  if (!DecodeIconFile(data, size, cx, cy, image.get())) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  // An icon used as a cursor points with its centre.
  if (!cursor && image->hot_x == 0 && image->hot_y == 0) {
    image->hot_x = image->width / 2;
    image->hot_y = image->height / 2;
  }
  std::lock_guard<std::mutex> g(IconLock());
  return RegisterLocked(std::move(image));
}

HICON FromFile(LPCWSTR path, bool cursor, int cx, int cy) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = win32sys::to_utf8(path);
  for (char& c : file)
    if (c == '\\') c = '/';
  // Opening at the end lets tellg report the size, so the limit is checked before the buffer is
  // allocated. The seekg(0) below is then needed before reading.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::streamoff size = in.tellg();
  // The lower bound also catches tellg's -1 on failure, which would turn into a huge size_t.
  if (size <= 0 || size > kMaxFileSize) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  return FromMemory(data.data(), data.size(), cursor, cx, cy);
}

// Module resources hold whole icon or cursor files.
HICON FromResource(HINSTANCE instance, LPCWSTR name, bool cursor, int cx, int cy) {
  HRSRC res = nullptr;
  // The group type is tried first and the single-image type is the fallback; whichever is found
  // must hold a whole file with its directory, because FromMemory parses it as one.
  LPCWSTR types[2] = {cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, cursor ? RT_CURSOR : RT_ICON};
  for (LPCWSTR type : types)
    if (!res) res = FindResourceW(instance, name, type);
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(instance, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return nullptr;
  return FromMemory(static_cast<const uint8_t*>(bytes), SizeofResource(instance, res), cursor, cx, cy);
}

// Picks the source: without an instance, a numeric name means a standard shape and a string name
// is refused; with an instance, the name is looked up in that module's resources.
HICON Load(HINSTANCE instance, LPCWSTR name, bool cursor, int cx, int cy) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!instance && IS_INTRESOURCE(name)) return Standard(cursor, name);
  if (!instance) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return FromResource(instance, name, cursor, cx, cy);
}

// Makes the arrow current on first use. The caller holds IconLock, which is not recursive, so this
// must not go through CurrentCursor.
HCURSOR CurrentLocked() {
  if (!g_current_set) {
    g_current = StandardLocked(g_standard_cursors, 32512);
    g_current_set = true;
  }
  return g_current;
}

// Drops a handle and each reference to it held here, in one locked step, so no other thread sees a
// window or the current cursor naming a dead handle. Standard shapes report success but stay
// registered.
bool Destroy(HICON handle) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> g(IconLock());
    auto it = g_images.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_images.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // Standard shapes are shared by everyone who loaded them.
    if (it->second->standard) return true;
    g_images.erase(it);
    for (auto& entry : g_window_icons) {
      if (entry.second.big == handle) entry.second.big = nullptr;
      if (entry.second.small == handle) entry.second.small = nullptr;
    }
    // A destroyed cursor that is still showing gives way to the arrow
    // rather than leaving a dangling handle behind.
    if (g_current_set && g_current == handle) {
      g_current = StandardLocked(g_standard_cursors, 32512);
      changed = true;
    }
  }
  // IconLock is released by now because the display calls take the backend lock, which must come
  // first. The registry entry is already gone, so once the backend has evicted its cached cursor,
  // a later lookup cannot cache it again.
  DisplayIconDestroyed(handle);
  if (changed) DisplayCursorChanged();
  return true;
}

}  // namespace

// The returned pointer shares ownership, so a reader can go on using the image after another
// thread destroys the handle.
std::shared_ptr<const IconImage> FindIconImage(HICON handle) {
  std::lock_guard<std::mutex> g(IconLock());
  auto it = g_images.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_images.end() ? nullptr : it->second;
}

HCURSOR CurrentCursor() {
  std::lock_guard<std::mutex> g(IconLock());
  return CurrentLocked();
}

std::vector<HICON> WindowIcons(HWND hwnd) {
  std::vector<HICON> out;
  {
    std::lock_guard<std::mutex> g(IconLock());
    auto it = g_window_icons.find(hwnd);
    if (it != g_window_icons.end()) {
      if (it->second.big) out.push_back(it->second.big);
      if (it->second.small) out.push_back(it->second.small);
    }
  }
  // The class icons are a fallback for a window with neither icon set; one icon of its own is
  // enough to suppress both. They are fetched after IconLock is released.
  if (out.empty()) {
    for (int index : {GCLP_HICON, GCLP_HICONSM})
      if (HICON h = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, index))) out.push_back(h);
  }
  return out;
}

// Serves WM_GETICON and treats any other message as a request to set an icon. Setting returns the
// previous icon, and 0 when there was none or the request was refused.
LRESULT DefaultIconMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  HICON old = nullptr;
  {
    std::lock_guard<std::mutex> g(IconLock());
    auto it = g_window_icons.find(hwnd);
    // Stands in for a window with no entry, so a mere query does not add one to the map.
    WindowIconPair none;
    WindowIconPair& pair = it != g_window_icons.end() ? it->second : none;
    if (msg == WM_GETICON) {
      HICON h = wparam == ICON_BIG ? pair.big : pair.small;
      // ICON_SMALL2 falls back to the big icon, whereas ICON_SMALL reports null when no small one
      // is set.
      if (!h && wparam == ICON_SMALL2) h = pair.big;
      return reinterpret_cast<LRESULT>(h);
    }
    HICON icon = reinterpret_cast<HICON>(lparam);
    if (wparam != ICON_BIG && wparam != ICON_SMALL) return 0;
    // A null icon passes and clears the slot; a handle that is not registered is ignored.
    if (icon && !g_images.count(reinterpret_cast<uintptr_t>(icon))) return 0;
    if (!IsWindow(hwnd)) return 0;
    // operator[] may create the entry, so it comes after the checks and a refused request leaves
    // nothing behind.
    WindowIconPair& slot = g_window_icons[hwnd];
    HICON& field = wparam == ICON_BIG ? slot.big : slot.small;
    old = field;
    field = icon;
  }
  DisplayWindowIconChanged(hwnd);
  return reinterpret_cast<LRESULT>(old);
}

// To be called when a window goes away; otherwise its entry would stay in the map and a later
// window with the same handle value would inherit the icons.
void ForgetWindowIcons(HWND hwnd) {
  std::lock_guard<std::mutex> g(IconLock());
  g_window_icons.erase(hwnd);
}

// TRUE means the cursor has been settled. Since a child asks its parent first and the parent does
// the same, the outermost window reached this way decides first, and a TRUE from it stops the
// windows below from choosing.
LRESULT DefaultSetCursor(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  // A parent gets the first say over its children's cursor.
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  HWND parent = (style & WS_CHILD) ? GetParent(hwnd) : nullptr;
  if (parent && SendMessageW(parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
  // Hit codes are signed 16-bit values: HTERROR is -2 and arrives as 0xFFFE, so without the cast
  // its case below would not match.
  short hit = static_cast<short>(LOWORD(lparam));
  LPCWSTR shape = IDC_ARROW;
  switch (hit) {
    case HTCLIENT: {
      // Asked about a child: the child's own class cursor decides.
      if (reinterpret_cast<HWND>(wparam) != hwnd) return FALSE;
      HCURSOR cls = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
      // With no class cursor the current one is left alone, so a window can manage its own through
      // SetCursor.
      if (!cls) return FALSE;
      SetCursor(cls);
      return TRUE;
    }
    case HTLEFT: case HTRIGHT: shape = IDC_SIZEWE; break;
    case HTTOP: case HTBOTTOM: shape = IDC_SIZENS; break;
    case HTTOPLEFT: case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
    case HTTOPRIGHT: case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
    case HTERROR: return FALSE;
    default: break;
  }
  // Borders get their sizing shape and other non-client areas the arrow. FALSE lets a child that
  // forwarded the message carry on with its own handling, which picks the same shape for the same
  // hit code.
  SetCursor(LoadCursorW(nullptr, shape));
  return FALSE;
}

}  // namespace win32_detail

using namespace win32_detail;

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) { return Load(instance, name, true, 0, 0); }
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  // Of an icon with several sizes, the one the system shows.
  return Load(instance, name, false, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}
HCURSOR LoadCursorFromFileW(LPCWSTR path) { return FromFile(path, true, 0, 0); }

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool cursor = type == IMAGE_CURSOR;
  // Only a side given as 0 is replaced: 0 by 48 becomes 32 by 48. Without the flag, 0 by 0 reaches
  // the decoder and selects the first entry.
  if ((flags & LR_DEFAULTSIZE) && cx == 0) cx = 32;
  if ((flags & LR_DEFAULTSIZE) && cy == 0) cy = 32;
  HICON h = (flags & LR_LOADFROMFILE) ? FromFile(name, cursor, cx, cy) : Load(instance, name, cursor, cx, cy);
  return reinterpret_cast<HANDLE>(h);
}

BOOL DestroyCursor(HCURSOR cursor) { return Destroy(cursor) ? TRUE : FALSE; }
BOOL DestroyIcon(HICON icon) { return Destroy(icon) ? TRUE : FALSE; }

// Null is a valid argument and hides the cursor. An unknown handle changes nothing and returns
// null, but null is also returned when the cursor was hidden before, so the result alone does not
// show failure.
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    std::lock_guard<std::mutex> g(IconLock());
    if (cursor && !g_images.count(reinterpret_cast<uintptr_t>(cursor))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    old = CurrentLocked();
    g_current = cursor;
  }
  // Called outside the lock, and skipped when nothing changed, which saves a round of X requests
  // when the same cursor is set on each mouse move.
  if (old != cursor) DisplayCursorChanged();
  return old;
}

HCURSOR GetCursor() { return CurrentCursor(); }

BOOL win32_GetIconImage(HICON icon, win32_IconImage* out) {
  auto image = FindIconImage(icon);
  if (!image || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  out->width = image->width;
  out->height = image->height;
  out->hotspot_x = image->hot_x;
  out->hotspot_y = image->hot_y;
  out->standard = image->standard;
  // The pixels are borrowed from the registered image, not copied, so the caller must not use them
  // after destroying the handle. They are null for a standard shape, which is described by its
  // number.
  out->pixels = image->pixels.empty() ? nullptr : image->pixels.data();
  return TRUE;
}
