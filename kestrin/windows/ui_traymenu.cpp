/*
 * Turns a click on either button, or the loss of activation, into a close whose code tells the
 * caller which it was.
 */
#include "windows/ui_traymenu.h"

using namespace DuiLib;

void ui_traymenu::Notify(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  CDuiString name = msg.pSender->GetName();
  if (name == L"btnQuit") Close(kQuit);
  else if (name == L"btnShowMain") Close(kShowMain);
}

LRESULT ui_traymenu::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // A click anywhere else activates another window.
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) Close(kDeactivated);
  // Left unhandled even after Close, so the kit still processes the activation.
  bHandled = FALSE;
  return 0;
}

void ui_traymenu::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
