/*
 * Runs one window's worth of a control tree: it turns window messages into control events, lays
 * the tree out, and paints it through an offscreen bitmap. Messages enter through the static loop,
 * which offers them to accelerators and pre-filters, and then through MessageHandler, which asks
 * its filters before acting itself. Focus, hover, pressed and key-target pointers are shared by
 * the event code, so a control that goes away has to be taken out of them, and out of the timers,
 * names and queues, by ReapObjects. Removed controls and asynchronous notifications wait in queues
 * that one posted message drains. Init must supply the window handle first, because layout, timers
 * and message handling do nothing without it.
 */
#include "duilib/UIControl.h"
#include "duilib/UIShadow.h"
#include "internal.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DuiLib {

namespace {

// Direction codes that the WM_MOUSEWHEEL case puts in the low word of the event's wParam.
#define DUI_SB_LINEUP 0
#define DUI_SB_LINEDOWN 1

// The managers of this copy of the kit, for routing queued messages to
// their pre-filters and accelerators.
std::vector<CPaintManagerUI*>& Managers() {
  // Allocated once and not deleted, so a manager with static lifetime can still unregister itself
  // while the process shuts down.
  static auto* m = new std::vector<CPaintManagerUI*>();
  return *m;
}

}  // namespace

int& CPaintManagerUI::s_resourceType() {
  static int type = UILIB_FILE;
  return type;
}

CPaintManagerUI::CPaintManagerUI() {}

// Teardown order matters. The manager leaves the shared list first, so message routing no longer
// finds it. Controls waiting for delayed deletion are freed here because no later message will do
// it, and the whole tree goes before the fonts and images.
CPaintManagerUI::~CPaintManagerUI() {
  m_pShadow.reset();
  auto& all = Managers();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  RemoveAllTimers();
  for (CControlUI* c : m_aDelayedCleanup) delete c;
  m_aDelayedCleanup.clear();
  delete m_pRoot;
  m_pRoot = nullptr;
  RemoveAllFonts();
  if (m_DefaultFontInfo.hFont) DeleteObject(m_DefaultFontInfo.hFont);
  RemoveAllImages();
  if (m_hDcOffscreen) {
    // GDI will not delete a bitmap that is still selected into a DC, so the original bitmap goes
    // back in before the DC and then the offscreen bitmap are deleted.
    SelectObject(m_hDcOffscreen, m_hbmpOld);
    DeleteDC(m_hDcOffscreen);
  }
  if (m_hbmpOffscreen) DeleteObject(m_hbmpOffscreen);
}

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
  m_hWndPaint = hWnd;
  m_sName = pstrName;
  auto& all = Managers();
  // Init may run more than once; the search keeps a single entry, so a message is not offered
  // twice to the same manager.
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  Invalidate();
}

void CPaintManagerUI::Invalidate() {
  if (m_hWndPaint) InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(RECT& rcItem) {
  if (m_hWndPaint) InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

// Yields 0 x 0 when there is no window, which Paint treats as nothing to draw.
SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc{};
  if (m_hWndPaint) GetClientRect(m_hWndPaint, &rc);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = SIZE{cx, cy};
  // The window is resized only while no root is attached; after that the call just records the
  // size.
  if (!m_pRoot && m_hWndPaint) SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
void CPaintManagerUI::SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
void CPaintManagerUI::SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }

void CPaintManagerUI::SetTransparent(int nOpacity) {
  // Out-of-range values are clamped before narrowing to a byte: 300 becomes 255 and -5 becomes 0.
  m_nOpacity = static_cast<BYTE>(std::max(0, std::min(255, nOpacity)));
  if (!m_hWndPaint) return;
  // A layered window gets its opacity from the blend in Paint, so a repaint is enough. Calling
  // SetLayeredWindowAttributes here would make later UpdateLayeredWindow calls fail until the
  // layered style was cleared and set again.
  if (m_bLayered) {
    Invalidate();
    return;
  }
  LONG ex = GetWindowLongW(m_hWndPaint, GWL_EXSTYLE);
  if (!(ex & WS_EX_LAYERED)) SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  SetLayeredWindowAttributes(m_hWndPaint, 0, m_nOpacity, LWA_ALPHA);
}

void CPaintManagerUI::SetLayered(bool bLayered) {
  m_bLayered = bLayered;
  if (!m_hWndPaint) return;
  LONG ex = GetWindowLongW(m_hWndPaint, GWL_EXSTYLE);
  SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, bLayered ? (ex | WS_EX_LAYERED) : (ex & ~WS_EX_LAYERED));
  Invalidate();
}

// Created on first request and owned by the manager; callers must not delete the pointer.
CShadowUI* CPaintManagerUI::GetShadow() {
  if (!m_pShadow) m_pShadow = std::make_unique<CShadowUI>();
  return m_pShadow.get();
}

void CPaintManagerUI::MessageLoop() {
  MSG msg{};
  // GetMessageW returns 0 for WM_QUIT and -1 on error, so the comparison with 0 ends the loop in
  // both cases.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Offers a queued message to each manager whose window is the target or the target's root window,
// in registration order. Within a manager, accelerators come before pre-filters. True means the
// message was consumed and the loop must not dispatch it.
bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
  if (!pMsg || !pMsg->hwnd) return false;
  HWND root = GetAncestor(pMsg->hwnd, GA_ROOT);
  // Copy: a filter may close its window and unregister its manager.
  std::vector<CPaintManagerUI*> all = Managers();
  for (CPaintManagerUI* m : all) {
    // An entry in the copy may have been destroyed by an earlier handler, so membership in the
    // live list is checked before the pointer is used.
    if (std::find(Managers().begin(), Managers().end(), m) == Managers().end()) continue;
    HWND w = m->GetPaintWindow();
    if (w != pMsg->hwnd && w != root) continue;
    if (m->TranslateAccelerator(pMsg)) return true;
    LRESULT lRes = 0;
    if (m->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
  }
  return false;
}

void CPaintManagerUI::Term() {}

// ---------------------------------------------------------------------------
// Fonts and pictures

namespace {
HFONT MakeFont(LPCTSTR name, int size, bool bold, bool underline, bool italic, TEXTMETRIC* tm) {
  // A negative height asks for the character height without internal leading, so size 12 is passed
  // as -12; a positive value would select by cell height and give smaller text.
  HFONT f = CreateFontW(-size, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, name);
  if (f && tm) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f);
    GetTextMetricsW(dc, tm);
    SelectObject(dc, old);
  }
  return f;
}
}  // namespace

