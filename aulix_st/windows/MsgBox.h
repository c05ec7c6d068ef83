// The classroom's confirmation box and its end-of-lesson variant. The
// caller owns the object: it outlives its window and is freed by the caller
// once Show has returned (modal) or the box has closed (modeless).
#pragma once

#include <string>

#include "windows/AulixSkin.h"

struct MsgBoxOptions {
  HWND parent = nullptr;
  int width = 280;   // the layout sizes the box
  int height = 190;  // the layout sizes the box
  std::wstring title;  // the layout's own label shows "提示"
  std::wstring content;
  int flag = 1;  // not looked at by the box
  std::wstring confirm_text;
  std::wstring cancel_text;
  bool modal = true;
  bool content_html = false;
};

class MsgBox : public DuiLib::WindowImplBase {
 public:
  static constexpr bool kConfirmed = true;
  static constexpr bool kNotConfirmed = false;

  // Modal: kConfirmed only for the confirm button. Modeless: shows the box
  // and returns kConfirmed at once.
  bool Show(const MsgBoxOptions& options);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"msg_box"; }
  DuiLib::CDuiString GetSkinFile() override { return L"msg_box_st.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  // Looks up the controls; `content_name` names the content text control.
  void BindControls(const wchar_t* content_name);

  DuiLib::CControlUI* content_layout_ = nullptr;
  DuiLib::CLabelUI* content_ = nullptr;
  DuiLib::CControlUI* btn_ok_ = nullptr;
  DuiLib::CControlUI* btn_cancel_ = nullptr;
  DuiLib::CControlUI* ctrl_ = nullptr;
  bool result_ = kNotConfirmed;
};

// The box shown when the lesson is left early: its content is the time
// still to go, "%d分%d秒".
class TimeNotEnoughWnd : public MsgBox {
 public:
  static std::wstring FormatRemaining(int seconds);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"time_not_enough_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"time_not_enough_wnd.xml"; }
  void InitWindow() override;
};
