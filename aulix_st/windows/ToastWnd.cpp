/*
 * Plays queued texts one after another through two timers. ShowToast starts ShowNext when idle;
 * ShowNext sizes the window and starts the rise timer, RiseTick moves and fades it and then starts
 * the hold timer, and HoldEnded hides it and takes the next text. showing_ stays true until the
 * queue is empty.
 */
#include "windows/ToastWnd.h"

#include "common/string_util.h"

using namespace DuiLib;

ToastWnd::~ToastWnd() {
  if (IsWindow(m_hWnd)) KillTimer(m_hWnd, kRiseTimer);
}

void ToastWnd::InitWindow() {
  layout_ = m_PaintManager.FindControl(L"layout");
  tip_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"tip"));
  loading_png_ = m_PaintManager.FindControl(L"loadingpng");
  loading_layout_ = m_PaintManager.FindControl(L"loadingLayout");
}

void ToastWnd::ShowToast(const std::string& text) {
  queue_.push_back(text);
  // The toast in progress will reach this text through HoldEnded; starting it here would cut the
  // current one short.
  if (showing_) return;
  showing_ = true;
  ShowNext();
}

void ToastWnd::ShowNext() {
  // Needs a queue that is not empty; both callers make sure of that.
  std::wstring text = AnsiToWide(queue_.front());
  queue_.pop_front();
  HDC dc = GetDC(m_hWnd);
  SIZE size = CRenderEngine::GetTextSize(dc, &m_PaintManager, text.c_str(), 0, DT_SINGLELINE);
  if (dc) ReleaseDC(m_hWnd, dc);
  // The window follows the text: one 200 pixels wide gives a window of 270 by 40.
  SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx + kPadding, kHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (tip_) {
    tip_->SetFont(0);
    tip_->SetText(text.c_str());
    tip_->SetFixedWidth(size.cx);
  }
  step_ = 0;
  SetTimer(m_hWnd, kRiseTimer, kRisePeriodMs, nullptr);
}

void ToastWnd::RiseTick() {
  // A hidden classroom holds the toast where it is.
  if (!IsWindowVisible(owner_)) return;
  RECT owner{}, self{};
  GetWindowRect(owner_, &owner);
  GetWindowRect(m_hWnd, &self);
  int width = self.right - self.left, height = self.bottom - self.top;
  int x = owner.left + (owner.right - owner.left - width) / 2;
  // The steps drawn are 0, 3, 6 and so on to 54; at 57 the rise ends, after 19 positions about 15
  // ms apart.
  if (step_ > kRiseEnd) {
    KillTimer(m_hWnd, kRiseTimer);
    SetTimer(m_hWnd, kHoldTimer, kHoldMs, nullptr);
    return;
  }
  if (!IsWindowVisible(m_hWnd)) ShowWindow(true, false);
  MoveWindow(m_hWnd, x, owner.bottom - height - step_, width, height, TRUE);
  // Opacity grows with the step: 0 at the start, 127 at step 28 if it were drawn, and 245 at 54,
  // the last one drawn.
  m_PaintManager.SetTransparent(static_cast<int>(step_ * 255.0 / kRiseEnd));
  step_ += kRiseStep;
}

void ToastWnd::HoldEnded() {
  // A window timer repeats until killed, so without this the hold would end again five seconds
  // later.
  KillTimer(m_hWnd, kHoldTimer);
  step_ = 0;
  ShowWindow(false);
  if (!queue_.empty()) {
    ShowNext();
  } else {
    showing_ = false;
  }
}

LRESULT ToastWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg != WM_TIMER) return 0;
  if (wParam == kRiseTimer) {
    RiseTick();
  } else if (wParam == kHoldTimer) {
    HoldEnded();
  } else {
    return 0;
  }
  bHandled = TRUE;
  return 0;
}

void ToastWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
