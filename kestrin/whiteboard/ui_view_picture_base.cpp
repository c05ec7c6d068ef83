/*
 * Shows one picture in a see-through window and lets the mouse zoom and drag it. LoadPicture fills
 * bitmap_ but leaves zoom_ and the offsets alone, so a new picture needs FitPicture, which WM_SIZE
 * also runs, to choose a zoom and centre it. zoom_ and the scaled copy inside bitmap_ belong
 * together: code that changes zoom_ calls Scale before the next paint. The delegate hears of the
 * zoom from FitPicture and Rescale.
 */
#include "whiteboard/ui_view_picture_base.h"

#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/image_encoder.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "gdi/gdiplus.h"

ui_view_picture_base::ui_view_picture_base(const std::wstring& path)
    : background_(CreateSolidBrush(kKeyColor)) {
  // There is no window to repaint yet; fitting waits for a WM_SIZE.
  LoadPicture(path, false);
}

ui_view_picture_base::~ui_view_picture_base() {
  DeleteObject(background_);
  bitmap_.Free();
}

std::wstring ui_view_picture_base::ConvertToBmp(const std::wstring& path) {
  return ConvertPictureToTemporaryBmp(path);
}

void ui_view_picture_base::LoadPicture(const std::wstring& path, bool repaint) {
  std::wstring file = path;
  std::wstring temporary;
  if (path.find(L".bmp") == std::wstring::npos) {
    temporary = ConvertToBmp(path);
    file = temporary;
  }
  // A picture that does not decode empties the surface rather than show
  // whatever an earlier conversion left.
  if (file.empty() || !bitmap_.Load(file)) {
    bitmap_.Free();
    LOG(WARNING) << "picture viewer: cannot show " << WideToUtf8(path);
  }
  // Runs after a failed load too. For a BMP, temporary is empty, so the caller's own file stays.
  if (!temporary.empty()) std::remove(WideToUtf8(temporary).c_str());
  if (repaint && m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Finds the height d at which the picture fits, then rounds the scale down to a quarter step. In a
// 1000 by 636 client H is 600; a 1600 by 1000 picture gets d = 625, cut to 600, which is 60
// percent, so zoom 0.5 and offsets 100 and 50. It does not repaint; the caller does.
void ui_view_picture_base::FitPicture() {
  RECT client{};
  if (m_hWnd) GetClientRect(m_hWnd, &client);
  const int W = client.right - client.left;
  if (W < 40) return;
  const int H = client.bottom - client.top - kZoomBarRoom;
  const int w = bitmap_.Width(), h = bitmap_.Height();
  if (w <= 0 || h <= 0) return;
  int d;
  if (w > W) {
    d = int(double(h) * W / w);
    if (d > H) d = H;
  } else if (h > H) {
    d = H;
    if (int(double(H) * w / h) > W) d = int(double(h) * W / w);
  } else {
    d = h;
  }
  float zoom = float((d * 100 / h) / 25) * 0.25f;
  // Scales under 25 percent round down to 0: a picture 3000 high in 600 gives 20 / 25 = 0, so it
  // is raised to 0.25 and hangs over top and bottom evenly.
  if (zoom < kMinZoom) zoom = kMinZoom;
  else if (zoom > 0.9999f) zoom = 1.0f;
  zoom_ = zoom;
  offset_x_ = (W - int(float(w) * zoom_)) / 2;
  offset_y_ = (H - int(float(h) * zoom_)) / 2;
  bitmap_.Scale(zoom_);
  if (delegate) delegate->OnZoomChanged(zoom_);
}

// Called with zoom_ already changed. The offsets stay, so the picture grows or shrinks from its
// top left corner.
void ui_view_picture_base::Rescale(float previous) {
  // A scaled copy that cannot be made keeps the previous zoom.
  if (bitmap_.Width() > 0 && !bitmap_.Scale(zoom_)) zoom_ = previous;
  if (delegate) delegate->OnZoomChanged(zoom_);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ui_view_picture_base::ZoomUp() {
  const float previous = zoom_;
  zoom_ = std::min(zoom_ + kZoomStep, kMaxZoom);
  Rescale(previous);
}

void ui_view_picture_base::ZoomDown() {
  const float previous = zoom_;
  zoom_ = std::max(zoom_ - kZoomStep, kMinZoom);
  Rescale(previous);
}

void ui_view_picture_base::Rotate() {
  if (bitmap_.Width() <= 0) return;
  bitmap_.Rotate270();
  bitmap_.Scale(zoom_);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Builds the frame in memory and copies it over in one go, so the cleared background does not
// flicker; WM_ERASEBKGND is swallowed for the same reason.
void ui_view_picture_base::Paint() {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w > 0 && h > 0) {
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP frame = CreateCompatibleBitmap(hdc, w, h);
    HGDIOBJ old = SelectObject(memory, frame);
    FillRect(memory, &client, background_);
    bitmap_.Draw(memory, offset_x_, offset_y_);
    BitBlt(hdc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(frame);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &ps);
}

LRESULT ui_view_picture_base::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      const LONG ex = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
      SetWindowLongW(m_hWnd, GWL_STYLE, 0);
      SetWindowLongW(m_hWnd, GWL_EXSTYLE, (ex & ~WS_EX_TRANSPARENT) | WS_EX_LAYERED | 0x2000000 | 0x4000000);
      RECT r;
      GetClientRect(m_hWnd, &r);
      // Windows caches frame styles; SWP_FRAMECHANGED makes the ones just set take effect.
      SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
      // Needs WS_EX_LAYERED on the window, hence after the style change.
      SetLayeredWindowAttributes(m_hWnd, kKeyColor, 0, LWA_COLORKEY);
      break;
    }
    case WM_MOUSEWHEEL: {
      const short delta = short(HIWORD(wParam));
      if (delta == 120) ZoomUp();
      else if (delta == -120) ZoomDown();
      break;
    }
    case WM_LBUTTONDOWN:
      dragging_ = true;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      anchor_x_ = LOWORD(lParam);
      anchor_y_ = HIWORD(lParam);
      InvalidateRect(m_hWnd, nullptr, TRUE);
      break;
    case WM_MOUSEMOVE:
      if (wParam == MK_LBUTTON) {
        current_x_ = short(LOWORD(lParam));
        current_y_ = short(HIWORD(lParam));
        // Adds the step since the last move, and the anchor follows: from 100 to 110 to 125 adds
        // 10, then 15.
        offset_x_ += current_x_ - anchor_x_;
        offset_y_ += current_y_ - anchor_y_;
        anchor_x_ = current_x_;
        anchor_y_ = current_y_;
        InvalidateRect(m_hWnd, nullptr, TRUE);
      }
      break;
    case WM_LBUTTONUP:
      dragging_ = false;
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      break;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, dragging_ ? IDC_HAND : IDC_ARROW));
      return 0;
    case WM_SIZE:
      // A new size drops the user's own zoom and drag.
      FitPicture();
      InvalidateRect(m_hWnd, nullptr, TRUE);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void ui_view_picture_base::OnFinalMessage(HWND hWnd) {
  CWindowWnd::OnFinalMessage(hWnd);
  // The object must come from new, and pointers to it end with the window.
  delete this;
}
