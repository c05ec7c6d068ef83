/*
 * Fills the popup's five phrase controls and turns a click on one of them into its number, 1 to 5,
 * for the delegate.
 */
#include "classroom/quick_talk_wnd.h"

#include <string>

void quick_talk_wnd::InitWindow() {
  for (int i = 0; i < 5; ++i) {
    const std::wstring name = L"name" + std::to_wstring(i + 1);
    names_[i] = m_PaintManager.FindControl(name.c_str());
    if (!names_[i]) return;  // a layout without all five keeps its own texts
  }
  for (int i = 0; i < 5; ++i) names_[i]->SetText(texts_.texts[i].c_str());
}

void quick_talk_wnd::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    const std::wstring name = msg.pSender->GetName().GetData();
    for (int i = 1; i <= 5; ++i)
      if (name == L"name" + std::to_wstring(i)) {
        if (delegate_) delegate_->OnQuickTalkSelected(i);
        return;
      }
  }
}

LRESULT quick_talk_wnd::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM, BOOL& handled) {
  if (msg == WM_ACTIVATE && LOWORD(wparam) == WA_INACTIVE) ShowWindow(false);
  // Left unhandled even after hiding, so the activation message still gets its normal processing.
  handled = FALSE;
  return 0;
}

void quick_talk_wnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // The window frees itself after its last message, so it must be made with new and not deleted by
  // its owner.
  delete this;
}
