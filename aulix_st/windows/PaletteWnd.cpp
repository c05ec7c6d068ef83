/*
 * Runs the popups from which a drawing tool's colour, shape, size or board type is picked.
 * InitWindow caches the option controls, Notify turns a selection or click into numbers for the
 * delegate, and HandleMessage hides the popup when the pointer or the activation leaves it. The
 * shape and text palettes share the lookup and Recompute, and differ in what they report. Hiding
 * keeps the window and its state for the next showing; the object is freed only in OnFinalMessage.
 */
#include "windows/PaletteWnd.h"

#include <win32/mouse_track.h>

#include <cwchar>

using namespace DuiLib;

namespace {

constexpr int kBelowSlack = 10;

bool Is(const TNotifyUI& msg, LPCTSTR type) { return msg.sType == type; }

// Null when the control is missing or is not an option; Selected treats null as not selected, so
// callers need no check.
COptionUI* OptionOf(CPaintManagerUI& pm, LPCTSTR name) {
  CControlUI* c = pm.FindControl(name);
  return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
}

// Asks for WM_MOUSELEAVE (and WM_MOUSEHOVER) once the pointer is over the
// window: the hiding rules hang on them.
void TrackPointer(HWND hwnd, DWORD flags) {
  // A request is used up once its message has been sent, so the windows ask again on every mouse
  // move; otherwise only the first leave would be noticed.
  TRACKMOUSEEVENT track{sizeof track, flags, hwnd, HOVER_DEFAULT};
  TrackMouseEvent(&track);
}

bool Selected(COptionUI* option) { return option && option->IsSelected(); }

// The index of the first selected option of a group, or `current`.
template <size_t N>
int FirstSelected(COptionUI* const (&options)[N], const int (&values)[N], int current) {
  // values runs parallel to options, and the shared N makes the compiler reject tables of
  // different length.
  for (size_t i = 0; i < N; ++i)
    if (Selected(options[i])) return values[i];
  return current;
}

}  // namespace

void PaletteWnd::InitWindow() {
  title_ = m_PaintManager.FindControl(L"title");
  blue_option_ = m_PaintManager.FindControl(L"blue_option");
  blueblack_option_ = m_PaintManager.FindControl(L"blueblack_option");
  purple_option_ = m_PaintManager.FindControl(L"purple_option");
}

void PaletteWnd::Notify(TNotifyUI& msg) {
  if (Is(msg, DUI_MSGTYPE_SELECTCHANGED)) {
    // -1 marks a change that came from none of the three options: it hides the palette too, but
    // reports no colour.
    int colour = -1;
    if (msg.pSender == blue_option_) colour = 0;
    if (msg.pSender == blueblack_option_) colour = 5;
    if (msg.pSender == purple_option_) colour = 6;
    if (colour >= 0) {
      colour_ = colour;
      if (delegate_) delegate_->OnColorSelected(context_, static_cast<uint8_t>(colour));
    }
    ShowWindow(false);
    return;
  }
  WindowImplBase::Notify(msg);
}

bool PaletteWnd::HideIfCursorOutside() {
  POINT cursor{};
  RECT rc{};
  GetCursorPos(&cursor);
  GetWindowRect(m_hWnd, &rc);
  // Lets the pointer cross a small gap below the window. With a bottom of 300 the test uses 310,
  // and as PtInRect leaves out the bottom edge, y = 309 is inside and 310 outside.
  rc.bottom += kBelowSlack;
  const bool inside = PtInRect(&rc, cursor) != FALSE;
  if (!inside) ShowWindow(false);
  return inside;
}

LRESULT PaletteWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) TrackPointer(m_hWnd, TME_LEAVE);
  if (message == WM_MOUSELEAVE) ShowWindow(false);
  return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void PaletteWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

void ShapeWnd::InitWindow() {
  const wchar_t* shapes[] = {L"rect_tool_option", L"circle_tool_option", L"tria_tool_option", L"diamon_tool_option",
                             L"line_tool_option"};
  const wchar_t* colours[] = {L"black_option", L"red_option", L"green_option", L"orange_option"};
  const wchar_t* sizes[] = {L"small_size", L"mid_size", L"big_size"};
  for (int i = 0; i < 5; ++i) shapes_[i] = OptionOf(m_PaintManager, shapes[i]);
  for (int i = 0; i < 4; ++i) colours_[i] = OptionOf(m_PaintManager, colours[i]);
  for (int i = 0; i < 3; ++i) sizes_[i] = OptionOf(m_PaintManager, sizes[i]);
}

void ShapeWnd::Recompute() {
  // The numbers follow the order of the names in InitWindow: black is 2, red 1, green 3, orange 4.
  // The starting colour_ of 2 is therefore black.
  colour_ = FirstSelected(colours_, {2, 1, 3, 4}, colour_);
  size_ = FirstSelected(sizes_, {0, 1, 2}, size_);
  shape_ = FirstSelected(shapes_, {0, 1, 2, 3, 4}, shape_);
}

void ShapeWnd::Notify(TNotifyUI& msg) {
  if (Is(msg, DUI_MSGTYPE_SELECTCHANGED)) {
    Recompute();
    // All three values are sent whichever group changed, so the delegate needs no memory of the
    // others.
    if (delegate_) delegate_->OnShapeSelected(shape_, size_, colour_);
    return;
  }
  WindowImplBase::Notify(msg);
}

LRESULT ShapeWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) TrackPointer(m_hWnd, TME_LEAVE);
  if (message == WM_MOUSELEAVE) ShowWindow(false);
  return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void ShapeWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

// Uses the inherited options but leaves out ShapeWnd::Notify, whose delegate is null here. An
// option its layout lacks stays null, and a group with none selected keeps its value.
void TextPaletteWnd::Notify(TNotifyUI& msg) {
  if (Is(msg, DUI_MSGTYPE_SELECTCHANGED)) {
    Recompute();
    if (text_delegate_) text_delegate_->OnTextStyleSelected(size_, colour_);
    return;
  }
  WindowImplBase::Notify(msg);
}

LRESULT TextPaletteWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) TrackPointer(m_hWnd, TME_LEAVE | TME_HOVER);
  if (message == WM_MOUSELEAVE) ShowWindow(false);
  if (message == WM_MOUSEHOVER) ShowWindow(true, false);
  return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void WhiteboardSelectWnd::Notify(TNotifyUI& msg) {
  if (Is(msg, DUI_MSGTYPE_CLICK)) {
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    // 0 means that none of the known buttons was clicked: the click ends here, with no report and
    // the window still open.
    uint8_t choice = 0;
    if (name == L"add_block") choice = 1;
    if (name == L"add_image") choice = 2;
    if (name == L"add_ppt") choice = 3;
    if (choice) {
      if (delegate_) delegate_->OnBoardTypeSelected(choice);
      ShowWindow(false);
    }
    return;
  }
  WindowImplBase::Notify(msg);
}

LRESULT WhiteboardSelectWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The low word holds the activation state and the high word the minimized flag, so only the low
  // word is compared.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(false);
  return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void WhiteboardSelectWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}
