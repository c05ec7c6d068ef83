/*
 * Centres the notice, closes it with kConfirm on a click of btnOK and leaves other notifications
 * to the base.
 */
#include "windows/NotifyWnd.h"

using namespace DuiLib;

void NotifyWnd::InitWindow() {
  m_pBtnOK = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnOK"));
  m_pTip = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"tip"));
  CenterWindow();
}

void NotifyWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"btnOK") return Close(kConfirm);
  WindowImplBase::Notify(msg);
}

void NotifyWnd::OnFinalMessage(HWND hWnd) {
  // The owner is told first; delete stays last because it ends the object.
  if (m_pDelegate) m_pDelegate->OnNotifyWndClosed(hWnd);
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
