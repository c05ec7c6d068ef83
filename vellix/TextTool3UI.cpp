/*
 * Implements a text box on a drawing board by hosting the windowless rich edit text services
 * inside a kit control. The box creates the host in DoInit and talks to the services through it;
 * the services call back through the host for geometry, formats, caret, timers and change notices.
 * Window messages arrive in MessageHandler and go to the services, whose edits return as
 * notifications that refit the box and inform its owner. Painting draws the services' text into an
 * alpha layer. Before DoInit has succeeded there is no host, so methods that need the services
 * check for it first.
 */
#include "TextTool3UI.h"

#include <gdi/gdiplus.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <memory>

#include "BoardJson.h"
#include "CanvasUtil.h"
#include "MainCanvas.h"

namespace DuiLib3 {

namespace {

// A function-local static exists from its first use, whatever the order of other static
// initialisation. Init reads the name at each call, so a change affects only boxes initialised
// afterwards.
std::wstring& ServicesLibrary() {
  static std::wstring name = L"msftedit.dll";
  return name;
}

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// Drops the alpha byte and reverses the colour order, since a COLORREF keeps red in the low byte:
// 0xFF2A89FF becomes 0x00FF892A.
COLORREF ToColorref(uint32_t argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK; }
bool IsKeyMessage(UINT msg) { return msg >= WM_KEYDOWN && msg <= WM_SYSCHAR; }

// A 32-bit top-down DIB selected into a memory DC.
struct Layer {
  // The layer owns these handles and frees them in its destructor. A copy would free them twice,
  // so pass it by pointer or reference.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  Layer(HDC like, int w, int h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    // The negative height makes row 0 the top row, so byte offsets run in the same direction as
    // the window's rows.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(like);
    void* p = nullptr;
    if (dc) bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &p, nullptr, 0);
    if (bitmap) old = SelectObject(dc, bitmap);
    bits = static_cast<uint8_t*>(p);
  }
  ~Layer() {
    // The old object goes back first, because GDI does not delete a bitmap that is still selected
    // into a DC.
    if (dc && old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
  // If the DC or the bitmap could not be made, bits stays null; callers test this before touching
  // the pixels.
  bool ok() const { return bits != nullptr; }
};

}  // namespace

// --- The host ----------------------------------------------------------------

void CTxtWinHost::SetServicesLibrary(const wchar_t* name) { ServicesLibrary() = name ? name : L""; }

// The services are deactivated while the host is still whole, then the reference taken in Init is
// given up.
CTxtWinHost::~CTxtWinHost() {
  if (services_) {
    services_->OnTxInPlaceDeactivate();
    services_->Release();
  }
}

// Follows the COM rule: a successful query adds a reference the caller must release, and an
// unknown interface yields a null pointer.
HRESULT CTxtWinHost::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITextHost)) {
    *object = static_cast<ITextHost*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

bool CTxtWinHost::Init(CTextTool3UI* box) {
  // Set before the services are created, because they can call the host during their own creation
  // and those calls use box_.
  box_ = box;
  // The library stays loaded for the process, as the system's does.
  HMODULE library = LoadLibraryW(ServicesLibrary().c_str());
  if (!library) return false;
  auto create = reinterpret_cast<PCreateTextServices>(GetProcAddress(library, "CreateTextServices"));
  if (!create) return false;
  IUnknown* unknown = nullptr;
  if (create(nullptr, this, &unknown) != S_OK || !unknown) return false;
  HRESULT hr = unknown->QueryInterface(IID_ITextServices, reinterpret_cast<void**>(&services_));
  // The query above took its own reference in services_, so the creation reference is dropped
  // whether or not the query worked.
  unknown->Release();
  if (hr != S_OK) {
    services_ = nullptr;
    return false;
  }
  return true;
}

HWND CTxtWinHost::Window() const {
  return box_ && box_->GetManager() ? box_->GetManager()->GetPaintWindow() : nullptr;
}

// Stores the rectangle in pixels and the extent in HIMETRIC, 2540 to the inch: 192 pixels at 96
// dpi give 192 * 2540 / 96 = 5080. Both are stored before the notice, since the services answer it
// by asking the host for them again.
void CTxtWinHost::SetClientRect(const RECT& rc) {
  client_ = rc;
  HDC dc = TxGetDC();
  const int dpi_x = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96, dpi_y = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  extent_.cx = (rc.right - rc.left) * 2540 / (dpi_x > 0 ? dpi_x : 96);
  extent_.cy = (rc.bottom - rc.top) * 2540 / (dpi_y > 0 ? dpi_y : 96);
  if (services_) services_->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE, TRUE);
}

void CTxtWinHost::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  // The first argument names the bit that changed and the second gives its new value, so 0 here
  // means writable.
  if (services_) services_->OnTxPropertyBitsChange(TXTBIT_READONLY, read_only ? TXTBIT_READONLY : 0);
}

HDC CTxtWinHost::TxGetDC() { return box_ && box_->GetManager() ? box_->GetManager()->GetPaintDC() : nullptr; }

// The rectangle is ignored and the whole box is repainted, so one DoPaint redraws text, caret and
// border together.
void CTxtWinHost::TxInvalidateRect(LPCRECT, BOOL) {
  if (box_) box_->Invalidate();
}

