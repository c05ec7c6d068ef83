// The classroom's picture viewer: a resizable frame with its title band,
// the display window over the rest of it and the zoom bar centred on its
// bottom edge. Owners keep one viewer with hide_on_close set and show
// later pictures in it (SetPicture, ShowViewer, FitToWindow).
#pragma once

#include <string>

#include "common/windows/picture_zoom_wnd.h"
#include "windows/AulixSkin.h"
#include "windows/ImageDisplayer.h"

class PictureViewerWnd : public DuiLib::WindowImplBase,
                         public picture_zoom_wnd::Delegate,
                         public ImageDisplayer::Delegate {
 public:
  static constexpr int kTitleBand = 46;
  static constexpr int kMinTrackWidth = 1000, kMinTrackHeight = 668;
  static constexpr DWORD kDisplayerStyle =
      WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;

  PictureViewerWnd(const std::wstring& path, int kind);

  void SetPicture(const std::wstring& path);
  void ShowViewer(int show_command);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  // The zoom bar's plus button (its `zoomOut`) enlarges, its minus button
  // makes smaller.
  void OnZoomIn() override;
  void OnZoomOut() override;
  void OnRotate() override;
  void OnZoomChanged(float zoom) override;

  ImageDisplayer* displayer() const { return displayer_; }
  picture_zoom_wnd* zoom_bar() const { return zoom_bar_; }

  bool hide_on_close = false;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_view_picture"; }
  DuiLib::CDuiString GetSkinFile() override { return L"picture_viewer_st.xml"; }
  AULIX_SKIN_WINDOW
  void OnFinalMessage(HWND hwnd) override;

 private:
  void PlaceDisplayer();
  void PlaceZoomBar();

  std::wstring path_;
  int kind_;
  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  picture_zoom_wnd* zoom_bar_ = nullptr;
  ImageDisplayer* displayer_ = nullptr;
};
