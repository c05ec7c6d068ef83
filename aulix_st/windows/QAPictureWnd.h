// The question prompt: a QR code to scan with a phone, or a local picture
// to upload instead. Created once and shown again after each close.
#pragma once

#include <string>

#include "windows/AulixSkin.h"

class QAPictureWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnUploadLocalPicture() = 0;
    virtual void OnQuestionWindowClosed() = 0;
    virtual ~Delegate() = default;
  };

  explicit QAPictureWnd(Delegate* delegate) : delegate_(delegate) {}

  // `path` in the system code page.
  void SetQRCodeImage(const std::string& path);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qa_picture_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"qa_picture_wnd_st.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* qr_code_label_ = nullptr;
  DuiLib::CControlUI* upload_button_ = nullptr;
  Delegate* delegate_;
};
