/*
 * Shows one picture that can be dragged, zoomed and rotated, in a layered window whose background
 * colour is transparent. Messages change the zoom and the offsets, ScaleTo prepares a scaled copy,
 * and Redraw makes Paint draw that copy at the offsets. In editor mode a zoom, a rotation or the
 * end of a drag also draws the picture onto a white board, saves it and reports a ZoomInfo, from
 * which ApplyZoomInfo can bring the view back.
 */
#include "windows/ImageDisplayer.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>

#include "common/image_encoder.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "tools/WindowCapture.h"

namespace {

bool IsBmpName(const std::wstring& path) {
  // Without this test a shorter name would make size() - 4 wrap around.
  if (path.size() < 4) return false;
  std::wstring ending = path.substr(path.size() - 4);
  for (wchar_t& c : ending) c = wchar_t(std::towlower(c));
  return ending == L".bmp";
}

}  // namespace

ImageDisplayer::ImageDisplayer(bool editor, const std::wstring& path)
    : editor_(editor), background_(CreateSolidBrush(kKeyColor)) {
  if (!path.empty()) Load(false, path);
}

ImageDisplayer::~ImageDisplayer() {
  DeleteObject(background_);
  picture_.Free();
}

void ImageDisplayer::Load(bool redraw, const std::wstring& path) {
  path_ = path;
  // Matches no real zoom, so the next ScaleTo makes a new copy even if the zoom is unchanged; Load
  // itself makes none.
  scaled_zoom_ = -1.0f;
  // Other kinds go straight into the DIB a BMP file of them would hold: a
  // photo's round trip through a temporary file cost more than its decode.
  // A picture that does not decode leaves the window empty, not showing
  // the one before.
  if (!(IsBmpName(path) ? picture_.Load(path) : picture_.LoadPacked(ReadPictureAsDib(path))))
    LOG(WARNING) << "image displayer: cannot show " << WideToUtf8(path);
  if (redraw) Redraw();
}

void ImageDisplayer::FitToWindow() {
  RECT client{};
  if (m_hWnd) GetClientRect(m_hWnd, &client);
  const int W = picture_.Width(), H = picture_.Height();
  if (editor_) {
    if (W <= 0 || H <= 0) return;
    offset_x_ = offset_y_ = 0;
    // The editor takes the exact fit, without steps: a 1000 x 500 picture in an 800 x 600 window
    // gets min(1.2, 0.8) = 0.8.
    zoom_ = std::min(float(client.bottom) / H, float(client.right) / W);
    ScaleTo(zoom_);
    return;
  }
  const int cw = client.right;
  if (cw < 40 || H <= 0 || W <= 0) return;
  const int ch = client.bottom - kZoomBarBand;
  // The height the picture should take in the area above the zoom bar. With cw 1000, ch 600 and a
  // 2000 x 1000 picture, d is min(500, 600) = 500.
  int d;
  if (cw < W) {
    d = std::min(int(double(cw) * H / W), ch);
  } else if (ch >= H) {
    d = H;
  } else if (cw < int(double(ch) * W / H)) {
    d = int(double(cw) * H / W);
  } else {
    d = ch;
  }
  // Integer division rounds the fit down to a quarter step, so the picture does not outgrow the
  // area: 500 of 1000 gives 50 / 25 = 2, zoom 0.5, and 66 percent gives 0.5 too. Only the kMinZoom
  // floor can make it larger than the fit.
  float zoom = float((d * 100 / H) / 25) * 0.25f;
  if (zoom < kMinZoom) zoom = kMinZoom;
  if (zoom > 0.9999f) zoom = 1.0f;
  zoom_ = zoom;
  offset_x_ = (cw - int(W * zoom_)) / 2;
  offset_y_ = (ch - int(H * zoom_)) / 2;
  ScaleTo(zoom_);
  if (delegate) delegate->OnZoomChanged(zoom_);
}

bool ImageDisplayer::ScaleTo(float zoom) {
  // The same zoom reuses the copy at hand, so whatever changes the picture itself must first reset
  // scaled_zoom_, as Load and Rotate do.
  if (zoom == scaled_zoom_) return true;
  const bool scaled = picture_.Scale(zoom);
  scaled_zoom_ = scaled ? zoom : -1.0f;
  return scaled;
}

void ImageDisplayer::ZoomIn(int x, int y) { Zoom(std::min(zoom_ + kZoomStep, kMaxZoom), x, y); }

