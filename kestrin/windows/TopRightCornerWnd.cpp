/*
 * Finds the four buttons in the skin and turns their clicks into delegate calls. Notify swaps
 * maximise and restore by itself before it reports, so the owner changes just its own window. The
 * pointers stay null until InitWindow has run, and the other methods allow for that.
 */
#include "windows/TopRightCornerWnd.h"

using namespace DuiLib;

namespace {

void SetVisible(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

}  // namespace

void TopRightCornerWnd::InitWindow() {
  m_pBtnMin = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnMin"));
  m_pBtnMax = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnMax"));
  m_pBtnRestore = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnRestore"));
  m_pBtnClose = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnClose"));
}

// A control that is missing from the skin leaves a null pointer here; the sender has been checked
// for null first, so it cannot match one.
void TopRightCornerWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  CControlUI* sender = msg.pSender;
  if (sender == m_pBtnMin) {
    if (m_pDelegate) m_pDelegate->OnMinimizeClick();
  } else if (sender == m_pBtnMax) {
    SetVisible(m_pBtnMax, false);
    SetVisible(m_pBtnRestore, true);
    if (m_pDelegate) m_pDelegate->OnMaximizeClick();
  } else if (sender == m_pBtnRestore) {
    SetVisible(m_pBtnRestore, false);
    SetVisible(m_pBtnMax, true);
    if (m_pDelegate) m_pDelegate->OnRestoreClick();
  } else if (sender == m_pBtnClose) {
    if (m_pDelegate) m_pDelegate->OnCloseClick();
  }
}

// Puts the pair back without a report, for an owner whose window left the maximised state by
// another way.
void TopRightCornerWnd::ShowMaximizeButton() {
  SetVisible(m_pBtnRestore, false);
  SetVisible(m_pBtnMax, true);
}

void TopRightCornerWnd::UseReturnButton() {
  // All four or nothing: with one button missing the set stays as it was.
  if (!m_pBtnMin || !m_pBtnMax || !m_pBtnRestore || !m_pBtnClose) return;
  m_pBtnMin->SetVisible(false);
  m_pBtnMax->SetVisible(false);
  m_pBtnRestore->SetVisible(false);
  m_pBtnClose->SetFixedWidth(50);
  m_pBtnClose->SetFixedHeight(16);
  const wchar_t* image = L"images_st/common/return.png";
  m_pBtnClose->SetNormalImage(image);
  m_pBtnClose->SetHotImage(image);
  m_pBtnClose->SetPushedImage(image);
}

void TopRightCornerWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
