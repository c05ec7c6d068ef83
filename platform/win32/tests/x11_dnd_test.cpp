// Files dropped on a window by another X client (XDND): the window's drop
// target gets the local files of the text/uri-list, and the source hears
// that the drop was taken.
#include <windows.h>
#include <win32/ole.h>

// gtest before Xlib: Xlib's macros break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/ui_loop.h"
#include "testing/xvfb.h"

namespace {

class Target final : public IDropTarget {
 public:
  HRESULT QueryInterface(const IID&, void** o) override {
    *o = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD*) override {
    at = pt;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (data->GetData(&f, &m) == S_OK) {
      const UINT n = DragQueryFileW(static_cast<HDROP>(m.hGlobal), 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        wchar_t name[MAX_PATH];
        DragQueryFileW(static_cast<HDROP>(m.hGlobal), i, name, MAX_PATH);
        files.push_back(name);
      }
      ReleaseStgMedium(&m);
    }
    dropped = true;
    return S_OK;
  }
  std::vector<std::wstring> files;
  POINTL at{};
  std::atomic<bool> dropped{false};
};

HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"dnd_test_window";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"dnd_test_window", L"drop here", WS_POPUP | WS_VISIBLE, 50, 60, 120, 100, nullptr,
                         nullptr, nullptr, nullptr);
}

TEST(X11Drop, FilesDroppedByAnotherClientReachTheDropTarget) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::XvfbDisplay xvfb;
  Target target;
  testing_support::UiThread ui;
  HWND hwnd = nullptr;
  ui.Run([&] {
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    hwnd = MakeWindow();
    ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  });
  unsigned long ours = 0;
  ui.Run([&] { testing_support::PumpUntil([&] { return (ours = win32_GetX11Window(hwnd)) != 0; }); });
  ASSERT_NE(ours, 0u);

  Display* dpy = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(dpy, nullptr);
  const ::Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [&](const char* n) { return XInternAtom(dpy, n, False); };
  const Atom uri_list = atom("text/uri-list"), selection = atom("XdndSelection");
  XSetSelectionOwner(dpy, selection, source, CurrentTime);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ours;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, ours, False, NoEventMask, &e);
    XFlush(dpy);
  };
  send("XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0);
  send("XdndPosition", 0, (80L << 16) | 90L, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
  send("XdndDrop", 0, CurrentTime, 0, 0);

  // The source's side: answer for the selection, hear the status and the end.
  std::atomic<bool> stop{false}, accepted{false}, finished{false}, taken{false};
  std::thread peer([&] {
    const std::string list = "file:///tmp/a%20b.png\r\nhttp://example.com/x.png\r\n# note\r\nfile://host/tmp/%E5%9B%BE.jpg\r\n";
    while (!stop) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == SelectionRequest) {
          XSelectionRequestEvent& r = ev.xselectionrequest;
          XSelectionEvent reply{SelectionNotify, 0, True, dpy, r.requestor, r.selection, r.target, None, r.time};
          if (r.target == uri_list) {
            XChangeProperty(dpy, r.requestor, r.property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            reply.property = r.property;
          }
          XSendEvent(dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
          XFlush(dpy);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
          accepted = (ev.xclient.data.l[1] & 1) != 0;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
          taken = (ev.xclient.data.l[1] & 1) != 0;
          finished = true;
        }
      }
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 20);
    }
  });
  bool got = false;
  ui.Run([&] { got = testing_support::PumpUntil([&] { return target.dropped.load() && finished.load(); }); });
  stop = true;
  peer.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(taken);
  ui.Run([&] {
    EXPECT_EQ(target.files, (std::vector<std::wstring>{L"/tmp/a b.png", L"/tmp/图.jpg"}));
    EXPECT_EQ(target.at.x, 80);
    EXPECT_EQ(target.at.y, 90);
    RevokeDragDrop(hwnd);
    DestroyWindow(hwnd);
    win32_ShutdownDisplayBackend();
  });
  XCloseDisplay(dpy);
}

}  // namespace
