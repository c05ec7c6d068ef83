/*
 * Runs the toast off one timer: ShowToast starts it, its first tick closes the window, and the
 * final message frees the object.
 */
#include "windows/FeedbackToastWnd.h"

void FeedbackToastWnd::ShowToast() {
  if (!IsWindow(m_hWnd) || IsWindowVisible(m_hWnd)) return;
  CenterWindow();
  ShowWindow(true, true);
  SetTimer(m_hWnd, kTimerClose, kShowMs, nullptr);
}

LRESULT FeedbackToastWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = uMsg == WM_TIMER && wParam == kTimerClose;
  if (bHandled) {
    // Window timers repeat until killed.
    KillTimer(m_hWnd, kTimerClose);
    Close();
  }
  return 0;
}

void FeedbackToastWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