// The box keeps its own copy of the caret's size, for windows where it has to paint the caret
// itself, and the system caret is created beside it.
BOOL CTxtWinHost::TxCreateCaret(HBITMAP shape, INT width, INT height) {
  if (box_) box_->OnCreateCaret(width, height);
  HWND hwnd = Window();
  return hwnd ? ::CreateCaret(hwnd, shape, width, height) : FALSE;
}

BOOL CTxtWinHost::TxShowCaret(BOOL show) {
  if (box_) box_->OnShowCaret(show != FALSE);
  HWND hwnd = Window();
  return show ? ::ShowCaret(hwnd) : ::HideCaret(hwnd);
}

BOOL CTxtWinHost::TxSetCaretPos(INT x, INT y) {
  if (box_) box_->OnSetCaretPos(x, y);
  return ::SetCaretPos(x, y);
}

// The timer is registered for the box, so its ticks reach CTextTool3UI::DoEvent, which hands them
// back to the services as WM_TIMER.
BOOL CTxtWinHost::TxSetTimer(UINT id, UINT timeout) {
  return box_ && box_->GetManager() && box_->GetManager()->SetTimer(box_, id, timeout);
}

void CTxtWinHost::TxKillTimer(UINT id) {
  if (box_ && box_->GetManager()) box_->GetManager()->KillTimer(box_, id);
}

void CTxtWinHost::TxSetCapture(BOOL capture) {
  // Remembered even without a manager; MessageHandler reads it to let a drag go on outside the
  // client rectangle.
  captured_ = capture != FALSE;
  if (!box_ || !box_->GetManager()) return;
  if (capture) {
    box_->GetManager()->SetCapture();
  } else {
    box_->GetManager()->ReleaseCapture();
  }
}

void CTxtWinHost::TxSetFocus() {
  if (box_) box_->SetFocus();
}

BOOL CTxtWinHost::TxScreenToClient(LPPOINT point) { return ::ScreenToClient(Window(), point); }
BOOL CTxtWinHost::TxClientToScreen(LPPOINT point) { return ::ClientToScreen(Window(), point); }

