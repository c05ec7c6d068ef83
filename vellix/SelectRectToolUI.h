// The frame that shows a sweep in the select and sweep modes: translucent
// blue with a blue outline, whatever border the modes give it.
#pragma once

#include "ToolBase.h"

namespace vellix {

class CSelectRectToolUI : public DuiLib::CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("SelectToolUI"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override { return UIFLAG_SETCURSOR; }
  void DoEvent(DuiLib::TEventUI& event) override;
  void PaintBorder(HDC hDC) override;
  bool hover() const { return hover_; }

 private:
  GripDrag drag_;
  RECT saved_{0, 0, 0, 0};
  DWORD pen_colour_ = 0xFF2A89FF;
  int pen_width_ = 1;
  bool hover_ = false;
};

}  // namespace vellix
