/*
 * Implements the base control, the container that holds children, and the vertical, horizontal and
 * tab layouts built on it. Setters that affect looks ask for a repaint, and those that affect size
 * ask the parent for a new layout. That layout comes back down through SetPos, which stores each
 * control's rectangle, and DoPaint later draws from the stored rectangles. Events travel the other
 * way: a control that does not consume one hands it to its parent. Scroll positions feed into
 * layout, since children are placed shifted back by them. Without a manager a control still keeps
 * its state, but it cannot repaint, notify or take the focus.
 */
#include "duilib/UIControls.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace DuiLib {

namespace {
// Either pointer may be null and is then logged as an empty string. Callers do not run the setter
// after this, so the property keeps the value it had.
void BadValue(LPCTSTR name, LPCTSTR value) {
  LOG(WARNING) << "attribute " << WideToUtf8(name ? name : L"") << " has a bad value \""
               << WideToUtf8(value ? value : L"") << "\"; ignored";
}
// Succeeds only if the whole string is a decimal number: "12" and "-4" pass, while "12px" stops
// short of the terminator and "" never moves end off v, so both set ok to false. The result may be
// used only when ok is true, and v must not be null.
int ToInt(LPCTSTR v, bool* ok) {
  wchar_t* end = nullptr;
  long n = std::wcstol(v, &end, 10);
  *ok = end != v && end && *end == 0;
  return static_cast<int>(n);
}
}  // namespace

// Relies on pstrName and pstrValue being in scope where it is used. The do/while turns it into one
// statement that takes a semicolon like a call, and its own n hides the callers' string of that
// name.
#define DUI_INT_ATTR(setter)               \
  do {                                     \
    bool ok;                               \
    int n = ToInt(pstrValue, &ok);         \
    if (ok) setter(n);                     \
    else BadValue(pstrName, pstrValue);    \
  } while (0)

// ---------------------------------------------------------------------------
// CControlUI

CControlUI::CControlUI() {}

CControlUI::~CControlUI() {
  if (m_pManager) m_pManager->ReapObjects(this);
}

void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName; }

LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, _T("Control")) == 0) return this;
  return nullptr;
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

// Both pointers are stored before Init so that it can already use them. Init needs a parent as
// well as bInit, so a control attached with a null parent is not initialised from here. The
// control owns neither pointer.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  if (bInit && m_pParent) Init();
}

void CControlUI::SetText(LPCTSTR pstrText) {
  if (m_sText == pstrText) return;
  m_sText = pstrText;
  Invalidate();
}

void CControlUI::SetBkColor(DWORD c) {
  m_dwBackColor = c;
  Invalidate();
}
void CControlUI::SetBkColor2(DWORD c) {
  m_dwBackColor2 = c;
  Invalidate();
}
void CControlUI::SetBkImage(LPCTSTR s) {
  m_sBkImage = s;
  Invalidate();
}
void CControlUI::SetForeImage(LPCTSTR s) {
  m_sForeImage = s;
  Invalidate();
}
void CControlUI::SetBorderColor(DWORD c) {
  m_dwBorderColor = c;
  Invalidate();
}
void CControlUI::SetFocusBorderColor(DWORD c) {
  m_dwFocusBorderColor = c;
  Invalidate();
}
void CControlUI::SetBorderSize(int n) {
  m_nBorderSize = n;
  Invalidate();
}
void CControlUI::SetBorderRound(SIZE s) {
  m_cxyBorderRound = s;
  Invalidate();
}

bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
  return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage, pStrModify);
}

// An inverted rectangle is collapsed to zero size rather than kept, so m_rcItem never has a
// negative width or height; overrides that need the corrected values read m_rcItem back
// afterwards. Storing the place also clears the pending update flag.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  RECT old = m_rcItem;
  m_rcItem = rc;
  m_bUpdateNeeded = false;
  if (bNeedInvalidate && m_pManager && IsVisible()) {
    RECT u;
    // The repaint covers the old and the new place together. With the new one alone, a control
    // that moved or shrank would leave its former picture behind.
    UnionRect(&u, &old, &m_rcItem);
    m_pManager->Invalidate(u);
  }
}

void CControlUI::SetPadding(RECT rc) {
  m_rcPadding = rc;
  NeedParentUpdate();
}
// The containers here use this offset only for floating children, in SetFloatPos; for the others
// the layout decides the place.
void CControlUI::SetFixedXY(SIZE sz) {
  m_cXY = sz;
  NeedParentUpdate();
}
// Negative sizes are ignored. Zero is accepted and means "no fixed size": EstimateSize returns it
// as it is, and the layouts then give the child a share of the free space.
void CControlUI::SetFixedWidth(int cx) {
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}
void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}
void CControlUI::SetMinWidth(int cx) {
  if (cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}
void CControlUI::SetMaxWidth(int cx) {
  if (cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}
void CControlUI::SetMinHeight(int cy) {
  if (cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}
void CControlUI::SetMaxHeight(int cy) {
  if (cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}
void CControlUI::SetFloat(bool b) {
  m_bFloat = b;
  NeedParentUpdate();
}

void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  // The effective visibility is read before and after the change, because the control's own flag
  // is not the only one: SetInternVisible keeps a second one on behalf of the parent. The parent
  // is laid out again only if the outcome differs.
  bool was = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused) m_bFocused = false;
  // A control being hidden gives up the keyboard focus, or keys would go on reaching something the
  // user cannot see.
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  if (IsVisible() != was) NeedParentUpdate();
}

// Called by a container to pass its own visibility down. It asks for no layout, since the
// container whose visibility changed has already requested one, but it must release the focus just
// as SetVisible does.
void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  Invalidate();
}

void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this, false);
}

