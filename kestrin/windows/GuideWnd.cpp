/*
 * Finds each window's controls once in InitWindow and compares a click's sender with the stored
 * pointers, so a control the skin lacks stays null and its click has no effect. The two guides
 * close themselves on their button, while RefreshWindow passes the click to its delegate and stays
 * open. RiskBkWnd takes no clicks and only swaps its background.
 */
#include "windows/GuideWnd.h"

using namespace DuiLib;

namespace {

bool ClickOn(const TNotifyUI& msg, const CControlUI* control) {
  return msg.sType == DUI_MSGTYPE_CLICK && control && msg.pSender == control;
}

}  // namespace

void GuideWnd::InitWindow() { know_button_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnKnow")); }

void GuideWnd::Notify(TNotifyUI& msg) {
  if (ClickOn(msg, know_button_)) Close(kKnown);
}

void GuideWnd::OnFinalMessage(HWND hWnd) {
  // The base class still works on this object here, so its call comes before the delete.
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

void RefreshWindow::InitWindow() {
  refresh_button_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"refresh_button"));
}

void RefreshWindow::Notify(TNotifyUI& msg) {
  if (ClickOn(msg, refresh_button_) && delegate_) delegate_->OnRefreshClick();
}

void RefreshWindow::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

void RiskBkWnd::InitWindow() { main_layout_ = m_PaintManager.FindControl(L"main_layout"); }

void RiskBkWnd::SetRiskLevel(int level) {
  const wchar_t* frame = nullptr;
  if (level == 0 || level == 1) frame = L"images/risk/red_bk.png";
  else if (level == 6) frame = L"images/risk/bk.png";
  // A call before InitWindow has found the layout is dropped and not remembered, so the level has
  // to be set again after creation.
  if (!frame || !main_layout_) return;
  main_layout_->SetBkImage(frame);
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

void RiskBkWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

LRESULT ui_eraser_guide::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // A child window over the board: no caption, before the kit builds it.
  if (uMsg == WM_CREATE) {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void ui_eraser_guide::InitWindow() {
  close_button_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btn_close"));
}

void ui_eraser_guide::Notify(TNotifyUI& msg) {
  if (ClickOn(msg, close_button_)) Close(kKnown);
}

void ui_eraser_guide::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
