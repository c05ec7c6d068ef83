// The chat's quick phrases: a small popup of up to five ready phrases; a
// click on one hands its number (1 to 5) to the delegate. The chat window
// owns it, shows and places it; it hides itself when it loses activation.
#pragma once

#include <string>
#include <vector>

#include "windows/AulixSkin.h"

class QuickTalkWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnQuickTalk(int index) = 0;
    // It hid itself on losing activation.
    virtual void OnQuickTalkHidden() {}
    virtual ~Delegate() = default;
  };

  // `phrases` are UTF-8.
  QuickTalkWnd(std::vector<std::string> phrases, Delegate* delegate)
      : delegate_(delegate), phrases_(std::move(phrases)) {}

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"quick_talk_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"quick_talk_wnd_st.xml"; }
  AULIX_SKIN_WINDOW
  void OnFinalMessage(HWND hwnd) override;

 private:
  Delegate* delegate_;
  std::vector<std::string> phrases_;
  DuiLib::CControlUI* names_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};
