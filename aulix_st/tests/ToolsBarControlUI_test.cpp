// The tools bar in a kit window: its width from the visible tools, the
// advanced group shown and hidden by its expand option, a layout without
// them, and what it looks like both ways.
#include "controls/ToolsBarControlUI.h"

#include <gtest/gtest.h>

#include "aulix_st/tests/window_support.h"
#include "windows/AulixSkin.h"
#include "testing/window_png.h"

namespace {

class Host : public DuiLib::WindowImplBase {
 public:
  explicit Host(const wchar_t* layout = nullptr) : layout_(layout) {}
  CToolsBarControlUI* bar = nullptr;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tools_bar_host"; }
  // The classroom window's skin archive, where the bar finds its layout.
  AULIX_SKIN_WINDOW
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"400,60\"><HorizontalLayout bkcolor=\"#FF30343A\" inset=\"10,10,10,10\">"
           L"<ToolsBarControl name=\"tools_bar_control\" height=\"40\" /><Control /></HorizontalLayout></Window>";
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    if (std::wcscmp(name, L"ToolsBarControl") != 0) return nullptr;
    bar = layout_ ? new CToolsBarControlUI(layout_) : new CToolsBarControlUI();
    return bar;
  }

 private:
  const wchar_t* layout_;
};

class ToolsBar : public ::testing::Test {
 protected:
  void SetUp() override { aulix_test::UseLibrarySkin(); }
  void Open(Host* host) {
    ASSERT_NE(host->Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    host->m_PaintManager.UpdateLayout();
    ASSERT_NE(host->bar, nullptr);
  }
  void Shot(Host* host, const std::string& name) {
    host->m_PaintManager.UpdateLayout();
    host->m_PaintManager.PaintNow();
    const std::string path = aulix_test::ShotPath(name);
    ASSERT_TRUE(testing_support::SaveWindowPng(host->GetHWND(), path));
    std::printf("screenshot: %s\n", path.c_str());
  }
};

TEST_F(ToolsBar, WidthFollowsTheVisibleTools) {
  Host host;
  Open(&host);
  EXPECT_EQ(host.bar->GetFixedWidth(), 5 * 42);
  EXPECT_EQ(host.bar->GetInterface(L"ToolsBarControl"), host.bar);
  DuiLib::CControlUI* advance = host.m_PaintManager.FindControl(L"advance_layout");
  ASSERT_NE(advance, nullptr);
  EXPECT_FALSE(advance->IsVisible());
  EXPECT_NE(host.m_PaintManager.FindControl(L"optPenSelect"), nullptr);
  Shot(&host, "tools_bar.png");

  // Unchecking the expand option shows the advanced group: the eye-care
  // button is listed there too and counts again.
  auto* extend = static_cast<DuiLib::COptionUI*>(host.m_PaintManager.FindControl(L"btnExtence")->GetInterface(L"Option"));
  extend->Selected(false);
  EXPECT_TRUE(advance->IsVisible());
  EXPECT_EQ(host.bar->GetFixedWidth(), 6 * 42);
  Shot(&host, "tools_bar_advanced.png");
  // A hidden tool takes no room once the width is recomputed.
  host.m_PaintManager.FindControl(L"mark_button")->SetVisible(false);
  host.bar->UpdateWidth();
  EXPECT_EQ(host.bar->GetFixedWidth(), 5 * 42);
  extend->Selected(true);
  EXPECT_FALSE(advance->IsVisible());
  EXPECT_EQ(host.bar->GetFixedWidth(), 4 * 42);
  DestroyWindow(host.GetHWND());
}

TEST_F(ToolsBar, ALayoutWithoutTheAdvancedGroupStillInitialises) {
  Host host(L"<HorizontalLayout><Option name=\"optPenSelect\" width=\"32\" />"
            L"<Option name=\"qa_button\" width=\"32\" /><Button name=\"mark_button\" width=\"32\" /></HorizontalLayout>");
  Open(&host);
  EXPECT_EQ(host.bar->GetFixedWidth(), 2 * 42);  // qa_button is advanced only
  DestroyWindow(host.GetHWND());
  Host empty(L"<Nothing");
  Open(&empty);
  EXPECT_EQ(empty.bar->GetCount(), 0);
  EXPECT_EQ(empty.bar->GetFixedWidth(), 0);
  DestroyWindow(empty.GetHWND());
}

}  // namespace
