// The drawing container holding the shape controls of the page shown.
#pragma once

#include "ToolBase.h"

namespace vellix {

class CCanvasContainerUI : public DuiLib::CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("CanvasContainerUI"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override { return UIFLAG_SETCURSOR; }
  void DoEvent(DuiLib::TEventUI& event) override;
  void PaintBorder(HDC hDC) override;

 private:
  GripDrag drag_;
};

}  // namespace vellix
