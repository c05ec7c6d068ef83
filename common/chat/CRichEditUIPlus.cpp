#include "chat/CRichEditUIPlus.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace DuiLib {

namespace {

COLORREF ToColorref(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }
bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK; }
bool IsKeyMessage(UINT msg) { return msg >= WM_KEYDOWN && msg <= WM_SYSCHAR; }

}  // namespace

// --- The host ----------------------------------------------------------------

CTxtWinHostPlus::~CTxtWinHostPlus() {
  if (services_) {
    services_->OnTxInPlaceDeactivate();
    services_->Release();
  }
}

HRESULT CTxtWinHostPlus::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITextHost)) {
    *object = static_cast<ITextHost*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

bool CTxtWinHostPlus::Init(CRichEditUIPlus* control) {
  control_ = control;
  // Loaded once for the process, as the system's library is.
  static HMODULE library = LoadLibraryW(L"msftedit.dll");
  if (!library) return false;
  auto create = reinterpret_cast<PCreateTextServices>(GetProcAddress(library, "CreateTextServices"));
  if (!create) return false;
  IUnknown* unknown = nullptr;
  if (create(nullptr, this, &unknown) != S_OK || !unknown) return false;
  HRESULT hr = unknown->QueryInterface(IID_ITextServices, reinterpret_cast<void**>(&services_));
  unknown->Release();
  if (hr != S_OK) services_ = nullptr;
  return services_ != nullptr;
}

HWND CTxtWinHostPlus::Window() const {
  return control_ && control_->GetManager() ? control_->GetManager()->GetPaintWindow() : nullptr;
}

void CTxtWinHostPlus::SetClientRect(const RECT& rc) {
  client_ = rc;
  extent_.cx = (rc.right - rc.left) * 2540 / 96;
  extent_.cy = (rc.bottom - rc.top) * 2540 / 96;
  if (services_) services_->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE, TRUE);
}

void CTxtWinHostPlus::SetProperty(DWORD bit, bool on) {
  bits_ = on ? (bits_ | bit) : (bits_ & ~bit);
  if (services_) services_->OnTxPropertyBitsChange(bit, on ? bit : 0);
}

