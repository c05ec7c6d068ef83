// The kit's rich edit: a host for the windowless text services inside the
// control's window, and the kit's own drawn edit when they are missing.
#include <richole.h>
#include <textserv.h>

#include "duilib/UIControls.h"
#include "duilib/UIMenu.h"
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

namespace DuiLib {

namespace {

// A null name matches nothing, so an attribute or interface lookup with no name falls through to
// the base class.
bool Is(LPCTSTR a, const wchar_t* b) { return a && std::wcscmp(a, b) == 0; }
// A COLORREF keeps red in its low byte while the kit's colours keep it above green and blue, so
// the channels are taken apart and rebuilt. 0xFF336699 becomes RGB(0x33, 0x66, 0x99), and the
// alpha is dropped.
COLORREF ToColorref(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }
// These two range tests decide what MessageHandler may pass to the text services; a message
// outside both ranges is left alone.
bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK; }
bool IsKeyMessage(UINT msg) { return msg >= WM_KEYDOWN && msg <= WM_SYSCHAR; }

// Windows may live on several threads.
std::mutex& LibraryMutex() {
  // A function's static is built on first use, so the lock also works for a control made during
  // static initialisation.
  static std::mutex mutex;
  return mutex;
}

// Read and written under LibraryMutex: CreateEntry and SetTextServicesLibrary both hold it while
// they use the name.
std::wstring& ServicesLibrary() {
  static std::wstring name = L"msftedit.dll";
  return name;
}

// The library is loaded once for the process, as the system's is, and its
// entry kept: a chat makes a rich edit for every bubble.
PCreateTextServices CreateEntry() {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  static std::wstring loaded;
  static PCreateTextServices entry = nullptr;
  // A changed name loads the new library and replaces the entry. The earlier library is not freed,
  // since hosts made from it may still be running its code.
  if (loaded != ServicesLibrary()) {
    loaded = ServicesLibrary();
    HMODULE library = LoadLibraryW(loaded.c_str());
    // A failed load or a missing export leaves the entry null. The name is remembered all the
    // same, so later controls fail at once instead of searching the disk again.
    entry = library ? reinterpret_cast<PCreateTextServices>(GetProcAddress(library, "CreateTextServices")) : nullptr;
  }
  return entry;
}

}  // namespace

// --- The host ----------------------------------------------------------------

// The text services' host for one control: the window, caret, timers and
// formats come from the control and its paint manager.
class CTxtWinHost : public ITextHost {
 public:
  CTxtWinHost() = default;
  // Deactivation pairs with the OnTxInPlaceActivate in DoInit and has to come before the reference
  // is dropped. A host whose Init failed has no services and skips both.
  virtual ~CTxtWinHost() {
    if (services_) {
      services_->OnTxInPlaceDeactivate();
      services_->Release();
    }
  }

  // False (the host unusable) when the library, its entry or the text
  // services interface is missing.
  bool Init(CRichEditUI* control) {
    control_ = control;
    PCreateTextServices create = CreateEntry();
    IUnknown* unknown = nullptr;
    if (!create || create(nullptr, this, &unknown) != S_OK || !unknown) return false;
    // The interface takes its own reference, so the creation reference is given back right after,
    // whether the query worked or not.
    HRESULT hr = unknown->QueryInterface(IID_ITextServices, reinterpret_cast<void**>(&services_));
    unknown->Release();
    if (hr != S_OK) services_ = nullptr;
    return services_ != nullptr;
  }
  ITextServices* services() const { return services_; }

