// The three-picture guide over the classroom: each click shows the next
// picture, the third closes it. Made with new; deletes itself once its
// window is gone.
#pragma once

#include "windows/AulixSkin.h"

class ClassroomGuideWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kDone = 1;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"guide_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"guide_wnd_st.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* top_layout_ = nullptr;
  DuiLib::CControlUI* button_01_ = nullptr;
  DuiLib::CControlUI* button_02_ = nullptr;
  DuiLib::CControlUI* button_03_ = nullptr;
  DuiLib::CControlUI* label1_ = nullptr;
  DuiLib::CControlUI* label2_ = nullptr;
};