HRESULT CTxtWinHost::TxActivate(LONG* old_state) {
  if (old_state) *old_state = 0;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetClientRect(LPRECT client) {
  if (!client) return E_INVALIDARG;
  *client = client_;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(LPRECT inset) {
  if (inset) *inset = RECT{0, 0, 0, 0};
  return S_OK;
}

// Hands out the host's own structure, not a copy. What ApplyFont and ApplyTextColour write through
// char_format() is therefore what the services read here, and the structure must live as long as
// they do.
HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMATW** format) {
  if (!format) return E_INVALIDARG;
  *format = &cf_;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT** format) {
  if (!format) return E_INVALIDARG;
  *format = &pf_;
  return S_OK;
}

// Fixed colours keep the text independent of the system theme; an index without a case, such as
// the window text, comes out black.
COLORREF CTxtWinHost::TxGetSysColor(int index) {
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

HRESULT CTxtWinHost::TxGetBackStyle(TXTBACKSTYLE* style) {
  if (style) *style = transparent_ ? TXTBACK_TRANSPARENT : TXTBACK_OPAQUE;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(DWORD* length) {
  if (length) *length = static_cast<DWORD>(max_length_);
  return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(DWORD* bars) {
  if (bars) *bars = 0;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(WCHAR* ch) {
  if (ch) *ch = 0;
  // S_FALSE tells the services that no password character is in use.
  return S_FALSE;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(LONG* pos) {
  if (pos) *pos = accelerator_pos_;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(LPSIZEL extent) {
  if (!extent) return E_INVALIDARG;
  *extent = extent_;
  return S_OK;
}

// Reports only the bits asked for in mask. The flags must be set before the matching
// OnTxPropertyBitsChange call, or the services may read the old state.
HRESULT CTxtWinHost::TxGetPropertyBits(DWORD mask, DWORD* bits) {
  if (!bits) return E_INVALIDARG;
  DWORD b = 0;
  if (rich_) b |= TXTBIT_RICHTEXT;
  if (multiline_) b |= TXTBIT_MULTILINE;
  if (read_only_) b |= TXTBIT_READONLY;
  if (word_wrap_) b |= TXTBIT_WORDWRAP;
  *bits = b & mask;
  return S_OK;
}

HRESULT CTxtWinHost::TxNotify(DWORD notification, void* data) {
  if (box_) box_->OnTxNotify(notification, data);
  return S_OK;
}

HIMC CTxtWinHost::TxImmGetContext() { return ImmGetContext(Window()); }

void CTxtWinHost::TxImmReleaseContext(HIMC context) { ImmReleaseContext(Window(), context); }

HRESULT CTxtWinHost::TxGetSelectionBarWidth(LONG* width) {
  if (width) *width = 0;
  return S_OK;
}

// --- The box -----------------------------------------------------------------

int CTextTool3UI::WidthForSizeCode(int size_code) {
  // The result becomes width_, which ApplyFont multiplies by the scale to get the font height in
  // pixels: code 1 at scale 0.5 gives 100. A code without a case gets 16.
  switch (size_code) {
    case 0:
      return 160;
    case 1:
      return 200;
    case 2:
      return 240;
    default:
      return 16;
  }
}

// Returns a box with no text services yet; those come with DoInit. The scale is set here so that
// the first ApplyFont already uses it.
CTextTool3UI* CTextTool3UI::Create(uint32_t colour, int size_code, float scale) {
  auto* box = new CTextTool3UI(colour, WidthForSizeCode(size_code));
  box->SetFloat(true);
  box->SetBorderColor(0xFF2A89FF);
  box->SetBorderSize(1);
  box->SetInset(RECT{3, 3, 3, 3});
  box->scale_ = scale;
  box->SetMouseEnabled(true);
  return box;
}

CTextTool3UI::CTextTool3UI(uint32_t colour, int width) : ToolBase(5, colour, width), text_colour_(colour) {}

CTextTool3UI::~CTextTool3UI() {
  if (m_pManager) m_pManager->KillTimer(this);
  // Unregisters from the manager remembered in DoInit rather than from m_pManager, so the calls go
  // to the one that really holds this pointer.
  if (registered_with_) {
    registered_with_->RemoveMessageFilter(this);
    registered_with_->RemoveNotifier(this);
  }
  if (host_) host_->Release();
}

// The pointer leaves as void*, so the caller must cast it back to CTextTool3UI* and not straight
// to one of its bases.
LPVOID CTextTool3UI::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"TextTool") == 0) return this;
  return CContainerUI::GetInterface(name);
}

UINT CTextTool3UI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0; }

HRESULT CTextTool3UI::TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const {
  // Cleared first, so callers that look only at the result see 0 when there is no host.
  if (result) *result = 0;
  if (!host_) return S_FALSE;
  return host_->services()->TxSendMessage(msg, wparam, lparam, result);
}

// Builds the host once. The flag is set before the attempt, so a failed Init is not tried again
// and the box stays without a host. Formats, limits and the client rectangle are in place before
// the services are told to read them and activated.
void CTextTool3UI::DoInit() {
  if (initialised_) return;
  initialised_ = true;
  auto* host = new CTxtWinHost();
  if (!host->Init(this)) {
    host->Release();
    return;
  }
  host_ = host;
  PARAFORMAT2& pf = host_->para_format();
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_ALL2;
  pf.wAlignment = PFA_LEFT;
  pf.cTabCount = 1;
  // Tab stops are in twips, 1440 to the inch, so 720 is half an inch.
  pf.rgxTabs[0] = 720;
  host_->SetReadOnly(read_only_);
  host_->SetMaxLength(limit_ <= 0 ? 32767 : limit_);
  ApplyFont();
  RECT client = m_rcItem;
  client.left += text_padding_.left;
  client.top += text_padding_.top;
  client.right -= text_padding_.right;
  client.bottom -= text_padding_.bottom;
  host_->SetClientRect(client);
  ITextServices* services = host_->services();
  // The first argument lists the properties to look at, the second their new values.
  // TXTBIT_RICHTEXT is only in the first, which selects plain text.
  services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE | TXTBIT_MAXLENGTHCHANGE |
                                       TXTBIT_MULTILINE | TXTBIT_READONLY | TXTBIT_WORDWRAP | TXTBIT_RICHTEXT,
                                   TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE | TXTBIT_MAXLENGTHCHANGE |
                                       TXTBIT_MULTILINE | TXTBIT_WORDWRAP | (read_only_ ? TXTBIT_READONLY : 0));
  LRESULT ignored = 0;
  services->TxSendMessage(EM_SETLANGOPTIONS, 0, 0, &ignored);
  services->OnTxInPlaceActivate(&client);
  // As a message filter the box sees raw window messages in MessageHandler; as a notifier it
  // receives its own notifications in Notify. The manager is remembered for the destructor.
  if (m_pManager) {
    m_pManager->AddMessageFilter(this);
    m_pManager->AddNotifier(this);
    registered_with_ = m_pManager;
  }
  change_notify_ = true;
  LRESULT mask = 0;
  services->TxSendMessage(EM_GETEVENTMASK, 0, 0, &mask);
  // Adds change events and removes scroll and protected-text events, leaving the other bits alone.
  // Without ENM_CHANGE no EN_CHANGE would come and the box would not grow while typing.
  mask = (mask | ENM_CHANGE) & ~static_cast<LRESULT>(ENM_SCROLL | ENM_PROTECTED);
  services->TxSendMessage(EM_SETEVENTMASK, 0, mask, &ignored);
}

// Takes the face and the styles from the kit font, but the size from width_ and scale_. Can run
// before DoInit, when it only updates font_height_.
void CTextTool3UI::ApplyFont() {
  font_height_ = Trunc(width_ * scale_);
  if (!host_) return;
  CHARFORMAT2W& cf = host_->char_format();
  cf.cbSize = sizeof cf;
  DuiLib::TFontInfo* info = m_pManager ? m_pManager->GetFontInfo(font_) : nullptr;
  const std::wstring face = info ? info->sFontName.GetData() : L"微软雅黑";
  std::memset(cf.szFaceName, 0, sizeof cf.szFaceName);
  // Stops one short of LF_FACESIZE, so the zeroed buffer keeps its terminator when the name is too
  // long.
  for (size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) cf.szFaceName[i] = static_cast<char16_t>(face[i]);
  HDC dc = m_pManager ? m_pManager->GetPaintDC() : nullptr;
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  // Converts pixels to twips: width 16 at scale 1.5 is 24 pixels, and at 96 dpi 24 * 1440 / 96 =
  // 360, which is 18 points.
  cf.yHeight = font_height_ * 1440 / (dpi > 0 ? dpi : 96);
  cf.crTextColor = ToColorref(text_colour_);
  cf.dwEffects = (info && info->bBold) ? CFE_BOLD : 0;
  if (info && info->bItalic) cf.dwEffects |= CFE_ITALIC;
  if (info && info->bUnderline) cf.dwEffects |= CFE_UNDERLINE;
  cf.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_CHARSET;
  if (host_->services()) {
    LRESULT ignored = 0;
    // SCF_ALL reformats the text already present, not just what is typed next.
    host_->services()->TxSendMessage(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf), &ignored);
  }
}

// Recolours without touching text_colour_, so a disabled box can be drawn in another colour and
// get its own back later.
void CTextTool3UI::ApplyTextColour(uint32_t argb) {
  if (!host_) return;
  CHARFORMAT2W& cf = host_->char_format();
  cf.crTextColor = ToColorref(argb);
  // A separate structure with only CFM_COLOR in its mask leaves the face, size and styles of the
  // text as they are; the host's own format is updated too, so that both agree.
  CHARFORMAT2W change{};
  change.cbSize = sizeof change;
  change.dwMask = CFM_COLOR;
  change.crTextColor = cf.crTextColor;
  LRESULT ignored = 0;
  host_->services()->TxSendMessage(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&change), &ignored);
}

