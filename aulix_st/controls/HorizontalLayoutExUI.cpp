/*
 * Lets the user resize a layout by dragging a strip along one edge. DoEvent starts a drag by
 * setting UISTATE_CAPTURED, Drag works out the new rectangle in m_rcNewPos and the width in
 * m_cxyFixed.cx, and releasing the button commits them and asks the parent for a new layout.
 * Without immediate mode m_rcItem stays put until then, and DoPostPaint draws the strip at its
 * future place. SetPos separately reports the children's widths to the delegate.
 */
#include "controls/HorizontalLayoutExUI.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace DuiLib {

namespace {

constexpr DWORD kPreviewColour = 0xAA000000;

// The sign picks the edge. For a rectangle from x 0 to 200, width 5 gives 195 to 200 and width -5
// gives 0 to 5.
RECT SeparatorOf(const RECT& rc, int width) {
  if (width >= 0) return RECT{rc.right - width, rc.top, rc.right, rc.bottom};
  return RECT{rc.left, rc.top, rc.left - width, rc.bottom};
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

CHorizontalLayoutExUI::CHorizontalLayoutExUI() : m_hCursor(LoadCursorW(nullptr, IDC_SIZEWE)) {}

LPVOID CHorizontalLayoutExUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, _T("HorizontalLayoutExUI")) == 0) return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

UINT CHorizontalLayoutExUI::GetControlFlags() const {
  // The kit sends UIEVENT_SETCURSOR only to controls with this flag; without it the resize cursor
  // would not show on hovering.
  return IsEnabled() && m_iSepWidth != 0 ? UIFLAG_SETCURSOR : 0;
}

void CHorizontalLayoutExUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (std::wcscmp(pstrName, _T("sepwidth")) == 0)
    SetSepWidth(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
  else if (std::wcscmp(pstrName, _T("sepimm")) == 0)
    SetSepImmMode(std::wcscmp(pstrValue, _T("true")) == 0);
  else
    CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CHorizontalLayoutExUI::SetSepImmMode(bool immediate) {
  if (m_bImmMode == immediate) return;
  // A preview drag in progress loses its preview.
  if (Dragging() && !m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
  m_bImmMode = immediate;
}

RECT CHorizontalLayoutExUI::GetThumbRect(bool useNew) const {
  return SeparatorOf(useNew && Dragging() ? m_rcNewPos : m_rcItem, m_iSepWidth);
}

void CHorizontalLayoutExUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The kit's pass must come first, because the sums below read the widths it gives the children.
  CHorizontalLayoutUI::SetPos(rc, bNeedInvalidate);
  if (!m_pDelegate) return;
  // What the children take, as the kit's layout placed them.
  int needed = 0, visible = 0;
  for (CControlUI* child : m_items) {
    if (!child->IsVisible() || child->IsFloat()) continue;
    const RECT pad = child->GetPadding();
    needed += child->GetWidth() + pad.left + pad.right;
    ++visible;
  }
  // Gaps lie between children, so there is one fewer than children: three of width 100 with a
  // child padding of 10 and no padding of their own need 300 + 20 = 320.
  if (visible > 1) needed += (visible - 1) * m_iChildPadding;
  const int available = (m_rcItem.right - m_rcItem.left) - m_rcInset.left - m_rcInset.right;
  m_pDelegate->OnLayoutWidths(needed, available);
}

void CHorizontalLayoutExUI::DoEvent(TEventUI& event) {
  if (m_iSepWidth != 0) {
    if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
      const RECT sep = GetThumbRect(false);
      if (PtInRect(&sep, event.ptMouse)) {
        m_uButtonState |= UISTATE_CAPTURED;
        ptLastMouse = event.ptMouse;
        // The drag starts from the current rectangle; a release without a move therefore puts the
        // same one back.
        m_rcNewPos = m_rcItem;
        if (!m_bImmMode && m_pManager) m_pManager->AddPostPaint(this);
        return;
      }
    }
    if (event.Type == UIEVENT_BUTTONUP && Dragging()) {
      m_uButtonState &= ~UISTATE_CAPTURED;
      m_rcItem = m_rcNewPos;
      if (!m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
      NeedParentUpdate();
      return;
    }
    if (event.Type == UIEVENT_MOUSEMOVE && Dragging()) {
      Drag(event.ptMouse);
      return;
    }
    if (event.Type == UIEVENT_SETCURSOR && IsEnabled()) {
      const RECT sep = GetThumbRect(false);
      if (PtInRect(&sep, event.ptMouse)) {
        SetCursor(m_hCursor);
        return;
      }
    }
  }
  CHorizontalLayoutUI::DoEvent(event);
}

void CHorizontalLayoutExUI::Drag(POINT pt) {
  const LONG dx = pt.x - ptLastMouse.x;
  // Updated before the early returns below, so ignored movement does not pile up and make the edge
  // jump later.
  ptLastMouse = pt;
  RECT rc = m_rcNewPos;
  if (m_iSepWidth >= 0) {
    // Only while the pointer is on the separator's side of the move.
    if ((dx > 0 && pt.x < m_rcNewPos.right - m_iSepWidth) || (dx < 0 && pt.x > m_rcNewPos.right)) return;
    rc.right += dx;
  } else {
    if ((dx > 0 && pt.x < m_rcNewPos.left) || (dx < 0 && pt.x > m_rcNewPos.left - m_iSepWidth)) return;
    rc.left += dx;
  }
  const int before = m_rcNewPos.right - m_rcNewPos.left;
  int width = rc.right - rc.left;
  // Moves only the edge that carries the separator; the opposite edge stays where it is.
  auto set_width = [&](int w) {
    if (m_iSepWidth >= 0)
      rc.right = rc.left + w;
    else
      rc.left = rc.right - w;
    width = w;
  };
  const int lo = GetMinWidth(), hi = GetMaxWidth();
  // With a minimum of 100, a move from 110 to 80 is cut to 100 and still applied. The next move
  // outward starts at 100 and returns here, so nothing is redrawn or notified while the limit
  // holds.
  if (width <= lo) {
    if (before <= lo) return;
    set_width(lo);
  }
  if (width >= hi) {
    if (before >= hi) return;
    set_width(hi);
  }
  // Taken before m_rcNewPos changes: the old strip must be repainted along with the new one, or
  // the preview would leave a trail.
  const RECT old_sep = GetThumbRect(true);
  m_rcNewPos = rc;
  // The parent's layout reads the fixed width, so the dragged size survives later layout passes.
  m_cxyFixed.cx = width;
  if (m_bImmMode) {
    m_rcItem = m_rcNewPos;
    NeedParentUpdate();
  } else if (m_pManager) {
    RECT both = Union(old_sep, GetThumbRect(true));
    m_pManager->Invalidate(both);
  }
  if (m_pManager) m_pManager->SendNotify(this, _T("movevaluechanged"), 0, 0, true);
  SetCursor(m_hCursor);
}

void CHorizontalLayoutExUI::DoPostPaint(HDC hDC, const RECT&) {
  if (Dragging() && !m_bImmMode) CRenderEngine::DrawColor(hDC, GetThumbRect(true), kPreviewColour);
}

}  // namespace DuiLib
