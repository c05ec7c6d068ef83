/*
 * Passes clicks on close, minimise and report to the delegate, along with the strip's position
 * after each move. Maximise, restore and report start hidden, and the maximise and restore
 * callbacks are not called from here.
 */
#include "windows/TitleBar.h"

using namespace DuiLib;

void TitleBar::InitWindow() {
  SetWindowTextW(m_hWnd, L"Title");
  m_pBtnClose = m_PaintManager.FindControl(L"btnClose");
  m_pBtnMin = m_PaintManager.FindControl(L"btnMin");
  m_pBtnMax = m_PaintManager.FindControl(L"btnMax");
  m_pBtnRestore = m_PaintManager.FindControl(L"btnRestore");
  m_pBtnReport = m_PaintManager.FindControl(L"btn_report");
  for (CControlUI* hidden : {m_pBtnMax, m_pBtnRestore, m_pBtnReport})
    if (hidden) hidden->SetVisible(false);
}

void TitleBar::Notify(TNotifyUI& msg) {
  // Without a delegate clicks do nothing, and no notification is passed on to the base.
  if (!m_pDelegate || msg.sType != L"click") return;
  if (msg.pSender == m_pBtnClose) {
    m_pDelegate->OnClose();
  } else if (msg.pSender == m_pBtnMin) {
    m_pDelegate->OnMinimize();
  } else if (msg.pSender == m_pBtnReport) {
    m_pDelegate->OnReport();
  }
}

LRESULT TitleBar::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg == WM_MOVE && m_pDelegate) {
    RECT r{};
    GetWindowRect(m_hWnd, &r);
    // The window rectangle is in screen coordinates, so the owner gets a screen position.
    m_pDelegate->OnTitleBarMoved(r.left, r.top);
  }
  return 0;
}

void TitleBar::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
