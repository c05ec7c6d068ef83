/*
 * Paints live camera pictures that arrive on the capture side's thread. OnFrame queues a picture
 * and raises a counter; the 90 ms timer turns a non-zero counter into one invalidation, and Paint
 * takes one picture from the queue and stretches it over the client area. Network state changes
 * raise the same counter. A risk notice shows a second window, which follows this one's rectangle
 * until its own timer hides it.
 */
#include "controls/ui_camera_preview.h"

#include <glog/logging.h>

#include <cstring>

#include "windows/GuideWnd.h"

using namespace DuiLib;

ui_camera_preview::ui_camera_preview(int watched_metric)
    : watched_metric_(watched_metric), background_(CreateSolidBrush(RGB(0xF7, 0xF8, 0xF9))) {}

ui_camera_preview::~ui_camera_preview() {
  if (background_) DeleteObject(background_);
  for (TImageInfo* image : {failure_image_, good_signal_, bad_signal_})
    if (image) CRenderEngine::FreeImage(image);
}

void ui_camera_preview::InitWindow() {
  // The skin archive is loaded once the first window exists.
  failure_image_ = CRenderEngine::LoadImage(L"device_check/camera_failed.png");
  good_signal_ = CRenderEngine::LoadImage(L"images/video_panel/video_signal_green.png");
  bad_signal_ = CRenderEngine::LoadImage(L"images/video_panel/video_signal_red.png");
  SetTimer(m_hWnd, kRepaintTimer, kRepaintMs, nullptr);
  risk_frame_ = new RiskBkWnd;
  // Created without WS_VISIBLE and without a size: OnRiskChanged shows it later and MoveRiskFrame
  // gives it this window's rectangle.
  risk_frame_->Create(m_hWnd, L"", WS_POPUPWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0, 0, 0, 0, 0);
  NetworkSpace::Instance().AddDelegate(this);
}

// The first ten calls only count up, so the eleventh picture is the first one queued. A picture
// the queue refuses asks for no repaint.
void ui_camera_preview::OnFrame(const void* buffer, int width, int height, int) {
  if (pictures_skipped_ < kSkippedPictures) {
    ++pictures_skipped_;
    return;
  }
  if (queue_.Push(buffer, width, height)) ++repaint_;
}

void ui_camera_preview::OnStateChanged(int id) {
  LOG(INFO) << "net:" << id << " status changed!";
  NetworkMetric* metric = NetworkSpace::Instance().FindMetric(id);
  if (!metric || id != watched_metric_) return;
  ++repaint_;
  watched_state_ = metric->state;
}

void ui_camera_preview::OnRiskChanged(int level) {
  // A notice that comes while the frame is showing is dropped, so it neither changes the colour
  // nor prolongs the ten seconds.
  if (!risk_frame_ || IsWindowVisible(risk_frame_->GetHWND())) return;
  if (level != 0 && level != 1 && level != 6) return;
  risk_frame_->SetRiskLevel(level);
  ::ShowWindow(risk_frame_->GetHWND(), SW_SHOWNOACTIVATE);
  InvalidateRect(risk_frame_->GetHWND(), nullptr, TRUE);
  // Must follow ShowWindow, because MoveRiskFrame ignores a hidden frame.
  MoveRiskFrame();
  SetTimer(m_hWnd, kRiskTimer, kRiskMs, nullptr);
}