// Measures the single character "1" as a sample of one line and adds the insets to the height, 3 +
// 3 = 6 with those from Create. If measuring fails, only that addition remains.
RECT CTextTool3UI::MeasureLine() {
  RECT rc{0, 0, 4096, 4096};
  HFONT font = m_pManager ? m_pManager->GetFont(font_) : nullptr;
  // Before the window's first paint there is no paint context yet.
  HDC dc = m_pManager ? m_pManager->GetPaintDC() : nullptr;
  HDC own = dc ? nullptr : CreateCompatibleDC(nullptr);
  if (!vellix::MeasureText(&rc, L"1", font, dc ? dc : own, text_colour_, Trunc(width_ * scale_))) rc = RECT{0, 0, 0, 0};
  if (own) DeleteDC(own);
  rc.bottom += GetInset().left + GetInset().right;
  return rc;
}

void CTextTool3UI::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  if (host_) host_->SetReadOnly(read_only);
  // Hides the caret at once. Making the box writable again does not bring it back; that waits for
  // the next show request from the services.
  if (read_only) OnShowCaret(false);
}

// Reads the text from the services as UTF-16 and joins surrogate pairs into single characters.
// Without a host, or with no text, the result is empty.
DuiLib::CDuiString CTextTool3UI::GetText() const {
  if (!host_) return DuiLib::CDuiString();
  GETTEXTLENGTHEX how{GTL_DEFAULT, CP_UNICODE_UTF16};
  LRESULT n = 0;
  TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0, &n);
  if (n <= 0) return DuiLib::CDuiString();
  std::u16string units(static_cast<size_t>(n) + 1, u'\0');
  // The size is in bytes and includes the terminator: 5 units need a buffer of 6, so 12 bytes.
  GETTEXTEX get{static_cast<DWORD>(units.size() * sizeof(char16_t)), GT_DEFAULT, CP_UNICODE_UTF16, nullptr, nullptr};
  LRESULT got = 0;
  TxSendMessage(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(&units[0]), &got);
  std::wstring text;
  for (LRESULT i = 0; i < got; ++i) {
    const char16_t c = units[static_cast<size_t>(i)];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < got) {
      const char16_t low = units[static_cast<size_t>(i + 1)];
      // For example 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. This needs a
      // wchar_t that can hold values above 0xFFFF.
      text += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else {
      text += static_cast<wchar_t>(c);
    }
  }
  return DuiLib::CDuiString(text.c_str());
}

// Replaces the whole content by selecting it all, 0 to -1, and overwriting the selection. The
// change raises EN_CHANGE, which leads through OnTxNotify and Notify to FitToText.
void CTextTool3UI::SetText(LPCTSTR text) {
  m_sText = text ? text : L"";
  if (!host_) return;
  ApplyTextColour(IsEnabled() ? text_colour_ : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA));
  LRESULT ignored = 0;
  TxSendMessage(EM_SETSEL, 0, -1, &ignored);
  TxSendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(m_sText.GetData()), &ignored);
}

