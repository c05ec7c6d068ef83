#include "windows/ui_end_class_tip.h"

#include "common/string_util.h"

using namespace DuiLib;

void ui_end_class_tip::InitWindow() {
  m_Shadow.Create(&m_PaintManager);
  m_Shadow.SetImage(L"shadow.png");
  m_Shadow.SetShadowCorner(RECT{23, 13, 23, 33});
  m_Shadow.ShowShadow(true);
  int h = m_nSeconds / 3600, m = m_nSeconds % 3600 / 60, s = m_nSeconds % 60;
  if (CControlUI* time = m_PaintManager.FindControl(L"lbTimeTip"))
    time->SetText(FormatWide(L"您已经上课%02d:%02d:%02d，", h, m, s).c_str());
  if (CControlUI* question = m_PaintManager.FindControl(L"lbTimeTip1")) {
    question->SetText(m_bRecording ? L"确定结束语音总结并下课？" : L"课堂总结未完成，确定要下课吗？");
    question->SetVisible(true);
  }
  if (CControlUI* info = m_PaintManager.FindControl(L"lbInfoTip"))
    info->SetText(L"下课后将不能进入该教室，点击取消可继续语音总结");
}

void ui_end_class_tip::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"btnOK") return Close(kConfirm);
    if (name == L"btnCancle" || name == L"btnClose") return Close(kCancel);
  }
  WindowImplBase::Notify(msg);
}

void ui_end_class_tip::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
