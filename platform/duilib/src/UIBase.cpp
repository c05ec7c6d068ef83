/*
 * Wraps native windows in C++ objects, builds control trees from XML layouts, and joins the two in
 * a frameless, skinned window. A message enters through one static window procedure, which finds
 * the object in the window's user data and calls its virtual HandleMessage. WindowImplBase offers
 * the message to its own handlers, then to HandleCustomMessage, then to the paint manager, and
 * last to DefWindowProcW. The layout is loaded during WM_CREATE: the manager is bound to the
 * window first, because the builder writes fonts, images and window settings into it, and the
 * finished tree is attached afterwards.
 */
#include "duilib/UIBase.h"
#include "duilib/UIList.h"
#include "duilib/UIMenu.h"
#include "duilib/UIShadow.h"
#include "internal.h"
#include "markup.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <tuple>

namespace DuiLib {

// ---------------------------------------------------------------------------
// CWindowWnd

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc{};
  // The class is registered once per name and module; a second window of the same class finds it
  // here and only the success of the query matters.
  if (GetClassInfoExW(CPaintManagerUI::GetInstance(), GetWindowClassName(), &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  // Another thread can register the same name between the query above and this call, so an
  // existing class counts as success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc, HMENU hMenu) {
  // Turns edges into position and size: {10, 20, 110, 70} becomes x 10, y 20, width 100, height
  // 50.
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx, int cy,
                        HMENU hMenu) {
  if (!RegisterWindowClass()) return nullptr;
  // Default placement is replaced by zeros, so such a window starts empty at the origin and gets
  // its real size later, for example from the size attribute of a layout.
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (cx == CW_USEDEFAULT) cx = 0;
  if (cy == CW_USEDEFAULT) cy = 0;
  // The object travels as the creation parameter, and WM_NCCREATE stores the handle in m_hWnd
  // before this call returns. Handlers that run during creation can therefore use m_hWnd already.
  // The result is null when WM_CREATE is answered with -1.
  m_hWnd = CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent, hMenu,
                           CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = nullptr;
  // The first message that carries the creation parameter ties handle and object together; later
  // messages get the object back from the user data.
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<LPCREATESTRUCT>(lParam);
    pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
    pThis->m_hWnd = hWnd;
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
  } else {
    pThis = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // This is the last message a window gets. The user data is cleared before OnFinalMessage,
    // which may delete the object, so the result is kept in a local and pThis is not touched
    // afterwards. HandleMessage does not see this message.
    if (uMsg == WM_NCDESTROY && pThis) {
      LRESULT lRes = CallWindowProcW(DefWindowProcW, hWnd, uMsg, wParam, lParam);
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      pThis->m_hWnd = nullptr;
      pThis->OnFinalMessage(hWnd);
      return lRes;
    }
  }
  if (pThis) return pThis->HandleMessage(uMsg, wParam, lParam);
  // Messages that arrive before WM_NCCREATE, such as an early WM_GETMINMAXINFO, have no object yet
  // and get the default treatment.
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

// Runs a nested message loop until the window is gone, with the owner disabled meanwhile. The
// result is the wParam of a posted WM_CLOSE, so Close(2) makes this return 2. A WM_CLOSE that is
// sent does not pass through the loop, and the result then stays 0.
UINT CWindowWnd::ShowModal() {
  if (!IsWindow(m_hWnd)) return 0;
  UINT nRet = 0;
  HWND hWndParent = GetWindow(m_hWnd, GW_OWNER);
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  if (hWndParent) EnableWindow(hWndParent, FALSE);
  // The loop tests a copy of the handle, because m_hWnd is cleared on destruction and the object
  // may delete itself in OnFinalMessage.
  HWND self = m_hWnd;
  MSG msg{};
  bool quit = false;
  int quit_code = 0;
  while (IsWindow(self)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // Zero means WM_QUIT, whose wParam is the exit code; -1 means an error, which ends the loop
    // without passing on a quit.
    if (got <= 0) {
      // The outer loop must still see the quit request.
      quit = got == 0;
      quit_code = static_cast<int>(msg.wParam);
      break;
    }
    if (msg.message == WM_CLOSE && msg.hwnd == self) {
      nRet = static_cast<UINT>(msg.wParam);
      // The owner is enabled before the dispatch below can destroy this window. Windows hands
      // activation to another window at that moment and would pass over a disabled owner.
      if (hWndParent) {
        EnableWindow(hWndParent, TRUE);
        ::SetFocus(hWndParent);
      }
    }
    // The manager's filters see the message before the window does; a message they take is not
    // dispatched.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Covers the ways out that had no posted WM_CLOSE, such as a direct DestroyWindow or a quit
  // request.
  if (hWndParent) {
    EnableWindow(hWndParent, TRUE);
    ::SetFocus(hWndParent);
  }
  if (quit) PostQuitMessage(quit_code);
  return nRet;
}

// Posts rather than destroys, so a handler of this window may call it and still finish with a live
// object. The code rides in wParam, where ShowModal picks it up.
void CWindowWnd::Close(UINT nRet) {
  if (!IsWindow(m_hWnd)) return;
  PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::SetIcon(UINT nRes) {
  if (!IsWindow(m_hWnd)) return;
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  if (!instance) instance = GetModuleHandleW(nullptr);
  // Every window shows the same few icons: each is loaded once and kept for
  // the process, as shared icons are.
  static std::mutex lock;
  // The side length is part of the key, because one resource is loaded at both the big and the
  // small icon size.
  static std::map<std::tuple<HINSTANCE, UINT, int>, HICON> loaded;
  const std::pair<WPARAM, int> kinds[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
  for (const auto& [kind, metric] : kinds) {
    int side = GetSystemMetrics(metric);
    HICON icon = nullptr;
    {
      std::lock_guard<std::mutex> g(lock);
      HICON& slot = loaded[std::make_tuple(instance, nRes, side)];
      // A failed load leaves the slot null, so the next call tries again instead of remembering
      // the failure.
      if (!slot) slot = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(nRes), IMAGE_ICON, side, side, 0));
      icon = slot;
    }
    if (!icon) {
      LOG(WARNING) << "window icon " << nRes << " is missing or unreadable (error " << GetLastError()
                   << "); the window has none";
      return;
    }
    ::SendMessageW(m_hWnd, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
  }
}

// Centres on the owner, or on the working area when there is no owner to see, and then keeps the
// window inside the working area of its own monitor.
void CWindowWnd::CenterWindow() {
  if (!IsWindow(m_hWnd)) return;
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  RECT area = mi.rcWork, center = area;
  // A hidden or minimised owner has no useful place on the screen, so the working area stays the
  // reference.
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &center);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // An owner spanning 100 to 500 and a window 200 wide give (100 + 500) / 2 - 100 = 200 for x.
  int x = (center.left + center.right) / 2 - w / 2, y = (center.top + center.bottom) / 2 - h / 2;
  // The lower bound is applied last, so a window too big for the area keeps its left and top edges
  // in view: with an area of 0 to 1000 and a width of 1200, min gives at most -200 and max brings
  // x back to 0.
  x = std::max<int>(area.left, std::min<int>(x, area.right - w));
  y = std::max<int>(area.top, std::min<int>(y, area.bottom - h));
  SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return SendMessageW(m_hWnd, uMsg, wParam, lParam); }
LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return PostMessageW(m_hWnd, uMsg, wParam, lParam); }

// A value of -1 keeps the present width or height. The client size is passed on as the window
// size; the two are equal where the frame takes no room, as in WindowImplBase, whose OnNcCalcSize
// leaves the whole window to the client area.
void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc{};
  if (!GetClientRect(m_hWnd, &rc)) return;
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right, rc.bottom, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// The layout builder

CControlUI* CreateStandardControl(LPCTSTR pstrClass) {
  // Names match exactly, case included. The caller owns the new control, and a null result for an
  // unknown name sends Make on to the callback.
  std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"Control") return new CControlUI;
  if (c == L"Container") return new CContainerUI;
  if (c == L"VerticalLayout") return new CVerticalLayoutUI;
  if (c == L"HorizontalLayout") return new CHorizontalLayoutUI;
  if (c == L"TabLayout") return new CTabLayoutUI;
  if (c == L"ChildLayout") return new CChildLayoutUI;
  if (c == L"Label") return new CLabelUI;
  if (c == L"Text") return new CTextUI;
  if (c == L"Button") return new CButtonUI;
  if (c == L"Option") return new COptionUI;
  if (c == L"Edit") return new CEditUI;
  if (c == L"RichEdit") return new CRichEditUI;
  if (c == L"Progress") return new CProgressUI;
  if (c == L"Slider") return new CSliderUI;
  if (c == L"ScrollBar") return new CScrollBarUI;
  if (c == L"GifAnim") return new CGifAnimUI;
  if (c == L"List") return new CListUI;
  if (c == L"ListElement") return new CListElementUI;
  if (c == L"ListLabelElement") return new CListLabelElementUI;
  if (c == L"ListContainerElement") return new CListContainerElementUI;
  if (c == L"Combo") return new CComboUI;
  if (c == L"Menu") return new CMenuUI;
  if (c == L"MenuElement") return new CMenuElementUI;
  return nullptr;
}

// Working state of a build. CreateFromText sets both pointers before it uses them; either may be
// null, which means no custom controls or no window to configure.
struct CDialogBuilder::Impl {
  IDialogBuilderCallback* callback = nullptr;
  CPaintManagerUI* manager = nullptr;

