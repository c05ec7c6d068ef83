// A tool window with three buttons that send a courseware load state of the
// current tab to the teacher by hand. The classroom window makes it and
// shows it on demand. Made with new; deletes itself with its window.
#pragma once

#include "windows/AulixSkin.h"

class MessagePubliser;

class DebugWnd : public DuiLib::WindowImplBase {
 public:
  DebugWnd() = default;

  // Written by the classroom window: the current tab's id field (read at
  // each click) and the zone layer's publisher (the main program's object,
  // whose code the library does not have); either may be null.
  void SetCurrentTab(const int* tab_id) { tab_id_ = tab_id; }
  void SetPublisher(MessagePubliser* publisher) { publisher_ = publisher; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"debug_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"debug_wnd.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void SendStatus(int status);

  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* loading_ = nullptr;
  DuiLib::CControlUI* loading_failed_ = nullptr;
  DuiLib::CControlUI* loading_success_ = nullptr;
  const int* tab_id_ = nullptr;
  MessagePubliser* publisher_ = nullptr;
};
