/*
 * Swaps the picture of the toast's status icon and leaves showing and timed hiding to
 * toast_timing; the object frees itself with its window's final message.
 */
#include "windows/ui_toast_wnd2.h"

#include "windows/toast_timing.h"

void ui_toast_wnd2::ShowImage(const std::wstring& image, int seconds) {
  if (!IsWindow(m_hWnd)) return;
  if (DuiLib::CControlUI* icon = m_PaintManager.FindControl(L"status_icon")) icon->SetBkImage(image.c_str());
  toast_timing::ShowFor(this, seconds);
}

LRESULT ui_toast_wnd2::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  return toast_timing::HideOnTimer(this, uMsg, bHandled);
}

void ui_toast_wnd2::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
