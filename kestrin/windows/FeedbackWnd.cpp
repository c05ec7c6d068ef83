/*
 * Handles the box's clicks and text changes: closing only hides the window, submitting calls the
 * delegate, and typing updates the button and the counter. Controls missing from the skin stay
 * null, so uses of them are guarded.
 */
#include "windows/FeedbackWnd.h"

#include <glog/logging.h>

#include "common/string_util.h"

using namespace DuiLib;

void FeedbackWnd::InitWindow() {
  SetIcon(107);
  m_pBtnClose = m_PaintManager.FindControl(L"btnClose");
  m_pLimitNum = m_PaintManager.FindControl(L"limit_num");
  m_pInputBox = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"input_box"));
  m_pReportBtn = m_PaintManager.FindControl(L"report_btn");
}

std::wstring FeedbackWnd::GetFeedbackText() { return m_pInputBox ? m_pInputBox->GetText().str() : std::wstring(); }

void FeedbackWnd::SetFeedbackText(const std::wstring& text) {
  if (m_pInputBox) m_pInputBox->SetText(text.c_str());
}

void FeedbackWnd::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == m_pBtnClose) ShowWindow(false, false);
    else if (msg.pSender == m_pReportBtn && m_pDelegate) m_pDelegate->OnFeedbackCommit();
  } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && msg.pSender == m_pInputBox) {
    OnTextChanged();
  }
}

void FeedbackWnd::OnTextChanged() {
  std::wstring text = GetFeedbackText();
  LOG(INFO) << "text change , count =" << text.size();
  // The tip counts as no text, so submitting is switched off; the counter keeps its last value.
  if (text == kTipText) {
    if (m_pReportBtn) m_pReportBtn->SetEnabled(false);
    return;
  }
  if (m_pReportBtn) m_pReportBtn->SetEnabled(!text.empty());
  // Counts wchar_t units: five typed letters show 5/200.
  if (m_pLimitNum) m_pLimitNum->SetText(FormatWide(L"%d/200", static_cast<int>(text.size())).c_str());
}

void FeedbackWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The object must therefore be made with new.
  delete this;
}
