// The general text toast: slides up over the bottom centre of its owner,
// stays a second and hides; without a live owner it shows where it is and
// hides after the hide delay. Made with new; deletes itself with its window.
#pragma once

#include <string>

#include "windows/skin_window.h"

class ui_toast_wnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT_PTR kTimerHideAfterSlide = 1000;
  static constexpr UINT_PTR kTimerSlide = 1001;
  static constexpr UINT_PTR kTimerHideNoOwner = 1002;
  static constexpr UINT kSlideTickMs = 30;
  static constexpr UINT kHoldMs = 1000;
  static constexpr int kMaxWidth = 420;
  static constexpr int kAlignRight = 4;

  explicit ui_toast_wnd(HWND owner) : m_hOwner(owner) {}

  void ShowText(int height, const std::wstring& text);
  // Shown at once with no timer: the owner hides it.
  void ShowTextNoTimeout(int height, const std::wstring& text);
  // Alignment kAlignRight puts the toast's right edge at x.
  void ShowTextAt(int width_per_char, int alignment, int x, int y, int height, const std::wstring& text);
  void SetIconVisible(bool visible);
  void ShowDimmed();
  // A one-shot toast closes (and so deletes itself) once it has hidden.
  void SetCloseAfterHide(bool close) { m_bCloseAfterHide = close; }
  // How long a toast without a live owner stays.
  void SetHideDelay(int ms) { m_nHideDelay = ms; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_toast_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_toast.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  int MeasureText(const std::wstring& text, int font);
  void Resize(int cx, int cy);
  void StartShowing();
  void SlideTick();
  void Hide(UINT_PTR timer);

  DuiLib::CControlUI* m_pLayout = nullptr;
  DuiLib::CLabelUI* m_pTip = nullptr;
  DuiLib::CControlUI* m_pLoadingIcon = nullptr;
  DuiLib::CControlUI* m_pLoadingLayout = nullptr;
  bool m_bCloseAfterHide = false;
  int m_nWidth = 0;
  int m_nHeight = 36;
  HWND m_hOwner;
  int m_nSlideOffset = 0;
  int m_nSlideDistance = 72;
  int m_nSlideStep = 8;
  int m_nSlideDirection = 3;  // 0 right, 1 down, 2 left, 3 up
  int m_nHideDelay = 2000;
};