void ImageDisplayer::ZoomOut(int x, int y) {
  // An editor fit can lie below kMinZoom; going on would raise the zoom to the minimum and enlarge
  // the picture.
  if (zoom_ < kMinZoom) return;
  Zoom(std::max(zoom_ - kZoomStep, kMinZoom), x, y);
}

void ImageDisplayer::Zoom(float zoom, int x, int y) {
  if (picture_.Height() <= 0) return;
  // Taken before ScaleTo replaces the copy, since KeepPointFixed compares the old size with the
  // new.
  const SIZE old = picture_.WorkingSize();
  const float previous = zoom_;
  zoom_ = zoom;
  // A scaled copy that cannot be made keeps the zoom it had.
  if (!ScaleTo(zoom_)) {
    zoom_ = previous;
    ScaleTo(zoom_);
  }
  KeepPointFixed(old.cx, old.cy, x, y);
  if (delegate) delegate->OnZoomChanged(zoom_);
  if (editor_) RenderEdit();
  Redraw();
}

void ImageDisplayer::KeepPointFixed(int old_width, int old_height, int x, int y) {
  RECT client{};
  if (m_hWnd) GetClientRect(m_hWnd, &client);
  // -1, -1 stands for the middle of the window.
  if (x == -1 && y == -1) {
    x = client.right / 2;
    y = client.bottom / 2;
  }
  const SIZE now = picture_.WorkingSize();
  if (old_width > 0 && old_height > 0 && x >= offset_x_ && x < offset_x_ + old_width && y >= offset_y_ &&
      y < offset_y_ + old_height) {
    // Moves the offset by the point's share of the change in size. With offset 100, x 200 and a
    // width going from 400 to 600, the share is 0.25 and the offset becomes 100 - 50 = 50; a
    // quarter of 600 further on is again 200.
    offset_x_ = int(float(x - offset_x_) / old_width * (old_width - now.cx) + offset_x_);
    offset_y_ = int(float(y - offset_y_) / old_height * (old_height - now.cy) + offset_y_);
    return;
  }
  // For a point outside the picture the offsets stay, unless the picture would end up wholly past
  // the left or top edge.
  if (offset_x_ + now.cx < 0) offset_x_ = 0;
  if (offset_y_ + now.cy < 0) offset_y_ = 0;
}

// Kinds 0 to 2 are one to three quarter turns. ApplyZoomInfo passes count as false because it has
// already restored rotation_.
void ImageDisplayer::Rotate(int kind, bool count) {
  if (kind < 0 || kind > 2 || picture_.Height() <= 0) return;
  {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    picture_.RotateQuarters(kind + 1);
    // The scaled copy still shows the picture before the turn, although its zoom is right.
    scaled_zoom_ = -1.0f;
    ScaleTo(zoom_);
    SetCursor(old);
  }
  if (count) rotation_ = (rotation_ + 1) % 4;
  Redraw();
  if (delegate) delegate->OnZoomChanged(zoom_);
  if (editor_) RenderEdit();
}

void ImageDisplayer::ApplyZoomInfo(const ZoomInfo& info) {
  rotation_ = info.rotation;
  press_x_ = info.press_x, press_y_ = info.press_y;
  drag_x_ = info.drag_x, drag_y_ = info.drag_y;
  drag_copy_x_ = info.drag_copy_x, drag_copy_y_ = info.drag_copy_y;
  offset_x_ = info.offset_x, offset_y_ = info.offset_y;
  mode_ = info.mode;
  edited_path_ = info.edited_path;
  Load(true, AnsiToWide(info.source_path));
  if (info.zoom == -1.0f) {
    FitToWindow();
    Redraw();
    return;
  }
  // Set before Rotate, which scales to zoom_. A saved rotation of 3 becomes kind 2 and so three
  // quarter turns of the freshly loaded picture.
  zoom_ = info.zoom;
  if (rotation_ > 0 && rotation_ < 4) Rotate(rotation_ - 1, false);
  ScaleTo(zoom_);
  Redraw();
}

