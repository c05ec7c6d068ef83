// The classroom's prompt with the QR code through which the student sends
// the teacher a photo of a question, and a button to upload a picture from
// the computer instead. The owner makes it once and hides it; it has no
// close button. Made with new; deletes itself once its window is gone.
#pragma once

#include <string>

#include "windows/skin_window.h"

class QAPictureWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    // The user wants to upload a picture of their own.
    virtual void OnUploadPicture() = 0;
    // Part of the owner's interface; this window never calls it.
    virtual void OnQAPictureClosed() = 0;
    virtual ~Delegate() = default;
  };

  explicit QAPictureWnd(Delegate* delegate) : delegate_(delegate) {}

  // The picture file shown as the code; nothing before the window exists.
  void SetQrImage(const std::wstring& path);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qa_picture_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"qa_picture_wnd_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CLabelUI* qr_label_ = nullptr;
  DuiLib::CButtonUI* upload_button_ = nullptr;
  Delegate* delegate_;
};
