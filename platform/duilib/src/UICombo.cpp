// The combo and its drop-down window.
#include "duilib/UIBase.h"
#include "duilib/UIList.h"

#include <glog/logging.h>

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {

bool Is(LPCTSTR a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }

constexpr DWORD kEmptyTextColor = 0xFF999999;

// The result is null for a null control, and callers also check it for controls that are not list
// rows.
IListItemUI* AsItem(CControlUI* c) { return c ? static_cast<IListItemUI*>(c->GetInterface(_T("ListItem"))) : nullptr; }

}  // namespace

// Pop-up fonts come from the window the pop-up belongs to, so its rows look
// the same as in their own window.
void CopyFonts(CPaintManagerUI* from, CPaintManagerUI* to) {
  TFontInfo* def = from->GetDefaultFontInfo();
  to->SetDefaultFont(def->sFontName, def->iSize, def->bBold, def->bUnderline, def->bItalic);
  to->SetDefaultFontColor(from->GetDefaultFontColor());
  to->SetDefaultDisabledColor(from->GetDefaultDisabledColor());
  // Ids may have gaps, so they are tried in turn until as many fonts as the source counts have
  // been copied. An id without a font of its own is recognised by getting the default font's
  // pointer: with ids 3 and 7 the walk skips the others and stops after 7. Ids from 1024 up are
  // not looked at.
  int left = from->GetCustomFontCount();
  for (int id = 0; left > 0 && id < 1024; ++id) {
    TFontInfo* f = from->GetFontInfo(id);
    if (f == def) continue;
    --left;
    to->AddFont(id, f->sFontName, f->iSize, f->bBold, f->bUnderline, f->bItalic);
  }
}

// The drop-down: a pop-up below the combo holding the combo's own rows for
// as long as it is open. The rows go back to the combo when it closes.
class CComboWnd : public CWindowWnd, public INotifyUI {
 public:
  explicit CComboWnd(CComboUI* owner) : m_pOwner(owner) {}
  bool Open();
  void Notify(TNotifyUI& msg) override;
  // The pop-up's own manager. The rows belong to it while the pop-up is open and return to the
  // combo's manager in GiveBack.
  CPaintManagerUI m_pm;

 protected:
  LPCTSTR GetWindowClassName() const override { return _T("ComboWnd"); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override;

 private:
  void GiveBack();
  CComboUI* m_pOwner;
  // Null before WM_CREATE and again after GiveBack, which uses it to tell whether the rows are
  // still out.
  CVerticalLayoutUI* m_pLayout = nullptr;
};

bool CComboWnd::Open() {
  CPaintManagerUI* owner_pm = m_pOwner->GetManager();
  if (!owner_pm || !owner_pm->GetPaintWindow()) return false;
  RECT rc = m_pOwner->GetPos();
  int width = m_pOwner->GetDropBoxSize().cx > 0 ? m_pOwner->GetDropBoxSize().cx : rc.right - rc.left;
  // One pixel of border above and one below, matching the inset set in WM_CREATE. Five rows of 24
  // give 122; a drop box height of 100 cuts that to 100 and the layout scrolls.
  int height = 2;
  for (int i = 0; i < m_pOwner->GetCount(); ++i) {
    CControlUI* c = m_pOwner->GetItemAt(i);
    if (!c->IsVisible()) continue;
    height += c->EstimateSize(SIZE{width, 0}).cy;
  }
  if (m_pOwner->GetDropBoxSize().cy > 0) height = std::min<int>(height, m_pOwner->GetDropBoxSize().cy);
  POINT below{rc.left, rc.bottom};
  ClientToScreen(owner_pm->GetPaintWindow(), &below);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(owner_pm->GetPaintWindow(), MONITOR_DEFAULTTONEAREST), &mi);
  // Above the combo when there is no room below it.
  int y = below.y;
  // For a combo from 1000 to 1030 on the screen, a height of 122 and a working area ending at
  // 1040, below would end at 1152, so the pop-up opens at 1030 - 30 - 122 = 878. When neither side
  // has room it stays below.
  if (y + height > mi.rcWork.bottom && below.y - (rc.bottom - rc.top) - height >= mi.rcWork.top)
    y = below.y - (rc.bottom - rc.top) - height;
  // The combo's window becomes the owner, which keeps the pop-up above it. WM_CREATE runs inside
  // this call, so the rows have already moved when it returns.
  HWND hwnd = Create(owner_pm->GetPaintWindow(), nullptr, WS_POPUP | WS_CLIPSIBLINGS, WS_EX_TOOLWINDOW, below.x, y,
                     width, height);
  if (!hwnd) return false;
  ::ShowWindow(hwnd, SW_SHOW);
  ::SetFocus(hwnd);
  return true;
}