// Sizes the box to its text, keeping the left edge, and then stores the result in the shape
// record. Runs after each text change.
void CTextTool3UI::FitToText() {
  if (!host_) return;
  const RECT bounds = owner_ ? owner_->Bounds() : vellix::RootArea(this);
  // Both values go in as limits and come back as the measured size; the width limit is where long
  // lines wrap.
  LONG width = bounds.right - m_rcItem.left - 10, height = bounds.bottom - bounds.top;
  SIZEL extent{-1, -1};
  host_->services()->TxGetNaturalSize(DVASPECT_CONTENT, m_pManager ? m_pManager->GetPaintDC() : nullptr, nullptr,
                                      nullptr, TXTNS_FITTOCONTENT, &extent, &width, &height);
  const std::wstring text = GetText().GetData();
  const std::vector<std::wstring> parts = vellix::SplitText(text, L"\r");
  LRESULT lines = 0;
  TxSendMessage(EM_GETLINECOUNT, 0, 0, &lines);
  // The services leave the empty line after a last Return out of the size.
  if (!parts.empty() && parts.back().empty() && lines > 1) height = static_cast<LONG>(lines * (height / (lines - 1)));
  RECT r{m_rcItem.left, m_rcItem.top, m_rcItem.left + width + 12, m_rcItem.top + height + 12};
  // A box reaching past the lower bound moves up by the excess and keeps its height: bottom 620
  // against a bound of 600 shifts both edges by 20.
  if (r.bottom >= bounds.bottom) {
    const LONG up = r.bottom - bounds.bottom;
    r.top -= up;
    r.bottom -= up;
  }
  char line[160];
  std::snprintf(line, sizeof line, "FitToText %ld,%ld,%ld,%ld lines %ld\n", static_cast<long>(r.left),
                static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom),
                static_cast<long>(lines));
  OutputDebugStringA(line);
  Place(r);
  BoxFromRect(r);
}

// Turns EN_CHANGE into a kit notification, which comes back to Notify because the box registered
// itself as a notifier.
void CTextTool3UI::OnTxNotify(DWORD notification, void* data) {
  if (notification == EN_CHANGE) {
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    return;
  }
  // Filters, selection changes, drops and the rest go to the window.
  if (m_pManager && data) ::SendMessageW(m_pManager->GetPaintWindow(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(data));
}

void CTextTool3UI::Notify(DuiLib::TNotifyUI& msg) {
  // Notifiers also hear about other controls, so anything not sent by this box is dropped.
  if (msg.pSender != this) return;
  if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
    // The refit comes before the report, so the owner sees the new rectangle. With change_notify_
    // off the box still refits but reports nothing.
    FitToText();
    if (change_notify_ && owner_) owner_->NotifyShapeModified(this);
  } else if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
    focused_ = true;
    Invalidate();
  } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS) {
    focused_ = false;
    Invalidate();
    // The owner removes and frees the box; nothing of it is used after.
    if (owner_ && GetText().IsEmpty()) owner_->RemoveShape(this);
  }
}

// Filters raw window messages for the services. Leaving handled false lets the message continue on
// its usual way through the kit.
LRESULT CTextTool3UI::MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  if (!host_ || !IsVisible() || !IsEnabled()) return 0;
  if (IsMouseMessage(msg)) {
    if (!IsMouseEnabled()) return 0;
    if (msg == WM_MOUSEWHEEL && GetKeyState(VK_CONTROL) >= 0) return 0;
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    // While the services hold the capture these tests are skipped, so a selection can be dragged
    // beyond the box.
    if (!host_->captured() && msg != WM_MOUSEWHEEL) {
      const RECT& client = host_->client();
      if (!PtInRect(&client, pt) || (m_pManager && m_pManager->IsCaptured())) return 0;
      // A move needs only to be inside the client rectangle, but a button message must also find
      // this box as the control under the pointer; otherwise a control lying on top would lose its
      // clicks.
      const bool button = msg != WM_MOUSEMOVE;
      if (button && m_pManager && m_pManager->FindControl(pt) != this) return 0;
    }
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN) SetFocus();
  } else if (IsKeyMessage(msg) || msg == WM_IME_CHAR) {
    if (!IsFocused()) return 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    // Return is kept from the text unless want_return_ allows it, and Ctrl+Return unless
    // want_ctrl_return_ does; the window gets a notification instead.
    if (msg == WM_KEYDOWN && wparam == VK_RETURN && ((!want_return_ && !ctrl) || (ctrl && !want_ctrl_return_))) {
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
      handled = true;
      return 0;
    }
    // The same key press also produces a character message, which must be swallowed too or the
    // line break would still be inserted.
    if (msg == WM_CHAR && wparam == '\r' && ((!want_return_ && !ctrl) || (ctrl && !want_ctrl_return_))) {
      handled = true;
      return 0;
    }
  } else if (msg == WM_IME_STARTCOMPOSITION || msg == WM_IME_COMPOSITION) {
    if (!IsFocused() || !m_pManager) return 0;
    HWND hwnd = m_pManager->GetPaintWindow();
    HIMC imc = ImmGetContext(hwnd);
    // Puts the composition window at the caret, then leaves the message unhandled so that the
    // input method goes on with it.
    COMPOSITIONFORM form{CFS_POINT, POINT{caret_.left, caret_.top}, RECT{}};
    ImmSetCompositionWindow(imc, &form);
    ImmReleaseContext(hwnd, imc);
    return 0;
  } else {
    return 0;
  }
  LRESULT result = 0;
  // Moves are passed to the services but not claimed, so the kit can still follow the pointer.
  if (host_->services()->TxSendMessage(msg, wparam, lparam, &result) == S_OK) handled = msg != WM_MOUSEMOVE;
  return result;
}

