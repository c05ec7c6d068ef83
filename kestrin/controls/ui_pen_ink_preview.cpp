/*
 * Draws the strokes of a digital pen live, scaled to fit the window. The engine's pen callbacks
 * only post records to the window; its message handler turns them into lines of a path, and a
 * timer asks for a repaint when lines were added. Listening begins once the window exists and ends
 * when it is destroyed, or in the destructor at the latest.
 */
#include "controls/ui_pen_ink_preview.h"

#include <glog/logging.h>

#include <algorithm>

#include "classroom/PenManager.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/PenPointRecord.h"

using namespace DuiLib;

namespace {

Stylor::Stylor* Engine() { return PenManager::Instance()->GetEngine(); }

}  // namespace

// Scales the board to the largest size that fits and centres it. A window twice the board's width
// and three times its height gets scale 2, no left offset and half a board height above. An empty
// window gets the default Fit.
ui_pen_ink_preview::Fit ui_pen_ink_preview::FitBoard(int width, int height) {
  Fit fit;
  if (width <= 0 || height <= 0) return fit;
  const float fitted_height = static_cast<float>(width) * kBoardHeight / kBoardWidth;
  const float fitted_width =
      fitted_height > height ? static_cast<float>(height) * kBoardWidth / kBoardHeight : static_cast<float>(width);
  fit.scale = fitted_width / kBoardWidth;
  fit.offset_x = static_cast<int>((width - fitted_width) / 2);
  // When the height is the limit, fitted_height exceeds the window; the cap makes this offset 0
  // instead of negative.
  fit.offset_y = static_cast<int>((height - std::min(fitted_height, static_cast<float>(height))) / 2);
  return fit;
}

ui_pen_ink_preview::ui_pen_ink_preview()
    : background_(CreateSolidBrush(RGB(255, 255, 255))), ink_(std::make_unique<Gdiplus::GraphicsPath>()) {}

ui_pen_ink_preview::~ui_pen_ink_preview() {
  // Comes first, so that no engine callback runs into an object whose members are being released.
  StopListening();
  if (background_) DeleteObject(background_);
  if (pen_picture_) CRenderEngine::FreeImage(pen_picture_);
}

void ui_pen_ink_preview::InitWindow() {
  // The skin archive is loaded once the first window exists.
  pen_picture_ = CRenderEngine::LoadImage(L"classView/Pen_Black.png");
  SetTimer(m_hWnd, kRepaintTimer, kRepaintMs, nullptr);
  target_ = m_hWnd;
  // Only once the window exists: the engine tells a new listener at once
  // whether a pen is connected, and that notice must find the window.
  StartListening();
}