// Without UIFIND_HITTEST the meaning of pData is left to Proc; with it, pData must point to a
// POINT, in the same coordinates as m_rcItem. A single control has no children to search, so the
// answer is whatever Proc says about it once the filters have passed.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) && (!m_bMouseEnabled || !PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData))))
    return nullptr;
  if ((uFlags & UIFIND_UPDATETEST) && Proc(this, pData) != nullptr) return nullptr;
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  if (!IsVisible() || !m_pManager) return;
  RECT rc = m_rcItem;
  // Clip to the parents so a scrolled-away control does not repaint.
  for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
    RECT pr = p->GetPos();
    // An empty intersection with one ancestor means nothing of the control can be seen, so no
    // repaint is requested. For example, a child at y 400 to 420 in a parent that ends at 300
    // stops here.
    if (!IntersectRect(&rc, &rc, &pr)) return;
  }
  m_pManager->Invalidate(rc);
}

// A hidden control is not marked. When it is shown again, SetVisible goes through the parent,
// whose layout places it anew.
void CControlUI::NeedUpdate() {
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager) m_pManager->Invalidate();
}

// A change of size or padding can move the siblings, so the parent has to do the layout, not the
// control itself. A control without a parent is its own starting point and marks itself. The
// manager is told last, after the flags are set.
void CControlUI::NeedParentUpdate() {
  if (m_pParent) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() { DoInit(); }

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

// Focus and timer events end here. A context menu event ends here only if this control uses menus;
// otherwise it climbs until an ancestor does. Mouse enter and leave are reported and still passed
// on, so ancestors see them too. Passing on calls the parent's virtual DoEvent, which is how a
// container gets a wheel turn or a click that its child did not want.
void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_TIMER) {
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
    return;
  }
  if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed()) {
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
    return;
  }
  if (event.Type == UIEVENT_MOUSEENTER && m_pManager) {
    m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSEENTER, event.wParam, event.lParam);
  }
  if (event.Type == UIEVENT_MOUSELEAVE && m_pManager) {
    m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSELEAVE, event.wParam, event.lParam);
  }
  if (m_pParent) m_pParent->DoEvent(event);
}

// Maps a name and value from a layout to the matching setter. Names are compared exactly,
// including case. Derived classes test their own names first and call this for the rest, so the
// warning for unknown names at the end is reached only when no class in the chain knew the
// attribute.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n = pstrName;
  RECT rc;
  SIZE sz;
  DWORD color;
  if (n == L"pos") {
    if (!ParseRect(pstrValue, &rc)) return BadValue(pstrName, pstrValue);
    // The rectangle is split into an offset and a size: edges 10, 20, 110, 50 give the offset (10,
    // 20) and a fixed size of 100 by 30. The offset counts only for floating controls, while the
    // size counts for the others too.
    m_cXY = SIZE{rc.left, rc.top};
    m_cxyFixed = SIZE{rc.right - rc.left, rc.bottom - rc.top};
    NeedParentUpdate();
  } else if (n == L"padding") {
    if (!ParseRect(pstrValue, &rc)) return BadValue(pstrName, pstrValue);
    SetPadding(rc);
  } else if (n == L"bkcolor" || n == L"bkcolor1") {
    if (!ParseColor(pstrValue, &color)) return BadValue(pstrName, pstrValue);
    SetBkColor(color);
  } else if (n == L"bkcolor2") {
    if (!ParseColor(pstrValue, &color)) return BadValue(pstrName, pstrValue);
    SetBkColor2(color);
  } else if (n == L"bordercolor") {
    if (!ParseColor(pstrValue, &color)) return BadValue(pstrName, pstrValue);
    SetBorderColor(color);
  } else if (n == L"focusbordercolor") {
    if (!ParseColor(pstrValue, &color)) return BadValue(pstrName, pstrValue);
    SetFocusBorderColor(color);
  } else if (n == L"bordersize") {
    DUI_INT_ATTR(SetBorderSize);
  } else if (n == L"borderround") {
    if (!ParseSize(pstrValue, &sz)) return BadValue(pstrName, pstrValue);
    SetBorderRound(sz);
  } else if (n == L"bkimage") {
    SetBkImage(pstrValue);
  } else if (n == L"foreimage") {
    SetForeImage(pstrValue);
  } else if (n == L"width") {
    DUI_INT_ATTR(SetFixedWidth);
  } else if (n == L"height") {
    DUI_INT_ATTR(SetFixedHeight);
  } else if (n == L"minwidth") {
    DUI_INT_ATTR(SetMinWidth);
  } else if (n == L"minheight") {
    DUI_INT_ATTR(SetMinHeight);
  } else if (n == L"maxwidth") {
    DUI_INT_ATTR(SetMaxWidth);
  } else if (n == L"maxheight") {
    DUI_INT_ATTR(SetMaxHeight);
  } else if (n == L"name") {
    SetName(pstrValue);
  } else if (n == L"text") {
    SetText(pstrValue);
  } else if (n == L"tooltip") {
    SetToolTip(pstrValue);
  } else if (n == L"userdata") {
    SetUserData(pstrValue);
  } else if (n == L"enabled") {
    SetEnabled(ParseBool(pstrValue));
  } else if (n == L"mouse") {
    SetMouseEnabled(ParseBool(pstrValue));
  } else if (n == L"keyboard") {
    SetKeyboardEnabled(ParseBool(pstrValue));
  } else if (n == L"visible") {
    SetVisible(ParseBool(pstrValue));
  } else if (n == L"float") {
    SetFloat(ParseBool(pstrValue));
  } else if (n == L"menu") {
    m_bMenuUsed = ParseBool(pstrValue);
  } else if (n == L"tag") {
    bool ok;
    int t = ToInt(pstrValue, &ok);
    if (ok) SetTag(static_cast<UINT_PTR>(t));
  } else if (n == L"virtualwnd" || n == L"cursor" || n == L"shortcut" || n == L"tooltipwidth") {
    // Understood; nothing to do without a pointer or tooltips.
  } else {
    LOG(WARNING) << WideToUtf8(GetClass()) << ": unknown attribute " << WideToUtf8(n) << "; ignored";
  }
}

