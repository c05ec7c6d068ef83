// The eye-protection overlay: a faint green tint over every monitor that
// lets each click through to what lies below and never takes the focus.
// One instance per process, created by the classroom window and only
// toggled afterwards. One source, compiled into each deliverable against
// its own kit and skin.
#pragma once

#include "UIlib.h"

class MaskWindow : public DuiLib::CWindowWnd, public DuiLib::INotifyUI, public DuiLib::IMessageFilterUI {
 public:
  static constexpr DWORD kExStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST |
                                    WS_EX_NOACTIVATE;
  static constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;

  // Constructs the instance on first use.
  static MaskWindow* GetInstance();
  // The instance when there is one, without constructing it.
  static MaskWindow* Existing();
  // Creates the native window owned by `owner` and hides it again.
  bool CreateOver(HWND owner);

  // The eye-protection button: shows a hidden mask, hides a shown one.
  void Toggle();
  bool IsShown() const { return shown_; }
  RECT Covered() const { return covered_; }

  DuiLib::CPaintManagerUI m_PaintManager;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"UIScrCaptureFrame"; }
  UINT GetClassStyle() const override { return kClassStyle; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  MaskWindow() = default;
  ~MaskWindow() override = default;
  bool OnCreate();

  DuiLib::CControlUI* desktop_image_ = nullptr;
  DuiLib::CControlUI* desktop_mask_ = nullptr;
  RECT covered_{0, 0, 0, 0};
  bool shown_ = false;
};