LRESULT CComboWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      m_pm.Init(m_hWnd);
      CopyFonts(m_pOwner->GetManager(), &m_pm);
      m_pLayout = new CVerticalLayoutUI;
      // The rows remain the combo's property, so this layout must not destroy them when it is
      // emptied.
      m_pLayout->SetAutoDestroy(false);
      m_pLayout->EnableScrollBar(true, false);
      m_pLayout->SetBkColor(0xFFFFFFFF);
      m_pLayout->SetBorderColor(0xFFC6C7D2);
      m_pLayout->SetBorderSize(1);
      m_pLayout->SetInset(RECT{1, 1, 1, 1});
      // Applied after the built-in look above, so the combo's dropbox attribute can override it.
      m_pLayout->ApplyAttributeList(m_pOwner->m_sDropBoxAttributes);
      m_pm.AttachDialog(m_pLayout);
      // The combo keeps the rows in its own list too, and GiveBack relies on that to find them
      // again.
      for (int i = 0; i < m_pOwner->GetCount(); ++i) m_pLayout->Add(m_pOwner->GetItemAt(i));
      m_pm.AddNotifier(this);
      return 0;
    }
    case WM_KILLFOCUS:
      // Losing the focus to another window closes the pop-up. The close is posted, because
      // destroying the window in the middle of a focus change would pull it away from under the
      // system.
      if (reinterpret_cast<HWND>(wParam) != m_hWnd) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      break;
    case WM_KEYDOWN:
      // Both keys merely close. A selection moved with the arrow keys has already taken effect,
      // and Escape does not bring the old one back.
      if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return 0;
      }
      // The pop-up has the focus, so these keys are handed to the combo, which moves the selection
      // just as when it is closed.
      if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_HOME || wParam == VK_END) {
        TEventUI event;
        event.Type = UIEVENT_KEYDOWN;
        event.chKey = static_cast<TCHAR>(wParam);
        event.wParam = wParam;
        event.pSender = m_pOwner;
        m_pOwner->DoEvent(event);
        return 0;
      }
      break;
    case WM_DESTROY:
      // The rows go back before the manager sees WM_DESTROY, while the layout still exists.
      GiveBack();
      break;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CComboWnd::Notify(TNotifyUI& msg) {
  // Posted, as the notification comes from a row that is still handling its own event.
  if (msg.sType == DUI_MSGTYPE_ITEMCLICK || msg.sType == DUI_MSGTYPE_ITEMACTIVATE) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CComboWnd::GiveBack() {
  // Called from WM_DESTROY and again from OnFinalMessage; the second call ends here.
  if (!m_pLayout) return;
  m_pm.RemoveNotifier(this);
  // The pop-up's manager must let go of each row before the row leaves, since the row lives on and
  // the manager does not. Then the layout is emptied, and the combo's manager and the combo as
  // parent are put back.
  for (int i = 0; i < m_pLayout->GetCount(); ++i) m_pm.ReapObjects(m_pLayout->GetItemAt(i));
  m_pLayout->RemoveAll();
  for (int i = 0; i < m_pOwner->GetCount(); ++i) m_pOwner->GetItemAt(i)->SetManager(m_pOwner->GetManager(), m_pOwner, false);
  m_pLayout = nullptr;
}

void CComboWnd::OnFinalMessage(HWND) {
  GiveBack();
  // The combo may have cleared or replaced its pointer meanwhile, so only a pointer to this window
  // is reset.
  if (m_pOwner->m_pWindow == this) m_pOwner->m_pWindow = nullptr;
  m_pOwner->m_uButtonState &= ~UISTATE_PUSHED;
  m_pOwner->Invalidate();
  // The object was made with new in Activate and owns itself once its window exists, so nothing
  // may touch it after this.
  delete this;
}

// ---------------------------------------------------------------------------
// CComboUI

CComboUI::CComboUI() {}

// Brings the rows home before the container base is destroyed, while the combo is still whole.
CComboUI::~CComboUI() { CloseDropDown(); }

LPVOID CComboUI::GetInterface(LPCTSTR n) {
  if (Is(n, L"Combo")) return this;
  // The pointer is returned untyped, so it is first converted to the base the caller will cast it
  // back to; that base may lie at another address than the combo.
  if (Is(n, L"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(n);
}

CDuiString CComboUI::GetText() const {
  CControlUI* c = GetItemAt(m_iCurSel);
  return c ? c->GetText() : CDuiString();
}

// A row stores its own position, which must follow each insertion and removal. Rows before the
// given position have not moved.
void CComboUI::Reindex(int from) {
  for (int i = std::max(0, from); i < GetCount(); ++i)
    if (IListItemUI* item = AsItem(GetItemAt(i))) item->SetIndex(i);
}

bool CComboUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
  // Closed before the list changes, because an open pop-up holds the same rows in a layout of its
  // own.
  CloseDropDown();
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = AsItem(pControl)) {
    item->SetOwner(this);
    // A row that arrives selected becomes the selection only when there is none yet.
    if (item->IsSelected() && m_iCurSel < 0) m_iCurSel = iIndex;
  }
  // Keeps the selection on the same row: with row 2 selected, an insertion at 1 makes it 3. The
  // second test leaves out the new row itself when it has just become the selection.
  if (m_iCurSel >= iIndex && GetItemAt(m_iCurSel) != pControl) ++m_iCurSel;
  Reindex(iIndex);
  return true;
}

bool CComboUI::Remove(CControlUI* pControl) {
  int i = GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool CComboUI::RemoveAt(int iIndex) {
  CloseDropDown();
  CControlUI* c = GetItemAt(iIndex);
  if (!c) return false;
  // Done before the removal, after which the row may no longer exist.
  if (IListItemUI* item = AsItem(c)) item->SetOwner(nullptr);
  if (!CContainerUI::RemoveAt(iIndex)) return false;
  Reindex(iIndex);
  if (iIndex == m_iCurSel) {
    // Cleared first, or SelectItem could take the row now at this index for the old selection and
    // return at once. The search starts at the removed place and goes up the list: after removing
    // row 2 of 4 it tries the former row 3, then 1, then 0.
    m_iCurSel = -1;
    int next = -1;
    for (int i = std::min(iIndex, GetCount() - 1); i >= 0 && next < 0; --i)
      if (AsItem(GetItemAt(i)) && GetItemAt(i)->IsEnabled()) next = i;
    if (next >= 0) SelectItem(next);
  } else if (iIndex < m_iCurSel) {
    --m_iCurSel;
  }
  Invalidate();
  return true;
}

void CComboUI::RemoveAll() {
  CloseDropDown();
  m_iCurSel = -1;
  for (int i = 0; i < GetCount(); ++i)
    if (IListItemUI* item = AsItem(GetItemAt(i))) item->SetOwner(nullptr);
  CContainerUI::RemoveAll();
  Invalidate();
}

// Returns true when the row is, or already was, selected. A negative index clears the selection
// and returns false. The notification carries the new index in wParam and the old one in lParam,
// with -1 for none.
bool CComboUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  if (bTakeFocus) SetFocus();
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  if (old >= 0) {
    if (IListItemUI* item = AsItem(GetItemAt(old))) item->Select(false);
    m_iCurSel = -1;
  }
  if (iIndex < 0 || GetCount() == 0) {
    Invalidate();
    if (bTriggerEvent && m_pManager && old >= 0)
      m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(-1), static_cast<LPARAM>(old));
    return false;
  }
  CControlUI* c = GetItemAt(iIndex);
  IListItemUI* item = AsItem(c);
  // The old row has already been deselected, so a missing or disabled row leaves the combo with no
  // selection.
  if (!item || !c->IsEnabled()) return false;
  // Set before the row is told, so code called from Select sees the new index; undone when the row
  // refuses.
  m_iCurSel = iIndex;
  if (!item->Select(true, bTriggerEvent)) {
    m_iCurSel = -1;
    return false;
  }
  Invalidate();
  if (bTriggerEvent && m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(iIndex), static_cast<LPARAM>(old));
  return true;
}

