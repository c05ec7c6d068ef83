/*
 * Turns clicks on the bar's buttons, and moves of the bar itself, into calls on the delegate,
 * which acts on the real window. The bar keeps only the maximised flag and swaps the maximise and
 * restore buttons to match it.
 */
#include "windows/TitleBarWnd.h"

using namespace DuiLib;

void TitleBarWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"TitleBar");
  btn_min_ = m_PaintManager.FindControl(L"btnMin");
  btn_restore_ = m_PaintManager.FindControl(L"btnRestore");
  btn_max_ = m_PaintManager.FindControl(L"btnMax");
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  // These start hidden; ShowRestore first reveals restore, and a click on restore reveals
  // maximise.
  for (CControlUI* c : {btn_max_, btn_restore_, btn_min_})
    if (c) c->SetVisible(false);
}

void TitleBarWnd::ShowRestore() {
  maximized_ = true;
  if (btn_max_) btn_max_->SetVisible(false);
  if (btn_restore_) btn_restore_->SetVisible(true);
}

void TitleBarWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && delegate_) {
    if (msg.pSender == btn_close_) return delegate_->RequestClose();
    if (msg.pSender == btn_min_) return delegate_->RequestMinimize();
    if (msg.pSender == btn_max_) {
      // Flag and buttons change before the delegate is called, so IsMaximized already gives the
      // new state inside RequestMaximize.
      ShowRestore();
      return delegate_->RequestMaximize();
    }
    if (msg.pSender == btn_restore_) {
      maximized_ = false;
      if (btn_max_) btn_max_->SetVisible(true);
      btn_restore_->SetVisible(false);
      return delegate_->RequestRestore();
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT TitleBarWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  // Left unhandled so that the window's normal processing of the message still runs.
  bHandled = FALSE;
  // A hidden bar is only being placed by its owner, not dragged.
  if (uMsg == WM_MOVE && delegate_ && IsWindowVisible(m_hWnd)) {
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    delegate_->RequestMove(rc.left, rc.top);
  }
  return 0;
}

void TitleBarWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
