/*
 * Shows a QR code image and turns clicks on its two buttons into delegate calls. Closing hides the
 * window and keeps it alive, so it can be shown again.
 */
#include "windows/QAPictureWnd.h"

#include "common/string_util.h"

using namespace DuiLib;

void QAPictureWnd::InitWindow() {
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  qr_code_label_ = m_PaintManager.FindControl(L"QR_code_label");
  upload_button_ = m_PaintManager.FindControl(L"up_load_picture_button");
}

void QAPictureWnd::SetQRCodeImage(const std::string& path) {
  if (qr_code_label_) qr_code_label_->SetBkImage(AnsiToWide(path).c_str());
}

void QAPictureWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == btn_close_) {
      // The delegate hears of the close while the window is still visible; hiding follows.
      if (delegate_) delegate_->OnQuestionWindowClosed();
      ShowWindow(false);
      return;
    }
    if (msg.pSender == upload_button_) {
      if (delegate_) delegate_->OnUploadLocalPicture();
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

void QAPictureWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