// Walks the string pair by pair. In text="OK" width='80' the first round finds the key text and
// the value OK, then continues after the closing quote to width and 80. Pairs take effect as they
// are read, so a malformed one ends the walk but leaves the earlier ones applied. A null list does
// nothing.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  // name="value" pairs, as in the layout files' default lists.
  std::wstring s = pstrList ? pstrList : L"";
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\r' || s[i] == L'\n')) ++i;
    size_t eq = s.find(L'=', i);
    if (eq == std::wstring::npos) break;
    std::wstring key = s.substr(i, eq - i);
    while (!key.empty() && key.back() == L' ') key.pop_back();
    size_t q = eq + 1;
    // The quote must follow the equals sign directly; a space between them ends the parsing.
    if (q >= s.size() || (s[q] != L'"' && s[q] != L'\'')) break;
    wchar_t quote = s[q];
    // The value runs to the next quote of the same kind, so a double-quoted value may contain
    // single quotes and the reverse. There is no escape for the enclosing quote itself.
    size_t end = s.find(quote, q + 1);
    if (end == std::wstring::npos) break;
    SetAttribute(key.c_str(), s.substr(q + 1, end - q - 1).c_str());
    i = end + 1;
  }
  return this;
}

SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

namespace {

// Narrows the DC's clip to the rounded rectangle, less the one `inset`
// pixels inside it when `inset` is positive (the border's ring). The
// rectangle is logical; regions are in device pixels.
void ClipToRound(HDC hDC, const RECT& rc, SIZE round, int inset) {
  POINT origin{};
  GetViewportOrgEx(hDC, &origin);
  RECT r = rc;
  OffsetRect(&r, origin.x, origin.y);
  HRGN outer = CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, round.cx, round.cy);
  if (inset > 0) {
    // The inner corners shrink with the inset so that the ring keeps about the same thickness
    // around the bend: a corner of 10 with an inset of 2 becomes 10 - 4 = 6. Thick borders would
    // go negative, so the value stops at 0, which gives square inner corners.
    HRGN inner = CreateRoundRectRgn(r.left + inset, r.top + inset, r.right - inset, r.bottom - inset,
                                    std::max<LONG>(0, round.cx - 2 * inset), std::max<LONG>(0, round.cy - 2 * inset));
    CombineRgn(outer, outer, inner, RGN_DIFF);
    DeleteObject(inner);
  }
  // RGN_AND intersects with the clip already set, so a child cannot paint outside the area its
  // container allowed.
  ExtSelectClipRgn(hDC, outer, RGN_AND);
  // The DC keeps its own copy of the clip region, so the handle still belongs to this function and
  // has to be deleted.
  DeleteObject(outer);
}

}  // namespace

bool CControlUI::HasRoundCorners() const { return m_cxyBorderRound.cx > 0 && m_cxyBorderRound.cy > 0; }

// The order is the stacking order: background, image, status image, text, then the border on top.
// m_rcPaint, the part of the control that needs painting, is set here and read by the steps that
// follow, so they are not meant to be called without this method.
void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  // Round corners cut what the control paints of itself.
  const int saved = HasRoundCorners() ? SaveDC(hDC) : 0;
  // saved is zero when the corners are square, and then neither the clip nor the restore below
  // happens.
  if (saved) ClipToRound(hDC, m_rcItem, m_cxyBorderRound, 0);
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  PaintStatusImage(hDC);
  PaintText(hDC);
  if (saved) RestoreDC(hDC, saved);
  // The border is drawn after the restore because it sets up its own clip, the ring, starting from
  // the full rectangle.
  PaintBorder(hDC);
}

// Colour 0 stands for "no background". The gradient is given the whole control and not just the
// dirty part; otherwise the colours would shift with the size of the area being repainted. A plain
// colour has no such problem and fills only m_rcPaint.
void CControlUI::PaintBkColor(HDC hDC) {
  if (m_dwBackColor == 0) return;
  if (m_dwBackColor2 != 0)
    CRenderEngine::DrawGradient(hDC, m_rcItem, m_dwBackColor, m_dwBackColor2, true, 16);
  else
    CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC) {
  if (!m_sBkImage.IsEmpty()) DrawImage(hDC, m_sBkImage);
}

void CControlUI::PaintStatusImage(HDC) {}
void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC) {
  if (m_nBorderSize <= 0) return;
  // The focus colour is used only if one was set; with 0 a focused control keeps its normal border
  // colour.
  DWORD c = IsFocused() && m_dwFocusBorderColor ? m_dwFocusBorderColor : m_dwBorderColor;
  if (!c) return;
  if (!HasRoundCorners()) {
    CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, c);
    return;
  }
  // A rounded border: the ring between the shape and the one inside it.
  const int saved = SaveDC(hDC);
  ClipToRound(hDC, m_rcItem, m_cxyBorderRound, m_nBorderSize);
  // This fills the whole dirty area, and the clip lets only the ring through, so the content
  // already painted inside stays as it is. The restore afterwards removes that clip for later
  // drawing.
  CRenderEngine::DrawColor(hDC, m_rcPaint, c);
  RestoreDC(hDC, saved);
}

// ---------------------------------------------------------------------------
// CContainerUI

CContainerUI::CContainerUI() {}

// Delayed destruction is switched off first so that RemoveAll deletes the children at once instead
// of handing them to the manager, while this container still exists for them to refer to. With
// m_bAutoDestroy off the children are left to their owner. The scroll bars are not in m_items and
// are deleted separately.
CContainerUI::~CContainerUI() {
  m_bDelayedDestroy = false;
  RemoveAll();
  delete m_pVerticalScrollBar;
  delete m_pHorizontalScrollBar;
}

// The casts matter because the result is an untyped pointer: the IContainerUI part may lie at a
// different address than the object itself. The caller must cast back to exactly the type that
// belongs to the name it asked for.
LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, _T("IContainer")) == 0) return static_cast<IContainerUI*>(this);
  if (std::wcscmp(pstrName, _T("Container")) == 0) return static_cast<CContainerUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