// Creates the default font on first use, so fonts need no setup before the first lookup. The
// returned pointer is to a member and stays the same when the default font changes, but its hFont
// handle does not.
TFontInfo* CPaintManagerUI::GetDefaultFontInfo() {
  if (!m_DefaultFontInfo.hFont) SetDefaultFont(_T("微软雅黑"), 12, false, false, false);
  return &m_DefaultFontInfo;
}

// The new font is created before the old one is deleted, so a failure leaves the previous default
// in place, metrics included, as MakeFont writes those only on success. After success, handles
// taken from the old default are invalid.
void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  HFONT f = MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic, &m_DefaultFontInfo.tm);
  if (!f) return;
  if (m_DefaultFontInfo.hFont) DeleteObject(m_DefaultFontInfo.hFont);
  m_DefaultFontInfo.hFont = f;
  m_DefaultFontInfo.sFontName = pStrFontName;
  m_DefaultFontInfo.iSize = nSize;
  m_DefaultFontInfo.bBold = bBold;
  m_DefaultFontInfo.bUnderline = bUnderline;
  m_DefaultFontInfo.bItalic = bItalic;
}

// Registers a font under an id and returns its handle, or nullptr on failure, in which case a font
// already held under that id is kept.
HFONT CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  TFontInfo info;
  info.hFont = MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic, &info.tm);
  if (!info.hFont) return nullptr;
  info.sFontName = pStrFontName;
  info.iSize = nSize;
  info.bBold = bBold;
  info.bUnderline = bUnderline;
  info.bItalic = bItalic;
  auto it = m_fonts.find(id);
  // The map owns its handles, so replacing an id must free the old one. Anyone who cached that
  // handle has to fetch it again.
  if (it != m_fonts.end()) DeleteObject(it->second.hFont);
  m_fonts[id] = info;
  return info.hFont;
}

// An unknown id falls back to the default font, creating it if necessary.
HFONT CPaintManagerUI::GetFont(int id) {
  auto it = m_fonts.find(id);
  if (it != m_fonts.end()) return it->second.hFont;
  return GetDefaultFontInfo()->hFont;
}

TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
  auto it = m_fonts.find(id);
  if (it != m_fonts.end()) return &it->second;
  return GetDefaultFontInfo();
}

void CPaintManagerUI::RemoveAllFonts() {
  for (auto& f : m_fonts) DeleteObject(f.second.hFont);
  m_fonts.clear();
}

// Looks only in the cache and does not load. A nullptr result can mean either that the picture was
// not requested yet or that its load failed.
const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) {
  auto it = m_mImageHash.find(bitmap ? bitmap : L"");
  return it == m_mImageHash.end() ? nullptr : it->second;
}

// Loads on a cache miss. The key is the name alone, so type and mask matter only for the first
// load of a name. A remembered failure is returned as nullptr without a second attempt; AddImage
// forces one.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
  auto it = m_mImageHash.find(bitmap ? bitmap : L"");
  if (it != m_mImageHash.end()) return it->second;
  return AddImage(bitmap, type, mask);
}

const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
  if (!bitmap || !*bitmap) return nullptr;
  // A picture that fails is remembered as missing, so it is logged once.
  TImageInfo* info = CRenderEngine::LoadImage(bitmap, type, mask);
  // The cache owns the picture. Adding a name again frees the earlier one, so TImageInfo pointers
  // obtained for it before must not be used afterwards.
  auto& slot = m_mImageHash[bitmap];
  if (slot) CRenderEngine::FreeImage(slot);
  slot = info;
  return info;
}

bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap) {
  auto it = m_mImageHash.find(bitmap ? bitmap : L"");
  if (it == m_mImageHash.end()) return false;
  CRenderEngine::FreeImage(it->second);
  m_mImageHash.erase(it);
  return true;
}

void CPaintManagerUI::RemoveAllImages() {
  for (auto& i : m_mImageHash) CRenderEngine::FreeImage(i.second);
  m_mImageHash.clear();
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
  m_DefaultAttrHash[pStrControlName ? pStrControlName : L""] = pStrControlAttrList ? pStrControlAttrList : L"";
}

// Returns a pointer into the stored string, valid until that entry is replaced; nullptr tells a
// control with no defaults apart from one with an empty list.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
  auto it = m_DefaultAttrHash.find(pStrControlName ? pStrControlName : L"");
  return it == m_DefaultAttrHash.end() ? nullptr : it->second.c_str();
}

void CPaintManagerUI::AddWindowCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr) {
  m_mWindowCustomAttrHash[pstrName ? pstrName : L""] = pstrAttr ? pstrAttr : L"";
}

LPCTSTR CPaintManagerUI::GetWindowCustomAttribute(LPCTSTR pstrName) const {
  auto it = m_mWindowCustomAttrHash.find(pstrName ? pstrName : L"");
  return it == m_mWindowCustomAttrHash.end() ? nullptr : it->second.c_str();
}

// ---------------------------------------------------------------------------
// The control tree

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  // Makes a control the root and the manager its owner. The old root first loses focus while it is
  // still attached, then its event pointers are dropped, and it is queued for later deletion,
  // since this call may come from one of its own handlers. Passing the current root again skips
  // the deletion and only restarts the layout and registration.
  if (!pControl) return false;
  SetFocus(nullptr, false);
  m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
  if (m_pRoot && m_pRoot != pControl) {
    m_aPostPaintControls.clear();
    AddDelayedCleanup(m_pRoot);
  }
  m_pRoot = pControl;
  m_bUpdateNeeded = true;
  m_bFirstLayout = true;
  m_bFocusNeeded = true;
  return InitControls(pControl);
}

