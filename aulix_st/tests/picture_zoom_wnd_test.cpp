// The classroom library's copy of the zoom bar: the program's source built
// against the library's kit, its two layouts read from the library's own
// skin archive.
#include "common/windows/picture_zoom_wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace DuiLib;

namespace {

class Recorder : public picture_zoom_wnd::Delegate {
 public:
  std::vector<std::string> calls;
  void OnZoomIn() override { calls.push_back("in"); }
  void OnZoomOut() override { calls.push_back("out"); }
  void OnRotate() override { calls.push_back("rotate"); }
};

TEST(LibraryZoomBar, BothModesBuildFromTheLibrarysSkin) {
  struct Case {
    int mode;
    SIZE size;
    const wchar_t* present;
  };
  for (const Case& c : {Case{0, {154, 40}, L"zoom_factor_label"}, Case{2, {252, 26}, L"retract_layout"}}) {
    Recorder recorder;
    auto* bar = new picture_zoom_wnd(c.mode, &recorder);
    ASSERT_NE(bar->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0), nullptr) << c.mode;
    RECT r{};
    GetClientRect(bar->GetHWND(), &r);
    EXPECT_EQ(r.right, c.size.cx) << c.mode;
    EXPECT_EQ(r.bottom, c.size.cy) << c.mode;
    EXPECT_NE(bar->m_PaintManager.FindControl(c.present), nullptr) << c.mode;
    wchar_t name[64] = {};
    GetClassNameW(bar->GetHWND(), name, 64);
    EXPECT_STREQ(name, L"picture_zoom_wnd");
    // A click on zoomOut reaches the delegate in the library's copy too.
    if (c.mode == 0) {
      bar->m_PaintManager.UpdateLayout();
      CControlUI* out = bar->m_PaintManager.FindControl(L"zoomOut");
      ASSERT_NE(out, nullptr);
      RECT pos = out->GetPos();
      const LPARAM at = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
      SendMessageW(bar->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageW(bar->GetHWND(), WM_LBUTTONUP, 0, at);
      EXPECT_EQ(recorder.calls, std::vector<std::string>{"out"});
    }
    DestroyWindow(bar->GetHWND());
  }
}

}  // namespace
