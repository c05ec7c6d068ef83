/*
 * Pairs the skin's controls name1 to name5 with the phrases by position, so a click on name3
 * reports 3, the phrase at index 2.
 */
#include "windows/chat/QuickTalkWnd.h"

#include "common/string_util.h"

void QuickTalkWnd::InitWindow() {
  for (int i = 0; i < 5; ++i) {
    names_[i] = m_PaintManager.FindControl((L"name" + std::to_wstring(i + 1)).c_str());
    if (!names_[i]) return;
  }
  // With no phrases, the buttons keep the skin's text and stay visible.
  if (phrases_.empty()) return;
  // Buttons beyond the phrases the service gave have nothing to send.
  for (int i = 0; i < 5; ++i) {
    if (size_t(i) < phrases_.size()) names_[i]->SetText(::Utf8ToWide(phrases_[size_t(i)]).c_str());
    else names_[i]->SetVisible(false);
  }
}

void QuickTalkWnd::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender || !delegate_) return;
  for (int i = 0; i < 5; ++i)
    if (names_[i] && msg.pSender == names_[i]) {
      delegate_->OnQuickTalk(i + 1);
      return;
    }
}

LRESULT QuickTalkWnd::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM, BOOL& handled) {
  handled = FALSE;
  // The visibility test keeps an already hidden popup from reporting again.
  if (msg == WM_ACTIVATE && LOWORD(wparam) == WA_INACTIVE && IsWindowVisible(m_hWnd)) {
    ShowWindow(false);
    if (delegate_) delegate_->OnQuickTalkHidden();
  }
  return 0;
}

void QuickTalkWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // The window frees itself here, so it must come from new.
  delete this;
}
