// The network popup, headless: its labels from the skin, its picture, and
// hiding when another window takes activation.
#include <gtest/gtest.h>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "windows/NetState.h"

using namespace DuiLib;

namespace {

// A second top-level window that exists only to take activation from the popup. GetSkinFile
// returns the XML itself, so there is no folder to name.
class Other : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"net_state_test_other"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return L"<Window size=\"300,200\"><VerticalLayout bkcolor=\"#FFEEEEEE\" /></Window>"; }
};

// Labels are null until Create has loaded the skin, so person is checked on both sides of that
// call.
TEST(NetState, LabelsFromTheSkinWithTheirFirstTexts) {
  NetState popup;
  EXPECT_EQ(popup.person, nullptr);
  // The zero width and height are not the final size: after Create the window must measure 142 x
  // 154.
  ASSERT_NE(popup.Create(nullptr, L"net", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  struct Case {
    CLabelUI* label;
    const wchar_t* name;
    const wchar_t* text;
  } cases[] = {
      {popup.person, L"person", L"学生"},
      {popup.net_single_type, L"net_single_type", L"有线"},
      {popup.net_status, L"net_status", L"差"},
      {popup.app_type, L"app_type", L"电脑"},
      {popup.app_version, L"app_version", L"3.5.0.0"},
      {popup.net_single_intensity, L"net_single_intensity", L"差"},
      {popup.net_advise, L"net_advise", L"建议:建议靠近路由器，"},
      {popup.net_advise_next, L"net_advise_next", L"或更换成有线/4G网"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.label, nullptr) << c.name;
    // Comparing pointers catches two swapped fields that text alone would miss: net_status and
    // net_single_intensity both start as 差.
    EXPECT_EQ(c.label, popup.m_PaintManager.FindControl(c.name));
    EXPECT_EQ(c.label->GetText().str(), c.text) << c.name;
  }
  SIZE size = kit_test::WindowSize(popup.GetHWND());
  EXPECT_EQ(size.cx, 142);
  EXPECT_EQ(size.cy, 154);
  wchar_t class_name[32] = {};
  GetClassNameW(popup.GetHWND(), class_name, 32);
  EXPECT_STREQ(class_name, L"net_status");

  // What the preview fills in.
  popup.net_single_type->SetText(L"无线");
  popup.app_version->SetText(L"3.6.2.15");
  popup.ShowWindow(true);
  // The window must have painted before its picture is compared, or the comparison would see an
  // unfinished surface.
  ASSERT_TRUE(kit_test::WaitPainted(popup.GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(popup.GetHWND(), kit_test::DataPath("net_status_info.png")));
  DestroyWindow(popup.GetHWND());
}

TEST(NetState, HidesWhenAnotherWindowIsActivated) {
  NetState popup;
  ASSERT_NE(popup.Create(nullptr, L"net", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  Other other;
  ASSERT_NE(other.Create(nullptr, L"other", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  popup.ShowWindow(true, true);
  SetActiveWindow(popup.GetHWND());
  // A precondition: if the popup never held activation, the hiding checked below would prove
  // nothing.
  ASSERT_EQ(GetActiveWindow(), popup.GetHWND());
  EXPECT_TRUE(IsWindowVisible(popup.GetHWND()));

  other.ShowWindow(true, true);
  SetActiveWindow(other.GetHWND());
  EXPECT_FALSE(IsWindowVisible(popup.GetHWND()));

  // Shown again by its owner, it stays until it loses activation again.
  popup.ShowWindow(true, true);
  SetActiveWindow(popup.GetHWND());
  EXPECT_TRUE(IsWindowVisible(popup.GetHWND()));
  // The other window is already visible here, so activation is the one thing that changes and must
  // alone hide the popup.
  SetActiveWindow(other.GetHWND());
  EXPECT_FALSE(IsWindowVisible(popup.GetHWND()));
  DestroyWindow(other.GetHWND());
  DestroyWindow(popup.GetHWND());
}

}  // namespace
