/*
 * Turns swatch clicks into colour indexes for the delegate and decides when the popup hides. One
 * table ties control names to indexes, for both lookup and clicks.
 */
#include "windows/SetSizecolorWnd.h"

using namespace DuiLib;

namespace {

struct Swatch {
  const wchar_t* name;
  unsigned colour;
};
// Indexes 1 to 4 have no swatch, so their slots in colours_ stay null and SelectColor(3), for
// example, does nothing.
constexpr Swatch kSwatches[] = {{L"opt_skyblue", SetSizecolorWnd::kSkyBlue},
                                {L"opt_blackblue", SetSizecolorWnd::kBlackBlue},
                                {L"opt_purple", SetSizecolorWnd::kPurple}};

}  // namespace

void SetSizecolorWnd::InitWindow() {
  title_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"title"));
  if (title_) title_->SetText(mode_ == kModeDigitalPen ? L"数码板书写" : L"鼠标书写");
  for (const Swatch& s : kSwatches)
    colours_[s.colour] = static_cast<COptionUI*>(m_PaintManager.FindControl(s.name));
  // As a click would: the owner hears colour 0 for this mode at once.
  if (colours_[kSkyBlue]) colours_[kSkyBlue]->Activate();
}

void SetSizecolorWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  for (const Swatch& s : kSwatches) {
    if (msg.pSender->GetName() != s.name) continue;
    if (delegate_) delegate_->OnColorSelected(mode_, static_cast<int>(s.colour));
    return;
  }
}

void SetSizecolorWnd::SelectColor(unsigned colour) {
  if (colour < kColourCount && colours_[colour]) colours_[colour]->Selected(true, false);
}

void SetSizecolorWnd::HideUnlessCursorInside(bool check_own_window) {
  POINT cursor{};
  RECT window{};
  GetCursorPos(&cursor);
  GetWindowRect(m_hWnd, &window);
  if (check_own_window && PtInRect(&window, cursor)) return;
  for (RECT r : hot_rects_) {
    // r is a copy, so the stored rectangle stays relative to the popup. With the popup at (200,
    // 100), a left edge of -40 becomes 160 on the screen.
    OffsetRect(&r, window.left, window.top);
    if (PtInRect(&r, cursor)) return;
  }
  ShowWindow(false, false);
}

LRESULT SetSizecolorWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  // Once the mouse has left, the popup's own area no longer counts; only a hot rectangle keeps it
  // open.
  if (uMsg == WM_MOUSELEAVE) HideUnlessCursorInside(false);
  bHandled = FALSE;
  return 0;
}

void SetSizecolorWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
