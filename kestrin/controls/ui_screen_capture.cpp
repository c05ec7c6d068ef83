/*
 * Hides its window on a click on the close button or when a timer, started at each showing, runs
 * out.
 */
#include "controls/ui_screen_capture.h"

using namespace DuiLib;

void ui_screen_capture::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"btnClose") {
    ShowWindow(false);
    return;
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_screen_capture::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_SHOWWINDOW && wParam == 1) {
    // A new showing restarts the half second.
    SetTimer(m_hWnd, kHideTimer, kFlashMs, nullptr);
  } else if (uMsg == WM_TIMER && wParam == kHideTimer) {
    // A window timer repeats until killed, so it is stopped at its first tick.
    KillTimer(m_hWnd, kHideTimer);
    ShowWindow(false);
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
