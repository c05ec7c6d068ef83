// The classroom window's place in the classroom library's benchmarks: a
// 1000 x 725 kit window that hands the pages' WM_UI_MESSAGE records on, and
// the module whose resources hold the library's skin.
#pragma once

#include "UIMessage.h"
#include "UIlib.h"

namespace bench {

inline HMODULE OwnModule() {
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

class ClassroomOwnerWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"bench_classroom"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"1000,725\"><VerticalLayout bkcolor=\"#FF30343A\" /></Window>";
  }
  LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
    if (message != WM_UI_MESSAGE) return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
    handled = TRUE;
    DispatchUIMessage(reinterpret_cast<UIMessage*>(wParam));
    return 0;
  }
};

}  // namespace bench