// Null for an index out of range, which RemoveAt and SetFloatPos rely on instead of checking the
// range themselves.
CControlUI* CContainerUI::GetItemAt(int i) const {
  return i >= 0 && i < GetCount() ? m_items[static_cast<size_t>(i)] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* p) const {
  auto it = std::find(m_items.begin(), m_items.end(), p);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// The index i is the position after the move. In the list A, B, C, moving A to 2 first leaves B, C
// and then inserts at the end, giving B, C, A. The upper limit is therefore GetCount() - 1 and not
// GetCount().
bool CContainerUI::SetItemIndex(CControlUI* p, int i) {
  int cur = GetItemIndex(p);
  if (cur < 0 || i < 0 || i >= GetCount()) return false;
  m_items.erase(m_items.begin() + cur);
  m_items.insert(m_items.begin() + i, p);
  NeedUpdate();
  return true;
}

bool CContainerUI::Add(CControlUI* p) { return AddAt(p, GetCount()); }

// An index equal to GetCount() appends. The child gets its parent before it enters the list,
// through the manager if there is one. Without one only the parent link is set, and SetManager
// passes the manager down later. On a false return nothing was taken over and the caller still has
// the child.
bool CContainerUI::AddAt(CControlUI* p, int i) {
  if (!p || i < 0 || i > GetCount()) return false;
  if (m_pManager) m_pManager->InitControls(p, this);
  else p->SetManager(nullptr, this, false);
  m_items.insert(m_items.begin() + i, p);
  if (IsVisible()) NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* p) {
  int i = GetItemIndex(p);
  if (i < 0) return false;
  return RemoveAt(i);
}

bool CContainerUI::RemoveAt(int i) {
  CControlUI* p = GetItemAt(i);
  if (!p) return false;
  // The child leaves the list before it is destroyed, so nothing that runs during its destruction
  // can find it through m_items. Deletion can be put off through the manager, which matters when a
  // child is removed while one of its own events is still being handled. With m_bAutoDestroy off
  // the caller has to delete it.
  m_items.erase(m_items.begin() + i);
  if (m_bAutoDestroy) {
    if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(p);
    else delete p;
  }
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  // Swapping empties m_items before the first child is destroyed, so code that runs in a child's
  // destructor sees an empty container and not a list of half-deleted children.
  items.swap(m_items);
  if (m_bAutoDestroy) {
    for (CControlUI* p : items) {
      if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(p);
      else delete p;
    }
  }
  NeedUpdate();
}

// Lets the user change the container's width by dragging a strip along one edge. The sign of
// m_iSepWidth picks the side: 4 gives the last four pixels at the right, -4 the first four at the
// left. True means the event is used up and goes no further.
bool CContainerUI::DoSeparatorEvent(TEventUI& event) {
  if (m_iSepWidth == 0 || !IsEnabled()) return false;
  RECT grip = m_rcItem;
  if (m_iSepWidth > 0) grip.left = grip.right - m_iSepWidth;
  else grip.right = grip.left - m_iSepWidth;
  const bool over = PtInRect(&grip, event.ptMouse) != FALSE;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (!over) return false;
      m_bSepDragging = true;
      // The start point and the start width are both kept, and each move computes the width from
      // them afresh, so clamping or missed moves do not add up to an error.
      m_iSepDragX = event.ptMouse.x;
      m_iSepDragWidth = m_rcItem.right - m_rcItem.left;
      ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
      return true;
    case UIEVENT_BUTTONUP:
      if (!m_bSepDragging) return false;
      m_bSepDragging = false;
      return true;
    case UIEVENT_MOUSEMOVE: {
      // A release the kit never saw (the capture was taken away) ends the drag.
      if (m_bSepDragging && !(event.wParam & MK_LBUTTON)) m_bSepDragging = false;
      if (!m_bSepDragging) {
        if (over) ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
        return false;
      }
      ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
      const int moved = event.ptMouse.x - m_iSepDragX;
      // Dragging a left edge to the right makes the box narrower, hence the minus. With a start
      // width of 200 and the mouse 30 pixels to the right, a right-hand strip gives 230 and a
      // left-hand one 170.
      int width = m_iSepDragWidth + (m_iSepWidth > 0 ? moved : -moved);
      // The minimum is applied last and so wins if it is larger than the maximum. The next line
      // keeps the width from going below zero, which SetFixedWidth would ignore.
      width = std::max(GetMinWidth(), std::min(GetMaxWidth(), width));
      width = std::max(0, width);
      if (width == GetFixedWidth()) return true;
      SetFixedWidth(width);
      // The listeners read the new places.
      if (m_pManager) {
        // The layout has to be brought up to date before the notification, because SetFixedWidth
        // only requests it and listeners would otherwise read the old rectangles.
        m_pManager->UpdateLayout();
        m_pManager->SendNotify(this, DUI_MSGTYPE_MOVEVALUECHANGED, static_cast<WPARAM>(width));
      }
      return true;
    }
    default:
      return false;
  }
}

// The separator gets the first look, then the wheel, and the base class handles the rest. The
// wheel is used up only while the vertical bar is visible; otherwise it climbs to the parent, so
// an outer scrolling box can react when the inner one has nothing to scroll.
void CContainerUI::DoEvent(TEventUI& event) {
  if (DoSeparatorEvent(event)) return;
  if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
    if (LOWORD(event.wParam) == 0) LineUp();
    else LineDown();
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  // Children get the effective visibility and not bVisible: a container that is shown inside a
  // hidden parent still counts as hidden, and so must its children.
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool bEnable) {
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetMouseEnabled(bEnable);
  if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetMouseEnabled(bEnable);
  CControlUI::SetMouseEnabled(bEnable);
}

void CContainerUI::SetInset(RECT rc) {
  m_rcInset = rc;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int i) {
  m_iChildPadding = i;
  NeedUpdate();
}

