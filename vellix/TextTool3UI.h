// The canvas's typed text box (shape 5): a floating kit container that
// edits plain text through the windowless rich-edit text services
// ("msftedit.dll") hosted by its own text host. Its font follows the
// canvas scale, it grows to fit its text, draws the text with per-pixel
// alpha onto the layered canvas and draws its own caret there.
#pragma once

#include <textserv.h>

#include <string>
#include <vector>

#include "ToolBase.h"

namespace vellix {
class MainCanvas;
}

namespace DuiLib3 {

class CTextTool3UI;

// The text services' host for one box: the window, caret, timers and
// formats come from the box and its paint manager.
class CTxtWinHost : public ITextHost {
 public:
  CTxtWinHost() = default;
  virtual ~CTxtWinHost();
  // False (the host unusable) when the library, its entry or the text
  // services interface is missing.
  bool Init(CTextTool3UI* box);
  ITextServices* services() const { return services_; }

  // The library the services come from; process-wide, "msftedit.dll"
  // unless a test hides it behind another name.
  static void SetServicesLibrary(const wchar_t* name);

  void SetClientRect(const RECT& rc);
  const RECT& client() const { return client_; }
  CHARFORMAT2W& char_format() { return cf_; }
  PARAFORMAT2& para_format() { return pf_; }
  void SetReadOnly(bool read_only);
  void SetMaxLength(LONG length) { max_length_ = length; }
  bool captured() const { return captured_; }

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

  HDC TxGetDC() override;
  INT TxReleaseDC(HDC) override { return 1; }
  BOOL TxShowScrollBar(INT, BOOL) override { return TRUE; }
  BOOL TxEnableScrollBar(INT, INT) override { return TRUE; }
  BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return TRUE; }
  BOOL TxSetScrollPos(INT, INT, BOOL) override { return TRUE; }
  void TxInvalidateRect(LPCRECT rect, BOOL erase) override;
  void TxViewChange(BOOL) override {}
  BOOL TxCreateCaret(HBITMAP shape, INT width, INT height) override;
  BOOL TxShowCaret(BOOL show) override;
  BOOL TxSetCaretPos(INT x, INT y) override;
  BOOL TxSetTimer(UINT id, UINT timeout) override;
  void TxKillTimer(UINT id) override;
  void TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) override {}
  void TxSetCapture(BOOL capture) override;
  void TxSetFocus() override;
  void TxSetCursor(HCURSOR cursor, BOOL) override { ::SetCursor(cursor); }
  BOOL TxScreenToClient(LPPOINT point) override;
  BOOL TxClientToScreen(LPPOINT point) override;
  HRESULT TxActivate(LONG* old_state) override;
  HRESULT TxDeactivate(LONG) override { return S_OK; }
  HRESULT TxGetClientRect(LPRECT client) override;
  HRESULT TxGetViewInset(LPRECT inset) override;
  HRESULT TxGetCharFormat(const CHARFORMATW** format) override;
  HRESULT TxGetParaFormat(const PARAFORMAT** format) override;
  COLORREF TxGetSysColor(int index) override;
  HRESULT TxGetBackStyle(TXTBACKSTYLE* style) override;
  HRESULT TxGetMaxLength(DWORD* length) override;
  HRESULT TxGetScrollBars(DWORD* bars) override;
  HRESULT TxGetPasswordChar(WCHAR* ch) override;
  HRESULT TxGetAcceleratorPos(LONG* pos) override;
  HRESULT TxGetExtent(LPSIZEL extent) override;
  HRESULT OnTxCharFormatChange(const CHARFORMATW*) override { return S_OK; }
  HRESULT OnTxParaFormatChange(const PARAFORMAT*) override { return S_OK; }
  HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override;
  HRESULT TxNotify(DWORD notification, void* data) override;
  HIMC TxImmGetContext() override;
  void TxImmReleaseContext(HIMC context) override;
  HRESULT TxGetSelectionBarWidth(LONG* width) override;

 private:
  HWND Window() const;

  ComRefCount refs_;
  CTextTool3UI* box_ = nullptr;
  ITextServices* services_ = nullptr;
  RECT client_{0, 0, 0, 0};
  SIZEL extent_{0, 0};  // HIMETRIC
  CHARFORMAT2W cf_{};
  PARAFORMAT2 pf_{};
  bool rich_ = false, multiline_ = true, read_only_ = false, word_wrap_ = true;
  bool in_place_active_ = true, transparent_ = true;
  LONG max_length_ = 32767;
  LONG accelerator_pos_ = -1;
  bool captured_ = false;
};