  // Takes the text rectangle in window pixels and derives the extent in HIMETRIC, 2540 units to
  // the inch at 96 pixels per inch: a box 192 pixels wide gives 192 * 2540 / 96 = 5080.
  void SetClientRect(const RECT& rc) {
    // SetPos calls this on every layout pass; an unchanged rectangle must not make the services
    // lay the text out again.
    if (EqualRect(&rc, &client_)) return;
    client_ = rc;
    extent_.cx = (rc.right - rc.left) * 2540 / 96;
    extent_.cy = (rc.bottom - rc.top) * 2540 / 96;
    if (services_) services_->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE, TRUE);
  }
  const RECT& client() const { return client_; }
  CHARFORMAT2W& char_format() { return cf_; }
  PARAFORMAT2& para_format() { return pf_; }
  // The stored bits are changed before the services are told, because they may answer by asking
  // TxGetPropertyBits for the new state. The second argument carries the bit's new value, the
  // first says which bit changed.
  void SetProperty(DWORD bit, bool on) {
    bits_ = on ? (bits_ | bit) : (bits_ & ~bit);
    if (services_) services_->OnTxPropertyBitsChange(bit, on ? bit : 0);
  }
  void SetMaxLength(LONG length) {
    max_length_ = length;
    if (services_) services_->OnTxPropertyBitsChange(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
  }
  void SetScrollBars(DWORD bars) {
    bars_ = bars;
    if (services_) services_->OnTxPropertyBitsChange(TXTBIT_SCROLLBARCHANGE, TXTBIT_SCROLLBARCHANGE);
  }
  // True between the services' own capture and its release. MessageHandler then passes on mouse
  // messages from outside the text, so a selection can be dragged past the edge.
  bool captured() const { return captured_; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    // Only the two interfaces the host really has are given out; for others the pointer is
    // cleared, as COM callers expect.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITextHost)) {
      *object = static_cast<ITextHost*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

  // This is the manager's own paint DC, lent and not created here, which is why TxReleaseDC has
  // nothing to free.
  HDC TxGetDC() override { return Manager() ? Manager()->GetPaintDC() : nullptr; }
  INT TxReleaseDC(HDC) override { return 1; }
  BOOL TxShowScrollBar(INT, BOOL) override { return TRUE; }
  BOOL TxEnableScrollBar(INT, INT) override { return TRUE; }
  BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return TRUE; }
  BOOL TxSetScrollPos(INT, INT, BOOL) override { return TRUE; }
  // The rectangle is ignored and the whole control is redrawn, since the kit paints the background
  // and the tip together with the text.
  void TxInvalidateRect(LPCRECT, BOOL) override {
    if (control_) control_->Invalidate();
  }
  void TxViewChange(BOOL) override {}
  BOOL TxCreateCaret(HBITMAP shape, INT width, INT height) override {
    HWND hwnd = Window();
    return hwnd ? ::CreateCaret(hwnd, shape, width, height) : FALSE;
  }
  BOOL TxShowCaret(BOOL show) override {
    HWND hwnd = Window();
    return show ? ::ShowCaret(hwnd) : ::HideCaret(hwnd);
  }
  // The input method's window follows the caret.
  BOOL TxSetCaretPos(INT x, INT y) override {
    if (HWND hwnd = Window()) {
      HIMC imc = ImmGetContext(hwnd);
      COMPOSITIONFORM form{CFS_POINT, POINT{x, y}, RECT{}};
      ImmSetCompositionWindow(imc, &form);
      ImmReleaseContext(hwnd, imc);
    }
    return ::SetCaretPos(x, y);
  }
  // The timer belongs to the control in the manager, so its ticks come back as UIEVENT_TIMER and
  // DoEvent hands them on as WM_TIMER.
  BOOL TxSetTimer(UINT id, UINT timeout) override { return Manager() && Manager()->SetTimer(control_, id, timeout); }
  void TxKillTimer(UINT id) override {
    if (Manager()) Manager()->KillTimer(control_, id);
  }
  void TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) override {}
  void TxSetCapture(BOOL capture) override {
    // Recorded even without a manager, so that captured() follows what the services asked for.
    captured_ = capture != FALSE;
    if (!Manager()) return;
    if (capture) Manager()->SetCapture();
    else Manager()->ReleaseCapture();
  }
  void TxSetFocus() override {
    if (control_) control_->SetFocus();
  }
  void TxSetCursor(HCURSOR cursor, BOOL) override { ::SetCursor(cursor); }
  BOOL TxScreenToClient(LPPOINT point) override { return ::ScreenToClient(Window(), point); }
  BOOL TxClientToScreen(LPPOINT point) override { return ::ClientToScreen(Window(), point); }
  HRESULT TxActivate(LONG* old_state) override {
    if (old_state) *old_state = 0;
    return S_OK;
  }
  HRESULT TxDeactivate(LONG) override { return S_OK; }
  HRESULT TxGetClientRect(LPRECT client) override {
    if (!client) return E_INVALIDARG;
    *client = client_;
    return S_OK;
  }
  HRESULT TxGetViewInset(LPRECT inset) override {
    if (inset) *inset = RECT{0, 0, 0, 0};
    return S_OK;
  }
  HRESULT TxGetCharFormat(const CHARFORMATW** format) override {
    if (!format) return E_INVALIDARG;
    *format = &cf_;
    return S_OK;
  }
  HRESULT TxGetParaFormat(const PARAFORMAT** format) override {
    if (!format) return E_INVALIDARG;
    *format = &pf_;
    return S_OK;
  }
  // A fixed palette in place of the user's system colours, so that selected and disabled text look
  // the same on each machine. Indexes not listed come out black.
  COLORREF TxGetSysColor(int index) override {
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
  // Transparent, because the kit has already drawn the control's background when the text is
  // painted over it.
  HRESULT TxGetBackStyle(TXTBACKSTYLE* style) override {
    if (style) *style = TXTBACK_TRANSPARENT;
    return S_OK;
  }
  HRESULT TxGetMaxLength(DWORD* length) override {
    if (length) *length = static_cast<DWORD>(max_length_);
    return S_OK;
  }
  HRESULT TxGetScrollBars(DWORD* bars) override {
    if (bars) *bars = bars_;
    return S_OK;
  }
  HRESULT TxGetPasswordChar(WCHAR* ch) override {
    if (ch) *ch = control_ ? control_->GetPasswordChar() : L'*';
    // The character is filled in either way; the return value is what tells the services whether
    // to mask the text, S_FALSE meaning that they should not.
    return (bits_ & TXTBIT_USEPASSWORD) ? S_OK : S_FALSE;
  }
  HRESULT TxGetAcceleratorPos(LONG* pos) override {
    // Minus one means that the text has no accelerator character.
    if (pos) *pos = -1;
    return S_OK;
  }
  HRESULT TxGetExtent(LPSIZEL extent) override {
    if (!extent) return E_INVALIDARG;
    *extent = extent_;
    return S_OK;
  }
  HRESULT OnTxCharFormatChange(const CHARFORMATW*) override { return S_OK; }
  HRESULT OnTxParaFormatChange(const PARAFORMAT*) override { return S_OK; }
  HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override {
    // The services ask about some bits at a time, and only those in the mask may be answered.
    if (!bits) return E_INVALIDARG;
    *bits = bits_ & mask;
    return S_OK;
  }
  HRESULT TxNotify(DWORD notification, void* data) override {
    if (control_) control_->OnTxNotify(notification, data);
    return S_OK;
  }
  HIMC TxImmGetContext() override { return ImmGetContext(Window()); }
  void TxImmReleaseContext(HIMC context) override { ImmReleaseContext(Window(), context); }
  HRESULT TxGetSelectionBarWidth(LONG* width) override {
    if (width) *width = 0;
    return S_OK;
  }

 private:
  // Looked up on each call and not stored, as the control may get its manager after the host is
  // made. Window() builds on it and is null without a manager.
  CPaintManagerUI* Manager() const { return control_ ? control_->GetManager() : nullptr; }
  HWND Window() const { return Manager() ? Manager()->GetPaintWindow() : nullptr; }

  ComRefCount refs_;
  CRichEditUI* control_ = nullptr;
  ITextServices* services_ = nullptr;
  RECT client_{0, 0, 0, 0};
  SIZEL extent_{0, 0};  // HIMETRIC
  // The services receive pointers to these two formats from TxGetCharFormat and TxGetParaFormat,
  // so they have to live as long as the host and are edited in place.
  CHARFORMAT2W cf_{};
  PARAFORMAT2 pf_{};
  // DoInit sets the rich, multiline, read-only and password bits from the control's fields; word
  // wrap is left as it stands here.
  DWORD bits_ = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
  DWORD bars_ = 0;
  LONG max_length_ = 30000;
  bool captured_ = false;
};

