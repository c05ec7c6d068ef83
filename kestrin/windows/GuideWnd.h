// Fixed-layout windows of the first-generation classroom, the picture
// whiteboard and the camera preview, each with one job. Each is made with
// new and deletes itself once its window is gone.
#pragma once

#include "windows/skin_window.h"

// A guide picture over the dimmed classroom; a click on the picture closes
// it with kKnown.
class GuideWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kKnown = 1;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"guide_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"guide_wnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CButtonUI* know_button_ = nullptr;
};

// Shown over the writing view when a courseware download failed; its button
// asks the owner to load again.
class RefreshWindow : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnRefreshClick() = 0;
  };

  // The owner sets it right after creating the window; until then a click
  // does nothing.
  Delegate* delegate_ = nullptr;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"refresh_window"; }
  DuiLib::CDuiString GetSkinFile() override { return L"refresh_window.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CButtonUI* refresh_button_ = nullptr;
};

// The coloured frame behind the camera preview: red while the check finds
// a risk, plain otherwise.
class RiskBkWnd : public DuiLib::WindowImplBase {
 public:
  // 0 and 1 show the red frame, 6 the plain one; other levels change nothing.
  void SetRiskLevel(int level);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"risk_bk_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"risk_bk.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* main_layout_ = nullptr;
};

// The eraser's first-use guide over the classroom's board; its button
// closes it with kKnown.
class ui_eraser_guide : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kKnown = 1;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_eraser_guide"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_eraser_guide.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CButtonUI* close_button_ = nullptr;
};