// Connects a subtree to this manager and then walks it to register its names. With no parent
// given, the control keeps the one it already has.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  pControl->FindControl(__FindControlFromNameHash, this, UIFIND_ALL);
  return true;
}

// Removes every reference to one control that the manager holds in these tables and pointers. It
// does not touch the control's children or delete anything. Focus is dropped silently here, with
// no kill-focus event or notification, unlike SetFocus(nullptr).
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
  if (!pControl) return;
  if (pControl == m_pEventKey) m_pEventKey = nullptr;
  if (pControl == m_pEventHover) m_pEventHover = nullptr;
  if (pControl == m_pEventClick) m_pEventClick = nullptr;
  if (pControl == m_pFocus) m_pFocus = nullptr;
  KillTimer(pControl);
  CDuiString name = pControl->GetName();
  if (!name.IsEmpty()) {
    auto it = m_mNameHash.find(name.str());
    // Names can repeat while the table holds one control per name, so the entry is erased only if
    // it points to this control; otherwise a namesake would become unfindable.
    if (it != m_mNameHash.end() && it->second == pControl) m_mNameHash.erase(it);
  }
  m_aAsyncNotify.erase(std::remove_if(m_aAsyncNotify.begin(), m_aAsyncNotify.end(),
                                      [pControl](const TNotifyUI& n) { return n.pSender == pControl; }),
                       m_aAsyncNotify.end());
  for (auto& g : m_mOptionGroup) g.second.erase(std::remove(g.second.begin(), g.second.end(), pControl), g.second.end());
  m_aPostPaintControls.erase(std::remove(m_aPostPaintControls.begin(), m_aPostPaintControls.end(), pControl),
                             m_aPostPaintControls.end());
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto& g = m_mOptionGroup[pStrGroupName ? pStrGroupName : L""];
  if (std::find(g.begin(), g.end(), pControl) != g.end()) return false;
  g.push_back(pControl);
  return true;
}

// The pointer refers to the live list. Adding to or removing from the group changes it, and
// removing the last member through RemoveOptionGroup destroys it.
std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) {
  auto it = m_mOptionGroup.find(pStrGroupName ? pStrGroupName : L"");
  return it == m_mOptionGroup.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto it = m_mOptionGroup.find(pStrGroupName ? pStrGroupName : L"");
  if (it == m_mOptionGroup.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), pControl), it->second.end());
  if (it->second.empty()) m_mOptionGroup.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() { m_mOptionGroup.clear(); }

// Moves the keyboard focus between controls: the old one gets its event and notification before
// the new one is set. Asking for the control that already has focus sends nothing.
void CPaintManagerUI::SetFocus(CControlUI* pControl, bool bFocusWnd) {
  if (bFocusWnd && m_hWndPaint && GetFocus() != nullptr && ::GetFocus() != m_hWndPaint && pControl)
    ::SetFocus(m_hWndPaint);
  if (pControl == m_pFocus) return;
  if (m_pFocus) {
    CControlUI* old = m_pFocus;
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    // The kill-focus event names the control that is to receive focus as its sender, nullptr when
    // focus is simply being cleared.
    event.pSender = pControl;
    event.dwTimestamp = GetTickCount();
    old->Event(event);
    // Cleared after the event but before the notification, so the control's own handler still sees
    // itself as focused while listeners see no focus.
    m_pFocus = nullptr;
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  // A control that is hidden, disabled or attached to another manager is refused. The previous one
  // has already lost focus by then, so nothing is left focused.
  if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
    m_pFocus = pControl;
    TEventUI event;
    event.Type = UIEVENT_SETFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = GetTickCount();
    m_pFocus->Event(event);
    SendNotify(m_pFocus, DUI_MSGTYPE_SETFOCUS);
  }
}

void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
  if (m_hWndPaint) ::SetFocus(m_hWndPaint);
  if (pControl) SetFocus(pControl, false);
  m_bFocusNeeded = true;
}

namespace {
// Collects tab stops depth first, a container before its items, which makes item order the tab
// order. A hidden or disabled container excludes everything inside it.
void CollectTabStops(CControlUI* c, std::vector<CControlUI*>* out) {
  if (!c || !c->IsVisible() || !c->IsEnabled()) return;
  if (c->GetControlFlags() & UIFLAG_TABSTOP) out->push_back(c);
  if (auto* box = static_cast<IContainerUI*>(c->GetInterface(_T("IContainer"))))
    for (int i = 0; i < box->GetCount(); ++i) CollectTabStops(box->GetItemAt(i), out);
}
}  // namespace

// Moves focus to the neighbouring tab stop and wraps at both ends. The list is rebuilt on each
// call, so changes in visibility or enabled state count at once.
bool CPaintManagerUI::SetNextTabControl(bool bForward) {
  std::vector<CControlUI*> stops;
  CollectTabStops(m_pRoot, &stops);
  if (stops.empty()) return false;
  auto it = std::find(stops.begin(), stops.end(), m_pFocus);
  size_t i;
  // If the focused control is not a stop, start at the first or last one. With three stops, going
  // forward from index 2 gives (2 + 1) % 3 = 0, and going back from 0 gives (0 + 3 - 1) % 3 = 2;
  // adding the size first keeps the unsigned value from wrapping below zero.
  if (it == stops.end()) i = bForward ? 0 : stops.size() - 1;
  else if (bForward) i = (static_cast<size_t>(it - stops.begin()) + 1) % stops.size();
  else i = (static_cast<size_t>(it - stops.begin()) + stops.size() - 1) % stops.size();
  SetFocus(stops[i]);
  return true;
}

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
  if (!pControl || !m_hWndPaint) return false;
  // Setting the same id again replaces the running timer rather than adding a second one.
  KillTimer(pControl, nTimerID);
  // Controls choose their ids independently, so two may both use id 1. Each timer gets its own
  // window-wide id, and WM_TIMER maps it back to the control and its local id.
  UINT_PTR id = m_uNextTimer++;
  if (!::SetTimer(m_hWndPaint, id, uElapse, nullptr)) return false;
  m_aTimers.push_back(TimerInfo{pControl, nTimerID, id, false});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
    if (it->pSender == pControl && it->nLocalID == nTimerID) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
      m_aTimers.erase(it);
      return true;
    }
  }
  return false;
}

