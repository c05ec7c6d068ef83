/*
 * Shows one page picture with its ink and lets the user wipe rectangles out of that ink. Mouse
 * messages go to the host first and then, while the eraser is on, become the press, drag and
 * release steps of the base class. The results come back through EraserDrawn, EraseAreaStep and
 * ToolResetToHost, which hand them to the host if there is one. button_down_ ties the messages of
 * one gesture together.
 */
#include "whiteboard/SuperClassViewNew.h"

#include "common/string_util.h"

using namespace DuiLib;

SuperClassViewNew::SuperClassViewNew(int) : WritingAreaBase(0) {}

SuperClassViewNew::~SuperClassViewNew() = default;

void SuperClassViewNew::InitWindow() {
  view_picture_ = m_PaintManager.FindControl(L"ViewPictrue");
  PrepareWindow();
}

void SuperClassViewNew::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender == view_picture_ && host) host->OnViewPicture();
}

bool SuperClassViewNew::LoadPicture(int rotation, std::string path) { return LoadPictureFile(::Utf8ToWide(path), rotation); }

void SuperClassViewNew::DrawBackground(HDC dc, int w, int h, Gdiplus::Image* image) {
  DrawPicture(dc, w, h, image, true);
}

HCURSOR SuperClassViewNew::CurrentCursor() const {
  return eraser_on_ ? ToolCursor("eraser_st.cur") : LoadCursorW(nullptr, IDC_ARROW);
}

void SuperClassViewNew::EraserDrawn(float left, float top, float right, float bottom) {
  if (host) host->OnDrawEraser(left, top, right, bottom);
}

void SuperClassViewNew::EraseAreaStep(float left, float top, float right, float bottom) {
  if (host) host->OnEraseArea(left, top, right, bottom);
}

void SuperClassViewNew::ToolResetToHost() {
  if (host) host->OnToolReset();
}

// A function static, so windows of this class share one count, and the base class changes it
// through the reference.
int& SuperClassViewNew::EraserSteps() {
  // Apart from SuperClassView's count.
  static int steps = 0;
  return steps;
}

LRESULT SuperClassViewNew::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  switch (message) {
    case WM_SIZE:
      if (TakeClientSize()) RecalcLayout();
      break;
    case WM_TIMER:
      handled = HandleTimer(wParam) ? TRUE : FALSE;
      break;
    case WM_SETCURSOR:
      if (HandleSetCursor(lParam)) {
        handled = TRUE;
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if (host) host->OnMouseMessage(static_cast<int>(message), static_cast<int>(wParam), x, y);
      // The host has had the message by now; a parameter of -1 stops here, before the eraser.
      if (static_cast<int32_t>(wParam) == -1 || static_cast<int32_t>(lParam) == -1) break;
      if (message == WM_LBUTTONUP) {
        // A release ends the capture whatever happened since the press.
        const bool gesture = button_down_;
        // Cleared before ReleaseCapture, so that a message raised by the release finds no gesture
        // under way.
        button_down_ = false;
        if (GetCapture() == m_hWnd) ReleaseCapture();
        if (!gesture || !eraser_on_) break;
        ClampToClient(&x, &y);
        EraserRelease(x, y);
      } else if (!eraser_on_) {
        break;
      } else if (message == WM_LBUTTONDOWN) {
        // Capture keeps the moves and the release coming when the pointer leaves the window; their
        // positions are then clamped to the client area.
        SetCapture(m_hWnd);
        button_down_ = true;
        EraserPress(x, y);
        StartDirtyAt(x, y);
      } else if (button_down_) {
        ClampToClient(&x, &y);
        EraserDrag(x, y);
      }
      break;
    }
    case WM_RBUTTONDOWN:
      if (eraser_on_) EraserCancel();
      break;
    case WM_RBUTTONUP:
      if (eraser_on_) eraser_cancelled_ = false;
      break;
    default:
      break;
  }
  return 0;
}

LRESULT SuperClassViewNew::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  // No zoom here: the wheel with Ctrl only brings the area forward.
  if (GetKeyState(VK_CONTROL) < 0 && WheelDebounced()) ShowAndActivate();
  return 0;
}
