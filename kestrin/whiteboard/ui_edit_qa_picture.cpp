/*
 * Shows one picture in a child window and lets the user turn it in quarter steps before closing
 * with a result code. Notify passes each turn both to the child, which rotates the image in memory
 * and repaints, and to the caller's counter; the picture file is not written. Both windows delete
 * themselves on their final message, so they must be created with new.
 */
#include "whiteboard/ui_edit_qa_picture.h"

#include <glog/logging.h>

#include "BiReporter.h"
#include "SessionRecords.h"

using namespace DuiLib;

// ---------------------------------------------------------------------------
// ui_edit_pic_base

bool ui_edit_pic_base::Loaded() const {
  // GDI+ can hand back an Image object even for a file it could not read, so the size is tested
  // too. PictureRect divides by both sizes and relies on this.
  return picture_ && picture_->GetWidth() > 0 && picture_->GetHeight() > 0;
}

void ui_edit_pic_base::LoadPicture(const std::wstring& path) {
  picture_.reset(Gdiplus::Image::FromFile(path.c_str()));
  if (!Loaded()) {
    LOG(ERROR) << "LastError:" << GetLastError();
    picture_.reset();
  }
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ui_edit_pic_base::RotateRight() {
  if (!Loaded()) return;
  // The image itself is turned, so its width and height swap and the next paint fits it afresh.
  picture_->RotateFlip(Gdiplus::Rotate90FlipNone);
  angle_ = (angle_ + 90) % 360;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ui_edit_pic_base::RotateLeft() {
  if (!Loaded()) return;
  picture_->RotateFlip(Gdiplus::Rotate270FlipNone);
  // Adding 270 instead of subtracting 90 keeps the angle within 0 to 359: from 0 it goes to 270,
  // where -90 % 360 would stay -90.
  angle_ = (angle_ + 270) % 360;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Fits to the full width first, and to the height if that comes out too tall. A 400 x 300 picture
// in an 800 x 400 area would need height 600, so it becomes 533 x 400 at x 133, y 0.
RECT ui_edit_pic_base::PictureRect(int cw, int ch) const {
  if (!Loaded()) return RECT{0, 0, 0, 0};
  const int w = int(picture_->GetWidth()), h = int(picture_->GetHeight());
  int dw = cw, dh = cw * h / w;
  if (ch < dh) {
    dw = ch * w / h;
    dh = ch;
  }
  const int x = (cw - dw) / 2, y = (ch - dh) / 2;
  return RECT{x, y, x + dw, y + dh};
}

void ui_edit_pic_base::DrawPicture(HDC hdc, int cw, int ch) {
  if (!Loaded()) return;
  const int w = int(picture_->GetWidth()), h = int(picture_->GetHeight());
  HDC natural = CreateCompatibleDC(hdc);
  // Made from hdc, because a bitmap compatible with the fresh memory DC would be monochrome.
  HBITMAP bitmap = CreateCompatibleBitmap(hdc, w, h);
  HGDIOBJ old = SelectObject(natural, bitmap);
  {
    // The inner scope ends the Graphics, and with it any pending drawing, before GDI reads the
    // bitmap.
    Gdiplus::Graphics graphics(natural);
    graphics.DrawImage(picture_.get(), 0, 0, w, h);
  }
  const RECT to = PictureRect(cw, ch);
  StretchBlt(hdc, to.left, to.top, to.right - to.left, to.bottom - to.top, natural, 0, 0, w, h, SRCCOPY);
  SelectObject(natural, old);
  DeleteObject(bitmap);
  DeleteDC(natural);
}

void ui_edit_pic_base::Paint() {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  // An empty area skips the drawing, but BeginPaint and EndPaint still run; without them WM_PAINT
  // would keep coming.
  if (cw > 0 && ch > 0) {
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP frame = CreateCompatibleBitmap(hdc, cw, ch);
    HGDIOBJ old = SelectObject(memory, frame);
    // The stretch mode belongs to the destination DC, so it is set here for the StretchBlt in
    // DrawPicture.
    SetStretchBltMode(memory, HALFTONE);
    FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawPicture(memory, cw, ch);
    BitBlt(hdc, 0, 0, cw, ch, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(frame);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &ps);
}

LRESULT ui_edit_pic_base::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
      style &= ~(WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_DLGFRAME);
      SetWindowLongW(m_hWnd, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
      RECT r;
      GetClientRect(m_hWnd, &r);
      // A changed frame style takes effect only once SWP_FRAMECHANGED makes Windows recompute the
      // frame.
      SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE);
      break;
    }
    case WM_SIZE:
      InvalidateRect(m_hWnd, nullptr, TRUE);
      break;
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void ui_edit_pic_base::OnFinalMessage(HWND hWnd) {
  CWindowWnd::OnFinalMessage(hWnd);
  delete this;
}

// ---------------------------------------------------------------------------
// ui_edit_qa_picture

namespace {
void ReportClick(const char* event) {
  BiReporter::GetInstance().ReportWithArgs(event, {{"cid", g_course_info.course_id}});
}
}  // namespace

// The counter is written on each turn, so it must outlive the window; null is accepted.
ui_edit_qa_picture::ui_edit_qa_picture(const std::wstring& path, int* rotation) : path_(path), rotation_(rotation) {}

void ui_edit_qa_picture::InitWindow() {
  SetWindowTextW(m_hWnd, L"编辑图片");
  SetIcon(107);
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  btn_left_ = m_PaintManager.FindControl(L"left");
  btn_right_ = m_PaintManager.FindControl(L"right");
  btn_delete_ = m_PaintManager.FindControl(L"Delete");
  btn_add_ = m_PaintManager.FindControl(L"addIn");
  picture_ = new ui_edit_pic_base();
  picture_->Create(m_hWnd, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  picture_->ShowWindow(true, false);
  RECT client;
  GetClientRect(m_hWnd, &client);
  // With an 800 x 600 client area the child is 798 x 517 at (1, 36), which leaves 47 pixels below
  // it for the buttons.
  MoveWindow(picture_->GetHWND(), 1, kPictureTop, client.right - 2, client.bottom - kPictureBottomRoom, TRUE);
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  picture_->LoadPicture(path_);
}

void ui_edit_qa_picture::Notify(TNotifyUI& msg) {
  // A null sender must stop here, or it would match a button pointer that FindControl left null.
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  if (msg.pSender == btn_close_) {
    Close(kDrop);
  } else if (msg.pSender == btn_delete_) {
    ReportClick("drop_erro_click");
    Close(kDrop);
  } else if (msg.pSender == btn_add_) {
    ReportClick("add_erro_click");
    Close(kAdd);
  } else if (msg.pSender == btn_left_) {
    if (picture_) picture_->RotateLeft();
    // Unlike angle_, this sum is not wrapped: one left and one right turn add 360. It also keeps
    // its turns when the window closes with kDrop.
    if (rotation_) *rotation_ += 270;
    ReportClick("rotate_erro_click");
  } else if (msg.pSender == btn_right_) {
    if (picture_) picture_->RotateRight();
    if (rotation_) *rotation_ += 90;
    ReportClick("rotate_erro_click");
  }
}

LRESULT ui_edit_qa_picture::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  // WM_SIZE can arrive before InitWindow has made the child. The placing must match the one there.
  if (uMsg == WM_SIZE && picture_ && picture_->GetHWND()) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    MoveWindow(picture_->GetHWND(), 1, kPictureTop, client.right - 2, client.bottom - kPictureBottomRoom, TRUE);
  }
  return 0;
}

void ui_edit_qa_picture::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
