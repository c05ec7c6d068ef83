/*
 * Sizes a text toast, shows it by sliding it up over its owner, and hides it again, all driven by
 * window timers. ShowText and ShowTextAt set text and size, then hand over to StartShowing, which
 * slides when the owner window is alive and otherwise shows at once with a hide timer. SlideTick
 * moves and fades the window by m_nSlideOffset, then swaps its timer for the hold timer, whose
 * tick ends in Hide. ShowTextNoTimeout sets no timer. The show methods do nothing until the window
 * exists and InitWindow has found the tip label.
 */
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

void ui_toast_wnd::InitWindow() {
  m_pLayout = m_PaintManager.FindControl(L"layout");
  m_pTip = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"tip"));
  m_pLoadingIcon = m_PaintManager.FindControl(L"loadingpng");
  m_pLoadingLayout = m_PaintManager.FindControl(L"loadingLayout");
}

int ui_toast_wnd::MeasureText(const std::wstring& text, int font) {
  HDC dc = GetDC(m_hWnd);
  SIZE size = CRenderEngine::GetTextSize(dc, &m_PaintManager, text.c_str(), font, DT_SINGLELINE);
  if (dc) ReleaseDC(m_hWnd, dc);
  return size.cx;
}

void ui_toast_wnd::Resize(int cx, int cy) {
  m_nWidth = cx;
  m_nHeight = cy;
  SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ui_toast_wnd::ShowText(int height, const std::wstring& text) {
  if (!IsWindow(m_hWnd) || !m_pTip) return;
  int text_width = MeasureText(text, 0);
  // A text 100 pixels wide gives a window of 170; one of 400 would need 470 and is cut to
  // kMaxWidth, 420.
  Resize(std::min(text_width + 70, kMaxWidth), height);
  m_pTip->SetFont(0);
  m_pTip->SetText(text.c_str());
  bool icon = m_pLoadingIcon && m_pLoadingIcon->IsVisible();
  // Beside a visible icon the label takes just the text's width; without one it spans the window.
  m_pTip->SetFixedWidth(icon ? text_width : m_nWidth);
  StartShowing();
}

void ui_toast_wnd::ShowTextNoTimeout(int height, const std::wstring& text) {
  if (!IsWindow(m_hWnd) || !m_pTip) return;
  int text_width = MeasureText(text, 0);
  Resize(text_width + 70, height);
  m_pTip->SetText(text.c_str());
  m_pTip->SetFixedWidth(text_width);
  ShowWindow(true, true);
}

void ui_toast_wnd::ShowTextAt(int width_per_char, int alignment, int x, int y, int height, const std::wstring& text) {
  if (!IsWindow(m_hWnd) || !m_pTip) return;
  // The width is reckoned from the character count, not measured: 10 characters at 14 give 160, of
  // which the label gets 140.
  int width = static_cast<int>(text.size()) * width_per_char + 20;
  if (alignment == kAlignRight) x -= width;
  m_pTip->SetFont(1);
  m_pTip->SetText(text.c_str());
  m_pTip->SetFixedWidth(width - 20);
  m_nWidth = width;
  m_nHeight = height;
  MoveWindow(m_hWnd, x, y, width, height, TRUE);
  RECT area{0, 0, width, height};
  InvalidateRect(m_hWnd, &area, FALSE);
  StartShowing();
}

void ui_toast_wnd::SetIconVisible(bool visible) {
  if (m_pLoadingLayout) m_pLoadingLayout->SetVisible(visible);
  if (m_pLoadingIcon) m_pLoadingIcon->SetVisible(visible);
}

void ui_toast_wnd::ShowDimmed() {
  m_PaintManager.SetTransparent(200);
  if (!IsWindowVisible(m_hWnd)) ShowWindow(true, true);
}

void ui_toast_wnd::StartShowing() {
  if (IsWindow(m_hOwner)) {
    // The window is not shown here: the first tick places it and sets its opacity before showing
    // it.
    SetTimer(m_hWnd, kTimerSlide, kSlideTickMs, nullptr);
    return;
  }
  ShowWindow(true, true);
  SetTimer(m_hWnd, kTimerHideNoOwner, static_cast<UINT>(m_nHideDelay), nullptr);
}

void ui_toast_wnd::SlideTick() {
  if (!IsWindow(m_hOwner) || !IsWindow(m_hWnd)) {
    KillTimer(m_hWnd, kTimerSlide);
    // With the owner gone in mid-slide, the hold timer still gets the toast hidden.
    SetTimer(m_hWnd, kTimerHideAfterSlide, kHoldMs, nullptr);
    m_nSlideOffset = 0;
    return;
  }
  RECT owner{}, self{};
  GetWindowRect(m_hOwner, &owner);
  GetWindowRect(m_hWnd, &self);
  int w = self.right - self.left, h = self.bottom - self.top;
  // The owner's place is read again at each tick, so the toast follows a moving owner.
  int x = owner.left + static_cast<int>((owner.right - owner.left - w) / 2.0);
  int y = owner.bottom - h;
  switch (m_nSlideDirection) {
    case 0: x += m_nSlideOffset; break;
    case 1: y += m_nSlideOffset; break;
    case 2: x -= m_nSlideOffset; break;
    default: y -= m_nSlideOffset; break;
  }
  // With distance 72 and step 8 the offsets run 1, 9, 17 and so on to 65; the tick at 73 ends the
  // slide. Offsets here stay within the distance, so the opacity fits a byte: 1 gives 3 and 65
  // gives 230.
  if (m_nSlideOffset <= m_nSlideDistance) {
    if (m_nSlideOffset == 0) m_nSlideOffset = 1;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_PaintManager.SetTransparent(static_cast<BYTE>(static_cast<int>(m_nSlideOffset * 255.0 / m_nSlideDistance)));
    m_nSlideOffset += m_nSlideStep;
    if (!IsWindowVisible(m_hWnd)) ShowWindow(true, true);
    return;
  }
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  KillTimer(m_hWnd, kTimerSlide);
  SetTimer(m_hWnd, kTimerHideAfterSlide, kHoldMs, nullptr);
  m_nSlideOffset = 0;
}

void ui_toast_wnd::Hide(UINT_PTR timer) {
  ShowWindow(false);
  // A window timer repeats until killed, so without this the toast would be hidden again and
  // again.
  KillTimer(m_hWnd, timer);
  // A slide still under way would show the toast again; an owner's hide
  // timer can come first when the slide's ticks run late.
  KillTimer(m_hWnd, kTimerSlide);
  m_nSlideOffset = 0;
  if (m_bCloseAfterHide) Close();
}

LRESULT ui_toast_wnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg != WM_TIMER) return 0;
  switch (wParam) {
    case kTimerSlide: SlideTick(); break;
    case kTimerHideAfterSlide:
    case kTimerHideNoOwner: Hide(wParam); break;
    default: return 0;
  }
  bHandled = TRUE;
  return 0;
}

LRESULT ui_toast_wnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  for (UINT_PTR timer : {kTimerHideAfterSlide, kTimerSlide, kTimerHideNoOwner}) KillTimer(m_hWnd, timer);
  bHandled = FALSE;
  return 0;
}

void ui_toast_wnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