  void WindowAttributes(const XmlNode& w) {
    if (!manager) return;
    HWND hwnd = manager->GetPaintWindow();
    bool shadow = false;
    for (auto& a : w.attributes) {
      const std::wstring& k = a.first;
      const wchar_t* v = a.second.c_str();
      SIZE sz;
      RECT rc;
      DWORD color;
      if (k == L"size") {
        if (ParseSize(v, &sz)) manager->SetInitSize(sz.cx, sz.cy);
        else LOG(WARNING) << "window size has a bad value: " << WideToUtf8(a.second);
      } else if (k == L"sizebox") {
        if (ParseRect(v, &rc)) manager->SetSizeBox(rc);
      } else if (k == L"caption") {
        if (ParseRect(v, &rc)) manager->SetCaptionRect(rc);
      } else if (k == L"roundcorner") {
        if (ParseSize(v, &sz)) manager->SetRoundCorner(sz.cx, sz.cy);
      } else if (k == L"mininfo") {
        if (ParseSize(v, &sz)) manager->SetMinInfo(sz.cx, sz.cy);
      } else if (k == L"maxinfo") {
        if (ParseSize(v, &sz)) manager->SetMaxInfo(sz.cx, sz.cy);
      } else if (k == L"layered" || k == L"bktrans") {
        // Can only switch layering on; a false value leaves the manager as it is.
        if (ParseBool(v)) manager->SetLayered(true);
      } else if (k == L"alpha" || k == L"opacity") {
        manager->SetTransparent(static_cast<int>(std::wcstol(v, nullptr, 10)));
      } else if (k == L"disabledfontcolor") {
        if (ParseColor(v, &color)) manager->SetDefaultDisabledColor(color);
      } else if (k == L"defaultfontcolor") {
        if (ParseColor(v, &color)) manager->SetDefaultFontColor(color);
      } else if (k.compare(0, 6, L"shadow") == 0 || k == L"showshadow") {
        if (!ShadowAttribute(manager->GetShadow(), k, v)) LOG(WARNING) << "window " << WideToUtf8(k) << " has a bad value \"" << WideToUtf8(a.second) << "\"; ignored";
        shadow = true;
      } else {
        // Names not known here are kept with the manager for the window's own use.
        manager->AddWindowCustomAttribute(k.c_str(), v);
      }
    }
    // Done after the loop, so the shadow starts with its full settings whatever the order of the
    // attributes. Without a window there is nothing to attach it to.
    if (shadow && hwnd) manager->GetShadow()->Create(manager);
  }