void CTextTool3UI::DoEvent(DuiLib::TEventUI& event) {
  switch (event.Type) {
    case DuiLib::UIEVENT_SETFOCUS:
      CContainerUI::DoEvent(event);
      if (host_) {
        LRESULT ignored = 0;
        TxSendMessage(WM_SETFOCUS, 0, 0, &ignored);
      }
      return;
    case DuiLib::UIEVENT_KILLFOCUS:
      CContainerUI::DoEvent(event);
      if (host_) {
        LRESULT ignored = 0;
        TxSendMessage(WM_KILLFOCUS, 0, 0, &ignored);
      }
      OnShowCaret(false);
      return;
    case DuiLib::UIEVENT_TIMER:
      if (event.wParam == kCaretTimer) {
        HWND hwnd = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
        // The blink timer ends itself once the caret is hidden or either the box or its window has
        // lost the focus; OnShowCaret starts it again.
        if (!caret_shown_ || !IsFocused() || ::GetFocus() != hwnd) {
          caret_phase_ = false;
          if (m_pManager) m_pManager->KillTimer(this, kCaretTimer);
        } else {
          caret_phase_ = !caret_phase_;
        }
        InvalidateCaret();
      } else if (host_) {
        LRESULT ignored = 0;
        TxSendMessage(WM_TIMER, event.wParam, event.lParam, &ignored);
      }
      return;
    case DuiLib::UIEVENT_SETCURSOR:
      // Inside the client rectangle the services choose the cursor; over the padding around it the
      // arrow is shown.
      if (host_ && PtInRect(&host_->client(), event.ptMouse)) {
        host_->services()->OnTxSetCursor(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         event.ptMouse.x, event.ptMouse.y);
      } else {
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      }
      return;
    case DuiLib::UIEVENT_BUTTONDOWN:
    case DuiLib::UIEVENT_DBLCLICK:
      // Only the focus is taken here. Placing the caret and selecting come from the raw messages
      // passed on by MessageHandler.
      SetFocus();
      return;
    default:
      CContainerUI::DoEvent(event);
  }
}

// Finds the text's alpha by drawing it twice, over black and over the grey level 254, and
// comparing the results. The output holds 4 bytes per pixel, rows from the top, for exactly rc.
bool CTextTool3UI::RenderText(const RECT& rc, std::vector<uint8_t>* bgra) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (!host_ || w <= 0 || h <= 0) return false;
  HDC like = m_pManager ? m_pManager->GetPaintDC() : nullptr;
  Layer over0(like, w, h), over254(like, w, h);
  if (!over0.ok() || !over254.ok()) return false;
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  std::memset(over0.bits, 0, bytes);
  std::memset(over254.bits, 254, bytes);
  RECT client = host_->client();
  RECT update = rc;
  for (Layer* layer : {&over0, &over254}) {
    // Moves the origin so that window coordinates land in the layer: the point rc.left, rc.top
    // becomes pixel 0, 0.
    SetViewportOrgEx(layer->dc, -rc.left, -rc.top, nullptr);
    host_->services()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, layer->dc, nullptr, &client, nullptr, &update,
                              nullptr, 0, TXTVIEW_ACTIVE);
  }
  // What the text covers whatever lies below is opaque; what it leaves
  // untouched keeps alpha 1, so the layered window still takes the pointer.
  for (size_t i = 0; i < bytes; i += 4) {
    // The less the two drawings differ, the more the text covers. An untouched pixel differs by
    // 254 in each channel, giving 255 - 762 / 3 = 1; a difference of 127 in each gives 128. The
    // colours from the black layer are already scaled by coverage, as AlphaBlend expects of its
    // source.
    const unsigned diff = static_cast<uint8_t>(over254.bits[i] - over0.bits[i]) +
                          static_cast<uint8_t>(over254.bits[i + 1] - over0.bits[i + 1]) +
                          static_cast<uint8_t>(over254.bits[i + 2] - over0.bits[i + 2]);
    over0.bits[i + 3] = static_cast<uint8_t>(255 - diff / 3);
  }
  bgra->assign(over0.bits, over0.bits + bytes);
  return true;
}

// Paints from back to front: background, text, caret, border. The saved DC state undoes the clip
// at the end.
void CTextTool3UI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rc;
  if (!IntersectRect(&rc, &rcPaint, &m_rcItem)) return;
  const int saved = SaveDC(hDC);
  IntersectClipRect(hDC, rc.left, rc.top, rc.right, rc.bottom);
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  PaintStatusImage(hDC);
  std::vector<uint8_t> layer;
  if (host_ && RenderText(rc, &layer)) {
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    Layer blend(hDC, w, h);
    if (blend.ok()) {
      std::memcpy(blend.bits, layer.data(), layer.size());
      BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      AlphaBlend(hDC, rc.left, rc.top, w, h, blend.dc, 0, 0, w, h, bf);
    }
  }
  // The caret is painted here only in layered or transparent windows, and only in the lit half of
  // its blink while both box and window have the focus.
  if (Drawncaret() && caret_shown_ && caret_phase_ && IsFocused() && m_pManager &&
      ::GetFocus() == m_pManager->GetPaintWindow()) {
    // Black text gets a red caret; otherwise the caret takes the text colour, made fully opaque.
    const uint32_t colour = (text_colour_ & 0xFFFFFF) == 0 ? 0xFFFF0000 : (0xFF000000 | text_colour_);
    DuiLib::CRenderEngine::DrawColor(hDC, caret_, colour);
  }
  PaintBorder(hDC);
  RestoreDC(hDC, saved);
}