// --- The control -------------------------------------------------------------

void CRichEditUI::SetTextServicesLibrary(LPCTSTR name) {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  ServicesLibrary() = name ? name : L"";
}

CRichEditUI::CRichEditUI() {
  // The constructor sets the values for a multiline box. m_uMaxChar is passed to the host in
  // DoInit, so it outweighs the host's own starting limit.
  m_uTextStyle = DT_WORDBREAK | DT_EDITCONTROL;
  m_uMaxChar = 30000;
}

CRichEditUI::~CRichEditUI() {
  // The timers and the filter are taken off before the host is released, so that the manager
  // cannot call into a control that is half gone. The filter is removed from the manager it was
  // added to, remembered in m_pFilterOf.
  if (m_pTwh && m_pManager) m_pManager->KillTimer(this);
  if (m_pFilterOf) m_pFilterOf->RemoveMessageFilter(this);
  if (m_pTwh) m_pTwh->Release();
}

LPVOID CRichEditUI::GetInterface(LPCTSTR n) { return Is(n, L"RichEdit") ? this : CEditUI::GetInterface(n); }

UINT CRichEditUI::GetControlFlags() const {
  // A disabled control gives up the cursor and its tab stop but still reports that it wants
  // Return.
  return (IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0) | (m_bWantReturn ? UIFLAG_WANTRETURN : 0);
}

