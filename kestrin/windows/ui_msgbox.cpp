/*
 * Fills a message box for one of several preset questions and closes it with the code of the
 * button pressed. SetTexts may run before or after creation: the tip is stored for InitWindow,
 * which looks up the controls and fills them by type, while a later call writes straight to the
 * tip control. Notify hands the result to Close, and the object is freed once the window is gone.
 */
#include "windows/ui_msgbox.h"

using namespace DuiLib;

void ui_msgbox::SetTexts(const std::wstring& title, const std::wstring& tip) {
  m_sTitle = title;
  m_sTip = tip;
  if (IsWindow(m_hWnd) && m_pTip) m_pTip->SetText(m_sTip.c_str());
}

// Controls that were not found are null and skipped; for kTypeLayoutOnly the spacer is not even
// looked up.
void ui_msgbox::ShowButtons(bool cancel) {
  if (m_pBtnCancel) m_pBtnCancel->SetVisible(cancel);
  if (m_pCtrl) m_pCtrl->SetVisible(cancel);
  if (m_pBtnOK) m_pBtnOK->SetVisible(true);
}

void ui_msgbox::TopmostAt(int cx, int cy) {
  // A width of 0 keeps the layout's own size, because SWP_NOSIZE makes the call ignore cx and cy.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, cx, cy, SWP_NOMOVE | (cx > 0 ? 0 : SWP_NOSIZE));
}

void ui_msgbox::InitWindow() {
  m_pBtnCancel = m_PaintManager.FindControl(L"btnCancle");
  m_pBtnOK = m_PaintManager.FindControl(L"btnOK");
  m_pTip = m_PaintManager.FindControl(L"tip");
  if (m_nType != kTypeLayoutOnly) {
    m_pHeader = m_PaintManager.FindControl(L"header");
    m_pHeaderText = m_PaintManager.FindControl(L"header_text");
    m_pCtrl = m_PaintManager.FindControl(L"ctrl");
  }
  switch (m_nType) {
    case kTypeNotice:
    case kTypeConfirm:
      if (m_pHeader) m_pHeader->SetVisible(false);
      ShowButtons(m_nType == kTypeConfirm);
      if (m_pBtnCancel) m_pBtnCancel->SetText(L"取 消");
      if (m_pBtnOK) m_pBtnOK->SetText(L"确 认");
      if (m_pTip) m_pTip->SetText(m_sTip.c_str());
      TopmostAt(280, 200);
      break;
    case kTypeVoiceSummary:
      if (m_pHeader) m_pHeader->SetVisible(true);
      if (m_pHeaderText) m_pHeaderText->SetText(L"您要开始进行语音总结吗？");
      ShowButtons(true);
      if (m_pBtnCancel) m_pBtnCancel->SetText(L"返回上页");
      if (m_pBtnOK) m_pBtnOK->SetText(L"确定");
      if (m_pTip)
        m_pTip->SetText(L"点击确定开始录音，课后会将这段录音放到试听课报告中；若还未准备好，请点击返回上一页。");
      TopmostAt(280, 200);
      break;
    case kTypeLayoutOnly:
      ShowButtons(true);
      if (m_pTip && !m_sTip.empty()) m_pTip->SetText(m_sTip.c_str());
      TopmostAt(0, 0);
      break;
    // An unlisted type keeps the layout's own texts and size and is just centred.
    default:
      break;
  }
  CenterWindow();
}

void ui_msgbox::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"btnCancle") return Close(kCancel);
    if (name == L"btnOK") return Close(kConfirm);
  }
  WindowImplBase::Notify(msg);
}

void ui_msgbox::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Must stay the last statement, as no member may be touched afterwards.
  delete this;
}