void CTxtWinHostPlus::SetMaxLength(LONG length) {
  max_length_ = length;
  if (services_) services_->OnTxPropertyBitsChange(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
}

HDC CTxtWinHostPlus::TxGetDC() {
  return control_ && control_->GetManager() ? control_->GetManager()->GetPaintDC() : nullptr;
}

void CTxtWinHostPlus::TxInvalidateRect(LPCRECT, BOOL) {
  if (control_) control_->Invalidate();
}

BOOL CTxtWinHostPlus::TxCreateCaret(HBITMAP shape, INT width, INT height) {
  HWND hwnd = Window();
  return hwnd ? ::CreateCaret(hwnd, shape, width, height) : FALSE;
}

BOOL CTxtWinHostPlus::TxShowCaret(BOOL show) {
  HWND hwnd = Window();
  return show ? ::ShowCaret(hwnd) : ::HideCaret(hwnd);
}

BOOL CTxtWinHostPlus::TxSetCaretPos(INT x, INT y) {
  if (control_ && control_->GetManager()) {
    HWND hwnd = control_->GetManager()->GetPaintWindow();
    HIMC imc = ImmGetContext(hwnd);
    COMPOSITIONFORM form{CFS_POINT, POINT{x, y}, RECT{}};
    ImmSetCompositionWindow(imc, &form);
    ImmReleaseContext(hwnd, imc);
  }
  return ::SetCaretPos(x, y);
}

BOOL CTxtWinHostPlus::TxSetTimer(UINT id, UINT timeout) {
  return control_ && control_->GetManager() && control_->GetManager()->SetTimer(control_, id, timeout);
}

void CTxtWinHostPlus::TxKillTimer(UINT id) {
  if (control_ && control_->GetManager()) control_->GetManager()->KillTimer(control_, id);
}

void CTxtWinHostPlus::TxSetCapture(BOOL capture) {
  captured_ = capture != FALSE;
  if (!control_ || !control_->GetManager()) return;
  if (capture) control_->GetManager()->SetCapture();
  else control_->GetManager()->ReleaseCapture();
}

void CTxtWinHostPlus::TxSetFocus() {
  if (control_) control_->SetFocus();
}

BOOL CTxtWinHostPlus::TxScreenToClient(LPPOINT point) { return ::ScreenToClient(Window(), point); }
BOOL CTxtWinHostPlus::TxClientToScreen(LPPOINT point) { return ::ClientToScreen(Window(), point); }

HRESULT CTxtWinHostPlus::TxActivate(LONG* old_state) {
  if (old_state) *old_state = 0;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetClientRect(LPRECT client) {
  if (!client) return E_INVALIDARG;
  *client = client_;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetViewInset(LPRECT inset) {
  if (inset) *inset = RECT{0, 0, 0, 0};
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetCharFormat(const CHARFORMATW** format) {
  if (!format) return E_INVALIDARG;
  *format = &cf_;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetParaFormat(const PARAFORMAT** format) {
  if (!format) return E_INVALIDARG;
  *format = &pf_;
  return S_OK;
}

COLORREF CTxtWinHostPlus::TxGetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT:
      return RGB(0xB4, 0xD5, 0xFE);
    case COLOR_GRAYTEXT:
      return RGB(0x80, 0x80, 0x80);
    default:
      return RGB(0, 0, 0);
  }
}

HRESULT CTxtWinHostPlus::TxGetBackStyle(TXTBACKSTYLE* style) {
  if (style) *style = TXTBACK_TRANSPARENT;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetMaxLength(DWORD* length) {
  if (length) *length = static_cast<DWORD>(max_length_);
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetScrollBars(DWORD* bars) {
  if (bars) *bars = 0;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetPasswordChar(WCHAR* ch) {
  if (ch) *ch = L'*';
  return (bits_ & TXTBIT_USEPASSWORD) ? S_OK : S_FALSE;
}

HRESULT CTxtWinHostPlus::TxGetAcceleratorPos(LONG* pos) {
  if (pos) *pos = -1;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetExtent(LPSIZEL extent) {
  if (!extent) return E_INVALIDARG;
  *extent = extent_;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxGetPropertyBits(DWORD mask, DWORD* bits) {
  if (!bits) return E_INVALIDARG;
  *bits = bits_ & mask;
  return S_OK;
}

HRESULT CTxtWinHostPlus::TxNotify(DWORD notification, void* data) {
  if (control_) control_->OnTxNotify(notification, data);
  return S_OK;
}

HIMC CTxtWinHostPlus::TxImmGetContext() { return ImmGetContext(Window()); }
void CTxtWinHostPlus::TxImmReleaseContext(HIMC context) { ImmReleaseContext(Window(), context); }

HRESULT CTxtWinHostPlus::TxGetSelectionBarWidth(LONG* width) {
  if (width) *width = 0;
  return S_OK;
}

// --- The control -------------------------------------------------------------

CRichEditUIPlus::CRichEditUIPlus() { m_uMaxChar = 32767; }

CRichEditUIPlus::~CRichEditUIPlus() {
  if (m_pManager) m_pManager->KillTimer(this);
  if (registered_with_) registered_with_->RemoveMessageFilter(this);
  if (host_) host_->Release();
}

LPVOID CRichEditUIPlus::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"RichEditPlus") == 0) return this;
  return CRichEditUI::GetInterface(name);
}

RECT CRichEditUIPlus::TextRect() const {
  return RECT{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
              m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
}

void CRichEditUIPlus::DoInit() {
  if (initialised_) return;
  initialised_ = true;
  auto* host = new CTxtWinHostPlus();
  if (!host->Init(this)) {
    host->Release();
    return;
  }
  host_ = host;
  PARAFORMAT2& pf = host_->para_format();
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_ALIGNMENT;
  pf.wAlignment = (m_uTextStyle & DT_CENTER) ? PFA_CENTER : (m_uTextStyle & DT_RIGHT) ? PFA_RIGHT : PFA_LEFT;
  host_->SetProperty(TXTBIT_MULTILINE, m_bMultiLine);
  host_->SetProperty(TXTBIT_READONLY, m_bReadOnly);
  host_->SetProperty(TXTBIT_USEPASSWORD, m_bPasswordMode);
  host_->SetProperty(TXTBIT_RICHTEXT, rich_);
  host_->SetMaxLength(static_cast<LONG>(m_uMaxChar));
  ApplyFormats();
  host_->SetClientRect(TextRect());
  ITextServices* services = host_->services();
  services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE,
                                   TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE);
  LRESULT ignored = 0;
  if (!m_sText.IsEmpty()) services->TxSendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_sText.GetData()), &ignored);
  services->TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE, &ignored);
  services->OnTxInPlaceActivate(nullptr);
  if (m_pManager) {
    m_pManager->AddMessageFilter(this);
    registered_with_ = m_pManager;
  }
}

void CRichEditUIPlus::ApplyFormats() {
  if (!host_) return;
  CHARFORMAT2W& cf = host_->char_format();
  cf.cbSize = sizeof cf;
  TFontInfo* info = m_pManager ? m_pManager->GetFontInfo(m_iFont) : nullptr;
  const std::wstring face = info ? info->sFontName.GetData() : L"微软雅黑";
  std::memset(cf.szFaceName, 0, sizeof cf.szFaceName);
  for (size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) cf.szFaceName[i] = static_cast<char16_t>(face[i]);
  const int pixels = info && info->tm.tmHeight > 0 ? info->tm.tmHeight : 12;
  cf.yHeight = pixels * 1440 / 96;
  DWORD colour = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
  if (!IsEnabled()) colour = m_dwDisabledTextColor ? m_dwDisabledTextColor : 0xFFA7A6AA;
  cf.crTextColor = ToColorref(colour);
  cf.dwEffects = (info && info->bBold) ? CFE_BOLD : 0;
  cf.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR | CFM_BOLD;
  LRESULT ignored = 0;
  if (host_->services())
    host_->services()->TxSendMessage(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf), &ignored);
}

HRESULT CRichEditUIPlus::TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const {
  if (result) *result = 0;
  if (!host_) return S_FALSE;
  return host_->services()->TxSendMessage(msg, wparam, lparam, result);
}

void CRichEditUIPlus::SetText(LPCTSTR text) {
  if (!host_) {
    CRichEditUI::SetText(text);
    return;
  }
  LRESULT ignored = 0;
  TxSendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L""), &ignored);
}

