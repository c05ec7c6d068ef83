// The board chrome's copy of the program's tooltip builds from this
// library's own skin archive.
#include "common/windows/Tooltip.h"

#include <gtest/gtest.h>

using namespace DuiLib;

namespace {

HMODULE OwnModule() {
  // The address of a static in this code identifies the module it was linked into, be it the
  // program or a library.
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

TEST(AulixTooltip, BuildsFromTheLibrarysSkin) {
  // Has to precede Create, which looks for the skin in this instance.
  CPaintManagerUI::SetInstance(OwnModule());
  auto* tip = new Tooltip;
  ASSERT_NE(tip->Create(nullptr, L"tooltip", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  // DuiLib's name for an archive loaded from memory instead of a file.
  EXPECT_EQ(CPaintManagerUI::GetResourceZip().str(), L"membuffer");
  ASSERT_NE(tip->m_PaintManager.FindControl(L"tiptext_label"), nullptr);
  tip->ShowTip("");
  RECT r{};
  GetWindowRect(tip->GetHWND(), &r);
  // With no text, only the tooltip's bare frame is left.
  EXPECT_EQ(r.right - r.left, 20);
  EXPECT_EQ(r.bottom - r.top, 26);
  EXPECT_TRUE(IsWindowVisible(tip->GetHWND()));
  DestroyWindow(tip->GetHWND());
}

}  // namespace
