// Drops from other X clients (the XDND protocol, version 5): file lists
// (text/uri-list) dropped on a top-level window reach its registered drop
// target as CF_HDROP.
#include "x11_backend.h"

#include "clipboard_internal.h"

#include <win32/ole.h>
#include <win32/text.h>

#include <X11/Xatom.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace win32_detail {

bool HasDropTarget(HWND hwnd);  // ole.cpp

namespace x11 {

namespace {

constexpr long kVersion = 5;

// Where a drag over one of our windows is, by our X window.
struct Drag {
  ::Window source = 0;
  int x = 0, y = 0;  // root coordinates
};
// Keyed by our X window's id. An entry appears on enter or on the first position and goes away on
// leave or drop, so it lives for one drag.
std::map<::Window, Drag> g_drags;  // backend lock

Atom A(Session& s, const char* name) { return XInternAtom(s.dpy, name, False); }

// A format 32 message carries its five values as C longs, even where a long has 64 bits. The empty
// event mask makes the server deliver it to the client that created the window.
void Send(Session& s, ::Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = s.dpy;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(s.dpy, to, False, NoEventMask, &e);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local files of a text/uri-list; other addresses are left out.
std::vector<std::wstring> FilesOf(const std::string& list) {
  std::vector<std::wstring> files;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    // For a last line without a newline this steps past the end of the list, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.compare(0, 7, "file://") != 0) continue;
    const size_t slash = line.find('/', 7);  // after an optional host
    if (slash == std::string::npos) continue;
    std::string path;
    for (size_t i = slash; i < line.size(); ++i) {
      // %20 becomes 2 * 16 + 0 = 32, a space. A percent sign without two hex digits after it stays
      // as it is.
      if (line[i] == '%' && i + 2 < line.size() && Hex(line[i + 1]) >= 0 && Hex(line[i + 2]) >= 0) {
        path += static_cast<char>(Hex(line[i + 1]) * 16 + Hex(line[i + 2]));
        i += 2;
      } else {
        path += line[i];
      }
    }
    // Converted only once the whole path is unescaped, since one UTF-8 character may span several
    // escapes: %C3%A9 is a single letter.
    files.push_back(win32_Utf8ToWide(path));
  }
  return files;
}

}  // namespace

void MarkDropAwareLocked(Session& s, ::Window w) {
  // Xlib reads format 32 property data as an array of long, so an int would not do here.
  long version = kVersion;
  XChangeProperty(s.dpy, w, A(s, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
}

bool HandleDndEventLocked(Session& s, XWin& x, XEvent& ev, std::vector<std::function<void()>>& actions) {
  if (ev.type != ClientMessage || ev.xclient.format != 32) return false;
  const Atom type = ev.xclient.message_type;
  const long* l = ev.xclient.data.l;
  const ::Window source = static_cast<::Window>(l[0]);
  if (type == A(s, "XdndEnter")) {
    g_drags[x.id] = Drag{source, 0, 0};
    return true;
  }
  if (type == A(s, "XdndPosition")) {
    Drag& d = g_drags[x.id];
    d.source = source;
    // Both coordinates share one value: 0x00640032 gives x = 100 and y = 50.
    d.x = static_cast<int>((l[2] >> 16) & 0xFFFF);
    d.y = static_cast<int>(l[2] & 0xFFFF);
    // The answer depends only on the window having a target, not on the types the source offers.
    const bool accept = HasDropTarget(x.hwnd);
    Send(s, source, A(s, "XdndStatus"), static_cast<long>(x.id), accept ? 1 : 0, 0, 0,
         accept ? static_cast<long>(A(s, "XdndActionCopy")) : 0);
    return true;
  }
  if (type == A(s, "XdndLeave")) {
    g_drags.erase(x.id);
    return true;
  }
  if (type == A(s, "XdndDrop")) {
    // Copied before the entry is erased; a drop with no drag on record lands at 0, 0.
    const Drag d = g_drags.count(x.id) ? g_drags[x.id] : Drag{source, 0, 0};
    g_drags.erase(x.id);
    // The action runs after unlocking, when x may no longer exist, so it captures plain values.
    const HWND hwnd = x.hwnd;
    const ::Window ours = x.id;
    // Read and delivered on the window's thread without the backend lock:
    // the source answers on its own connection.
    actions.push_back([hwnd, ours, d, source] {
      std::vector<uint8_t> bytes;
      bool taken = false;
      if (ReadSelectionOf("XdndSelection", "text/uri-list", &bytes)) {
        const std::vector<std::wstring> files = FilesOf(std::string(bytes.begin(), bytes.end()));
        if (!files.empty()) {
          IDataObject* data = win32_CreateDropData(files, nullptr);
          taken = DeliverDrop(hwnd, POINT{d.x, d.y}, data);
          data->Release();
        }
      }
      std::lock_guard<std::mutex> g(BackendLock());
      // The session may have ended during delivery; then there is no connection to answer on.
      if (Session* live = CurrentLocked()) {
        // Sent for a failed or refused drop too, with 0 and no action, so the source can finish.
        Send(*live, source, A(*live, "XdndFinished"), static_cast<long>(ours), taken ? 1 : 0,
             taken ? static_cast<long>(A(*live, "XdndActionCopy")) : 0, 0, 0);
        XFlush(live->dpy);
      }
    });
    return true;
  }
  return false;
}

}  // namespace x11
}  // namespace win32_detail