CDuiString CRichEditUIPlus::GetText() const {
  if (!host_) return CRichEditUI::GetText();
  LRESULT n = 0;
  TxSendMessage(WM_GETTEXTLENGTH, 0, 0, &n);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  LRESULT got = 0;
  TxSendMessage(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), &got);
  text.resize(static_cast<size_t>(got));
  return CDuiString(text.c_str());
}

void CRichEditUIPlus::SetEnabled(bool enable) {
  CRichEditUI::SetEnabled(enable);
  ApplyFormats();
}

void CRichEditUIPlus::SetPos(RECT rc, bool bNeedInvalidate) {
  CRichEditUI::SetPos(rc, bNeedInvalidate);
  if (host_) host_->SetClientRect(TextRect());
}

void CRichEditUIPlus::SetAttribute(LPCTSTR name, LPCTSTR value) {
  const std::wstring n = name ? name : L"", v = value ? value : L"";
  const bool yes = v == L"true";
  if (n == L"wanttab") {
    want_tab_ = yes;
  } else if (n == L"wantctrlreturn") {
    want_ctrl_return_ = yes;
  } else if (n == L"rich") {
    rich_ = yes;
    if (host_) host_->SetProperty(TXTBIT_RICHTEXT, yes);
  } else if (n == L"vscrollbar" || n == L"autovscroll" || n == L"hscrollbar" || n == L"autohscroll") {
    // The text services keep their text in view themselves.
  } else if (n == L"align") {
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    m_uTextStyle |= v == L"center" ? DT_CENTER : v == L"right" ? DT_RIGHT : DT_LEFT;
  } else {
    CRichEditUI::SetAttribute(name, value);
    if (host_ && n == L"readonly") host_->SetProperty(TXTBIT_READONLY, m_bReadOnly);
    if (host_ && n == L"password") host_->SetProperty(TXTBIT_USEPASSWORD, m_bPasswordMode);
    if (host_ && n == L"multiline") host_->SetProperty(TXTBIT_MULTILINE, m_bMultiLine);
    if (host_ && (n == L"font" || n == L"textcolor")) ApplyFormats();
  }
}