ITextServices* CRichEditUI::GetTextServices() const { return m_pTwh ? m_pTwh->services() : nullptr; }
ITextHost* CRichEditUI::GetTextHost() const { return m_pTwh; }

// The way most methods here reach the services. The result is zeroed first, so a caller that reads
// a length gets 0 when there is no host; S_FALSE then also says that the message was not taken.
HRESULT CRichEditUI::TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const {
  if (result) *result = 0;
  if (!m_pTwh) return S_FALSE;
  return m_pTwh->services()->TxSendMessage(msg, wparam, lparam, result);
}

// The item less the inset and the text padding. An item from 10 to 210 with an inset of 2 and a
// padding of 5 on both sides gives text from 17 to 203.
RECT CRichEditUI::GetTextRect() const {
  return RECT{m_rcItem.left + m_rcInset.left + m_rcTextPadding.left, m_rcItem.top + m_rcInset.top + m_rcTextPadding.top,
              m_rcItem.right - m_rcInset.right - m_rcTextPadding.right,
              m_rcItem.bottom - m_rcInset.bottom - m_rcTextPadding.bottom};
}

// The host learns of the new text rectangle when the layout next runs SetPos.
void CRichEditUI::SetInset(RECT rc) {
  m_rcInset = rc;
  NeedUpdate();
}

// Moves the control from the kit's own edit to the text services. Until this succeeds m_pTwh is
// null, the text lives in m_sText and calls go to CEditUI; afterwards the services hold the text.
// The setters may be called at either time, since they store their value and it is copied to the
// host here.
void CRichEditUI::DoInit() {
  if (m_bInited) return;
  // Set before the attempt, so a failure is final for this control: it stays with the kit's own
  // edit and is not tried again.
  m_bInited = true;
  auto* host = new CTxtWinHost();
  if (!host->Init(this)) {
    host->Release();
    return;
  }
  m_pTwh = host;
  // The properties and formats go in before the text, so that the text is taken in under the right
  // mode, limit and font.
  m_pTwh->SetProperty(TXTBIT_MULTILINE, m_bMultiLine);
  m_pTwh->SetProperty(TXTBIT_READONLY, m_bReadOnly);
  m_pTwh->SetProperty(TXTBIT_USEPASSWORD, m_bPasswordMode);
  m_pTwh->SetProperty(TXTBIT_RICHTEXT, m_bRich);
  m_pTwh->SetMaxLength(static_cast<LONG>(m_uMaxChar));
  m_pTwh->SetScrollBars(m_bAutoVScroll ? ES_AUTOVSCROLL : 0);
  ApplyCharFormat();
  ApplyParaFormat();
  m_pTwh->SetClientRect(GetTextRect());
  LRESULT ignored = 0;
  // Text given before the control had its text services.
  if (!m_sText.IsEmpty()) {
    TxSendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_sText.GetData()), &ignored);
    // Puts the caret after the text just given, where typing is expected to go on.
    TxSendMessage(EM_SETSEL, WPARAM(-1), -1, &ignored);
  }
  // From here on the services' copy is the text. A second copy left here would go stale with the
  // first key typed.
  m_sText.Empty();
  // Asked for only now, so that handing over the initial text does not reach the window as a
  // change by the user.
  TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE, &ignored);
  m_pTwh->services()->OnTxInPlaceActivate(nullptr);
  if (m_pManager) {
    // The filter is what brings keys and mouse messages, with their raw parameters, to
    // MessageHandler.
    m_pManager->AddMessageFilter(this);
    m_pFilterOf = m_pManager;
  }
}

