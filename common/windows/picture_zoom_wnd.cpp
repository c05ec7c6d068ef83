/*
 * Runs two kinds of zoom bar from one class. The mode picks the skin file, InitWindow looks up the
 * controls for that mode, and Notify turns their messages into delegate calls by comparing sender
 * pointers. Controls of the other mode stay null, and the later methods test for that.
 */
#include "common/windows/picture_zoom_wnd.h"

#include <cwchar>

// Each deliverable names the resource its skin archive is.
#ifndef KIT_SKIN_RESOURCE_ID
#define KIT_SKIN_RESOURCE_ID 129
#endif

using namespace DuiLib;

picture_zoom_wnd::picture_zoom_wnd(int mode, Delegate* delegate) : mode_(mode), delegate_(delegate) {}

CDuiString picture_zoom_wnd::GetSkinFile() {
  return mode_ == kMoveZoomMode ? L"move_zoom_wnd_st.xml" : L"picture_zoom_wnd.xml";
}

LPCTSTR picture_zoom_wnd::GetResourceID() const { return MAKEINTRESOURCE(KIT_SKIN_RESOURCE_ID); }

void picture_zoom_wnd::InitWindow() {
  zoom_in_ = m_PaintManager.FindControl(L"zoomIn");
  zoom_out_ = m_PaintManager.FindControl(L"zoomOut");
  if (mode_ == kMoveZoomMode) {
    zoom_move_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"zoomMove"));
    retract_ = m_PaintManager.FindControl(L"retract");
    extends_ = m_PaintManager.FindControl(L"extends");
    retract_layout_ = m_PaintManager.FindControl(L"retract_layout");
    extends_layout_ = m_PaintManager.FindControl(L"extends_layout");
  } else {
    zoom_factor_label_ = m_PaintManager.FindControl(L"zoom_factor_label");
    zoom_rotate_ = m_PaintManager.FindControl(L"zoomrotate");
  }
}

void picture_zoom_wnd::Notify(TNotifyUI& msg) {
  // A null sender is dropped here, since it would otherwise match a zoom button that was not found
  // and is null too.
  if (!delegate_ || !msg.pSender) return;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == zoom_in_) {
      delegate_->OnZoomIn();
    } else if (msg.pSender == zoom_out_) {
      delegate_->OnZoomOut();
    } else if (zoom_rotate_ && msg.pSender == zoom_rotate_) {
      delegate_->OnRotate();
    } else if (retract_ && msg.pSender == retract_) {
      delegate_->OnRetract();
    } else if (extends_ && msg.pSender == extends_) {
      delegate_->OnExtend();
    }
  } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && zoom_move_ && msg.pSender == zoom_move_) {
    delegate_->OnMoveSelected(zoom_move_->IsSelected());
  }
}

// The first layout wins if both are visible. In the picture mode both pointers are null, so the
// result is 1.
int picture_zoom_wnd::GetBarState() {
  if (retract_layout_ && retract_layout_->IsVisible()) return 1;
  if (extends_layout_ && extends_layout_->IsVisible()) return 2;
  return 1;
}

void picture_zoom_wnd::ShowZoom(float zoom) {
  // The move/zoom mode does not store the label, so it is looked up on each call there.
  CControlUI* label = zoom_factor_label_ ? zoom_factor_label_ : m_PaintManager.FindControl(L"zoom_factor_label");
  if (!label) return;
  wchar_t text[20];
  // The cast drops the fraction: a zoom of 1.259 shows as 125%.
  std::swprintf(text, 20, L"%d%%", int(zoom * 100));
  label->SetText(text);
}

void picture_zoom_wnd::PlaceOnBottomEdge(HWND frame) {
  if (!m_hWnd) return;
  RECT r, bar;
  ::GetWindowRect(frame, &r);
  ::GetWindowRect(m_hWnd, &bar);
  // The bar keeps its size and its bottom meets the frame's. With a frame from 100 to 900 and a
  // bar 200 wide, the left edge is 100 + (800 - 200) / 2 = 400.
  const int w = bar.right - bar.left, h = bar.bottom - bar.top;
  ::MoveWindow(m_hWnd, r.left + (r.right - r.left - w) / 2, r.bottom - h, w, h, TRUE);
}

void picture_zoom_wnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
