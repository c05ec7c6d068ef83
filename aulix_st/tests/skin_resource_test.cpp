// The library's skin is its own "ZIP" resource 134: the library's copy of
// the kit reads its archive from there and builds the layouts inside.
#include "UIlib.h"

#include <gtest/gtest.h>

using namespace DuiLib;

namespace {

// Tells the kit where to find the layout: the file toast.xml in the archive stored as resource
// 134.
class SkinWnd : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"aulix_skin_test"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return L"toast.xml"; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCE(134); }
};

// Finds the module that contains this code from the address of a static inside it, so the answer
// does not depend on the name of the binary or on which module started the process.
HMODULE OwnModule() {
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

TEST(AulixSkinResource, KitBuildsTheToastFromTheLibrarysArchive) {
  HMODULE module = OwnModule();
  ASSERT_NE(module, nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCE(134), L"ZIP");
  ASSERT_NE(res, nullptr);
  EXPECT_GT(SizeofResource(module, res), 0u);
  // Resource 129 must be absent, so the layout below cannot come from an archive under that
  // number.
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCE(129), L"ZIP"), nullptr);

  // The kit looks up resources in this module, so it must be set before the window is created.
  CPaintManagerUI::SetInstance(module);
  SkinWnd w;
  ASSERT_NE(w.Create(nullptr, L"toast", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  RECT rc{};
  GetWindowRect(w.GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 420);
  EXPECT_EQ(rc.bottom - rc.top, 48);
  EXPECT_NE(w.m_PaintManager.FindControl(L"tip"), nullptr);
  EXPECT_NE(w.m_PaintManager.GetImageEx(L"images/toasts/toast_bk.png"), nullptr);
  DestroyWindow(w.GetHWND());
}

}  // namespace
