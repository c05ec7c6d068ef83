/*
 * Keeps three top-level windows together: the frame, the display popup owned by it, and the zoom
 * bar created on the display's handle. InitWindow builds them in that order, and a move or resize
 * of the frame places both popups again. Presses on the bar arrive through the delegate methods
 * and go on to the display, whose zoom changes travel back to the bar.
 */
#include "windows/PictureViewerWnd.h"

using namespace DuiLib;

PictureViewerWnd::PictureViewerWnd(const std::wstring& path, int kind) : path_(path), kind_(kind) {}

void PictureViewerWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"图片放大");
  SetIcon(107);
  btn_min_ = m_PaintManager.FindControl(L"btnMin");
  btn_max_ = m_PaintManager.FindControl(L"btnMax");
  btn_restore_ = m_PaintManager.FindControl(L"btnRestore");
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  displayer_ = new ImageDisplayer(false, path_);
  displayer_->delegate = this;
  displayer_->Create(m_hWnd, L"", kDisplayerStyle, 0);
  zoom_bar_ = new picture_zoom_wnd(kind_, this);
  zoom_bar_->Create(displayer_->GetHWND(), L"", kDisplayerStyle, 0);
}

// The path is stored even while there is no display window yet, since InitWindow hands path_ to
// the display it creates.
void PictureViewerWnd::SetPicture(const std::wstring& path) {
  path_ = path;
  if (displayer_) displayer_->Load(true, path);
}

void PictureViewerWnd::ShowViewer(int show_command) {
  ShowWindow(show_command != SW_HIDE, show_command != SW_HIDE);
  // Hiding an owner window does not hide the popups it owns, so each gets the command itself.
  if (displayer_ && displayer_->GetHWND()) ::ShowWindow(displayer_->GetHWND(), show_command);
  if (zoom_bar_ && zoom_bar_->GetHWND()) ::ShowWindow(zoom_bar_->GetHWND(), show_command);
}

void PictureViewerWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    PlaceZoomBar();
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  if (msg.pSender == btn_min_) {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (msg.pSender == btn_max_) {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (msg.pSender == btn_restore_) {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  } else if (msg.pSender == btn_close_) {
    if (hide_on_close) ShowViewer(SW_HIDE);
    else Close();
  }
}

LRESULT PictureViewerWnd::HandleCustomMessage(UINT msg, WPARAM, LPARAM lparam, BOOL& handled) {
  // Left FALSE for each message, so the normal handling still runs after the placing done here.
  handled = FALSE;
  switch (msg) {
    case WM_MOVE:
      PlaceDisplayer();
      PlaceZoomBar();
      break;
    case WM_SIZE:
      PlaceZoomBar();
      PlaceDisplayer();
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = kMinTrackWidth;
      info->ptMinTrackSize.y = kMinTrackHeight;
      break;
    }
    default:
      break;
  }
  return 0;
}

void PictureViewerWnd::PlaceDisplayer() {
  if (!displayer_ || !displayer_->GetHWND()) return;
  RECT r;
  GetWindowRect(m_hWnd, &r);
  // A popup takes screen coordinates: a frame at (100, 50) of 1000 x 668 puts the display at (100,
  // 96) with 1000 x 622.
  MoveWindow(displayer_->GetHWND(), r.left, r.top + kTitleBand, r.right - r.left, r.bottom - r.top - kTitleBand,
             TRUE);
}

void PictureViewerWnd::PlaceZoomBar() {
  if (zoom_bar_) zoom_bar_->PlaceOnBottomEdge(m_hWnd);
}

void PictureViewerWnd::OnZoomIn() {
  if (displayer_) displayer_->ZoomOut(-1, -1);
}

void PictureViewerWnd::OnZoomOut() {
  if (displayer_) displayer_->ZoomIn(-1, -1);
}

void PictureViewerWnd::OnRotate() {
  if (displayer_) displayer_->Rotate(0, true);
}

void PictureViewerWnd::OnZoomChanged(float zoom) {
  if (zoom_bar_) zoom_bar_->ShowZoom(zoom);
}

void PictureViewerWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}
