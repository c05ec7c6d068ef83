/*
 * Finds the column's buttons, gives them their pressed images and sends clicks to the delegate.
 * The customer-service button starts hidden; a click on it or on its red dot leads to the same
 * callback.
 */
#include "windows/ToolsBar.h"

using namespace DuiLib;

void ToolsBar::InitWindow() {
  SetWindowTextW(m_hWnd, L"tools_bar");
  m_pBtnSetting = m_PaintManager.FindControl(L"btnSettingtc");
  m_pBtnIm = m_PaintManager.FindControl(L"btnImtc");
  m_pBtnInforemind = m_PaintManager.FindControl(L"btnInforemind");
  if (m_pBtnIm) {
    m_pBtnIm->SetVisible(false);
    if (auto* button = static_cast<CButtonUI*>(m_pBtnIm->GetInterface(L"Button")))
      button->SetPushedImage(L"images/tools_bar/im_focus_st.png");
  }
  if (m_pBtnSetting) {
    // GetInterface gives null when the control is not a button, so the pressed image is set only
    // where the cast is valid.
    if (auto* button = static_cast<CButtonUI*>(m_pBtnSetting->GetInterface(L"Button")))
      button->SetPushedImage(L"images/tools_bar/main_setting_focus_st.png");
  }
}

void ToolsBar::Notify(TNotifyUI& msg) {
  if (!m_pDelegate || msg.sType != L"click") return;
  if (msg.pSender == m_pBtnSetting) {
    m_pDelegate->OnSettingClick();
  } else if (msg.pSender == m_pBtnIm || msg.pSender == m_pBtnInforemind) {
    m_pDelegate->OnImClick();
  }
}

void ToolsBar::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
