// The library's skin is its own "ZIP" resource 134: the library's copy of
// the kit reads its archive from there and builds the layouts inside.
#include "UIlib.h"

#include <gtest/gtest.h>

using namespace DuiLib;

namespace {

class SkinWnd : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"vellix_skin_test"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return L"pen_icon.xml"; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCE(134); }
};

// The address of a static compiled into this code lies inside the module it is linked into, so the
// lookup yields that module even when it is a DLL and not the executable.
HMODULE OwnModule() {
  static const int anchor = 0;
  HMODULE module = nullptr;
  // On failure module stays null, which the test's first assertion catches.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

TEST(VellixSkinResource, KitBuildsThePenIconFromTheLibrarysArchive) {
  HMODULE module = OwnModule();
  ASSERT_NE(module, nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCE(134), L"ZIP");
  ASSERT_NE(res, nullptr);
  EXPECT_GT(SizeofResource(module, res), 0u);

  // This must precede Create, since the kit uses the instance to register the window class and
  // find the skin resource.
  CPaintManagerUI::SetInstance(module);
  SkinWnd w;
  // Created with zero size and without WS_VISIBLE, so the 80 by 40 checked below has to come from
  // the skin.
  ASSERT_NE(w.Create(nullptr, L"pen", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  // A hidden window gets no paint to trigger layout, so it is forced here before control widths
  // are read.
  w.m_PaintManager.UpdateLayout();
  RECT rc{};
  GetWindowRect(w.GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 80);
  EXPECT_EQ(rc.bottom - rc.top, 40);
  CControlUI* icon = w.m_PaintManager.FindControl(L"lable_icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetWidth(), 22);
  CControlUI* name = w.m_PaintManager.FindControl(L"label_name");
  ASSERT_NE(name, nullptr);
  // The two widths fill the window: 22 + 58 = 80.
  EXPECT_EQ(name->GetWidth(), 58);
  for (const wchar_t* pen : {L"penIcon/pen_black.png", L"penIcon/pen_blue.png", L"penIcon/pen_green.png",
                             L"penIcon/pen_orange.png", L"penIcon/pen_red.png"})
    EXPECT_NE(w.m_PaintManager.GetImageEx(pen), nullptr) << pen;
  DestroyWindow(w.GetHWND());
}

}  // namespace
