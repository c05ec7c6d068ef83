// Pop-up menus.
#include "duilib/UIMenu.h"

#include <glog/logging.h>

#include <algorithm>
#include <cwchar>

namespace DuiLib {

// Shows a pop-up menu as its own topmost window, filled with list rows built from a layout. Init
// creates the window, sizes it to the layout or to its rows and keeps it inside the monitor's work
// area. A clicked or activated row reaches Notify, which hands it to Choose; that tells the owning
// manager and closes the window. Escape and loss of activation close it without a choice. Once
// Init succeeds, the window object deletes itself in OnFinalMessage, so callers must not delete
// it.
void CopyFonts(CPaintManagerUI* from, CPaintManagerUI* to);

namespace {
bool Is(LPCTSTR a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }
}  // namespace

CMenuUI::CMenuUI() {
  m_ListInfo.rcTextPadding = RECT{20, 0, 20, 0};
  // Selection follows the mouse, so the selected and hot backgrounds are made equal and the two
  // states look like one highlight.
  m_ListInfo.dwSelectedBkColor = m_ListInfo.dwHotBkColor;
  SetBkColor(0xFFFFFFFF);
  SetBorderColor(0xFFC6C7D2);
  SetBorderSize(1);
  m_rcInset = RECT{1, 2, 1, 2};
}

LPVOID CMenuUI::GetInterface(LPCTSTR n) { return Is(n, L"Menu") ? this : CListUI::GetInterface(n); }

LPVOID CMenuElementUI::GetInterface(LPCTSTR n) {
  return Is(n, L"MenuElement") ? this : CListContainerElementUI::GetInterface(n);
}

bool CMenuElementUI::Activate() {
  // When the base refuses activation no notification goes out, so Notify and Choose are not
  // reached from here.
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
  // A row under the mouse is the row Enter would choose.
  if (event.Type == UIEVENT_MOUSEENTER && IsEnabled() && m_pOwner) m_pOwner->SelectItem(m_iIndex, false, false);
  CListContainerElementUI::DoEvent(event);
}

// A fixed size wins on each axis separately; zero means measure. With a font height of 16 the row
// is 28 high, and 60 pixels of text with paddings of 20 and 20 make it 100 wide.
SIZE CMenuElementUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = m_cxyFixed;
  if (!m_pManager) return sz;
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  int font = info ? info->nFont : -1;
  if (sz.cy == 0) sz.cy = m_pManager->GetFontInfo(font)->tm.tmHeight + 12;
  if (sz.cx == 0) {
    SIZE t = CRenderEngine::GetTextSize(nullptr, m_pManager, m_sText, font, DT_SINGLELINE);
    sz.cx = t.cx + (info ? info->rcTextPadding.left + info->rcTextPadding.right : 0);
  }
  (void)szAvailable;
  return sz;
}

void CMenuElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT clip;
  if (!IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
  // The base paints first so that the text lands on top of the row's background.
  CListContainerElementUI::DoPaint(hDC, rcPaint);
  if (m_sText.IsEmpty() || !m_pManager) return;
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  TListInfoUI plain;
  if (!info) info = &plain;
  // The order decides which state wins: a disabled row keeps its disabled colour even when hot or
  // selected.
  DWORD color = !IsEnabled() ? info->dwDisabledTextColor
                : (m_uButtonState & UISTATE_HOT) ? info->dwHotTextColor
                : m_bSelected ? info->dwSelectedTextColor
                              : info->dwTextColor;
  RECT rc{m_rcItem.left + info->rcTextPadding.left, m_rcItem.top + info->rcTextPadding.top,
          m_rcItem.right - info->rcTextPadding.right, m_rcItem.bottom - info->rcTextPadding.bottom};
  int saved = SaveDC(hDC);
  IntersectClipRect(hDC, clip.left, clip.top, clip.right, clip.bottom);
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, DT_SINGLELINE | DT_VCENTER);
  RestoreDC(hDC, saved);
}

// ---------------------------------------------------------------------------
// CMenuWnd