// Stops all timers of one control. A WM_TIMER already queued for one of them then finds no entry
// and is not delivered.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  for (auto it = m_aTimers.begin(); it != m_aTimers.end();) {
    if (it->pSender == pControl) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
      it = m_aTimers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::RemoveAllTimers() {
  // The window may already be destroyed when the destructor gets here, hence the IsWindow check;
  // the list is cleared regardless.
  for (auto& t : m_aTimers)
    if (m_hWndPaint && IsWindow(m_hWndPaint)) ::KillTimer(m_hWndPaint, t.uWinTimer);
  m_aTimers.clear();
}

void CPaintManagerUI::SetCapture() {
  ::SetCapture(m_hWndPaint);
  m_bMouseCapture = true;
}

void CPaintManagerUI::ReleaseCapture() {
  // Capture is given up only if this manager took it, so a capture belonging to some other window
  // is left alone.
  if (m_bMouseCapture) ::ReleaseCapture();
  m_bMouseCapture = false;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) {
  if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), pNotifier) != m_aNotifiers.end()) return false;
  m_aNotifiers.push_back(pNotifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
  auto it = std::find(m_aNotifiers.begin(), m_aNotifiers.end(), pNotifier);
  if (it == m_aNotifiers.end()) return false;
  m_aNotifiers.erase(it);
  return true;
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam, bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

// Stamps the message with the last mouse position and the current time, then either calls the
// notifiers now or queues it. Values the caller put in those two fields are overwritten.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  Msg.ptMouse = m_ptLastMousePos;
  Msg.dwTimestamp = GetTickCount();
  if (bAsync) {
    // The queue holds a copy, so the caller's message may go out of scope. Without a window
    // nothing is posted, and the entry waits until a WM_DUI_ASYNC_NOTIFY is handled.
    m_aAsyncNotify.push_back(Msg);
    if (m_hWndPaint) PostMessageW(m_hWndPaint, WM_DUI_ASYNC_NOTIFY, 0, 0);
    return;
  }
  // Copy: a notifier may remove itself (a window closing in its handler).
  std::vector<INotifyUI*> notifiers = m_aNotifiers;
  for (INotifyUI* n : notifiers)
    if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) != m_aNotifiers.end()) n->Notify(Msg);
}

namespace {
// Refuses null and duplicates, so one RemoveOne call fully undoes an AddUnique call.
template <class T>
bool AddUnique(std::vector<T*>& v, T* p) {
  if (!p || std::find(v.begin(), v.end(), p) != v.end()) return false;
  v.push_back(p);
  return true;
}
template <class T>
bool RemoveOne(std::vector<T*>& v, T* p) {
  auto it = std::find(v.begin(), v.end(), p);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}
}  // namespace

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p) { return AddUnique(m_aPreMessageFilters, p); }
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p) { return RemoveOne(m_aPreMessageFilters, p); }
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) { return AddUnique(m_aMessageFilters, p); }
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) {
  // Tells a MessageHandler loop in progress that its copy of the list may hold removed filters.
  // Every removal has to go through here, or that loop would skip its membership check.
  ++m_nFilterEdits;
  return RemoveOne(m_aMessageFilters, p);
}
bool CPaintManagerUI::AddPostPaint(CControlUI* p) { return AddUnique(m_aPostPaintControls, p); }
bool CPaintManagerUI::RemovePostPaint(CControlUI* p) { return RemoveOne(m_aPostPaintControls, p); }
bool CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* p) { return AddUnique(m_aTranslateAccelerator, p); }
bool CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* p) {
  return RemoveOne(m_aTranslateAccelerator, p);
}

// Works on a copy, since an accelerator may register or remove others while it runs. The first to
// answer S_OK consumes the message.
bool CPaintManagerUI::TranslateAccelerator(LPMSG pMsg) {
  std::vector<ITranslateAccelerator*> copy = m_aTranslateAccelerator;
  for (ITranslateAccelerator* t : copy)
    if (t->TranslateAccelerator(pMsg) == S_OK) return true;
  return false;
}

// Takes a subtree out of service now and deletes it later, so a control can be queued from inside
// its own event handler without being freed beneath it. The manager owns it from here on and the
// caller must not delete it.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  if (!pControl) return;
  // Out of the tree from now on: its names go at once, so controls that
  // take its place under the same names are the ones found.
  pControl->FindControl(__DropControlFromNameHash, this, UIFIND_ALL);
  pControl->SetManager(this, nullptr, false);
  m_aDelayedCleanup.push_back(pControl);
  // The deletion happens when this message is handled; without a window it waits for the
  // destructor.
  if (m_hWndPaint) PostMessageW(m_hWndPaint, WM_DUI_ASYNC_NOTIFY, 0, 0);
}

