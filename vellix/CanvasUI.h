// A plain canvas control that ignores every event.
#pragma once

#include "UIlib.h"

namespace vellix {

class CCanvasUI : public DuiLib::CControlUI {
 public:
  LPCTSTR GetClass() const override { return _T("CanvasUI"); }
  LPVOID GetInterface(LPCTSTR name) override {
    if (name && std::wcscmp(name, L"Canvas") == 0) return this;
    return CControlUI::GetInterface(name);
  }
  void DoEvent(DuiLib::TEventUI&) override {}
};

}  // namespace vellix