  // Returns false for a value that does not parse, a value the setter refuses or an unknown shadow
  // name; the caller then logs it.
  static bool ShadowAttribute(CShadowUI* shadow, const std::wstring& k, const wchar_t* v) {
    SIZE sz;
    RECT rc;
    // The parsed colour has red in bits 16 to 23, while a COLORREF has it in the low byte, hence
    // the split below: 0xFF112233 becomes RGB(0x11, 0x22, 0x33), which is 0x00332211.
    DWORD color;
    wchar_t* end = nullptr;
    long n = std::wcstol(v, &end, 10);
    // The whole text must be a number: "12" passes, "12px" stops at the p and fails. The sign is
    // checked before the unsigned casts below, since -1 would turn into a huge value.
    bool number = end != v && end && *end == 0;
    if (k == L"showshadow") shadow->ShowShadow(ParseBool(v));
    else if (k == L"shadowsize") return number && shadow->SetSize(static_cast<int>(n));
    else if (k == L"shadowsharpness") return number && n >= 0 && shadow->SetSharpness(static_cast<unsigned>(n));
    else if (k == L"shadowdarkness") return number && n >= 0 && shadow->SetDarkness(static_cast<unsigned>(n));
    else if (k == L"shadowposition") return ParseSize(v, &sz) && shadow->SetPosition(sz.cx, sz.cy);
    else if (k == L"shadowcolor") return ParseColor(v, &color) && shadow->SetColor(RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
    else if (k == L"shadowimage") return shadow->SetImage(v);
    else if (k == L"shadowcorner") return ParseRect(v, &rc) && shadow->SetShadowCorner(rc);
    else return false;
    return true;
  }

  // A font with an id is registered under it. A font without an id, or one marked default, becomes
  // the window's default, so one element can do both.
  void Font(const XmlNode& f) {
    if (!manager) return;
    const wchar_t* id = f.Attr(L"id");
    const wchar_t* name = f.Attr(L"name");
    const wchar_t* size = f.Attr(L"size");
    int n = size ? static_cast<int>(std::wcstol(size, nullptr, 10)) : 12;
    bool bold = ParseBool(f.Attr(L"bold")), underline = ParseBool(f.Attr(L"underline")),
         italic = ParseBool(f.Attr(L"italic"));
    if (id) manager->AddFont(static_cast<int>(std::wcstol(id, nullptr, 10)), name ? name : L"微软雅黑", n, bold, underline, italic);
    if (ParseBool(f.Attr(L"default")) || !id) manager->SetDefaultFont(name ? name : L"微软雅黑", n, bold, underline, italic);
  }

  // Built-in names win; the callback is asked only for the rest and cannot replace a standard
  // control.
  CControlUI* Make(const std::wstring& cls) {
    CControlUI* c = CreateStandardControl(cls.c_str());
    if (!c && callback) c = callback->CreateControl(cls.c_str());
    return c;
  }

  // Builds the children of `node` into `parent` (null: returns the first).
  CControlUI* Children(const XmlNode& node, CControlUI* parent, std::string* error) {
    // Only the first control is returned. With a parent the others are reachable through it;
    // without one the loop stops after the first, as nothing would hold its siblings.
    CControlUI* first = nullptr;
    for (auto& child : node.children) {
      const std::wstring& cls = child->name;
      // These elements configure the window or the layout and are not controls, so they are passed
      // over without a warning.
      if (cls == L"Image" || cls == L"Font" || cls == L"Default" || cls == L"Style" || cls == L"Include") continue;
      CControlUI* c = Make(cls);
      if (!c) {
        LOG(WARNING) << "layout names an unknown control " << WideToUtf8(cls) << "; left out";
        continue;
      }
      // Works depth first: a control receives its children before it joins its own parent and
      // before its own attributes are applied.
      if (!child->children.empty()) Children(*child, c, error);
      if (parent) {
        auto* box = static_cast<IContainerUI*>(parent->GetInterface(_T("IContainer")));
        if (!box) {
          LOG(WARNING) << WideToUtf8(cls) << " inside " << WideToUtf8(parent->GetClass()) << ", which holds no children";
          // No container took the control over, so it is freed here.
          delete c;
          continue;
        }
        box->Add(c);
      }
      if (manager) {
        // The control holds the manager while its attributes are applied, because they may refer
        // to what the manager stores; it is taken off again below. Class defaults go first, so the
        // element's own attributes come later and have the last word.
        c->SetManager(manager, nullptr, false);
        if (LPCTSTR defaults = manager->GetDefaultAttributeList(cls.c_str())) c->ApplyAttributeList(defaults);
      }
      for (auto& a : child->attributes) c->SetAttribute(a.first.c_str(), a.second.c_str());
      if (manager) c->SetManager(nullptr, nullptr, false);
      if (!first) first = c;
      if (!parent) break;
    }
    return first;
  }
};

CDialogBuilder::CDialogBuilder() : m_impl(new Impl) {}
CDialogBuilder::~CDialogBuilder() { delete m_impl; }

// The first argument is either the markup itself, recognised by a leading '<', or the name of a
// skin file. Null is returned on failure, with the reason in m_sError.
CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR, IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
  if (!xml || !*xml) {
    m_sError = _T("no layout named");
    LOG(ERROR) << "layout: no file named";
    return nullptr;
  }
  if (xml[0] == L'<') return CreateFromText(WideToUtf8(xml), pCallback, pManager, pParent);
  std::vector<BYTE> bytes;
  if (!CPaintManagerUI::LoadSkinFile(xml, &bytes)) {
    m_sError = CDuiString(_T("layout missing: ")) + xml;
    LOG(ERROR) << "layout missing: " << WideToUtf8(xml);
    return nullptr;
  }
  CControlUI* root = CreateFromText(std::string(bytes.begin(), bytes.end()), pCallback, pManager, pParent);
  if (!root) LOG(ERROR) << "layout " << WideToUtf8(xml) << ": " << WideToUtf8(m_sError.str());
  return root;
}

CControlUI* CDialogBuilder::CreateFromText(const std::string& utf8, IDialogBuilderCallback* pCallback,
                                           CPaintManagerUI* pManager, CControlUI* pParent) {
  std::string error;
  auto doc = ParseXml(utf8, &error);
  if (!doc) {
    m_sError = Utf8ToWide("malformed layout: " + error);
    // Text that does not open with '<' is reported only through m_sError; for a skin file, Create
    // logs that together with the file name.
    if (utf8.empty() || utf8[0] == '<') LOG(ERROR) << WideToUtf8(m_sError.str());
    return nullptr;
  }
  m_impl->callback = pCallback;
  m_impl->manager = pManager;
  if (doc->name == L"Window") {
    // Fonts, defaults and images are collected in a pass of their own, so controls can use them
    // wherever they stand in the document.
    for (auto& child : doc->children) {
      if (!pManager) break;
      if (child->name == L"Font") m_impl->Font(*child);
      else if (child->name == L"Default") {
        const wchar_t* name = child->Attr(L"name");
        const wchar_t* value = child->Attr(L"value");
        if (name && value) pManager->AddDefaultAttributeList(name, value);
      } else if (child->name == L"Image") {
        const wchar_t* name = child->Attr(L"name");
        if (name) pManager->AddImage(name);
      }
    }
    m_impl->WindowAttributes(*doc);
    CControlUI* root = m_impl->Children(*doc, pParent, &error);
    // With a parent given, a window element without controls is no error: null comes back and
    // m_sError is left alone.
    if (!root && !pParent) {
      m_sError = _T("layout has no controls");
      return nullptr;
    }
    return root;
  }
  // A fragment: the root element is itself a control.
  XmlNode holder;
  // Children builds what lies below a node, so the root is hung under a temporary one to be built
  // itself.
  holder.children.push_back(std::move(doc));
  CControlUI* root = m_impl->Children(holder, pParent, &error);
  if (!root) m_sError = _T("layout has no controls");
  return root;
}

// ---------------------------------------------------------------------------
// WindowImplBase

void WindowImplBase::OnFinalMessage(HWND) {
  // Takes back the registrations made in OnCreate, now that the window is gone. The object itself
  // is not deleted here.
  m_PaintManager.RemovePreMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

// The caption buttons are known by control name. All but the close button go through
// WM_SYSCOMMAND, the same road as the system menu, and so reach OnSysCommand.
void WindowImplBase::OnClick(TNotifyUI& msg) {
  CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (name == _T("closebtn")) Close();
  else if (name == _T("minbtn")) SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == _T("maxbtn")) SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == _T("restorebtn")) SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

// TRUE means the key is used up. Enter is let through, so a focused control can still act on it.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_RETURN) return FALSE;
  if (wParam == VK_ESCAPE) {
    Close();
    return TRUE;
  }
  return FALSE;
}

