// Renders one layout of a skin, for looking at layouts while writing them:
//
//   layout_render <skin folder or .zip> <layout.xml> <out.png> [width height]
//   layout_render --show <skin folder or .zip> <layout.xml> [width height]
//
// The first form writes the picture (headless). --show opens the layout as
// a real X window on $DISPLAY, titled with the layout's name, and keeps it
// until it is closed (scripts/xshot can shoot it). Without a size the
// layout's own window size is used. Exits non-zero when the layout cannot
// be built (the kit logs why).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UIlib.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "win32/display.h"

namespace {

constexpr char kUsage[] =
    "usage: layout_render <skin folder or .zip> <layout.xml> <out.png> [width height]\n"
    "       layout_render --show <skin folder or .zip> <layout.xml> [width height]\n";

class LayoutWnd : public DuiLib::WindowImplBase {
 public:
  explicit LayoutWnd(std::wstring layout) : layout_(std::move(layout)) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"layout_render"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override { return layout_.c_str(); }
  LRESULT OnDestroy(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
    PostQuitMessage(0);
    return WindowImplBase::OnDestroy(msg, wparam, lparam, handled);
  }

 private:
  std::wstring layout_;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
  if (show) {
    --argc;
    ++argv;
  }
  // skin, layout, [out], [width height]
  int fixed = show ? 3 : 4;
  if (argc != fixed && argc != fixed + 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string skin = argv[1];
  std::wstring skin_w = DuiLib::Utf8ToWide(skin);
  if (EndsWith(skin, ".zip")) {
    DuiLib::CPaintManagerUI::SetResourceZip(skin_w.c_str());
    if (DuiLib::CPaintManagerUI::GetResourceZip().IsEmpty()) {
      std::fprintf(stderr, "layout_render: cannot read the skin archive %s\n", argv[1]);
      return 1;
    }
  } else {
    DuiLib::CPaintManagerUI::SetResourcePath(skin_w.c_str());
  }
  if (show && win32_SelectDisplayBackend("x11") != WIN32_DISPLAY_X11) {
    std::fprintf(stderr, "layout_render: no X display (DISPLAY=%s)\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
    return 1;
  }
  std::wstring layout = DuiLib::Utf8ToWide(argv[2]);
  LayoutWnd wnd(layout);
  if (!wnd.Create(nullptr, layout.c_str(), WS_POPUP, 0, 0, 0, 0, 0)) {
    std::fprintf(stderr, "layout_render: %s cannot be built from %s\n", argv[2], argv[1]);
    return 1;
  }
  if (argc == fixed + 2) {
    int cx = std::atoi(argv[fixed]), cy = std::atoi(argv[fixed + 1]);
    if (cx <= 0 || cy <= 0) {
      std::fprintf(stderr, "layout_render: bad size %s x %s\n", argv[fixed], argv[fixed + 1]);
      DestroyWindow(wnd.GetHWND());
      return 2;
    }
    SetWindowPos(wnd.GetHWND(), nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
  }
  if (show) {
    wnd.CenterWindow();
    wnd.ShowWindow(true, true);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    win32_ShutdownDisplayBackend();
    return 0;
  }
  wnd.ShowWindow(true, false);
  bool painted = testing_support::PumpUntil([&] {
    RECT r;
    return !GetUpdateRect(wnd.GetHWND(), &r, FALSE);
  });
  bool saved = painted && testing_support::SaveWindowPng(wnd.GetHWND(), argv[3]);
  DestroyWindow(wnd.GetHWND());
  if (!saved) {
    std::fprintf(stderr, "layout_render: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
