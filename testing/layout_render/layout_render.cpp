// Renders one layout of a skin to PNG, for looking at layouts while
// writing them:
//
//   layout_render <skin folder or .zip> <layout.xml> <out.png> [width height]
//
// Without a size the layout's own window size is used. Exits non-zero when
// the layout cannot be built (the kit logs why).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UIlib.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"

namespace {

class LayoutWnd : public DuiLib::WindowImplBase {
 public:
  explicit LayoutWnd(std::wstring layout) : layout_(std::move(layout)) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"layout_render"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override { return layout_.c_str(); }

 private:
  std::wstring layout_;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: layout_render <skin folder or .zip> <layout.xml> <out.png> [width height]\n");
    return 2;
  }
  std::string skin = argv[1];
  std::wstring skin_w = DuiLib::Utf8ToWide(skin);
  if (EndsWith(skin, ".zip")) {
    DuiLib::CPaintManagerUI::SetResourceZip(skin_w.c_str());
    if (DuiLib::CPaintManagerUI::GetResourceZip().IsEmpty()) return 1;
  } else {
    DuiLib::CPaintManagerUI::SetResourcePath(skin_w.c_str());
  }
  LayoutWnd wnd(DuiLib::Utf8ToWide(argv[2]));
  if (!wnd.Create(nullptr, L"layout", WS_POPUP, 0, 0, 0, 0, 0)) {
    std::fprintf(stderr, "layout_render: %s cannot be built from %s\n", argv[2], argv[1]);
    return 1;
  }
  if (argc == 6) {
    int cx = std::atoi(argv[4]), cy = std::atoi(argv[5]);
    if (cx <= 0 || cy <= 0) {
      std::fprintf(stderr, "layout_render: bad size %s x %s\n", argv[4], argv[5]);
      DestroyWindow(wnd.GetHWND());
      return 2;
    }
    SetWindowPos(wnd.GetHWND(), nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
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