void CTextTool3UI::PaintStatusImage(HDC hDC) { CControlUI::PaintStatusImage(hDC); }

void CTextTool3UI::PaintBorder(HDC hDC) {
  Gdiplus::Graphics g(hDC);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  const RECT& r = m_rcItem;
  const RECT inset = GetInset();
  // The focus frame runs inside the inset, while the state frames below follow the control's edge,
  // so both can show at once.
  if (focused_) {
    Gdiplus::Pen pen(Gdiplus::Color(0xFF2A89FF), static_cast<Gdiplus::REAL>(std::max(1, GetBorderSize())));
    g.DrawRectangle(&pen, static_cast<INT>(r.left + inset.left), static_cast<INT>(r.top + inset.top),
                    static_cast<INT>(r.right - r.left - inset.left - inset.right - 1),
                    static_cast<INT>(r.bottom - r.top - inset.top - inset.bottom - 1));
  }
  const uint32_t border = GetBorderColor();
  switch (state_) {
    case 1:
      DuiLib::CRenderEngine::DrawRect(hDC, r, 1, border);
      break;
    case 2: {
      const int d = 2 * inset.left;
      // All grip numbers from 0 to 8 are tried; GripSquare returns false for those that have no
      // square to draw.
      for (int grip = 0; grip <= 8; ++grip) {
        RECT sq;
        if (vellix::GripSquare(r, d / 2, d, grip, &sq)) DuiLib::CRenderEngine::DrawColor(hDC, sq, 0xFF2A89FF);
      }
      DuiLib::CRenderEngine::DrawRect(hDC, r, 1, border);
      break;
    }
    case 3:
      DuiLib::CRenderEngine::DrawRect(hDC, r, 3, border);
      break;
    default:
      break;
  }
}

// Keeps the services' client rectangle in step with the control, less the padding. Before DoInit
// there is no host, and DoInit computes the same rectangle itself.
void CTextTool3UI::SetPos(RECT rc, bool bNeedInvalidate) {
  CContainerUI::SetPos(rc, bNeedInvalidate);
  if (!host_) return;
  RECT client = m_rcItem;
  client.left += text_padding_.left;
  client.top += text_padding_.top;
  client.right -= text_padding_.right;
  client.bottom -= text_padding_.bottom;
  host_->SetClientRect(client);
}

void CTextTool3UI::SetEnabled(bool enable) {
  CContainerUI::SetEnabled(enable);
  // Only the drawn colour changes; text_colour_ survives, so enabling the box restores it.
  ApplyTextColour(enable ? text_colour_ : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA));
}

