// The reminder for a student with a robot pen that writing is full-screen
// now and the pad goes sideways. Topmost and modal; it closes itself six
// seconds after it opened unless a button closes it first.
#pragma once

#include "windows/skin_window.h"

class ui_pen_hzwrite_remind : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kNeverRemind = 1;
  static constexpr UINT kKnown = 2;
  static constexpr UINT_PTR kCountdownTimer = 1000;
  static constexpr int kCountdownSeconds = 5;

  ui_pen_hzwrite_remind() = default;
  ~ui_pen_hzwrite_remind() override;

  // Where it was shown from; sent with every analytics event.
  void set_source(int source) { source_ = source; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_pen_hzwrite_remind"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_pen_hzwrite_remind.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void Report(const char* event);
  void Tick();

  DuiLib::CButtonUI* btn_know_ = nullptr;
  DuiLib::CButtonUI* btn_no_remind_ = nullptr;
  DuiLib::CGifAnimUI* gif_ = nullptr;
  int countdown_ = 0;
  int source_ = 0;
};
