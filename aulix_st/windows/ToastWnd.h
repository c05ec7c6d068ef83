// A queue of short notices over the bottom of the classroom window: each
// rises from the owner's bottom edge while fading in, stays five seconds and
// vanishes; the next queued text follows. Made with new; deletes itself
// once its window is gone.
#pragma once

#include <deque>
#include <string>

#include "windows/AulixSkin.h"

class ToastWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT_PTR kRiseTimer = 1000;
  static constexpr UINT_PTR kHoldTimer = 1001;
  static constexpr UINT kRisePeriodMs = 15;
  static constexpr UINT kHoldMs = 5000;
  static constexpr int kRiseStep = 3;
  static constexpr int kRiseEnd = 56;  // steps above it end the rise
  static constexpr int kPadding = 70;
  static constexpr int kHeight = 40;

  explicit ToastWnd(HWND owner) : owner_(owner) {}
  ~ToastWnd() override;

  // `text` in the system code page.
  void ShowToast(const std::string& text);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"toast_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"toast.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void ShowNext();
  void RiseTick();
  void HoldEnded();

  HWND owner_;
  DuiLib::CControlUI* layout_ = nullptr;
  DuiLib::CLabelUI* tip_ = nullptr;
  DuiLib::CControlUI* loading_png_ = nullptr;
  DuiLib::CControlUI* loading_layout_ = nullptr;
  std::deque<std::string> queue_;
  bool showing_ = false;
  int step_ = 0;
};