// Goes down the tree before storing its own pointers, so with bInit set the children are
// initialised before their container. The scroll bars are not part of m_items and need their own
// calls.
void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (CControlUI* c : m_items) c->SetManager(pManager, this, bInit);
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(pManager, this, bInit);
  if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  // Only the rectangle is tested here, not m_bMouseEnabled as in the base class: a container that
  // ignores the mouse may still have children that take it. Its own flag is checked where it would
  // return itself.
  if ((uFlags & UIFIND_HITTEST) && !PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData))) return nullptr;
  // With UIFIND_UPDATETEST a match on the container ends the search of its whole subtree with
  // null.
  if ((uFlags & UIFIND_UPDATETEST) && Proc(this, pData) != nullptr) return nullptr;
  CControlUI* found = nullptr;
  if (uFlags & UIFIND_ME_FIRST) {
    if ((found = Proc(this, pData)) != nullptr && (!(uFlags & UIFIND_HITTEST) || m_bMouseEnabled)) return found;
  }
  // The bars are asked before the children, and also when the children are closed to the mouse, so
  // a box with mousechild off can still be scrolled by its bars.
  if (m_pVerticalScrollBar && (found = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags)) != nullptr) return found;
  if (m_pHorizontalScrollBar && (found = m_pHorizontalScrollBar->FindControl(Proc, pData, uFlags)) != nullptr)
    return found;
  if (!(uFlags & UIFIND_HITTEST) || m_bMouseChildEnabled) {
    if (uFlags & UIFIND_TOP_FIRST) {
      // Children are painted in list order, so a later one covers an earlier one. Searching from
      // the back finds the one the user sees on top.
      for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if ((found = (*it)->FindControl(Proc, pData, uFlags)) != nullptr) return found;
    } else {
      for (CControlUI* c : m_items)
        if ((found = c->FindControl(Proc, pData, uFlags)) != nullptr) return found;
    }
  }
  if (!(uFlags & UIFIND_ME_FIRST) && (!(uFlags & UIFIND_HITTEST) || m_bMouseEnabled)) return Proc(this, pData);
  return nullptr;
}

CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName) {
  return m_pManager ? m_pManager->FindSubControlByName(this, pstrSubControlName) : nullptr;
}

// Floating children are placed from the container's outer corner; inset, padding and scroll
// position play no part. In a container at (100, 50), an offset of (10, 20) with size 80 by 30
// gives the rectangle 100 + 10 = 110, 70, 190, 100. Children that are hidden or not floating are
// left alone, so layouts can call this for each index.
void CContainerUI::SetFloatPos(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  if (!c || !c->IsVisible() || !c->IsFloat()) return;
  SIZE xy = c->GetFixedXY();
  SIZE sz{c->GetFixedWidth(), c->GetFixedHeight()};
  RECT rc{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + sz.cx, m_rcItem.top + xy.cy + sz.cy};
  c->SetPos(rc, false);
}

