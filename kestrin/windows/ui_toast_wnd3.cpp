/*
 * Puts a text on the control named status_icon and leaves showing and timed hiding to
 * toast_timing; the object frees itself with its window's final message.
 */
#include "windows/ui_toast_wnd3.h"

#include "windows/toast_timing.h"

void ui_toast_wnd3::ShowText(const std::wstring& text, int seconds) {
  if (!IsWindow(m_hWnd)) return;
  if (DuiLib::CControlUI* label = m_PaintManager.FindControl(L"status_icon")) label->SetText(text.c_str());
  toast_timing::ShowFor(this, seconds);
}

LRESULT ui_toast_wnd3::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  return toast_timing::HideOnTimer(this, uMsg, bHandled);
}

void ui_toast_wnd3::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