// Rebuilds the whole format from the font, the colours and the enabled state, so each setter that
// touches one of them just calls it again. Without a host there is nothing to do: PaintText reads
// the fields itself.
void CRichEditUI::ApplyCharFormat() {
  if (!m_pTwh) return;
  CHARFORMAT2W& cf = m_pTwh->char_format();
  cf.cbSize = sizeof cf;
  TFontInfo* info = m_pManager ? m_pManager->GetFontInfo(m_iFont) : nullptr;
  const std::wstring face = info ? info->sFontName.GetData() : L"微软雅黑";
  std::memset(cf.szFaceName, 0, sizeof cf.szFaceName);
  // Copies at most LF_FACESIZE - 1 characters. The array was zeroed above, so a longer name is cut
  // and still ends in a null.
  for (size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) cf.szFaceName[i] = static_cast<char16_t>(face[i]);
  // The font's size is its em height in pixels, as the kit draws it.
  const int pixels = info && info->iSize > 0 ? info->iSize : 12;
  // The services want twips, 1440 to the inch: 12 pixels at 96 per inch become 12 * 1440 / 96 =
  // 180, which is 9 points.
  cf.yHeight = pixels * 1440 / 96;
  // A colour of 0 counts as not set and gives way to the manager's default, or to a fixed colour
  // without a manager.
  DWORD colour = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
  if (!IsEnabled())
    colour = m_dwDisabledTextColor ? m_dwDisabledTextColor
                                   : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
  cf.crTextColor = ToColorref(colour);
  cf.dwEffects = (info && info->bBold ? CFE_BOLD : 0) | (info && info->bItalic ? CFE_ITALIC : 0) |
                 (info && info->bUnderline ? CFE_UNDERLINE : 0);
  // The mask names the fields that are valid; an effect left out of it would keep its old state
  // when the font is no longer bold, say.
  cf.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  LRESULT ignored = 0;
  // SCF_ALL covers the text already there as well as what follows, so colours or fonts given to
  // single runs are overwritten.
  TxSendMessage(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf), &ignored);
}

void CRichEditUI::ApplyParaFormat() {
  if (!m_pTwh) return;
  PARAFORMAT2& pf = m_pTwh->para_format();
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_ALIGNMENT;
  // Centre is tested before right, and neither flag means left. DT_LEFT is 0 and could not be
  // tested for.
  pf.wAlignment = (m_uTextStyle & DT_CENTER) ? PFA_CENTER : (m_uTextStyle & DT_RIGHT) ? PFA_RIGHT : PFA_LEFT;
  LRESULT ignored = 0;
  TxSendMessage(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf), &ignored);
}

void CRichEditUI::SetMultiLine(bool b) {
  m_bMultiLine = b;
  // Only the horizontal alignment survives; the remaining flags are replaced by the set for the
  // new mode. These flags steer the kit's own drawing, the property bit below steers the services.
  m_uTextStyle = (m_uTextStyle & (DT_LEFT | DT_CENTER | DT_RIGHT)) |
                 (b ? (DT_WORDBREAK | DT_EDITCONTROL) : (DT_SINGLELINE | DT_VCENTER));
  if (m_pTwh) m_pTwh->SetProperty(TXTBIT_MULTILINE, b);
  Invalidate();
}

void CRichEditUI::SetRich(bool b) {
  m_bRich = b;
  if (m_pTwh) m_pTwh->SetProperty(TXTBIT_RICHTEXT, b);
}

void CRichEditUI::SetAutoVScroll(bool b) {
  m_bAutoVScroll = b;
  if (m_pTwh) m_pTwh->SetScrollBars(b ? ES_AUTOVSCROLL : 0);
}