// The plain container stacks its children on top of each other: each one starts at the top left of
// the inset area. An estimated size of 0 in a direction means fill what is left after padding, and
// a larger one is cut off at the inner edge.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_items.empty()) return;
  RECT inner{rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = m_items[static_cast<size_t>(i)];
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    RECT r{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right, inner.bottom - pad.bottom};
    SIZE est = c->EstimateSize(SIZE{r.right - r.left, r.bottom - r.top});
    if (est.cx > 0) r.right = std::min<LONG>(r.right, r.left + est.cx);
    if (est.cy > 0) r.bottom = std::min<LONG>(r.bottom, r.top + est.cy);
    c->SetPos(r, false);
  }
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  int saved = SaveDC(hDC);
  // Keeps the children, and the container's own drawing, inside the part of the container that is
  // being repainted; the restore at the end lifts it again.
  IntersectClipRect(hDC, rcTemp.left, rcTemp.top, rcTemp.right, rcTemp.bottom);
  CControlUI::DoPaint(hDC, rcPaint);
  RECT inner{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
             m_rcItem.bottom - m_rcInset.bottom};
  // Visible bars take their strip out of the child area, so scrolled children cannot paint
  // underneath them.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) inner.right -= m_pVerticalScrollBar->GetFixedWidth();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    inner.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
  RECT childArea;
  if (IntersectRect(&childArea, &rcTemp, &inner)) {
    for (CControlUI* c : m_items) {
      if (!c->IsVisible()) continue;
      RECT rcChild;
      if (!IntersectRect(&rcChild, &rcPaint, &c->GetPos())) continue;
      // Floating children may cover the inset and the bar strips, so they are only bound by the
      // container's own clip. The others get the narrower child area as a further clip, which is
      // undone after each one.
      if (c->IsFloat()) {
        c->DoPaint(hDC, rcTemp);
      } else {
        int s2 = SaveDC(hDC);
        IntersectClipRect(hDC, childArea.left, childArea.top, childArea.right, childArea.bottom);
        c->DoPaint(hDC, childArea);
        RestoreDC(hDC, s2);
      }
    }
  }
  // The bars come last so that they lie above floating children as well.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(hDC, rcTemp);
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) m_pHorizontalScrollBar->DoPaint(hDC, rcTemp);
  RestoreDC(hDC, saved);
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n = pstrName;
  RECT rc;
  if (n == L"inset") {
    if (!ParseRect(pstrValue, &rc)) return BadValue(pstrName, pstrValue);
    SetInset(rc);
  } else if (n == L"childpadding") {
    DUI_INT_ATTR(SetChildPadding);
  } else if (n == L"sepwidth") {
    DUI_INT_ATTR(SetSepWidth);
  } else if (n == L"mousechild") {
    SetMouseChildEnabled(ParseBool(pstrValue));
  } else if (n == L"vscrollbar") {
    // EnableScrollBar sets both bars in one call, so the present state of the other bar is passed
    // along to leave it unchanged.
    EnableScrollBar(ParseBool(pstrValue), m_pHorizontalScrollBar != nullptr);
  } else if (n == L"hscrollbar") {
    EnableScrollBar(m_pVerticalScrollBar != nullptr, ParseBool(pstrValue));
  } else if (n == L"vscrollbarstyle") {
    // A style implies the bar: it is created if needed, which makes the pointer on the next line
    // valid.
    EnableScrollBar(true, m_pHorizontalScrollBar != nullptr);
    m_pVerticalScrollBar->ApplyAttributeList(pstrValue);
  } else if (n == L"hscrollbarstyle") {
    EnableScrollBar(m_pVerticalScrollBar != nullptr, true);
    m_pHorizontalScrollBar->ApplyAttributeList(pstrValue);
  } else if (n == L"autodestroy") {
    SetAutoDestroy(ParseBool(pstrValue));
  } else if (n == L"delaydestroy") {
    SetDelayedDestroy(ParseBool(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

// Creates or deletes bars until they match the two flags; a bar that already exists is kept
// together with its position and style. The container owns the bars. The thickness of 8 is a
// starting value that a style list can replace.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  if (bEnableVertical && !m_pVerticalScrollBar) {
    m_pVerticalScrollBar = new CScrollBarUI;
    m_pVerticalScrollBar->SetOwner(this);
    m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
    m_pVerticalScrollBar->SetFixedWidth(8);
  } else if (!bEnableVertical && m_pVerticalScrollBar) {
    delete m_pVerticalScrollBar;
    m_pVerticalScrollBar = nullptr;
  }
  if (bEnableHorizontal && !m_pHorizontalScrollBar) {
    m_pHorizontalScrollBar = new CScrollBarUI;
    m_pHorizontalScrollBar->SetHorizontal(true);
    m_pHorizontalScrollBar->SetOwner(this);
    m_pHorizontalScrollBar->SetManager(m_pManager, nullptr, false);
    m_pHorizontalScrollBar->SetFixedHeight(8);
  } else if (!bEnableHorizontal && m_pHorizontalScrollBar) {
    delete m_pHorizontalScrollBar;
    m_pHorizontalScrollBar = nullptr;
  }
  NeedUpdate();
}

// A missing or hidden bar counts as position 0, so layouts need not ask whether scrolling is
// possible.
SIZE CContainerUI::GetScrollPos() const {
  return SIZE{m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible() ? m_pHorizontalScrollBar->GetScrollPos() : 0,
              m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() ? m_pVerticalScrollBar->GetScrollPos() : 0};
}

SIZE CContainerUI::GetScrollRange() const {
  return SIZE{m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible() ? m_pHorizontalScrollBar->GetScrollRange() : 0,
              m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() ? m_pVerticalScrollBar->GetScrollRange() : 0};
}

// Moves the children directly instead of doing a new layout. The position is read back from the
// bars, and the children move by the real difference and not the requested one: going from 0 to 24
// shifts them up by 24 pixels, and if nothing changed there is no repaint and no notification.
void CContainerUI::SetScrollPos(SIZE szPos) {
  SIZE old = GetScrollPos();
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->SetScrollPos(szPos.cy);
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) m_pHorizontalScrollBar->SetScrollPos(szPos.cx);
  SIZE now = GetScrollPos();
  int dx = now.cx - old.cx, dy = now.cy - old.cy;
  if (dx == 0 && dy == 0) return;
  for (CControlUI* c : m_items) {
    // Floating children keep their place while the rest scrolls, which matches SetFloatPos.
    if (!c->IsVisible() || c->IsFloat()) continue;
    RECT r = c->GetPos();
    OffsetRect(&r, -dx, -dy);
    c->SetPos(r, false);
  }
  Invalidate();
  if (m_pManager) {
    CControlUI* sender = m_pVerticalScrollBar ? static_cast<CControlUI*>(m_pVerticalScrollBar) : this;
    // The vertical position travels in wParam and the horizontal one in lParam. The sender is the
    // vertical bar if there is one, else the container.
    m_pManager->SendNotify(sender, DUI_MSGTYPE_SCROLL, static_cast<WPARAM>(now.cy), static_cast<LPARAM>(now.cx));
  }
}

void CContainerUI::LineUp() {
  SIZE p = GetScrollPos();
  p.cy -= m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8;
  SetScrollPos(p);
}
void CContainerUI::LineDown() {
  SIZE p = GetScrollPos();
  p.cy += m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8;
  SetScrollPos(p);
}
void CContainerUI::PageUp() {
  SIZE p = GetScrollPos();
  // A page is the height of the box less its insets: 300 high with insets of 10 at the top and
  // bottom moves by 280.
  p.cy -= GetHeight() - m_rcInset.top - m_rcInset.bottom;
  SetScrollPos(p);
}
void CContainerUI::PageDown() {
  SIZE p = GetScrollPos();
  p.cy += GetHeight() - m_rcInset.top - m_rcInset.bottom;
  SetScrollPos(p);
}
void CContainerUI::HomeUp() { SetScrollPos(SIZE{GetScrollPos().cx, 0}); }
void CContainerUI::EndDown() { SetScrollPos(SIZE{GetScrollPos().cx, GetScrollRange().cy}); }

// Shows, sizes or hides each bar by comparing the content with rc, the area left for children. A
// height of 500 in an area of 300 gives a range of 200, exactly the part that does not fit. The
// vertical bar is placed just to the right of rc and the horizontal one just below it, so the
// caller has to take the bar's thickness off rc beforehand.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) {
  if (m_pVerticalScrollBar) {
    int avail = rc.bottom - rc.top;
    if (cyRequired > avail) {
      m_pVerticalScrollBar->SetVisible(true);
      m_pVerticalScrollBar->SetScrollRange(cyRequired - avail);
      m_pVerticalScrollBar->SetPos(RECT{rc.right, rc.top, rc.right + m_pVerticalScrollBar->GetFixedWidth(), rc.bottom},
                                   false);
    } else {
      // The position goes back to 0 before the bar is hidden, so a bar that appears again later
      // starts at the top.
      m_pVerticalScrollBar->SetScrollPos(0);
      m_pVerticalScrollBar->SetVisible(false);
    }
  }
  if (m_pHorizontalScrollBar) {
    int avail = rc.right - rc.left;
    if (cxRequired > avail) {
      m_pHorizontalScrollBar->SetVisible(true);
      m_pHorizontalScrollBar->SetScrollRange(cxRequired - avail);
      m_pHorizontalScrollBar->SetPos(
          RECT{rc.left, rc.bottom, rc.right, rc.bottom + m_pHorizontalScrollBar->GetFixedHeight()}, false);
    } else {
      m_pHorizontalScrollBar->SetScrollPos(0);
      m_pHorizontalScrollBar->SetVisible(false);
    }
  }
}

