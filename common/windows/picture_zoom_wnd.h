// The zoom bar: under the picture viewer (zoom out, the percentage, zoom
// in) and, in mode 2, the writing area's move/zoom bar that folds away.
// One source, compiled into each deliverable that shows it, against that
// deliverable's own copy of the UI kit and its skin.
#pragma once

#include "UIlib.h"

class picture_zoom_wnd : public DuiLib::WindowImplBase {
 public:
  static constexpr int kMoveZoomMode = 2;

  // Told of the bar's clicks. In this system's words `zoomIn` makes the
  // picture smaller and `zoomOut` larger.
  class Delegate {
   public:
    virtual void OnZoomIn() = 0;
    virtual void OnZoomOut() = 0;
    virtual void OnRotate() = 0;
    virtual void OnMoveSelected(bool selected) { (void)selected; }
    virtual void OnExtend() {}
    virtual void OnRetract() {}
    virtual ~Delegate() = default;
  };

  // `delegate` is not owned and may be null.
  picture_zoom_wnd(int mode, Delegate* delegate);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  // 1 while the buttons show (or neither part does), 2 while folded.
  int GetBarState();
  // The percentage label: "%d%%" of `zoom` (1 is 100 %).
  void ShowZoom(float zoom);
  // At its own size, centred on the bottom edge of `frame`'s window.
  void PlaceOnBottomEdge(HWND frame);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"picture_zoom_wnd"; }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  int mode_;
  Delegate* delegate_;
  DuiLib::CControlUI* zoom_in_ = nullptr;
  DuiLib::CControlUI* zoom_out_ = nullptr;
  DuiLib::CControlUI* zoom_rotate_ = nullptr;
  DuiLib::CControlUI* zoom_factor_label_ = nullptr;
  DuiLib::COptionUI* zoom_move_ = nullptr;
  DuiLib::CControlUI* retract_ = nullptr;
  DuiLib::CControlUI* extends_ = nullptr;
  DuiLib::CControlUI* retract_layout_ = nullptr;
  DuiLib::CControlUI* extends_layout_ = nullptr;
};
