#include "windows/ui_end_class_tip_for_teacher.h"

#include "common/string_util.h"

using namespace DuiLib;

void ui_end_class_tip_for_teacher::InitWindow() {
  int h = m_nSeconds / 3600, m = m_nSeconds % 3600 / 60, s = m_nSeconds % 60;
  if (CControlUI* time = m_PaintManager.FindControl(L"lbTimeTip"))
    time->SetText(FormatWide(L"%02d:%02d:%02d", h, m, s).c_str());
}

void ui_end_class_tip_for_teacher::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"btnOK") return Close(kConfirm);
    if (name == L"btnCancle") return Close(kCancel);
  }
  WindowImplBase::Notify(msg);
}

void ui_end_class_tip_for_teacher::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
