/*
 * Measures a line of text with the skin's first font, resizes the hint window around it and then
 * shows it. The label is looked up once, in InitWindow; if the skin has none, the window is still
 * sized and shown but no text is set.
 */
#include "common/windows/Tooltip.h"

#include "common/string_util.h"

// The skin archive of the deliverable that compiles this file: the
// program's by default, the classroom library's when it says so.
#ifndef KIT_SKIN_RESOURCE_ID
#define KIT_SKIN_RESOURCE_ID 129
#endif

using namespace DuiLib;

LPCTSTR Tooltip::GetResourceID() const { return MAKEINTRESOURCE(KIT_SKIN_RESOURCE_ID); }

void Tooltip::InitWindow() {
  m_pTipText = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"tiptext_label"));
}

void Tooltip::ShowTip(std::string text) {
  if (!IsWindow(m_hWnd)) return;
  std::wstring wide = AnsiToWide(text);
  SIZE size{0, 0};
  HDC dc = GetDC(m_hWnd);
  // The extent is measured with the font selected into the DC, so the skin's font goes in first
  // and the old object goes back before the release.
  HGDIOBJ old = SelectObject(dc, m_PaintManager.GetFont(0));
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(m_hWnd, dc);
  SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx + 20, 26, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_pTipText) {
    m_pTipText->SetText(wide.c_str());
    m_pTipText->SetFixedWidth(size.cx);
  }
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
}

void Tooltip::HideTip() {
  if (IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);
}

void Tooltip::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // No member may be touched after this line.
  delete this;
}
