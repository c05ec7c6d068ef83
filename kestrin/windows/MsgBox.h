// A titled two-button question box. Made with new; deletes itself once its
// window is gone.
#pragma once

#include <string>

#include "windows/skin_window.h"

class MsgBox : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kConfirm = 1;
  static constexpr UINT kCancel = 2;

  // Texts in the system code page; call before the window is created.
  void SetTexts(const std::string& title, const std::string& content);
  // The confirm and cancel buttons' texts instead of the layout's.
  void SetButtonTexts(const std::string& confirm, const std::string& cancel);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"msg_box_ex"; }
  DuiLib::CDuiString GetSkinFile() override { return L"msg_box.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  std::string m_title;
  std::string m_content;
  std::string m_confirm;
  std::string m_cancel;
};