// ---------------------------------------------------------------------------
// Layouts. Fixed sizes are taken as given; the rest of the space is shared
// out evenly among the children without one, within their min and max.

namespace {

// Shared by both layouts; "main" is the stacking direction and "cross" the other one. A first pass
// measures, a second one places. With 300 pixels, childPadding 10, one child fixed at 100 and two
// without a size, fixed is 100 + 2 * 10 = 120 and the two get 90 each. Hidden and floating
// children take no space. The two results are the size of the content, which the callers compare
// with their area to decide about scroll bars.
template <bool Vertical>
void LayOut(CContainerUI* box, const std::vector<CControlUI*>& items, RECT rc, int childPadding, SIZE scroll,
            int* required_main, int* required_cross) {
  auto main = [](SIZE s) { return Vertical ? s.cy : s.cx; };
  auto cross = [](SIZE s) { return Vertical ? s.cx : s.cy; };
  int avail_main = Vertical ? rc.bottom - rc.top : rc.right - rc.left;
  int avail_cross = Vertical ? rc.right - rc.left : rc.bottom - rc.top;
  int fixed = 0, adjustable = 0, visible = 0;
  std::vector<SIZE> est(items.size());
  auto min_main = [](CControlUI* c) { return Vertical ? c->GetMinHeight() : c->GetMinWidth(); };
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* c = items[i];
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++visible;
    RECT pad = c->GetPadding();
    est[i] = c->EstimateSize(SIZE{rc.right - rc.left, rc.bottom - rc.top});
    int m = main(est[i]);
    if (m == 0) {
      ++adjustable;
    } else {
      int lo = Vertical ? c->GetMinHeight() : c->GetMinWidth();
      int hi = Vertical ? c->GetMaxHeight() : c->GetMaxWidth();
      // The minimum wins over a smaller maximum. The clamped size is written back to est because
      // the placing pass reads it from there.
      m = std::max(lo, std::min(hi, m));
      if (Vertical) est[i].cy = m;
      else est[i].cx = m;
      fixed += m;
    }
    fixed += Vertical ? pad.top + pad.bottom : pad.left + pad.right;
  }
  if (visible > 1) fixed += (visible - 1) * childPadding;
  // The rest is shared equally; a child whose minimum is more than its
  // share keeps its minimum, and the others share what is left.
  std::vector<char> at_min(items.size(), 0);
  for (bool again = true; again && adjustable > 0;) {
    again = false;
    // Taking the case of 180 pixels for two children further: if one has a minimum of 150, which
    // is more than 90, it is set aside and fixed grows to 270, so the next round offers the other
    // one 30. Setting a child aside can only lower the share, so the rest must be checked again
    // but none has to be taken back. Each extra round has fewer adjustable children, so the loop
    // ends.
    const int share = std::max(0, (avail_main - fixed) / adjustable);
    for (size_t i = 0; i < items.size(); ++i) {
      CControlUI* c = items[i];
      if (!c->IsVisible() || c->IsFloat() || main(est[i]) != 0 || at_min[i] || min_main(c) <= share) continue;
      at_min[i] = 1;
      fixed += min_main(c);
      --adjustable;
      again = true;
    }
  }
  int each = adjustable > 0 ? std::max(0, (avail_main - fixed) / adjustable) : 0;
  // Integer division leaves a few pixels over: 100 among three gives 33 each and 1 remaining,
  // which the last adjustable child receives, so the row ends flush with the edge.
  int remainder = adjustable > 0 ? std::max(0, avail_main - fixed - each * adjustable) : 0;
  // Starting at minus the scroll position puts the first children outside the area when the box is
  // scrolled.
  int pos = (Vertical ? rc.top : rc.left) - (Vertical ? scroll.cy : scroll.cx);
  int total = 0, widest = 0;
  int seen_adjustable = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* c = items[i];
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) continue;
    RECT pad = c->GetPadding();
    int m = main(est[i]);
    if (m == 0 && at_min[i]) {
      m = min_main(c);
    } else if (m == 0) {
      ++seen_adjustable;
      int lo = min_main(c);
      int hi = Vertical ? c->GetMaxHeight() : c->GetMaxWidth();
      // A maximum below the share cuts the child down, and the space this frees is not handed to
      // the others.
      m = each + (seen_adjustable == adjustable ? remainder : 0);
      m = std::max(lo, std::min(hi, m));
    }
    int cr = cross(est[i]);
    int cross_room = avail_cross - (Vertical ? pad.left + pad.right : pad.top + pad.bottom);
    // No size in the cross direction means the full width or height less padding, still subject to
    // the limits below.
    if (cr == 0) cr = cross_room;
    int lo_c = Vertical ? c->GetMinWidth() : c->GetMinHeight();
    int hi_c = Vertical ? c->GetMaxWidth() : c->GetMaxHeight();
    cr = std::max(lo_c, std::min(hi_c, cr));
    pos += Vertical ? pad.top : pad.left;
    RECT r;
    if (Vertical) {
      int x = rc.left + pad.left - scroll.cx;
      r = RECT{x, pos, x + cr, pos + m};
    } else {
      int y = rc.top + pad.top - scroll.cy;
      r = RECT{pos, y, pos + m, y + cr};
    }
    c->SetPos(r, false);
    pos += m + (Vertical ? pad.bottom : pad.right) + childPadding;
    total += m + (Vertical ? pad.top + pad.bottom : pad.left + pad.right) + childPadding;
    widest = std::max(widest, cr + static_cast<int>(Vertical ? pad.left + pad.right : pad.top + pad.bottom));
  }
  // The loop added childPadding after each child, including the last one, which has no neighbour
  // to keep away from.
  if (visible > 0) total -= childPadding;
  *required_main = total;
  *required_cross = widest;
  (void)box;
}

}  // namespace

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, _T("VerticalLayout")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

