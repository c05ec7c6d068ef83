/*
 * Shows the zoom guide picture with its button, and turns a click on that button into hiding the
 * window so that it can be shown again.
 */
#include "windows/custom_nocaption_msgbox.h"

using namespace DuiLib;

void custom_nocaption_msgbox::InitWindow() {
  // Controls that the skin lacks are passed over.
  if (CControlUI* layout = m_PaintManager.FindControl(L"guide_layout")) layout->SetVisible(true);
  if (CControlUI* image = m_PaintManager.FindControl(L"guide_bk_image"))
    image->SetBkImage(L"images_st/writing_area/html_zoom_guide.png");
  if (CControlUI* button = m_PaintManager.FindControl(L"name_button_st")) button->SetVisible(true);
}

void custom_nocaption_msgbox::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"name_button_st") {
    // Hidden, not closed: the owner shows it again next time.
    ShowWindow(false);
    return;
  }
  WindowImplBase::Notify(msg);
}

void custom_nocaption_msgbox::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Must stay last, since no member may be used after it.
  delete this;
}
