/*
 * Passes the state of the noise switch to the delegate as a level and hides the popup on close or
 * on loss of activation. The window is hidden, not destroyed, so the switch keeps its state for
 * the next showing.
 */
#include "windows/VoiceEnhanceWnd.h"

using namespace DuiLib;

void VoiceEnhanceWnd::InitWindow() {
  btn_ns_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"btnNs"));
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  volume_slider_ = m_PaintManager.FindControl(L"volume_slider");
}

void VoiceEnhanceWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == btn_ns_) {
      // The option has switched before it reports the click.
      if (delegate_) delegate_->SetNoiseSuppression(btn_ns_->IsSelected() ? kLevelOn : kLevelOff);
      return;
    }
    if (btn_close_ && msg.pSender == btn_close_) {
      ShowWindow(false);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT VoiceEnhanceWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // A click elsewhere deactivates the popup; the delegate hears of it after the window is hidden.
  // The message still goes on to the base class.
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) {
    ShowWindow(false);
    if (delegate_) delegate_->OnPopupHidden();
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void VoiceEnhanceWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