bool CComboUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pWindow) return true;
  m_pWindow = new CComboWnd(this);
  if (!m_pWindow->Open()) {
    LOG(WARNING) << "combo " << WideToUtf8(m_sName.str()) << ": drop-down cannot open";
    CComboWnd* w = m_pWindow;
    m_pWindow = nullptr;
    if (w->GetHWND()) DestroyWindow(w->GetHWND());
    else delete w;
    return false;
  }
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
  Invalidate();
  return true;
}

void CComboUI::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!IsEnabled()) {
    m_uButtonState = 0;
    CloseDropDown();
  }
}

HWND CComboUI::GetDropWindow() const { return m_pWindow ? m_pWindow->GetHWND() : nullptr; }

// DestroyWindow works at once: the rows are back and the window object has deleted itself when it
// returns.
void CComboUI::CloseDropDown() {
  if (m_pWindow && m_pWindow->GetHWND()) DestroyWindow(m_pWindow->GetHWND());
  m_pWindow = nullptr;
}

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The rows are laid out in the drop-down, never inside the combo.
  CControlUI::SetPos(rc, bNeedInvalidate);
}

CControlUI* CComboUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  // A hit test ends at the combo, as its rows have no place inside it; other searches, such as by
  // name, still go through the rows.
  if (uFlags & UIFIND_HITTEST) return CControlUI::FindControl(Proc, pData, uFlags);
  return CContainerUI::FindControl(Proc, pData, uFlags);
}

void CComboUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CContainerUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      CControlUI::DoEvent(event);
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        // The combo stays pushed while its drop-down is open; OnFinalMessage of the pop-up clears
        // the state.
        m_uButtonState |= UISTATE_PUSHED;
        Activate();
      }
      return;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
      return;
    case UIEVENT_KEYDOWN: {
      if (!IsEnabled()) return;
      int n = GetCount(), target = -1;
      // Finds the nearest enabled row from a start position in one direction, without wrapping
      // round. With row 1 selected and row 2 disabled, Down lands on 3; with no selection, Down
      // starts at 0 and Up finds nothing.
      auto find = [&](int from, int step) {
        for (int i = from; i >= 0 && i < n; i += step)
          if (AsItem(GetItemAt(i)) && GetItemAt(i)->IsEnabled()) return i;
        return -1;
      };
      switch (event.chKey) {
        case VK_UP: target = find(m_iCurSel - 1, -1); break;
        case VK_DOWN: target = find(m_iCurSel + 1, 1); break;
        case VK_HOME: target = find(0, 1); break;
        case VK_END: target = find(n - 1, -1); break;
        case VK_F4:
        case VK_SPACE: Activate(); return;
        default: return;
      }
      if (target >= 0) SelectItem(target);
      return;
    }
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      break;
    case UIEVENT_MOUSELEAVE:
      if (m_uButtonState & UISTATE_HOT) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      break;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  RECT rc;
  SIZE sz;
  if (Is(pstrName, L"textpadding")) {
    if (ParseRect(pstrValue, &rc)) SetTextPadding(rc);
    else LOG(WARNING) << "attribute textpadding has a bad value \"" << WideToUtf8(pstrValue) << "\"; ignored";
  } else if (Is(pstrName, L"normalimage")) {
    m_sNormalImage = pstrValue;
  } else if (Is(pstrName, L"hotimage")) {
    m_sHotImage = pstrValue;
  } else if (Is(pstrName, L"pushedimage")) {
    m_sPushedImage = pstrValue;
  } else if (Is(pstrName, L"focusedimage")) {
    m_sFocusedImage = pstrValue;
  } else if (Is(pstrName, L"disabledimage")) {
    m_sDisabledImage = pstrValue;
  } else if (Is(pstrName, L"emptytext")) {
    m_sEmptyText = pstrValue;
  } else if (Is(pstrName, L"dropbox")) {
    // Only stored here; the pop-up applies it each time it is built.
    m_sDropBoxAttributes = pstrValue;
  } else if (Is(pstrName, L"dropboxsize")) {
    if (ParseSize(pstrValue, &sz)) SetDropBoxSize(sz);
    else LOG(WARNING) << "attribute dropboxsize has a bad value \"" << WideToUtf8(pstrValue) << "\"; ignored";
  } else if (!SetListInfoAttribute(&m_ListInfo, pstrName, pstrValue)) {
    CContainerUI::SetAttribute(pstrName, pstrValue);
  }
  Invalidate();
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  // The first state that applies and has a picture wins, in the order disabled, pushed, hot,
  // focused. A pushed combo without a pushed picture therefore shows the hot one while the mouse
  // is over it.
  const CDuiString* image = &m_sNormalImage;
  if (!IsEnabled() && !m_sDisabledImage.IsEmpty()) image = &m_sDisabledImage;
  else if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty()) image = &m_sPushedImage;
  else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty()) image = &m_sHotImage;
  else if (IsFocused() && !m_sFocusedImage.IsEmpty()) image = &m_sFocusedImage;
  if (!image->IsEmpty()) DrawImage(hDC, *image);
  // Only the selected row's text is drawn, in the combo's own text area; the row control itself is
  // not painted here.
  CControlUI* c = GetItemAt(m_iCurSel);
  CDuiString text = c ? c->GetText() : m_sEmptyText;
  if (m_pManager && !text.IsEmpty()) {
    RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
            m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
    DWORD color = IsEnabled() ? m_ListInfo.dwTextColor : m_ListInfo.dwDisabledTextColor;
    if (!c) color = kEmptyTextColor;
    // The closed combo shows one centred line, whatever wrapping the list style asks for in its
    // rows.
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_ListInfo.nFont,
                            (m_ListInfo.uTextStyle | DT_SINGLELINE | DT_VCENTER) & ~DT_WORDBREAK);
  }
  PaintBorder(hDC);
}

}  // namespace DuiLib