void CRichEditUI::SetTextColor(DWORD dwTextColor) {
  // The base stores the value first, because ApplyCharFormat reads the field and not the argument.
  // SetFont and SetEnabled keep the same order.
  CLabelUI::SetTextColor(dwTextColor);
  ApplyCharFormat();
}

void CRichEditUI::SetFont(int index) {
  CLabelUI::SetFont(index);
  ApplyCharFormat();
}

void CRichEditUI::SetReadOnly(bool bReadOnly) {
  CEditUI::SetReadOnly(bReadOnly);
  if (m_pTwh) m_pTwh->SetProperty(TXTBIT_READONLY, bReadOnly);
}

void CRichEditUI::SetMaxChar(UINT uMax) {
  CEditUI::SetMaxChar(uMax);
  if (m_pTwh) m_pTwh->SetMaxLength(static_cast<LONG>(uMax));
}

void CRichEditUI::SetPasswordMode(bool bPasswordMode) {
  CEditUI::SetPasswordMode(bPasswordMode);
  if (m_pTwh) m_pTwh->SetProperty(TXTBIT_USEPASSWORD, bPasswordMode);
}

// Positions go on unchanged, so the message's own conventions hold once there is a host: 0 and -1
// select the whole text.
void CRichEditUI::SetSel(long nStartChar, long nEndChar) {
  if (!m_pTwh) {
    CEditUI::SetSel(nStartChar, nEndChar);
    return;
  }
  LRESULT ignored = 0;
  TxSendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar, &ignored);
}

// Replaces the text without a text-changed notification and leaves the caret at its end. A null
// pointer empties the control.
void CRichEditUI::SetText(LPCTSTR pstrText) {
  if (!m_pTwh) {
    CEditUI::SetText(pstrText);
    return;
  }
  std::wstring text = pstrText ? pstrText : L"";
  // The limit is applied here because the services' maximum restrains typing and pasting, not
  // WM_SETTEXT. With a limit of 5, "abcdefg" is stored as "abcde".
  if (text.size() > m_uMaxChar) text.resize(m_uMaxChar);
  LRESULT ignored = 0;
  // The change notice arrives inside the TxSendMessage call, so the flag only has to be up around
  // it; OnTxNotify looks at it.
  m_bQuiet = true;
  TxSendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &ignored);
  m_bQuiet = false;
  TxSendMessage(EM_SETSEL, static_cast<WPARAM>(text.size()), static_cast<LPARAM>(text.size()), &ignored);
}

CDuiString CRichEditUI::GetText() const {
  if (!m_pTwh) return CEditUI::GetText();
  LRESULT n = 0;
  TxSendMessage(WM_GETTEXTLENGTH, 0, 0, &n);
  // One more than the length, for the null that WM_GETTEXT writes. The count it returns leaves
  // that null out, and the resize then drops it.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  LRESULT got = 0;
  TxSendMessage(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), &got);
  text.resize(static_cast<size_t>(got));
  return CDuiString(text.c_str());
}

void CRichEditUI::AppendText(LPCTSTR pstrText) {
  if (!m_pTwh) {
    CEditUI::SetText((m_sText + (pstrText ? pstrText : L"")).GetData());
    return;
  }
  LRESULT ignored = 0;
  // Unlike a plain text length, this counts a paragraph end as one character, the way selection
  // positions do, so the result can serve as the place to insert.
  GETTEXTLENGTHEX how{GTL_DEFAULT, CP_UNICODE_UTF16};
  LRESULT end = 0;
  TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0, &end);
  TxSendMessage(EM_SETSEL, static_cast<WPARAM>(end), end, &ignored);
  m_bQuiet = true;
  // The empty selection at the end makes this an insertion. FALSE keeps it off the undo list, and
  // earlier text keeps its formats, which setting the whole text anew would lose.
  TxSendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pstrText ? pstrText : L""), &ignored);
  m_bQuiet = false;
}

int CRichEditUI::GetTextLength() const {
  if (!m_pTwh) return m_sText.GetLength();
  LRESULT n = 0;
  TxSendMessage(WM_GETTEXTLENGTH, 0, 0, &n);
  return static_cast<int>(n);
}