CControlUI* CALLBACK CPaintManagerUI::__DropControlFromNameHash(CControlUI* pThis, LPVOID pData) {
  auto* m = static_cast<CPaintManagerUI*>(pData);
  CDuiString name = pThis->GetName();
  if (name.IsEmpty()) return nullptr;
  auto it = m->m_mNameHash.find(name.str());
  // Erases the name only when it still maps to this control, so a replacement registered under the
  // same name survives.
  if (it != m->m_mNameHash.end() && it->second == pThis) m->m_mNameHash.erase(it);
  return nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromNameHash(CControlUI* pThis, LPVOID pData) {
  auto* m = static_cast<CPaintManagerUI*>(pData);
  CDuiString name = pThis->GetName();
  if (name.IsEmpty()) return nullptr;
  // The first control of a name wins, as lookups by name expect.
  m->m_mNameHash.emplace(name.str(), pThis);
  return nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromPoint(CControlUI* pThis, LPVOID pData) {
  const POINT* pt = static_cast<const POINT*>(pData);
  const RECT& r = pThis->GetPos();
  // PtInRect excludes the right and bottom edges: for a control spanning x from 0 to 10, x = 9
  // hits and x = 10 belongs to its neighbour.
  return PtInRect(&r, *pt) ? pThis : nullptr;
}

CControlUI* CALLBACK CPaintManagerUI::__FindControlFromUpdate(CControlUI* pThis, LPVOID) {
  return pThis->IsUpdateNeeded() ? pThis : nullptr;
}

struct ClassSearch {
  LPCTSTR cls;
  std::vector<CControlUI*>* found;
};

// Gathers matches in the caller's list and returns nullptr even on a match, so that the walk goes
// on to the remaining controls.
CControlUI* CALLBACK CPaintManagerUI::__FindControlsFromClass(CControlUI* pThis, LPVOID pData) {
  auto* s = static_cast<ClassSearch*>(pData);
  if (std::wcscmp(pThis->GetClass(), s->cls) == 0) s->found->push_back(pThis);
  return nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  return m_pRoot->FindControl(__FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Looks the name up in the table without walking the tree. With repeated names it gives the
// control registered first.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  auto it = m_mNameHash.find(pstrName ? pstrName : L"");
  return it == m_mNameHash.end() ? nullptr : it->second;
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
  if (!pParent) pParent = m_pRoot;
  return pParent ? pParent->FindControl(__FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST)
                 : nullptr;
}

namespace {
struct NameSearch {
  LPCTSTR name;
};
CControlUI* CALLBACK FindByName(CControlUI* c, LPVOID data) {
  return c->GetName() == static_cast<NameSearch*>(data)->name ? c : nullptr;
}
}  // namespace

// Walks the subtree and compares names, so it can find a control inside one branch even when the
// name table holds a namesake from elsewhere. A null parent means the whole tree.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
  if (!pParent) pParent = m_pRoot;
  if (!pParent || !pstrName) return nullptr;
  NameSearch s{pstrName};
  return pParent->FindControl(FindByName, &s, UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex) {
  if (!pParent) pParent = m_pRoot;
  if (!pParent || !pstrClass) return nullptr;
  // The result list is a member reused by each call, so an earlier search's matches have to be
  // cleared before indexing. An index outside the matches gives nullptr.
  m_aFoundControls.clear();
  ClassSearch s{pstrClass, &m_aFoundControls};
  pParent->FindControl(__FindControlsFromClass, &s, UIFIND_ALL);
  return iIndex >= 0 && iIndex < static_cast<int>(m_aFoundControls.size()) ? m_aFoundControls[iIndex] : nullptr;
}

// ---------------------------------------------------------------------------
// Layout and paint

void CPaintManagerUI::UpdateLayout() {
  if (!m_pRoot || !m_hWndPaint) return;
  auto lay_out = [this] {
    RECT rc{};
    GetClientRect(m_hWndPaint, &rc);
    if (m_bUpdateNeeded) {
      // Cleared before SetPos, so a request for another layout made during this one is kept for
      // the next pass.
      m_bUpdateNeeded = false;
      // An empty client area, as in a minimised window, is not laid out; WM_SIZE sets the flag
      // again when the size changes.
      if (rc.right > rc.left && rc.bottom > rc.top) m_pRoot->SetPos(rc, false);
    } else {
      CControlUI* c;
      // Lays out only the controls that ask for it, searching again after each because one SetPos
      // can change what others need. The loop ends when no visible control reports a pending
      // update, so SetPos must clear that state.
      while ((c = m_pRoot->FindControl(__FindControlFromUpdate, nullptr, UIFIND_VISIBLE | UIFIND_ME_FIRST)) != nullptr)
        c->SetPos(c->GetPos(), true);
    }
  };
  lay_out();
  if (m_bFirstLayout) {
    // Reset before notifying, so a handler that triggers another layout does not cause a second
    // window-init notification.
    m_bFirstLayout = false;
    SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    // What the window changes on its first layout is laid out before the
    // paint that may be under way: the area it invalidated ends with it.
    lay_out();
  }
}

// Keeps one DC and 32-bit bitmap for the client area and rebuilds both only when the size changes,
// so partial repaints can build on the previous frame.
void CPaintManagerUI::EnsureOffscreen(int cx, int cy) {
  if (m_hDcOffscreen && m_szOffscreen.cx == cx && m_szOffscreen.cy == cy) return;
  if (m_hDcOffscreen) {
    SelectObject(m_hDcOffscreen, m_hbmpOld);
    DeleteDC(m_hDcOffscreen);
    m_hDcOffscreen = nullptr;
  }
  if (m_hbmpOffscreen) DeleteObject(m_hbmpOffscreen);
  m_hbmpOffscreen = nullptr;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = cx;
  // A negative height makes the bitmap top-down, so row y starts at pixel y * cx. The clearing in
  // Paint and the corner code both index it that way.
  bmi.bmiHeader.biHeight = -cy;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  m_hDcOffscreen = CreateCompatibleDC(nullptr);
  m_hbmpOffscreen = CreateDIBSection(m_hDcOffscreen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  m_pOffscreenBits = static_cast<LPBYTE>(bits);
  m_hbmpOld = SelectObject(m_hDcOffscreen, m_hbmpOffscreen);
  m_szOffscreen = SIZE{cx, cy};
}

// Clears the pixels outside the corner ellipses after everything is drawn, because any later
// drawing could fill them again. Corner sizes of 2 or less count as square.
void CPaintManagerUI::ApplyRoundCorner() {
  int cx = m_szRoundCorner.cx, cy = m_szRoundCorner.cy;
  if (cx <= 2 || cy <= 2 || !m_pOffscreenBits) return;
  // Only a layered window shows its pixels' alpha; any other has a window region.
  if (!(GetWindowLongW(m_hWndPaint, GWL_EXSTYLE) & WS_EX_LAYERED)) return;
  int w = m_szOffscreen.cx, h = m_szOffscreen.cy;
  double rx = cx / 2.0, ry = cy / 2.0;
  // GDI batches its drawing; flushing makes sure it has reached the bitmap before the pixels are
  // changed directly.
  GdiFlush();
  auto* px = reinterpret_cast<uint32_t*>(m_pOffscreenBits);
  for (int y = 0; y < std::min(h, static_cast<int>(ry) + 1); ++y) {
    // Finds how many pixels to clear at each end of the row, measured at the pixel's centre. For a
    // 10 x 10 corner, rx = ry = 5; at y = 0, dy = 4.5 and dx = 5 - 5 * sqrt(0.19), about 2.82, so
    // cut is 3. At y = 4, dx is about 0.03 and nothing is cut.
    double dy = ry - (y + 0.5);
    double dx = dy > 0 ? rx - rx * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (ry * ry))) : 0;
    int cut = static_cast<int>(dx + 0.5);
    for (int x = 0; x < std::min(cut, w); ++x) {
      // One calculated row serves all four corners by mirroring x and y. Zero clears the colour
      // along with the alpha, as premultiplied pixels require.
      px[static_cast<size_t>(y) * w + x] = 0;
      px[static_cast<size_t>(y) * w + (w - 1 - x)] = 0;
      px[static_cast<size_t>(h - 1 - y) * w + x] = 0;
      px[static_cast<size_t>(h - 1 - y) * w + (w - 1 - x)] = 0;
    }
  }
}

// Draws the frame into the offscreen bitmap and then hands it to the window. It expects layout to
// be up to date, so callers run UpdateLayout first.
void CPaintManagerUI::Paint(const RECT& rcPaint) {
  SIZE sz = GetClientSize();
  if (sz.cx <= 0 || sz.cy <= 0) return;
  EnsureOffscreen(sz.cx, sz.cy);
  RECT rc;
  RECT all{0, 0, sz.cx, sz.cy};
  if (!IntersectRect(&rc, &rcPaint, &all)) return;
  // Rounded corners cut into the whole frame: repaint it all.
  if (m_szRoundCorner.cx > 2 || m_bLayered) rc = all;
  // Start from clear pixels so translucent controls do not pile up.
  GdiFlush();
  // Clears just the dirty rectangle, four bytes per pixel. With a width of 100 and rc.left = 10,
  // row 2 starts at byte (2 * 100 + 10) * 4 = 840.
  for (int y = rc.top; y < rc.bottom; ++y)
    std::memset(m_pOffscreenBits + (static_cast<size_t>(y) * sz.cx + rc.left) * 4, 0,
                static_cast<size_t>(rc.right - rc.left) * 4);
  // The DC outlives this call, so its state is saved and restored; otherwise each paint's clip
  // would narrow the next one's.
  int saved = SaveDC(m_hDcOffscreen);
  IntersectClipRect(m_hDcOffscreen, rc.left, rc.top, rc.right, rc.bottom);
  HDC dc = m_hDcOffscreen;
  // The callback draws beneath the controls in an ordinary window, but on top of them in a layered
  // one, where it runs after the post-paint step.
  if (m_pPaintCallBack && !m_bLayered) m_pPaintCallBack->OnPaintCallBack(&dc, sz.cx, sz.cy);
  if (m_pRoot) m_pRoot->DoPaint(m_hDcOffscreen, rc);
  // Copied because a control's post-paint may add or remove entries in the list.
  std::vector<CControlUI*> post = m_aPostPaintControls;
  for (CControlUI* c : post) c->DoPostPaint(m_hDcOffscreen, rc);
  if (m_pPaintCallBack && m_bLayered) m_pPaintCallBack->OnPaintCallBack(&dc, sz.cx, sz.cy);
  RestoreDC(m_hDcOffscreen, saved);
  ApplyRoundCorner();

  PAINTSTRUCT ps{};
  // Called even when the frame reaches the screen another way, because BeginPaint validates the
  // update region and so stops further WM_PAINT messages.
  HDC hdc = BeginPaint(m_hWndPaint, &ps);
  if (m_bNeedFlashBkImage && m_pPaintCallBack) {
    // One-shot request: the callback presents this frame in place of the normal output, and the
    // flag is cleared before it runs.
    m_bNeedFlashBkImage = false;
    HDC window_dc = GetDC(m_hWndPaint);
    m_pPaintCallBack->OnFlashBkImage(&window_dc, m_hDcOffscreen, m_hbmpOffscreen, sz.cx, sz.cy);
    if (window_dc) ReleaseDC(m_hWndPaint, window_dc);
  } else if (m_bLayered) {
    RECT wr{};
    GetWindowRect(m_hWndPaint, &wr);
    POINT pos{wr.left, wr.top}, src{0, 0};
    SIZE size = sz;
    // Combines each pixel's own alpha with the window-wide opacity; AC_SRC_ALPHA requires colours
    // already multiplied by alpha.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, m_nOpacity, AC_SRC_ALPHA};
    UpdateLayeredWindow(m_hWndPaint, nullptr, &pos, &size, m_hDcOffscreen, &src, 0, &bf, ULW_ALPHA);
  } else if (hdc) {
    // Copy the frame with its alpha, which the round corners cleared.
    BitBlt(hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, m_hDcOffscreen, rc.left, rc.top, SRCCOPY);
  }
  if (hdc) EndPaint(m_hWndPaint, &ps);
}

// Paints at once instead of waiting for WM_PAINT. The client area is invalidated first because
// BeginPaint clips to the update region, and an empty one would let nothing through.
void CPaintManagerUI::PaintNow() {
  if (!m_hWndPaint) return;
  UpdateLayout();
  SIZE sz = GetClientSize();
  RECT all{0, 0, sz.cx, sz.cy};
  InvalidateRect(m_hWndPaint, &all, FALSE);
  Paint(all);
}

// ---------------------------------------------------------------------------
// Messages

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  // Filters can change the list while they run: the loop walks a copy and asks a filter only if it
  // is still registered. The first to set handled supplies the result.
  std::vector<IMessageFilterUI*> copy = m_aPreMessageFilters;
  for (IMessageFilterUI* f : copy) {
    if (std::find(m_aPreMessageFilters.begin(), m_aPreMessageFilters.end(), f) == m_aPreMessageFilters.end()) continue;
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  return false;
}

// Changes the hovered control, sending the leave event before the enter event. The same control
// again sends nothing, so mouse moves do not repeat the enter event.
void CPaintManagerUI::SetHot(CControlUI* control, POINT pt, WPARAM wParam) {
  if (control == m_pEventHover) return;
  TEventUI event;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.dwTimestamp = GetTickCount();
  if (m_pEventHover) {
    event.Type = UIEVENT_MOUSELEAVE;
    event.pSender = m_pEventHover;
    CControlUI* old = m_pEventHover;
    // Cleared before the leave event, so a handler that looks up the hovered control, or calls
    // back in here, does not meet the old one.
    m_pEventHover = nullptr;
    old->Event(event);
  }
  m_pEventHover = control;
  if (control) {
    event.Type = UIEVENT_MOUSEENTER;
    event.pSender = control;
    control->Event(event);
  }
}

// Expects client coordinates packed in lParam. A press records its control, and moves and the
// release then go to that control until the button is up.
void CPaintManagerUI::DispatchMouse(int type, WPARAM wParam, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  m_ptLastMousePos = pt;
  TEventUI event;
  event.Type = type;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  event.wKeyState = static_cast<WORD>(wParam);
  event.dwTimestamp = GetTickCount();
  if (type == UIEVENT_MOUSEMOVE) {
    CControlUI* hit = FindControl(pt);
    if (hit && hit->GetManager() != this) hit = nullptr;
    SetHot(hit, pt, wParam);
    // During a press the pressed control gets the moves even when the pointer is outside it, which
    // makes dragging work; hover still follows the control under the pointer.
    CControlUI* target = m_pEventClick ? m_pEventClick : hit;
    if (target) {
      event.pSender = target;
      target->Event(event);
    }
    return;
  }
  if (type == UIEVENT_BUTTONUP) {
    // The press is ended before the event is sent, so the handler runs with capture released and
    // no pressed control. A release without a recorded press is dropped.
    ReleaseCapture();
    CControlUI* target = m_pEventClick;
    m_pEventClick = nullptr;
    if (target) {
      event.pSender = target;
      target->Event(event);
    }
    return;
  }
  CControlUI* hit = FindControl(pt);
  if (!hit || hit->GetManager() != this) return;
  event.pSender = hit;
  // Windows sends the double-click message in place of the second button-down, so it has to start
  // a press too, or the release that follows would have no target.
  if (type == UIEVENT_BUTTONDOWN || type == UIEVENT_DBLCLICK) {
    m_pEventClick = hit;
    hit->SetFocus();
    SetCapture();
  }
  hit->Event(event);
}

// Returns true, with lRes set, when the message is finished. False leaves it to the caller's
// further processing, even where an event was sent to a control, as with mouse and size messages.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWndPaint) return false;
  // A press gives the keyboard to this window, a child window too, before
  // any control (a rich edit's filter) takes it: keys go to the window
  // with the focus, then to its focused control. A window that never
  // activates leaves the focus where it is.
  if ((uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN) &&
      ::GetFocus() != m_hWndPaint && !(GetWindowLongW(m_hWndPaint, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
    ::SetFocus(m_hWndPaint);
  // A filter may remove others (a rich edit deleted by what its message
  // did): once the list changed, only those still in it are asked.
  std::vector<IMessageFilterUI*> filters = m_aMessageFilters;
  // An unchanged count means no filter was removed since the copy was made, so the membership
  // search can be skipped.
  const unsigned edits = m_nFilterEdits;
  for (IMessageFilterUI* f : filters) {
    if (edits != m_nFilterEdits &&
        std::find(m_aMessageFilters.begin(), m_aMessageFilters.end(), f) == m_aMessageFilters.end())
      continue;
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  switch (uMsg) {
    case WM_DUI_ASYNC_NOTIFY: {
      std::vector<CControlUI*> cleanup;
      // The queue is swapped out first, so controls queued by a destructor go into a fresh list
      // and are handled by their own posted message.
      cleanup.swap(m_aDelayedCleanup);
      for (CControlUI* c : cleanup) delete c;
      std::vector<TNotifyUI> pending;
      // Taken only after the deletions, so any notification they removed from the queue is not
      // delivered with a dangling sender.
      pending.swap(m_aAsyncNotify);
      for (TNotifyUI& n : pending) {
        std::vector<INotifyUI*> notifiers = m_aNotifiers;
        for (INotifyUI* x : notifiers)
          if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), x) != m_aNotifiers.end()) x->Notify(n);
      }
      lRes = 0;
      return true;
    }
    case WM_PAINT: {
      // Even with nothing to draw, the update region must be validated, or Windows would keep
      // sending WM_PAINT.
      if (!m_pRoot) {
        PAINTSTRUCT ps{};
        if (BeginPaint(m_hWndPaint, &ps)) EndPaint(m_hWndPaint, &ps);
        lRes = 0;
        return true;
      }
      // Read before UpdateLayout, which clears the flag. After a full layout controls may have
      // moved anywhere, so the whole client area is repainted rather than just the update
      // rectangle.
      bool relaid = m_bUpdateNeeded;
      UpdateLayout();
      RECT rc{};
      SIZE sz = GetClientSize();
      if (relaid || !GetUpdateRect(m_hWndPaint, &rc, FALSE)) rc = RECT{0, 0, sz.cx, sz.cy};
      // Paint's BeginPaint clips to the update region, which may be smaller than rc, so it is
      // widened to match.
      InvalidateRect(m_hWndPaint, &rc, FALSE);
      Paint(rc);
      lRes = 0;
      return true;
    }
    case WM_SIZE:
      if (m_pFocus) {
        TEventUI event;
        event.Type = UIEVENT_WINDOWSIZE;
        event.pSender = m_pFocus;
        event.dwTimestamp = GetTickCount();
        m_pFocus->Event(event);
      }
      if (m_pRoot) m_pRoot->NeedUpdate();
      // Marks the next WM_PAINT for a full layout at the new size; no layout happens inside
      // WM_SIZE itself.
      m_bUpdateNeeded = true;
      Invalidate();
      return false;
    case WM_TIMER:
      // Finds the timer by its window id and gives the control its own local id. The loop must
      // return right after the event, since the handler may set or kill timers and so invalidate
      // the iteration. Unknown ids are left to the caller.
      for (const TimerInfo& t : m_aTimers) {
        if (t.uWinTimer != wParam) continue;
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = t.pSender;
        event.wParam = t.nLocalID;
        event.lParam = lParam;
        event.dwTimestamp = GetTickCount();
        t.pSender->Event(event);
        lRes = 0;
        return true;
      }
      return false;
    case WM_MOUSEMOVE:
      DispatchMouse(UIEVENT_MOUSEMOVE, wParam, lParam);
      return false;
    case WM_MOUSELEAVE:
      // Leaving the window gives no new position, so the last known one goes with the leave event.
      SetHot(nullptr, m_ptLastMousePos, wParam);
      return false;
    case WM_LBUTTONDOWN:
      DispatchMouse(UIEVENT_BUTTONDOWN, wParam, lParam);
      return false;
    case WM_LBUTTONDBLCLK:
      DispatchMouse(UIEVENT_DBLCLICK, wParam, lParam);
      return false;
    case WM_LBUTTONUP:
      DispatchMouse(UIEVENT_BUTTONUP, wParam, lParam);
      return false;
    case WM_RBUTTONDOWN:
      DispatchMouse(UIEVENT_RBUTTONDOWN, wParam, lParam);
      return false;
    case WM_CONTEXTMENU: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // This message carries screen coordinates, while DispatchMouse expects client ones, so the
      // point is converted and packed again.
      ScreenToClient(m_hWndPaint, &pt);
      DispatchMouse(UIEVENT_CONTEXTMENU, wParam, MAKELPARAM(pt.x, pt.y));
      return false;
    }
    case WM_MOUSEWHEEL: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Wheel positions are also in screen coordinates and have to be converted before the hit
      // test.
      ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;
      CControlUI* hit = FindControl(pt);
      if (!hit) return false;
      TEventUI event;
      event.Type = UIEVENT_SCROLLWHEEL;
      event.pSender = hit;
      event.ptMouse = pt;
      // Only the direction is passed on: a delta of 120 becomes DUI_SB_LINEUP and -120 becomes
      // DUI_SB_LINEDOWN. The original key flags in wParam are replaced.
      event.wParam = MAKELONG(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? DUI_SB_LINEUP : DUI_SB_LINEDOWN, 0);
      event.lParam = lParam;
      event.dwTimestamp = GetTickCount();
      hit->Event(event);
      return false;
    }
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_KEYUP: {
      // Tab is consumed here for moving focus, so the focused control gets no key-down event for
      // it; holding Shift goes backwards.
      if (uMsg == WM_KEYDOWN && wParam == VK_TAB) {
        SetNextTabControl(!(GetKeyState(VK_SHIFT) < 0));
        lRes = 0;
        return true;
      }
      if (uMsg == WM_CHAR) {
        // Characters arrive as UTF-16 units; controls get whole characters.
        if (wParam >= 0xD800 && wParam <= 0xDBFF) {
          // Held until its second half arrives in the next WM_CHAR; nothing is sent to the control
          // yet.
          m_chHighSurrogate = wParam;
          return false;
        }
        WPARAM high = m_chHighSurrogate;
        m_chHighSurrogate = 0;
        if (wParam >= 0xDC00 && wParam <= 0xDFFF) {
          // A second half with no first half before it is dropped. Otherwise the two are joined:
          // 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (!high) return false;
          wParam = 0x10000 + ((high - 0xD800) << 10) + (wParam - 0xDC00);
        }
      }
      // A key-up goes to the control that got the key-down, even if focus moved in between, so
      // that control sees the key released. With none recorded it goes to the focused control.
      CControlUI* target = uMsg == WM_KEYUP ? (m_pEventKey ? m_pEventKey : m_pFocus) : m_pFocus;
      if (!target) return false;
      TEventUI event;
      event.Type = uMsg == WM_CHAR ? UIEVENT_CHAR : uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_KEYUP;
      event.pSender = target;
      event.chKey = static_cast<TCHAR>(wParam);
      event.wParam = wParam;
      event.lParam = lParam;
      event.dwTimestamp = GetTickCount();
      // The key target is updated before the event, so changes the handler causes, such as
      // ReapObjects clearing it, are not overwritten afterwards.
      if (uMsg == WM_KEYDOWN) m_pEventKey = target;
      if (uMsg == WM_KEYUP) m_pEventKey = nullptr;
      target->Event(event);
      return false;
    }
    case WM_CAPTURECHANGED:
      // Capture has moved elsewhere; forgetting it keeps a later ReleaseCapture from taking it
      // away from its new holder.
      m_bMouseCapture = false;
      return false;
    default:
      return false;
  }
}

}  // namespace DuiLib