void ImageDisplayer::RenderEdit() {
  RECT client{};
  if (m_hWnd) GetClientRect(m_hWnd, &client);
  if (client.right <= 0) return;
  const float s = float(client.right) / kBoardWidth;
  HDC screen = GetDC(m_hWnd);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and a bitmap compatible
  // with it would be monochrome too.
  HBITMAP board = CreateCompatibleBitmap(screen, kBoardWidth, kBoardHeight);
  ReleaseDC(m_hWnd, screen);
  if (!memory || !board) {
    if (board) DeleteObject(board);
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, board);
  const RECT all{0, 0, kBoardWidth, kBoardHeight};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  picture_.DrawScaled(s, memory, offset_x_, offset_y_);
  // Taken out of the DC before it is saved and deleted, as GDI does not delete a bitmap still
  // selected.
  SelectObject(memory, old);
  std::string out = edited_path_;
  // A path restored by ApplyZoomInfo is written again; otherwise the file goes to the temporary
  // picture folder under the source's own name.
  if (out.empty()) out = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/imgtmp/")) + GetFileName(WideToAnsi(path_));
  if (!SaveBitmapToFile(out, board)) LOG(WARNING) << "image displayer: edit not saved as " << out;
  DeleteObject(board);
  DeleteDC(memory);
  ZoomInfo info;
  info.zoom = zoom_;
  info.rotation = rotation_;
  info.edited_path = out;
  info.source_path = WideToAnsi(path_);
  info.press_x = press_x_, info.press_y = press_y_;
  info.drag_x = drag_x_, info.drag_y = drag_y_;
  info.drag_copy_x = drag_copy_x_, info.drag_copy_y = drag_copy_y_;
  info.offset_x = offset_x_, info.offset_y = offset_y_;
  info.mode = mode_;
  if (delegate) delegate->OnPictureEdited(info);
}

void ImageDisplayer::Redraw() {
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ImageDisplayer::Paint() {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (client.right > 0 && client.bottom > 0) {
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP frame = CreateCompatibleBitmap(hdc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, frame);
    // What the picture leaves uncovered keeps the key colour and so shows what lies beneath the
    // window.
    FillRect(memory, &client, background_);
    picture_.Draw(memory, offset_x_, offset_y_);
    BitBlt(hdc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(frame);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &ps);
}

LRESULT ImageDisplayer::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      const LONG ex = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
      SetWindowLongW(m_hWnd, GWL_STYLE, 0);
      SetWindowLongW(m_hWnd, GWL_EXSTYLE, (ex & ~WS_EX_TRANSPARENT) | WS_EX_LAYERED | WS_EX_COMPOSITED | 0x4000000);
      // The new styles change the frame, which Windows works out again only with SWP_FRAMECHANGED.
      SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
      SetLayeredWindowAttributes(m_hWnd, kKeyColor, 0, LWA_COLORKEY);
      break;
    }
    case WM_LBUTTONDOWN:
      dragging_ = true;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      press_x_ = short(LOWORD(lparam));
      press_y_ = short(HIWORD(lparam));
      Redraw();
      return 0;
    case WM_MOUSEMOVE:
      // Equality, not a bit test: a drag with Ctrl or Shift held does not move the picture.
      if (wparam == MK_LBUTTON) {
        drag_x_ = drag_copy_x_ = short(LOWORD(lparam));
        drag_y_ = drag_copy_y_ = short(HIWORD(lparam));
        offset_x_ += drag_x_ - press_x_;
        offset_y_ += drag_y_ - press_y_;
        // The press point follows the mouse so that each message adds only its own step: from 100
        // to 110 and then 115 adds 10 and then 5.
        press_x_ = drag_x_;
        press_y_ = drag_y_;
        Redraw();
      }
      return 0;
    case WM_LBUTTONUP:
      dragging_ = false;
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      // The board is saved once at the end of a drag, not for each move.
      if (editor_) RenderEdit();
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, dragging_ ? IDC_HAND : IDC_ARROW));
      return TRUE;
    case WM_MOUSEWHEEL: {
      const short delta = short(HIWORD(wparam));
      if (delta == 120 || delta == -120) {
        // The wheel message gives screen coordinates, which are negative on a monitor left of or
        // above the main one, hence the signed casts and the conversion to client coordinates.
        POINT at{short(LOWORD(lparam)), short(HIWORD(lparam))};
        ScreenToClient(m_hWnd, &at);
        if (delta == 120) ZoomIn(at.x, at.y);
        else ZoomOut(at.x, at.y);
      }
      return 0;
    }
    case WM_SIZE:
      // Fits the picture anew, dropping the zoom and offsets the user had set.
      FitToWindow();
      Redraw();
      break;
    case WM_ERASEBKGND:
      // Paint covers the whole client area from a memory bitmap, so erasing first would only add
      // flicker.
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      break;
  }
  return CWindowWnd::HandleMessage(msg, wparam, lparam);
}

void ImageDisplayer::OnFinalMessage(HWND hwnd) {
  CWindowWnd::OnFinalMessage(hwnd);
  delete this;
}
