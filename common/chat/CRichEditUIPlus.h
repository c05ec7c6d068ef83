// The rich edit on the windowless text services of "msftedit.dll"
// (control class "RichEditPlusUI", interface "RichEditPlus"): typing, the
// mouse, the clipboard, undo, embedded pictures and drops all go through
// the text services, hosted by CTxtWinHostPlus inside the control's
// window. Without the library it stays the kit's own drawn rich edit.
#pragma once

#include <UIlib.h>
#include <textserv.h>

namespace DuiLib {

class CRichEditUIPlus;

// The text services' host for one control: the window, caret, timers and
// formats come from the control and its paint manager.
class CTxtWinHostPlus : public ITextHost {
 public:
  CTxtWinHostPlus() = default;
  virtual ~CTxtWinHostPlus();
  // False (the host unusable) when the library, its entry or the text
  // services interface is missing.
  bool Init(CRichEditUIPlus* control);
  ITextServices* services() const { return services_; }

  void SetClientRect(const RECT& rc);
  const RECT& client() const { return client_; }
  CHARFORMAT2W& char_format() { return cf_; }
  PARAFORMAT2& para_format() { return pf_; }
  void SetProperty(DWORD bit, bool on);
  void SetMaxLength(LONG length);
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
  CRichEditUIPlus* control_ = nullptr;
  ITextServices* services_ = nullptr;
  RECT client_{0, 0, 0, 0};
  SIZEL extent_{0, 0};  // HIMETRIC
  CHARFORMAT2W cf_{};
  PARAFORMAT2 pf_{};
  DWORD bits_ = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
  LONG max_length_ = 32767;
  bool captured_ = false;
};

class CRichEditUIPlus : public CRichEditUI, public IMessageFilterUI {
 public:
  CRichEditUIPlus();
  ~CRichEditUIPlus() override;

  LPCTSTR GetClass() const override { return _T("RichEditPlusUI"); }
  LPVOID GetInterface(LPCTSTR name) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void PaintText(HDC hDC) override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  void SetText(LPCTSTR text) override;
  CDuiString GetText() const override;
  void SetEnabled(bool enable = true) override;
  LRESULT MessageHandler(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) override;

  ITextServices* GetTextServices() const override { return host_ ? host_->services() : nullptr; }
  ITextHost* GetTextHost() const override { return host_; }
  HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const override;

  // From the host.
  void OnTxNotify(DWORD notification, void* data);
  RECT TextRect() const;

 private:
  void ApplyFormats();

  CTxtWinHostPlus* host_ = nullptr;
  bool want_tab_ = false, want_ctrl_return_ = false, rich_ = true;
  bool initialised_ = false;
  CPaintManagerUI* registered_with_ = nullptr;
};

}  // namespace DuiLib