void CRichEditUI::SetEnabled(bool bEnable) {
  CEditUI::SetEnabled(bEnable);
  ApplyCharFormat();
}

void CRichEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CEditUI::SetPos(rc, bNeedInvalidate);
  // Comes after the base has stored the new item rectangle, from which GetTextRect works.
  if (m_pTwh) m_pTwh->SetClientRect(GetTextRect());
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, L"multiline")) {
    SetMultiLine(ParseBool(pstrValue));
  } else if (Is(pstrName, L"wantreturn")) {
    m_bWantReturn = ParseBool(pstrValue);
  } else if (Is(pstrName, L"wanttab")) {
    m_bWantTab = ParseBool(pstrValue);
  } else if (Is(pstrName, L"wantctrlreturn")) {
    m_bWantCtrlReturn = ParseBool(pstrValue);
  } else if (Is(pstrName, L"rich")) {
    SetRich(ParseBool(pstrValue));
  } else if (Is(pstrName, L"autovscroll")) {
    SetAutoVScroll(ParseBool(pstrValue));
  } else if (Is(pstrName, L"inset")) {
    RECT rc{};
    // A value that does not parse leaves the old inset in place.
    if (ParseRect(pstrValue, &rc)) SetInset(rc);
  } else if (Is(pstrName, L"transparent") || Is(pstrName, L"autohscroll") || Is(pstrName, L"vscrollbar") ||
             Is(pstrName, L"hscrollbar")) {
    // The text scrolls without a bar of its own; the background is the kit's.
  } else {
    CEditUI::SetAttribute(pstrName, pstrValue);
    // The base has to read the alignment into m_uTextStyle first; only then can it be passed on as
    // a paragraph format.
    if (Is(pstrName, L"align")) ApplyParaFormat();
  }
}

// Called by the host from within the services. A change becomes the kit's text-changed
// notification unless the control itself is writing; other notices that carry data go to the
// window as WM_NOTIFY.
void CRichEditUI::OnTxNotify(DWORD notification, void* data) {
  if (notification == EN_CHANGE) {
    if (m_pManager && !m_bQuiet) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    return;
  }
  if (m_pManager && data) ::SendMessageW(m_pManager->GetPaintWindow(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(data));
}

void CRichEditUI::DoEvent(TEventUI& event) {
  // Handled before the check for a host, so the kit's own edit gets the same menu. Rows that would
  // alter the text are disabled when the control is read-only.
  if (event.Type == UIEVENT_CONTEXTMENU && IsEnabled() && m_pManager) {
    // The edit menu; the window acts on the "menu_msg" of the chosen row.
    std::wstring xml = L"<Window><Menu>";
    auto row = [&](const wchar_t* name, const wchar_t* text, bool enabled) {
      xml += std::wstring(L"<MenuElement name=\"") + name + L"\" text=\"" + text + L"\"" +
             (enabled ? L"" : L" enabled=\"false\"") + L" />";
    };
    row(L"Menu_Cut", L"剪切", !m_bReadOnly);
    row(L"Menu_Copy", L"复制", true);
    row(L"Menu_Paste", L"粘贴", !m_bReadOnly);
    row(L"Menu_SelAll", L"全选", true);
    row(L"Menu_Clear", L"清空", !m_bReadOnly);
    xml += L"</Menu></Window>";
    POINT pt = event.ptMouse;
    // The event's point is in the window's client area, while the menu is a window of its own and
    // is placed on the screen.
    ClientToScreen(m_pManager->GetPaintWindow(), &pt);
    (new CMenuWnd)->Init(m_pManager, xml.c_str(), pt);
    return;
  }
  if (!m_pTwh) {
    // Without a host no filter is registered, so Return is settled here: a line break if the
    // control wants it, is multiline and can be edited, otherwise a notification to the window.
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN) {
      if (m_bWantReturn && m_bMultiLine && !m_bReadOnly) {
        InsertText(L"\n");
        return;
      }
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
      return;
    }
    CEditUI::DoEvent(event);
    return;
  }
  // With the mouse turned off the parent gets the event, as if the control were not there.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    return;
  }
  LRESULT ignored = 0;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      // Keys reach the text services only while the control has the focus.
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
      m_pTwh->services()->OnTxSetCursor(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        event.ptMouse.x, event.ptMouse.y);
      return;
    case UIEVENT_SCROLLWHEEL: {
      // A text with more lines than it shows scrolls; otherwise the wheel
      // goes on to the container.
      const bool up = LOWORD(event.wParam) == SB_LINEUP;
      // The kit's event holds only a direction, so one notch is made up from it: 120 in the high
      // word for up, -120 for down. Any answer but S_OK means the text did not take it.
      if (TxSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, up ? WHEEL_DELTA : -WHEEL_DELTA), 0, &ignored) == S_OK) return;
      if (m_pParent) m_pParent->DoEvent(event);
      return;
    }
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      CEditUI::DoEvent(event);  // the hot state
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // Only the focus is settled here; the click itself comes to the services through
      // MessageHandler.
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