// Can be called again to clear the drawing: the listener is added only once, but the path and the
// last point are reset each time. Without an engine registered_ stays false, so a later call tries
// again.
void ui_pen_ink_preview::StartListening() {
  if (!registered_) {
    if (Stylor::Stylor* engine = Engine()) {
      registered_ = true;
      engine->AddDelegate(this, true);
    }
  }
  ink_->Reset();
  segments_ = 0;
  last_x_ = last_y_ = -1;
  if (IsWindow(m_hWnd)) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ui_pen_ink_preview::StopListening() {
  // Both WM_DESTROY and the destructor come here; the second call does nothing.
  if (!registered_) return;
  registered_ = false;
  // Returns once no callback of the engine runs into this listener.
  if (Stylor::Stylor* engine = Engine()) engine->RemoveDelegate(this);
}

void ui_pen_ink_preview::OnPenDown() { PostPenPoint(target_, PenPointRecord::kDown); }
void ui_pen_ink_preview::OnPenUp() { PostPenPoint(target_, PenPointRecord::kUp); }
void ui_pen_ink_preview::OnPenMove(int x, int y, int) { PostPenPoint(target_, PenPointRecord::kMove, x, y); }
void ui_pen_ink_preview::OnPenHover(int x, int y) { PostPenPoint(target_, PenPointRecord::kHover, x, y); }

void ui_pen_ink_preview::OnDeviceConnected(std::string name) { ReportConnection(true, name); }
void ui_pen_ink_preview::OnDeviceDisconnected(std::string name) { ReportConnection(false, name); }

void ui_pen_ink_preview::ReportConnection(bool connected, const std::string& name) {
  LOG(WARNING) << (connected ? "pen connected: " : "pen disconnected: ") << name;
  pen_connected_ = connected;
  // The handle is read once, so the one tested is the one posted to.
  if (HWND parent = parent_) PostMessageW(parent, WM_PEN_CONNECTION, connected ? 1 : 0, 0);
}

// A last point of -1, -1 means there is none yet, so the first move of a stroke only sets it.
// Down, moves to (10,10), (20,10) and (20,30), then up give two segments. Hover points are
// ignored.
void ui_pen_ink_preview::OnPenPoint(int kind, int x, int y) {
  switch (kind) {
    case PenPointRecord::kDown:
    case PenPointRecord::kUp:
      last_x_ = last_y_ = -1;
      // A new stroke: its first line must not join the last one's end.
      ink_->StartFigure();
      break;
    case PenPointRecord::kMove:
      if (last_x_ != -1 || last_y_ != -1) {
        AddSegment(x, y);
        ++dirty_;
      }
      last_x_ = x;
      last_y_ = y;
      break;
    default:
      break;
  }
}

// Needs a valid last point. The path takes window coordinates with the offset included, while the
// tip is kept without it and Paint adds it. At scale 0.5 and offset 20, a board x of 100 goes into
// the path as 70 and into tip_x_ as 50.
void ui_pen_ink_preview::AddSegment(int x, int y) {
  const InkCommand line =
      InkCommand::Make(0, InkCommand::kLine, InkCommand::kStudent, 2, static_cast<uint16_t>(last_x_),
                       static_cast<uint16_t>(last_y_), static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const Fit fit = FitBoard(client.right, client.bottom);
  scale_ = fit.scale;
  ink_->AddLine(fit.offset_x + line.x1 * scale_, fit.offset_y + line.y1 * scale_, fit.offset_x + line.x2 * scale_,
                fit.offset_y + line.y2 * scale_);
  ++segments_;
  tip_x_ = static_cast<int>(line.x2 * scale_);
  tip_y_ = static_cast<int>(line.y2 * scale_);
}

// Composes the whole frame in a memory bitmap and copies it over in one go, which avoids flicker.
// BeginPaint and EndPaint run even for an empty client area, since otherwise the region stays
// invalid and WM_PAINT keeps coming.
void ui_pen_ink_preview::Paint() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(m_hWnd, &ps);
  if (client.right > 0 && client.bottom > 0) {
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP bitmap = CreateCompatibleBitmap(hdc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    FillRect(memory, &client, background_);
    CRenderEngine::DrawRect(memory, client, 1, 0xFFD6D8E2);
    {
      // Lives in its own scope so that GDI+ is done with the memory DC before plain GDI uses it
      // again.
      Gdiplus::Graphics graphics(memory);
      graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
      graphics.DrawPath(&black_pen_, ink_.get());
    }
    // Before the first segment the tip has no position, so no pen is drawn.
    if (pen_picture_ && segments_ > 0) {
      const Fit fit = FitBoard(client.right, client.bottom);
      RECT place{tip_x_ + fit.offset_x, tip_y_ + fit.offset_y, tip_x_ + fit.offset_x + pen_picture_->nX,
                 tip_y_ + fit.offset_y + pen_picture_->nY};
      RECT part{0, 0, pen_picture_->nX, pen_picture_->nY}, corners{};
      CRenderEngine::DrawImage(memory, pen_picture_->hBitmap, place, client, part, corners, true);
    }
    BitBlt(hdc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &ps);
}

LRESULT ui_pen_ink_preview::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
      SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
      // Set before the base class handles WM_CREATE and calls InitWindow, where listening starts;
      // the first connection notice already needs the parent.
      parent_ = GetParent(m_hWnd);
      break;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SETCURSOR:
      // Hides the mouse pointer over the window; returning TRUE keeps it from being set again.
      SetCursor(nullptr);
      return TRUE;
    case WM_TIMER:
      if (wParam != kRepaintTimer) break;
      // Gathers the moves between two ticks: twelve new segments cause one repaint, and an idle
      // pen causes none.
      if (dirty_ != 0) {
        InvalidateRect(m_hWnd, nullptr, TRUE);
        dirty_ = 0;
      }
      return 0;
    case WM_PEN_SEGMENT: {
      // The record arrives with the message and belongs to this handler, which deletes it whatever
      // its kind.
      auto* record = reinterpret_cast<PenPointRecord*>(lParam);
      if (record) OnPenPoint(record->kind, record->x, record->y);
      delete record;
      return 0;
    }
    case WM_DESTROY:
      // Nothing posts to the window once it is gone.
      StopListening();
      target_ = nullptr;
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}