void CRichEditUIPlus::OnTxNotify(DWORD notification, void* data) {
  if (notification == EN_CHANGE) {
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    return;
  }
  if (m_pManager && data) ::SendMessageW(m_pManager->GetPaintWindow(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(data));
}

void CRichEditUIPlus::DoEvent(TEventUI& event) {
  if (!host_) {
    CRichEditUI::DoEvent(event);
    return;
  }
  LRESULT ignored = 0;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      // Keys reach the text services only while the control knows it has the focus.
      m_bFocused = true;
      TxSendMessage(WM_SETFOCUS, 0, 0, &ignored);
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      TxSendMessage(WM_KILLFOCUS, 0, 0, &ignored);
      Invalidate();
      return;
    case UIEVENT_TIMER:
      TxSendMessage(WM_TIMER, event.wParam, event.lParam, &ignored);
      return;
    case UIEVENT_SETCURSOR:
      host_->services()->OnTxSetCursor(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       event.ptMouse.x, event.ptMouse.y);
      return;
    case UIEVENT_CONTEXTMENU:
      CRichEditUI::DoEvent(event);
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) SetFocus();
      return;
    default:
      // Keys and the mouse reach the text services through the message
      // filter, with their own parameters.
      if (event.Type > UIEVENT__KEYBEGIN && event.Type < UIEVENT__KEYEND) return;
      if (event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) return;
      CControlUI::DoEvent(event);
  }
}

LRESULT CRichEditUIPlus::MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  if (!host_ || !IsVisible() || !IsEnabled()) return 0;
  if (IsMouseMessage(msg)) {
    if (!IsMouseEnabled() || msg == WM_MOUSEWHEEL) return 0;
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (!host_->captured()) {
      const RECT client = host_->client();
      if (!PtInRect(&client, pt) || (m_pManager && m_pManager->IsCaptured())) return 0;
      if (msg != WM_MOUSEMOVE && m_pManager && m_pManager->FindControl(pt) != this) return 0;
    }
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) SetFocus();
  } else if (IsKeyMessage(msg)) {
    if (!IsFocused()) return 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool takes_return = ctrl ? want_ctrl_return_ : (m_bWantReturn && m_bMultiLine);
    if ((msg == WM_KEYDOWN && wparam == VK_RETURN) || (msg == WM_CHAR && wparam == '\r')) {
      if (!takes_return) {
        if (msg == WM_KEYDOWN && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
        handled = true;
        return 0;
      }
    }
    if ((msg == WM_KEYDOWN && wparam == VK_TAB) || (msg == WM_CHAR && wparam == '\t')) {
      if (!want_tab_) return 0;
    }
  } else {
    return 0;
  }
  LRESULT result = 0;
  if (host_->services()->TxSendMessage(msg, wparam, lparam, &result) == S_OK) handled = msg != WM_MOUSEMOVE;
  return result;
}

void CRichEditUIPlus::PaintText(HDC hDC) {
  if (!host_) {
    CRichEditUI::PaintText(hDC);
    return;
  }
  RECT client = host_->client();
  RECT update = m_rcItem;
  host_->services()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, hDC, nullptr, &client, nullptr, &update, nullptr,
                            0, TXTVIEW_ACTIVE);
  // The tip stands in an empty box that does not have the focus, as in the
  // kit's own edit.
  if (!m_sTipValue.IsEmpty() && !IsFocused() && m_pManager) {
    LRESULT length = 0;
    TxSendMessage(WM_GETTEXTLENGTH, 0, 0, &length);
    if (length == 0)
      CRenderEngine::DrawText(hDC, m_pManager, client, m_sTipValue, m_dwTipValueColor, m_iFont,
                              DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL);
  }
}

}  // namespace DuiLib