// Sees the window's messages ahead of the kit's event handling and passes on those meant for this
// text. bHandled stays false on each path where the kit should still have the message.
LRESULT CRichEditUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  bHandled = false;
  if (!m_pTwh || !IsVisible() || !IsEnabled()) return 0;
  if (IsMouseMessage(uMsg)) {
    // The wheel comes as the kit's scroll event.
    if (!IsMouseEnabled() || uMsg == WM_MOUSEWHEEL) return 0;
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // During the services' own capture the position is not checked at all. Otherwise the point
    // must lie in the text, no other control may hold the capture, and for clicks this control
    // must be the topmost one there.
    if (!m_pTwh->captured()) {
      const RECT client = m_pTwh->client();
      if (!PtInRect(&client, pt) || (m_pManager && m_pManager->IsCaptured())) return 0;
      if (uMsg != WM_MOUSEMOVE && m_pManager && m_pManager->FindControl(pt) != this) return 0;
    }
    // The focus comes first, so that the services already show a caret when they place it for this
    // click.
    if (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK) SetFocus();
  } else if (IsKeyMessage(uMsg)) {
    if (!IsFocused()) return 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool takes_return = ctrl ? m_bWantCtrlReturn : (m_bWantReturn && m_bMultiLine);
    // Return comes twice, as a key and as a character. Both are swallowed when the control does
    // not take it, but only the key notifies, so the window hears of one press once.
    if ((uMsg == WM_KEYDOWN && wParam == VK_RETURN) || (uMsg == WM_CHAR && wParam == '\r')) {
      if (!takes_return) {
        if (uMsg == WM_KEYDOWN && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
        bHandled = true;
        return 0;
      }
    }
    if ((uMsg == WM_KEYDOWN && wParam == VK_TAB) || (uMsg == WM_CHAR && wParam == '\t')) {
      // Left unhandled, so that Tab can still move the focus between controls.
      if (!m_bWantTab) return 0;
    }
  } else {
    return 0;
  }
  LRESULT result = 0;
  // A mouse move is reported as unhandled even when the services took it, because the kit needs it
  // too for its hot states.
  if (m_pTwh->services()->TxSendMessage(uMsg, wParam, lParam, &result) == S_OK) bHandled = uMsg != WM_MOUSEMOVE;
  return result;
}

void CRichEditUI::PaintText(HDC hDC) {
  if (!m_pTwh) {
    if (!m_pManager || m_sText.IsEmpty()) {
      CEditUI::PaintText(hDC);
      return;
    }
    RECT rc = GetTextRect();
    // The caret is placed only on this path; with a host the services do it through TxSetCaretPos.
    PlaceCaret(rc);
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
    return;
  }
  RECT client = m_pTwh->client();
  RECT update = m_rcItem;
  // Draws straight into the kit's DC. The client rectangle is the one given to SetClientRect, so
  // drawing and hit testing agree.
  m_pTwh->services()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, hDC, nullptr,
                             &client, nullptr, &update, nullptr, 0, TXTVIEW_ACTIVE);
  // The tip stands in an empty box that does not have the focus, as in the
  // kit's own edit.
  if (!m_sTipValue.IsEmpty() && !IsFocused() && m_pManager && GetTextLength() == 0)
    CRenderEngine::DrawText(hDC, m_pManager, client, m_sTipValue, m_dwTipValueColor, m_iFont,
                            DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL);
}

}  // namespace DuiLib
