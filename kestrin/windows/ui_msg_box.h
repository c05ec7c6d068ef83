// The generic question box, driven by an option record. Its creator owns
// the object and frees it once Show has returned.
#pragma once

#include <string>

#include "windows/skin_window.h"

struct MsgBoxOptions {
  HWND parent = nullptr;
  int width = 280;
  int height = 190;
  std::wstring tip;
  std::wstring content;  // grey second line; its row is hidden when empty
  int option = 1;        // not looked at by the box
  std::wstring ok_text = L"确 定";
  std::wstring cancel_text = L"取 消";
  bool modal = true;
};

class ui_msg_box : public DuiLib::WindowImplBase {
 public:
  static constexpr BYTE kConfirm = 1;
  static constexpr BYTE kOther = 0;

  ui_msg_box() = default;
  // Modal: the choice (kConfirm for the confirm button, kOther for any
  // other way out). Modeless: shows the box and returns kConfirm.
  BYTE Show(const MsgBoxOptions& options);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"msg_box"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_msg_box.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  BYTE m_choice = kOther;
};