// Read-only, text colour and character limit reach a running host at once. A new font waits for
// the next ApplyFont and new padding for the next SetPos. For the switches only the exact word
// "true" counts as on.
void CTextTool3UI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  const std::wstring n = name ? name : L"", v = value ? value : L"";
  const bool yes = v == L"true";
  if (n == L"wanttab") {
    want_tab_ = yes;
  } else if (n == L"wantreturn") {
    want_return_ = yes;
  } else if (n == L"wantctrlreturn") {
    want_ctrl_return_ = yes;
  } else if (n == L"rich") {
    rich_ = yes;
  } else if (n == L"readonly") {
    SetReadOnly(yes);
  } else if (n == L"multiline" || n == L"password" || n == L"align" || n == L"vscrollbar" ||
             n == L"autovscroll" || n == L"hscrollbar" || n == L"autohscroll" || n == L"normalimage" ||
             n == L"hotimage" || n == L"focusedimage" || n == L"disabledimage") {
    // Plain multi-line text drawn by the services; the rest has no use here.
  } else if (n == L"font") {
    font_ = static_cast<int>(std::wcstol(v.c_str(), nullptr, 10));
  } else if (n == L"textcolor") {
    const wchar_t* p = v.c_str();
    // The leading # is optional; the rest is read as hexadecimal with alpha first, as in
    // #FF2A89FF.
    if (*p == L'#') ++p;
    text_colour_ = static_cast<uint32_t>(std::wcstoul(p, nullptr, 16));
    ApplyTextColour(text_colour_);
  } else if (n == L"maxchar") {
    limit_ = static_cast<int>(std::wcstol(v.c_str(), nullptr, 10));
    if (host_) {
      LRESULT ignored = 0;
      TxSendMessage(EM_EXLIMITTEXT, 0, limit_ <= 0 ? 32767 : limit_, &ignored);
    }
  } else if (n == L"textpadding") {
    RECT r{0, 0, 0, 0};
    // Numbers missing from the value leave their sides at 0.
    std::swscanf(v.c_str(), L"%ld,%ld,%ld,%ld", &r.left, &r.top, &r.right, &r.bottom);
    text_padding_ = r;
  } else if (n == L"tipvalue") {
    tip_ = v;
  } else if (n == L"tipvaluecolor") {
    const wchar_t* p = v.c_str();
    if (*p == L'#') ++p;
    tip_colour_ = static_cast<uint32_t>(std::wcstoul(p, nullptr, 16));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

bool CTextTool3UI::Drawncaret() const {
  return m_pManager && (m_pManager->IsLayered() || m_pManager->IsBackgroundTransparent());
}

// Does nothing until the caret has a width, that is, before the first OnCreateCaret.
void CTextTool3UI::InvalidateCaret() {
  if (m_pManager && caret_.right > caret_.left) {
    RECT r = caret_;
    m_pManager->Invalidate(r);
  }
}

// Changes the size and keeps the position. The old area is invalidated first, so a smaller caret
// leaves no remains.
void CTextTool3UI::OnCreateCaret(int width, int height) {
  InvalidateCaret();
  caret_.right = caret_.left + std::max(1, width);
  caret_.bottom = caret_.top + std::max(1, height);
}

// A read-only, hidden or disabled box refuses the caret even when asked to show it. Showing starts
// in the lit phase, so the caret is visible at once instead of after the first tick.
void CTextTool3UI::OnShowCaret(bool show) {
  if (show && !read_only_ && IsVisible() && IsEnabled()) {
    caret_shown_ = true;
    caret_phase_ = true;
    if (m_pManager) m_pManager->SetTimer(this, kCaretTimer, GetCaretBlinkTime());
  } else {
    caret_shown_ = false;
    caret_phase_ = false;
    if (m_pManager) m_pManager->KillTimer(this, kCaretTimer);
  }
  InvalidateCaret();
}

void CTextTool3UI::OnSetCaretPos(int x, int y) {
  // Both the old and the new place need repainting. The size is carried over: a 2 by 20 caret
  // moved to 50, 10 becomes 50, 10, 52, 30.
  InvalidateCaret();
  const int w = caret_.right - caret_.left, h = caret_.bottom - caret_.top;
  caret_ = RECT{x, y, x + w, y + h};
  InvalidateCaret();
  if (!m_pManager) return;
  // The input method's window opens at the caret.
  HWND hwnd = m_pManager->GetPaintWindow();
  HIMC imc = ImmGetContext(hwnd);
  COMPOSITIONFORM form{CFS_POINT, POINT{x, y}, RECT{}};
  ImmSetCompositionWindow(imc, &form);
  ImmReleaseContext(hwnd, imc);
}

// --- The shape record ----------------------------------------------------------

void CTextTool3UI::ToJson(Json::Value* out) {
  // Takes the box from the control's present rectangle, so the record matches what is on screen.
  BoxFromRect(m_rcItem);
  WriteBase(out);
  const std::wstring text = GetText().GetData();
  Json::Value& ext = (*out)["ext"];
  ext["text_content"] = vellix::WideToUtf8(text.c_str());
  // An empty box writes an empty text_content and no text_contents.
  if (text.empty()) return;
  Json::Value lines(Json::arrayValue);
  LRESULT count = 0;
  TxSendMessage(EM_GETLINECOUNT, 0, 0, &count);
  // These are the lines as laid out, so a wrapped paragraph yields several entries, while
  // text_content holds the text unbroken.
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t buffer[513] = {0};
    const WORD room = 512;
    // EM_GETLINE expects the buffer's capacity in its first WORD and adds no terminator; hence the
    // clamped zero below and the one spare element.
    std::memcpy(buffer, &room, sizeof room);
    LRESULT n = 0;
    TxSendMessage(EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer), &n);
    buffer[std::max<LRESULT>(0, std::min<LRESULT>(n, 512))] = 0;
    lines.append(vellix::WideToUtf8(buffer));
  }
  ext["text_contents"] = lines;
}

// The base record comes first, because the placing and the font size depend on what it fills in. A
// missing or non-object ext leaves the text empty.
bool CTextTool3UI::FromJson(const Json::Value& record) {
  if (!ReadBase(record)) return false;
  Place(BoxRect());
  ApplyFont();
  std::string text;
  const Json::Value ext = record.isObject() ? record.get("ext", Json::Value()) : Json::Value();
  if (ext.isObject()) json_read::LenientText(ext.get("text_content", Json::Value()), &text);
  // Filling the box from its record is no edit to report; later edits are
  // reported as the switch says.
  const bool reports = change_notify_;
  // This works because the change notification arrives while SetText is still running; a delayed
  // one would be reported as an edit.
  change_notify_ = false;
  SetText(vellix::Utf8ToWide(text.c_str()).c_str());
  change_notify_ = reports;
  if (owner_) owner_->FocusContainer();
  return true;
}

// Here the record follows the screen: the control moves and its new rectangle is stored. SetOffset
// and SetScale go the other way and place the control from the stored box.
void CTextTool3UI::MoveBy(int dx, int dy) {
  RECT r = m_rcItem;
  OffsetRect(&r, dx, dy);
  Place(r);
  BoxFromRect(r);
}

void CTextTool3UI::SetOffset(int offset) {
  offset_ = offset;
  Place(BoxRect());
}

void CTextTool3UI::SetScale(float scale) {
  scale_ = scale;
  Place(BoxRect());
  // Before DoInit the font can wait, since DoInit applies it with the scale stored above.
  if (initialised_) ApplyFont();
}

int CTextTool3UI::HitTest(int x, int y) { return BoxHitTest(m_rcItem, GetInset().left, x, y); }

void CTextTool3UI::SetState(int state) {
  state_ = state;
  Invalidate();
}

}  // namespace DuiLib3
