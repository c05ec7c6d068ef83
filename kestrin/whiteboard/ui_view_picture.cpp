/*
 * Shows a picture in a frame window with two more windows over it, the picture surface and a zoom
 * bar. The frame is the go-between: zoom values go on to the bar, zoom and rotate requests to the
 * surface. Neither follows the frame by itself, so each move or resize places both again.
 */
#include "whiteboard/ui_view_picture.h"

using namespace DuiLib;

ui_view_picture::ui_view_picture(const std::wstring& path, int zoom_bar_mode)
    : path_(path), zoom_bar_mode_(zoom_bar_mode) {}

void ui_view_picture::LoadPicture(const std::wstring& path) {
  // Before InitWindow there is no surface and the call does nothing; the constructor's path
  // supplies the first picture.
  if (surface) surface->LoadPicture(path, true);
}

void ui_view_picture::ShowWithChildren(bool show) {
  ShowWindow(show, true);
  const int command = show ? SW_SHOWNORMAL : SW_HIDE;
  // Hiding an owner window does not hide the windows it owns, so each one is switched separately.
  if (surface && surface->GetHWND()) ::ShowWindow(surface->GetHWND(), command);
  if (zoom_bar_ && zoom_bar_->GetHWND()) ::ShowWindow(zoom_bar_->GetHWND(), command);
}

void ui_view_picture::InitWindow() {
  SetWindowTextW(m_hWnd, L"图片放大");
  SetIcon(107);
  btn_min_ = m_PaintManager.FindControl(L"btnMin");
  btn_max_ = m_PaintManager.FindControl(L"btnMax");
  btn_restore_ = m_PaintManager.FindControl(L"btnRestore");
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  // The surface comes first because its handle is the parent given to the zoom bar, which keeps
  // the bar above the picture.
  surface = new ui_view_picture_base(path_);
  surface->Create(m_hWnd, L"", kPopupStyle, 0);
  surface->delegate = this;
  zoom_bar_ = new picture_zoom_wnd(zoom_bar_mode_, this);
  zoom_bar_->Create(surface->GetHWND(), L"", kPopupStyle, 0);
}

void ui_view_picture::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    PlaceZoomBar();
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  if (msg.pSender == btn_close_) {
    // Hiding keeps the window and its picture for another showing, while Close leads to
    // OnFinalMessage, which deletes this object.
    if (hide_on_close == 1) ShowWithChildren(false);
    else Close(1);
  } else if (msg.pSender == btn_min_) {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (msg.pSender == btn_max_) {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (msg.pSender == btn_restore_) {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

LRESULT ui_view_picture::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  switch (uMsg) {
    case WM_SIZE:
      PlaceZoomBar();
      PlacePicture();
      break;
    case WM_MOVE:
      PlacePicture();
      PlaceZoomBar();
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = kMinWidth;
      info->ptMinTrackSize.y = kMinHeight;
      break;
    }
    default:
      break;
  }
  return 0;
}

void ui_view_picture::PlacePicture() {
  if (!surface || !surface->GetHWND()) return;
  RECT r;
  GetWindowRect(m_hWnd, &r);
  // Works in screen coordinates, taken from the window rectangle: the surface spans the frame's
  // full width and everything below the title strip.
  MoveWindow(surface->GetHWND(), r.left, r.top + kTitleHeight, r.right - r.left, r.bottom - r.top - kTitleHeight, TRUE);
}

void ui_view_picture::PlaceZoomBar() {
  if (zoom_bar_) zoom_bar_->PlaceOnBottomEdge(m_hWnd);
}

void ui_view_picture::OnZoomChanged(float zoom) {
  if (zoom_bar_) zoom_bar_->ShowZoom(zoom);
}

void ui_view_picture::OnZoomIn() {
  if (surface) surface->ZoomDown();
}

void ui_view_picture::OnZoomOut() {
  if (surface) surface->ZoomUp();
}

void ui_view_picture::OnRotate() {
  if (surface) surface->Rotate();
}

// Nothing may use the object after this, and it must have been created with new.
void ui_view_picture::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
