/*
 * Draws the sweep frame and lets the mouse drag it. While no drag runs, the set-cursor event picks
 * the grip under the pointer; button down starts a drag with that grip, mouse moves turn it into a
 * new rectangle, and button up ends it.
 */
#include "SelectRectToolUI.h"

#include <gdi/gdiplus.h>

namespace vellix {

LPVOID CSelectRectToolUI::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"SelectTool") == 0) return this;
  return CContainerUI::GetInterface(name);
}

void CSelectRectToolUI::DoEvent(DuiLib::TEventUI& event) {
  switch (event.Type) {
    case DuiLib::UIEVENT_MOUSEENTER:
    case DuiLib::UIEVENT_MOUSELEAVE:
      hover_ = event.Type == DuiLib::UIEVENT_MOUSEENTER;
      Invalidate();
      return;
    case DuiLib::UIEVENT_SETCURSOR:
      // The grip stays fixed during a drag, so passing over another grip does not change what is
      // being dragged.
      if (!drag_.active()) {
        const int i = GetInset().left;
        const RECT root = RootArea(this);
        drag_.grip = CursorGripAt(m_rcItem, i, 2 * i, 2 * i, root, event.ptMouse);
      }
      SetCursor(LoadCursor(nullptr, GripCursor(drag_.grip)));
      return;
    case DuiLib::UIEVENT_BUTTONDOWN:
      saved_ = m_rcItem;
      drag_.Begin(m_rcItem, event.ptMouse);
      return;
    case DuiLib::UIEVENT_BUTTONUP:
      drag_.End();
      return;
    case DuiLib::UIEVENT_MOUSEMOVE: {
      RECT r;
      if (drag_.Drag(m_rcItem, event.ptMouse, &r)) SetPos(r);
      return;
    }
    default:
      CContainerUI::DoEvent(event);
  }
}

void CSelectRectToolUI::PaintBorder(HDC hDC) {
  const RECT in = GetInset();
  const RECT r{m_rcItem.left + in.left, m_rcItem.top + in.top, m_rcItem.right - in.right, m_rcItem.bottom - in.bottom};
  // Insets of 3 on a frame 6 pixels wide leave nothing to draw.
  if (r.right <= r.left || r.bottom <= r.top) return;
  Gdiplus::Graphics g(hDC);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::SolidBrush fill{Gdiplus::Color(0x192A89FF)};
  g.FillRectangle(&fill, static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left),
                  static_cast<INT>(r.bottom - r.top));
  Gdiplus::Pen pen(Gdiplus::Color(pen_colour_), static_cast<Gdiplus::REAL>(pen_width_));
  // GDI+ puts the far edge at left plus width, so one pixel less keeps the outline on the fill: a
  // fill from 10 to 20 gets its right edge at 19.
  g.DrawRectangle(&pen, static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left - 1),
                  static_cast<INT>(r.bottom - r.top - 1));
}

}  // namespace vellix
