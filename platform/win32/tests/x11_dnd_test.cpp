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
#include "testing/xdnd_source.h"
#include "testing/xvfb.h"

namespace {

// Target stands in for an application's drop target: Drop unpacks the CF_HDROP data into files,
// notes the point, and sets dropped as its last act. The test registers it on a popup window run
// by a UI thread, then lets an XdndSource on its own X connection drag a URI list onto that
// window. The loop is pumped until the target and the source are both done. Target lives on the
// test's stack, so AddRef and Release return fixed numbers and free nothing.
class Target final : public IDropTarget {
 public:
  HRESULT QueryInterface(const IID&, void** o) override {
    *o = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The effect is left as the caller passed it, so the target accepts whatever was offered.
  HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD*) override {
    at = pt;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (data->GetData(&f, &m) == S_OK) {
      // Index 0xFFFFFFFF asks for the number of files instead of a name.
      const UINT n = DragQueryFileW(static_cast<HDROP>(m.hGlobal), 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        wchar_t name[MAX_PATH];
        DragQueryFileW(static_cast<HDROP>(m.hGlobal), i, name, MAX_PATH);
        files.push_back(name);
      }
      // The names are already copied into files, since this frees the handle they were read from.
      ReleaseStgMedium(&m);
    }
    // Set even when GetData fails, so that case shows up as a wrong file list and not as a wait
    // that runs out.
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
  // The window covers 50..170 by 60..160 on the screen, so the drop point 80,90 falls inside it.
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
  bool got = false, accepted = false, taken = false;
  {
    // Two of the four lines survive: the http address and the # line are skipped, the host is
    // dropped from the last one, and %20 and %E5%9B%BE decode to a space and 图.
    testing_support::XdndSource source(
        dpy, ours, 80, 90, "file:///tmp/a%20b.png\r\nhttp://example.com/x.png\r\n# note\r\nfile://host/tmp/%E5%9B%BE.jpg\r\n");
    ui.Run([&] { got = testing_support::PumpUntil([&] { return target.dropped.load() && source.finished(); }); });
    accepted = source.accepted();
    taken = source.taken();
  }
  EXPECT_TRUE(got);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(taken);
  ui.Run([&] {
    EXPECT_EQ(target.files, (std::vector<std::wstring>{L"/tmp/a b.png", L"/tmp/图.jpg"}));
    // The point arrives in screen coordinates; relative to the window it would be 30,30.
    EXPECT_EQ(target.at.x, 80);
    EXPECT_EQ(target.at.y, 90);
    RevokeDragDrop(hwnd);
    DestroyWindow(hwnd);
    win32_ShutdownDisplayBackend();
  });
  XCloseDisplay(dpy);
}

}  // namespace
