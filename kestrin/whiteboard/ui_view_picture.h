// The picture viewer: a resizable frame with title bar buttons, the picture
// surface laid over its client area and the zoom bar on its bottom edge.
// Owners that keep one viewer set hide_on_close and reuse it with
// LoadPicture, ShowWithChildren(true) and the surface's FitPicture.
#pragma once

#include <string>

#include "common/windows/picture_zoom_wnd.h"
#include "whiteboard/ui_view_picture_base.h"
#include "windows/skin_window.h"

class ui_view_picture : public DuiLib::WindowImplBase,
                        public picture_zoom_wnd::Delegate,
                        public ui_view_picture_base::Delegate {
 public:
  static constexpr int kTitleHeight = 46;
  static constexpr int kMinWidth = 1000, kMinHeight = 668;
  static constexpr DWORD kPopupStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  ui_view_picture(const std::wstring& path, int zoom_bar_mode);

  void LoadPicture(const std::wstring& path);
  void ShowWithChildren(bool show);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  void OnZoomChanged(float zoom) override;
  void OnZoomIn() override;
  void OnZoomOut() override;
  void OnRotate() override;

  picture_zoom_wnd* zoom_bar() const { return zoom_bar_; }

  int hide_on_close = 0;
  ui_view_picture_base* surface = nullptr;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_view_picture"; }
  DuiLib::CDuiString GetSkinFile() override { return L"picture_viewer_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  void PlacePicture();
  void PlaceZoomBar();

  std::wstring path_;
  int zoom_bar_mode_;
  picture_zoom_wnd* zoom_bar_ = nullptr;
  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
};