class CTextTool3UI : public vellix::PlacedContainerUI,
                     public DuiLib::IMessageFilterUI,
                     public DuiLib::INotifyUI,
                     public vellix::ToolBase {
 public:
  static constexpr UINT kCaretTimer = 241;
  static constexpr int kTextLimit = 150;

  // A new box, owned by the caller; its text services come with DoInit.
  static CTextTool3UI* Create(uint32_t colour, int size_code, float scale);
  // The font height in board units for a size code: 160, 200, 240, else 16.
  static int WidthForSizeCode(int size_code);

  CTextTool3UI(uint32_t colour, int width);
  ~CTextTool3UI() override;

  // One line of text as the box shows it: "1" measured in font 1 at the
  // box's pixel height, its bottom grown by the side insets.
  RECT MeasureLine();
  void SetOwner(vellix::MainCanvas* owner) { owner_ = owner; }
  vellix::MainCanvas* owner() const { return owner_; }
  void SetReadOnly(bool read_only);
  bool IsReadOnly() const { return read_only_; }
  void SetChangeNotify(bool on) { change_notify_ = on; }
  bool ChangeNotify() const { return change_notify_; }
  bool HasTextServices() const { return host_ != nullptr; }
  // The whole text through the services (empty without them).
  DuiLib::CDuiString GetText() const override;
  void SetText(LPCTSTR text) override;
  void FitToText();
  HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const;

  // The text layer as DoPaint blends it: the text drawn over 0 and over
  // 254, alpha from the difference. Premultiplied BGRA of `rc`.
  bool RenderText(const RECT& rc, std::vector<uint8_t>* bgra);

  // The drawn caret (layered windows).
  const RECT& caret_rect() const { return caret_; }
  bool caret_shown() const { return caret_shown_; }
  bool caret_phase() const { return caret_phase_; }
  bool focused_mark() const { return focused_; }
  int font_height() const { return font_height_; }

  // ToolBase
  void ToJson(Json::Value* out) override;
  bool FromJson(const Json::Value& record) override;
  void MoveBy(int dx, int dy) override;
  void SetOffset(int offset) override;
  void SetScale(float scale) override;
  int HitTest(int x, int y) override;
  void SetState(int state) override;
  DuiLib::CControlUI* Control() override { return this; }
  void Place(const RECT& rc) override { PlaceRect(rc); }

  // The kit
  LPCTSTR GetClass() const override { return _T("TextTool3UI"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override;
  void DoInit() override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintBorder(HDC hDC) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetEnabled(bool enable = true) override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  SIZE EstimateSize(SIZE available) override { return CControlUI::EstimateSize(available); }
  void SetScrollPos(SIZE pos) override { CContainerUI::SetScrollPos(pos); }
  void LineDown() override { CContainerUI::LineDown(); }
  LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnTxNotify(DWORD notification, void* data);

  // From the host.
  void OnCreateCaret(int width, int height);
  void OnShowCaret(bool show);
  void OnSetCaretPos(int x, int y);

 private:
  void ApplyFont();
  void ApplyTextColour(uint32_t argb);
  void InvalidateCaret();
  bool Drawncaret() const;

  CTxtWinHost* host_ = nullptr;
  bool want_tab_ = true, want_return_ = true, want_ctrl_return_ = true;
  bool rich_ = false, read_only_ = false, word_wrap_ = false;
  uint32_t text_colour_;
  int font_ = 1;
  int limit_ = kTextLimit;
  RECT text_padding_{3, 3, 3, 3};
  std::wstring tip_;
  uint32_t tip_colour_ = 0xFFBAC0C5;
  bool focused_ = false;
  bool change_notify_ = true;
  bool initialised_ = false;
  vellix::MainCanvas* owner_ = nullptr;
  DuiLib::CPaintManagerUI* registered_with_ = nullptr;
  RECT caret_{0, 0, 0, 0};
  bool caret_shown_ = false, caret_phase_ = false;
  int font_height_ = 0;
};

}  // namespace DuiLib3