HWND CMenuWnd::Init(CPaintManagerUI* pOwner, LPCTSTR xml, POINT point) {
  m_pOwner = pOwner;
  m_sXml = xml;
  HWND owner = pOwner ? pOwner->GetPaintWindow() : nullptr;
  HWND hwnd = Create(owner, L"", WS_POPUP | WS_CLIPSIBLINGS, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, point.x, point.y, 0, 0);
  if (!hwnd) {
    LOG(ERROR) << "menu not built from " << WideToUtf8(m_sXml.str().substr(0, 80));
    // m_bLive is set only after this check, so this branch does the deleting. The object is gone
    // once null is returned.
    delete this;
    return nullptr;
  }
  m_bLive = true;
  if (pOwner) CopyFonts(pOwner, &m_PaintManager);
  // Without a size in the layout the menu is as big as its rows.
  SIZE size = m_PaintManager.GetInitSize();
  CControlUI* root = m_PaintManager.GetRoot();
  // One missing dimension is enough to have both measured again. Three visible rows of 28 with no
  // child padding and insets of 2 and 2 give a height of 88.
  if ((size.cx <= 0 || size.cy <= 0) && root) {
    auto* box = static_cast<CContainerUI*>(root->GetInterface(_T("Container")));
    int w = root->GetFixedWidth(), h = 0, widest = 0;
    if (box) {
      RECT inset = box->GetInset();
      for (int i = 0; i < box->GetCount(); ++i) {
        CControlUI* c = box->GetItemAt(i);
        if (!c->IsVisible()) continue;
        SIZE est = c->EstimateSize(SIZE{9999, 9999});
        widest = std::max<int>(widest, est.cx);
        h += est.cy + (i > 0 ? box->GetChildPadding() : 0);
      }
      h += inset.top + inset.bottom;
      widest += inset.left + inset.right;
    }
    if (w <= 0) w = std::max(widest, 100);
    if (root->GetFixedHeight() > 0) h = root->GetFixedHeight();
    size = SIZE{w, std::max(h, 4)};
  }
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &mi);
  int x = point.x, y = point.y;
  // A menu that would cross the right edge opens to the left of the point: x 1900 with width 150
  // and a work area ending at 1920 gives 1750. The work area's left edge is the limit.
  if (x + size.cx > mi.rcWork.right) x = std::max<int>(mi.rcWork.left, x - size.cx);
  if (y + size.cy > mi.rcWork.bottom) y = std::max<int>(mi.rcWork.top, y - size.cy);
  SetWindowPos(hwnd, HWND_TOPMOST, x, y, size.cx, size.cy, SWP_SHOWWINDOW);
  ::SetFocus(hwnd);
  if (root && root->GetInterface(_T("Menu"))) m_PaintManager.SetFocus(root, false);
  return hwnd;
}

CControlUI* CMenuWnd::CreateControl(LPCTSTR pstrClass) {
  if (Is(pstrClass, L"Menu")) return new CMenuUI;
  if (Is(pstrClass, L"MenuElement")) return new CMenuElementUI;
  return nullptr;
}

void CMenuWnd::Choose(CMenuElementUI* pItem) {
  if (m_bChosen || !pItem || !pItem->IsEnabled()) return;
  m_bChosen = true;
  // The owner is told before Close, while the row it receives still exists. m_bChosen is already
  // set, so a second notification for the same menu is dropped.
  if (m_pOwner) m_pOwner->SendNotify(pItem, DUI_MSGTYPE_MENU_MSG, 0, reinterpret_cast<LPARAM>(pItem));
  Close();
}

void CMenuWnd::Notify(TNotifyUI& msg) {
  if ((msg.sType == DUI_MSGTYPE_ITEMCLICK || msg.sType == DUI_MSGTYPE_ITEMACTIVATE) && msg.pSender &&
      msg.pSender->GetInterface(_T("MenuElement")))
    Choose(static_cast<CMenuElementUI*>(msg.pSender));
}

LRESULT CMenuWnd::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_ESCAPE) {
    Close();
    return TRUE;
  }
  return FALSE;
}

LRESULT CMenuWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  // m_bLive keeps a deactivation that arrives while Init is still creating the window from closing
  // it.
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE && m_bLive) Close();
  // Escape also when the key was sent straight to the window, past the loop's filters.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    Close();
    bHandled = TRUE;
  }
  return 0;
}

void CMenuWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // This must stay last, since no member may be touched afterwards.
  if (m_bLive) delete this;
}

}  // namespace DuiLib