// Runs as the filter added in OnCreate. bHandled is written only for Enter and Escape; other
// messages leave it as the caller set it.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    LRESULT r = ResponseDefaultKeyEvent(wParam);
    bHandled = r != FALSE;
    return r;
  }
  return FALSE;
}

// Leaving bHandled false lets WM_CLOSE travel on down the chain to the default procedure, which
// destroys the window.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// The default procedure would draw a system title bar here. Deactivation must be answered with
// TRUE, since FALSE would stop it; on activation the result is ignored.
LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  return wParam == 0 ? TRUE : FALSE;
}

// Returning 0 with the rectangle untouched makes the client area cover the whole window, which
// removes the system frame.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  return 0;
}

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  bHandled = TRUE;
  // The message carries signed screen coordinates, which are negative on a monitor left of or
  // above the primary one.
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(m_hWnd, &pt);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // A maximised window has no sizing edges. Otherwise, with a box of 4 on each side and a client
  // area of 800 by 600, (2, 2) is the top left corner, (400, 2) the top edge and (798, 300) the
  // right edge.
  if (!IsZoomed(m_hWnd)) {
    RECT box = m_PaintManager.GetSizeBox();
    if (pt.y < client.top + box.top) {
      if (pt.x < client.left + box.left) return HTTOPLEFT;
      if (pt.x > client.right - box.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (pt.y > client.bottom - box.bottom) {
      if (pt.x < client.left + box.left) return HTBOTTOMLEFT;
      if (pt.x > client.right - box.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (pt.x < client.left + box.left) return HTLEFT;
    if (pt.x > client.right - box.right) return HTRIGHT;
  }
  // Left and right are insets from the client edges, but bottom is a height counted from top: {0,
  // 0, 0, 32} covers the full width and rows 0 to 31. A point over no control stays client area.
  RECT cap = m_PaintManager.GetCaptionRect();
  if (pt.x >= client.left + cap.left && pt.x < client.right - cap.right && pt.y >= cap.top && pt.y < cap.top + cap.bottom) {
    CControlUI* c = m_PaintManager.FindControl(pt);
    // Buttons and edits in the caption stay clickable.
    if (c && std::wcscmp(c->GetClass(), _T("ButtonUI")) != 0 && std::wcscmp(c->GetClass(), _T("OptionUI")) != 0 &&
        std::wcscmp(c->GetClass(), _T("EditUI")) != 0 && std::wcscmp(c->GetClass(), _T("SliderUI")) != 0)
      return HTCAPTION;
  }
  return HTCLIENT;
}

// Limits a maximised window to the working area, so a frameless window does not cover the taskbar.
// A minimum or maximum of 0 leaves the system's value in place.
LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  auto* mmi = reinterpret_cast<LPMINMAXINFO>(lParam);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  // The position is relative to the monitor: a taskbar 40 pixels high at the top gives y = 40.
  mmi->ptMaxPosition = POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
  mmi->ptMaxSize = POINT{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
  SIZE mn = m_PaintManager.GetMinInfo(), mx = m_PaintManager.GetMaxInfo();
  if (mn.cx > 0) mmi->ptMinTrackSize.x = mn.cx;
  if (mn.cy > 0) mmi->ptMinTrackSize.y = mn.cy;
  if (mx.cx > 0) mmi->ptMaxTrackSize.x = mx.cx;
  if (mx.cy > 0) mmi->ptMaxTrackSize.y = mx.cy;
  bHandled = FALSE;
  return 0;
}

namespace {

// A window that is not layered has no see-through pixels: its round
// corners are cut by a window region (a layered one's by their alpha).
void CutRoundCorners(HWND hwnd, const CPaintManagerUI& manager) {
  const SIZE corner = manager.GetRoundCorner();
  if (corner.cx <= 2 || corner.cy <= 2 || IsIconic(hwnd) || (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED))
    return;
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  // The region uses window coordinates, hence the origin at 0, 0. The last two arguments are the
  // full width and height of the corner ellipse, so 10 gives an arc of radius 5.
  HRGN region = CreateRoundRectRgn(0, 0, rc.right - rc.left, rc.bottom - rc.top, corner.cx, corner.cy);
  // On success the system owns the region and it must not be deleted; only a refused one is freed.
  if (!SetWindowRgn(hwnd, region, TRUE)) DeleteObject(region);
}

}  // namespace

// The region does not grow with the window, so it is cut anew for each size.
LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  CutRoundCorners(m_hWnd, m_PaintManager);
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The system uses the low four bits for itself, so they are masked off: 0xF063 still counts as
  // SC_CLOSE, 0xF060.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    bHandled = TRUE;
    SendMessage(WM_CLOSE);
    return 0;
  }
  bHandled = TRUE;
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  // Dropping the caption style goes with the empty frame from OnNcCalcSize; the clip styles keep
  // painting off child and sibling windows.
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  // Must come before the builder runs, which asks the manager for this window when it sets up the
  // shadow.
  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddPreMessageFilter(this);
  switch (GetResourceType()) {
    case UILIB_ZIPRESOURCE: {
      // The module's archive is loaded once; later windows share it.
      if (!CPaintManagerUI::LoadResourceZip(GetResourceID())) LOG(ERROR) << "skin resource missing from the module";
      break;
    }
    case UILIB_ZIP:
      // Path and archive are shared by the process: the first window sets them and later ones keep
      // them.
      if (CPaintManagerUI::GetResourceZip().IsEmpty()) {
        CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + GetSkinFolder()).GetData());
        CPaintManagerUI::SetResourceZip(GetZIPFileName().GetData(), true);
      }
      break;
    case UILIB_FILE:
    default:
      if (CPaintManagerUI::GetResourcePath().IsEmpty())
        CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + GetSkinFolder()).GetData());
      break;
  }
  CDialogBuilder builder;
  // The window passes itself as the callback, so a derived class can supply controls of its own.
  CControlUI* root = builder.Create(GetSkinFile().GetData(), nullptr, this, &m_PaintManager);
  if (!root) {
    LOG(ERROR) << "window " << WideToUtf8(GetWindowClassName()) << " not created: "
               << WideToUtf8(builder.GetLastErrorMessage().str());
    // Makes CreateWindowExW fail and destroy the window, so Create returns null.
    return -1;
  }
  // Attached before the resize below, so the WM_SIZE it causes finds the tree in place.
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  SIZE init = m_PaintManager.GetInitSize();
  if (init.cx > 0 && init.cy > 0)
    SetWindowPos(m_hWnd, nullptr, 0, 0, init.cx, init.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  // The layout's corners, though the size stayed as it was.
  CutRoundCorners(m_hWnd, m_PaintManager);
  // Comes last, when the controls exist and the window has the size from its layout.
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  // Starts true, so a handler that wants the message to go on must set it to false.
  // HandleCustomMessage gets it as false and must set it to true to stop the chain.
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
  }
  if (bHandled) return lRes;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