// Lays out, finds out what the content needs, then adjusts the bars. The bars depend on the result
// of the layout and the layout on the bars, so the method may call itself again once they have
// changed.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // The base class may have corrected an inverted rectangle, so the corrected one is used from
  // here on.
  rc = m_rcItem;
  RECT inner{rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) inner.right -= m_pVerticalScrollBar->GetFixedWidth();
  int need_main = 0, need_cross = 0;
  const SIZE scrolled = GetScrollPos();
  LayOut<true>(this, m_items, inner, m_iChildPadding, scrolled, &need_main, &need_cross);
  for (int i = 0; i < GetCount(); ++i) SetFloatPos(i);
  if (m_pVerticalScrollBar || m_pHorizontalScrollBar) {
    bool was = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
    RECT sb = RECT{rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
    // The strip is reserved by need and not by present visibility, as the bar may be about to
    // appear. ProcessScrollBar then puts it right beside sb, which is inside the box.
    if (m_pVerticalScrollBar && need_main > sb.bottom - sb.top) sb.right -= m_pVerticalScrollBar->GetFixedWidth();
    ProcessScrollBar(sb, need_cross, need_main);
    bool now = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
    // A box grown past its content keeps less to scroll: the position the
    // children were placed at may have been cut back.
    const SIZE kept = GetScrollPos();
    // With 500 pixels of content in 300, the first pass runs at full width because the bar is
    // still hidden. ProcessScrollBar shows it, was and now differ, and the second pass places the
    // children in the narrower area.
    if (was != now || kept.cx != scrolled.cx || kept.cy != scrolled.cy) SetPos(m_rcItem, false);
  }
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, _T("HorizontalLayout")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

// The mirror image of CVerticalLayoutUI::SetPos, with width as the main direction; changes to one
// usually belong in the other as well.
void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  rc = m_rcItem;
  RECT inner{rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    inner.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
  int need_main = 0, need_cross = 0;
  const SIZE scrolled = GetScrollPos();
  LayOut<false>(this, m_items, inner, m_iChildPadding, scrolled, &need_main, &need_cross);
  for (int i = 0; i < GetCount(); ++i) SetFloatPos(i);
  if (m_pVerticalScrollBar || m_pHorizontalScrollBar) {
    bool was = m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible();
    RECT sb = RECT{rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
    if (m_pHorizontalScrollBar && need_main > sb.right - sb.left) sb.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
    // ProcessScrollBar takes the width first, so the main size comes first here and second in the
    // vertical layout.
    ProcessScrollBar(sb, need_main, need_cross);
    bool now = m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible();
    const SIZE kept = GetScrollPos();
    if (was != now || kept.cx != scrolled.cx || kept.cy != scrolled.cy) SetPos(m_rcItem, false);
  }
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, _T("TabLayout")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* p) { return AddAt(p, GetCount()); }

// m_iCurSel is an index, so it has to follow the pages as they shift: with page 1 current,
// inserting at 0 makes it 2. The first visible page added to a tab without a selection becomes the
// current one. Afterwards visibility is set for all pages from the index, so at most one is shown.
bool CTabLayoutUI::AddAt(CControlUI* p, int i) {
  if (!CContainerUI::AddAt(p, i)) return false;
  if (m_iCurSel == -1 && p->IsVisible()) m_iCurSel = GetItemIndex(p);
  else if (i <= m_iCurSel && m_iCurSel >= 0 && GetItemIndex(p) != m_iCurSel) ++m_iCurSel;
  for (int k = 0; k < GetCount(); ++k) GetItemAt(k)->SetVisible(k == m_iCurSel);
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* p) {
  int i = GetItemIndex(p);
  if (i < 0) return false;
  bool ok = CContainerUI::RemoveAt(i);
  // The index was looked up before the removal, as it cannot be found afterwards. Removing page 0
  // while page 2 is current leaves the same page current as number 1, and a tab that has lost its
  // last page goes back to -1.
  if (GetCount() == 0) m_iCurSel = -1;
  else if (i == m_iCurSel) SelectItem(std::min(i, GetCount() - 1));
  else if (i < m_iCurSel) --m_iCurSel;
  return ok;
}

void CTabLayoutUI::RemoveAll() {
  // The selection is cleared first, so it never points into a list that is already empty.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex) {
  // This also covers a control that is not a page here, for which GetItemIndex gives -1.
  if (iIndex < 0 || iIndex >= GetCount()) return false;
  // Selecting the current page again counts as success but sends no notification.
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int k = 0; k < GetCount(); ++k) GetItemAt(k)->SetVisible(k == iIndex);
  NeedParentUpdate();
  if (m_pManager) {
    m_pManager->SetNextTabControl();
    // Listeners get the new index in wParam and the former one in lParam, which is -1 if nothing
    // was selected. m_iCurSel and the pages' visibility are already up to date at this point.
    m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_iCurSel), static_cast<LPARAM>(old));
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) { return SelectItem(GetItemIndex(pControl)); }

// The current page fills the inset area less its padding; a fixed size set on it is not looked at.
// Hidden pages keep their old rectangle until they are selected, when SelectItem requests a new
// layout.
void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT inner{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
             m_rcItem.bottom - m_rcInset.bottom};
  for (CControlUI* c : m_items) {
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) continue;
    RECT pad = c->GetPadding();
    RECT r{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right, inner.bottom - pad.bottom};
    c->SetPos(r, false);
  }
  for (int i = 0; i < GetCount(); ++i) SetFloatPos(i);
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // The page must already have been added: an index beyond the present pages is turned down by
  // SelectItem and not remembered for later.
  if (std::wcscmp(pstrName, L"selectedid") == 0) {
    bool ok;
    int n = ToInt(pstrValue, &ok);
    if (ok) SelectItem(n);
    else BadValue(pstrName, pstrValue);
    return;
  }
  CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
