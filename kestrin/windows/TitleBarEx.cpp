/*
 * Keeps maximise and restore as a pair of which one at most is visible, and forwards clicks and
 * moves to the delegate. The mode picks both the skin and the buttons that show.
 */
#include "windows/TitleBarEx.h"

using namespace DuiLib;

void TitleBarEx::InitWindow() {
  SetWindowTextW(m_hWnd, L"TitleBar");
  m_pMaxBtn = m_PaintManager.FindControl(L"btnMax");
  m_pMinBtn = m_PaintManager.FindControl(L"btnMin");
  m_pCloseBtn = m_PaintManager.FindControl(L"btnClose");
  m_pRestoreBtn = m_PaintManager.FindControl(L"btnRestore");
  if (m_nMode != 0) {
    if (m_pMaxBtn) m_pMaxBtn->SetVisible(true);
    if (m_pRestoreBtn) m_pRestoreBtn->SetVisible(false);
    return;
  }
  // Mode 0 leaves only the close button, whatever the skin shows at first.
  for (CControlUI* c : {m_pMaxBtn, m_pRestoreBtn, m_pMinBtn})
    if (c) c->SetVisible(false);
}

void TitleBarEx::ShowRestore() {
  if (m_pMaxBtn) m_pMaxBtn->SetVisible(false);
  if (m_pRestoreBtn) m_pRestoreBtn->SetVisible(true);
  // Changes the bar alone: the delegate is not told, so an owner that maximised itself can call
  // this without being called back.
  m_bMaximized = true;
}

void TitleBarEx::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && m_pDelegate) {
    if (msg.pSender == m_pCloseBtn) return m_pDelegate->OnTitleBarClose();
    if (msg.pSender == m_pMinBtn) return m_pDelegate->OnTitleBarMinimize();
    if (msg.pSender == m_pMaxBtn) {
      // The buttons and flag change before the delegate is called, so IsMaximized already gives
      // the new state inside the callback; restore keeps the same order.
      ShowRestore();
      return m_pDelegate->OnTitleBarMaximize();
    }
    if (msg.pSender == m_pRestoreBtn) {
      m_bMaximized = false;
      if (m_pMaxBtn) m_pMaxBtn->SetVisible(true);
      if (m_pRestoreBtn) m_pRestoreBtn->SetVisible(false);
      return m_pDelegate->OnTitleBarRestore();
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT TitleBarEx::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  // A hidden bar is only being placed by its owner, not dragged.
  if (uMsg == WM_MOVE && m_pDelegate && IsWindowVisible(m_hWnd)) {
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    m_pDelegate->OnTitleBarMoved(rc.left, rc.top);
  }
  return 0;
}

void TitleBarEx::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