void ui_camera_preview::MoveRiskFrame() {
  if (!risk_frame_ || !IsWindowVisible(risk_frame_->GetHWND())) return;
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  MoveWindow(risk_frame_->GetHWND(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Draws only for metric 0. State 1 picks the green icon and other states the red one, which is
// scaled to the green icon's size so that both fill the same place.
void ui_camera_preview::DrawSignal(HDC hdc) {
  if (watched_metric_ != 0 || !good_signal_) return;
  TImageInfo* image = watched_state_ == 1 ? good_signal_ : bad_signal_;
  if (!image) return;
  RECT place{0, 0, good_signal_->nX, good_signal_->nY};
  RECT part{0, 0, image->nX, image->nY}, corners{};
  CRenderEngine::DrawImage(hdc, image->hBitmap, place, place, part, corners, true);
}

void ui_camera_preview::Paint() {
  if (!bitmap_.handle() && !bitmap_.Ensure(kFirstWidth, kFirstHeight)) return;
  std::unique_ptr<CameraFrame> frame = queue_.Pop();
  RECT client{};
  GetClientRect(m_hWnd, &client);
  PAINTSTRUCT ps{};
  if (frame) {
    HDC hdc = BeginPaint(m_hWnd, &ps);
    if (bitmap_.Copy(*frame)) {
      bitmap_.StretchTo(hdc, client);
      DrawSignal(hdc);
    }
    empty_paints_ = 1;
    picture_shown_ = 1;
    EndPaint(m_hWnd, &ps);
    return;
  }
  // The count starts at 0, so a first paint without a picture shows the failure picture at once.
  // After a camera picture it is 1: 49 empty paints repeat the old picture and raise it to 50, and
  // the next one comes here.
  if (empty_paints_ >= kEmptyPaintLimit || empty_paints_ <= 0) {
    picture_shown_ = 0;
    empty_paints_ = 1;
    HDC hdc = BeginPaint(m_hWnd, &ps);
    HDC memory = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(memory, bitmap_.handle());
    RECT all{0, 0, bitmap_.width(), bitmap_.height()};
    // The failure picture is drawn into the bitmap itself, so later empty paints can simply
    // stretch the bitmap again.
    FillRect(memory, &all, background_);
    if (failure_image_) {
      int x = (bitmap_.width() - failure_image_->nX) / 2, y = (bitmap_.height() - failure_image_->nY) / 2;
      RECT place{x, y, x + failure_image_->nX, y + failure_image_->nY};
      RECT part{0, 0, failure_image_->nX, failure_image_->nY}, corners{};
      CRenderEngine::DrawImage(memory, failure_image_->hBitmap, place, all, part, corners, true);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    bitmap_.StretchTo(hdc, client);
    DrawSignal(hdc);
    EndPaint(m_hWnd, &ps);
    return;
  }
  ++empty_paints_;
  // While the failure picture is already showing, the count goes back from 49 to 1 and never
  // reaches the limit, so the picture is not composed again.
  if (empty_paints_ == kEmptyPaintLimit - 1 && picture_shown_ == 0) empty_paints_ = 1;
  HDC hdc = BeginPaint(m_hWnd, &ps);
  if (client.right > 0 && client.bottom > 0) {
    bitmap_.StretchTo(hdc, client);
    DrawSignal(hdc);
  }
  EndPaint(m_hWnd, &ps);
}

LRESULT ui_camera_preview::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The window goes without its caption before the kit builds it.
  if (uMsg == WM_CREATE) {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT ui_camera_preview::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  switch (uMsg) {
    case WM_SIZE:
      ++repaint_;
      InvalidateRect(m_hWnd, nullptr, TRUE);
      MoveRiskFrame();
      break;
    case WM_MOVE:
      MoveRiskFrame();
      break;
    case WM_PAINT:
      Paint();
      // The picture is the whole client area; the kit would paint its
      // layout over it.
      bHandled = TRUE;
      break;
    case WM_TIMER:
      if (wParam == kRepaintTimer && repaint_.load() != 0) {
        InvalidateRect(m_hWnd, nullptr, TRUE);
        repaint_ = 0;
      } else if (wParam == kRiskTimer && risk_frame_ && IsWindowVisible(risk_frame_->GetHWND())) {
        // Windows timers repeat, so this one is ended at its first tick.
        KillTimer(m_hWnd, kRiskTimer);
        ::ShowWindow(risk_frame_->GetHWND(), SW_HIDE);
      }
      break;
    default:
      break;
  }
  return 0;
}

void ui_camera_preview::OnFinalMessage(HWND hWnd) {
  // Deregisters before the object deletes itself, so that NetworkSpace keeps no pointer to a dead
  // delegate.
  NetworkSpace::Instance().RemoveDelegate(this);
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
