#include "windows/ui_image_toast_wnd.h"

#include <glog/logging.h>

#include "common/string_util.h"
#include "windows/toast_timing.h"

void ui_image_toast_wnd::ShowImage(const std::wstring& image, int seconds) {
  if (!IsWindow(m_hWnd)) return;
  const DuiLib::TImageInfo* info = m_PaintManager.GetImageEx(image.c_str());
  if (!info) {
    // Its size is unknown, so there is nothing sensible to show.
    LOG(WARNING) << "image toast: picture cannot be loaded: " << WideToUtf8(image);
    return;
  }
  if (DuiLib::CControlUI* icon = m_PaintManager.FindControl(L"status_icon")) {
    icon->SetFixedWidth(info->nX);
    icon->SetFixedHeight(info->nY);
    icon->SetBkImage(image.c_str());
  }
  toast_timing::ShowFor(this, seconds);
}

LRESULT ui_image_toast_wnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  return toast_timing::HideOnTimer(this, uMsg, bHandled);
}

void ui_image_toast_wnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
