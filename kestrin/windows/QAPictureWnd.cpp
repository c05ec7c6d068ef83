/*
 * Shows a picture file as the code and passes clicks on the upload button to the delegate.
 */
#include "windows/QAPictureWnd.h"

using namespace DuiLib;

void QAPictureWnd::InitWindow() {
  qr_label_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"QR_code_label"));
  upload_button_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"up_load_picture_button"));
}

void QAPictureWnd::SetQrImage(const std::wstring& path) {
  if (qr_label_) qr_label_->SetBkImage(path.c_str());
}

void QAPictureWnd::Notify(TNotifyUI& msg) {
  // The pSender test matters when the skin lacks the button: a null sender would otherwise equal
  // the null upload_button_.
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender == upload_button_) {
    if (delegate_) delegate_->OnUploadPicture();
    return;
  }
  WindowImplBase::Notify(msg);
}

void QAPictureWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
