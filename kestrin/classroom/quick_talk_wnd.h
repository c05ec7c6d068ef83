// The chat's quick phrases: a small popup of five ready phrases, one
// click sends one. The chat window owns it, shows and places it; it hides
// itself when it loses activation, so a click anywhere else closes it.
#pragma once

#include <string>

#include "windows/skin_window.h"

struct QuickTalkTexts {
  std::wstring texts[5];
};

class quick_talk_wnd : public DuiLib::WindowImplBase {
 public:
  class delegate {
   public:
    // index: 1 to 5.
    virtual void OnQuickTalkSelected(int index) = 0;
    virtual ~delegate() = default;
  };

  quick_talk_wnd(QuickTalkTexts texts, delegate* d) : delegate_(d), texts_(std::move(texts)) {}

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"quick_talk_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"quick_talk_wnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hwnd) override;

 private:
  delegate* delegate_;
  QuickTalkTexts texts_;
  DuiLib::CControlUI* names_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};
