/*
 * Gives the drawing container its grips: DoEvent picks the cursor for the grip under the pointer,
 * and PaintBorder draws the grip squares and the frame. Both derive the grip size from the left
 * inset, so what is drawn matches what the pointer hits.
 */
#include "CanvasContainerUI.h"

#include <gdi/gdiplus.h>

namespace vellix {

LPVOID CCanvasContainerUI::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"CanvasContainer") == 0) return this;
  return CContainerUI::GetInterface(name);
}

void CCanvasContainerUI::DoEvent(DuiLib::TEventUI& event) {
  if (event.Type == DuiLib::UIEVENT_SETCURSOR && IsEnabled() && !drag_.active()) {
    const int i = GetInset().left;
    const RECT root = RootArea(this);
    // An inset of 3 gives grips 7 pixels wide and high.
    drag_.grip = CursorGripAt(m_rcItem, i, 2 * i + 1, 2 * i + 1, root, event.ptMouse);
    SetCursor(LoadCursor(nullptr, GripCursor(drag_.grip)));
    return;
  }
  CContainerUI::DoEvent(event);
}

void CCanvasContainerUI::PaintBorder(HDC hDC) {
  if (m_nBorderSize == -1) return;
  const int i = GetInset().left;
  Gdiplus::Graphics g(hDC);
  Gdiplus::SolidBrush brush{Gdiplus::Color(m_dwBorderColor)};
  for (int grip = 0; grip <= 8; ++grip) {
    RECT sq;
    if (GripSquare(m_rcItem, i, 2 * i + 1, grip, &sq))
      g.FillRectangle(&brush, static_cast<INT>(sq.left), static_cast<INT>(sq.top), static_cast<INT>(sq.right - sq.left),
                      static_cast<INT>(sq.bottom - sq.top));
  }
  Gdiplus::Pen pen(Gdiplus::Color(m_dwBorderColor), static_cast<Gdiplus::REAL>(m_nBorderSize));
  // The outline runs through the inset: a control 100 wide with inset 3 gets width 93, from column
  // 3 to column 96.
  g.DrawRectangle(&pen, static_cast<INT>(m_rcItem.left + i), static_cast<INT>(m_rcItem.top + i),
                  static_cast<INT>(m_rcItem.right - m_rcItem.left - 2 * i - 1),
                  static_cast<INT>(m_rcItem.bottom - m_rcItem.top - 2 * i - 1));
}

}  // namespace vellix
