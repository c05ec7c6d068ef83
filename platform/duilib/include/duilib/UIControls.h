// The standard controls.
#pragma once

#include "duilib/UIControl.h"

// Supplies the controls a user reads, clicks, types into or watches, built in layers on
// CControlUI. The label holds text, font, colour and padding; the button adds a state and images,
// and the option adds a selected flag and a group name. The edit branches off the label with a
// caret and a selection, and the rich edit keeps that interface but hands text and messages to the
// windowless text services. The progress bar supplies the value range that the slider makes
// draggable. The scroll bar and the animation stand directly on CControlUI. The text interfaces
// are used only as pointers, so declaring them suffices.
struct ITextServices;
struct ITextHost;

namespace DuiLib {

class CLabelUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return _T("LabelUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetTextStyle(UINT uStyle);
  UINT GetTextStyle() const { return m_uTextStyle; }
  // Virtual, like SetFont, because the rich edit has to pass the change on to its text services; a
  // call through a label pointer must reach that version.
  virtual void SetTextColor(DWORD dwTextColor);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor);
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  virtual void SetFont(int index);
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc);
  // Markup text: the tags ({b}, <c #FF0000>, ...) are not drawn.
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool bShowHtml = true);
  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;
  // Only stores the flag. A control that is already laid out keeps its size until its next layout.
  void SetAutoCalcWidth(bool bAuto) { m_bAutoCalcWidth = bAuto; }

 protected:
  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  // An index, with -1 for no font chosen. GetFont can therefore return -1, which must not be used
  // unchecked as a position in a font list.
  int m_iFont = -1;
  // DrawText honours DT_VCENTER only together with DT_SINGLELINE, so dropping the second flag also
  // loses the vertical centring.
  UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT m_rcTextPadding{0, 0, 0, 0};
  bool m_bAutoCalcWidth = false;
  bool m_bShowHtml = false;
};

class CTextUI : public CLabelUI {
 public:
  // Assigns instead of adding a flag: the label's DT_SINGLELINE has to go, or the text would not
  // break into lines.
  CTextUI() { m_uTextStyle = DT_WORDBREAK; }
  LPCTSTR GetClass() const override { return _T("TextUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;
};

class CButtonUI : public CLabelUI {
 public:
  // Runs after the label's own default has been set and replaces it, adding DT_CENTER so that the
  // caption is centred both ways.
  CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }
  LPCTSTR GetClass() const override { return _T("ButtonUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  bool Activate() override;
  // A button carries m_uButtonState besides the base's enabled flag, so enabling and disabling has
  // a second value to keep in step.
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  LPCTSTR GetNormalImage() const { return m_sNormalImage; }
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage() const { return m_sHotImage; }
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetPushedImage() const { return m_sPushedImage; }
  void SetPushedImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
  void SetDisabledImage(LPCTSTR pStrImage);
  // This setter and the two after it only store the colour and do not invalidate, so a change made
  // while the button is on screen shows at its next repaint.
  void SetHotTextColor(DWORD dwColor) { m_dwHotTextColor = dwColor; }
  void SetPushedTextColor(DWORD dwColor) { m_dwPushedTextColor = dwColor; }
  void SetHotBkColor(DWORD dwColor) { m_dwHotBkColor = dwColor; }
  UINT GetButtonState() const { return m_uButtonState; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  // Starts at 0, with no state set. COptionUI inherits it, so an option has this state in addition
  // to its selected flag.
  UINT m_uButtonState = 0;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  DWORD m_dwHotBkColor = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sHotForeImage;
  CDuiString m_sPushedImage;
  CDuiString m_sPushedForeImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
};

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  LPCTSTR GetClass() const override { return _T("OptionUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  LPCTSTR GetSelectedImage() const { return m_sSelectedImage; }
  // Stores first and invalidates second, so the repaint this asks for finds the new image. The
  // colour setters below store without invalidating.
  void SetSelectedImage(LPCTSTR pStrImage) {
    m_sSelectedImage = pStrImage;
    Invalidate();
  }
  void SetSelectedTextColor(DWORD dwTextColor) { m_dwSelectedTextColor = dwTextColor; }
  void SetSelectedBkColor(DWORD dwBkColor) { m_dwSelectedBkColor = dwBkColor; }
  LPCTSTR GetGroup() const { return m_sGroupName; }
  // Called without an argument it passes null and not an empty string, so the implementation has
  // to accept null as "no group".
  void SetGroup(LPCTSTR pStrGroupName = nullptr);
  bool IsSelected() const { return m_bSelected; }
  // Pass false for bTriggerEvent to change the state without the event, for instance when the
  // program brings the option in line with its own data and must not react to itself.
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 protected:
  bool m_bSelected = false;
  // The group is held by name only. The option has no pointers to the others in it, so a change of
  // name moves just this one.
  CDuiString m_sGroupName;
  DWORD m_dwSelectedBkColor = 0;
  DWORD m_dwSelectedTextColor = 0;
  CDuiString m_sSelectedImage;
  CDuiString m_sSelectedHotImage;
  CDuiString m_sForeImageSelected;
};

// One-line text entry drawn by the kit itself: typing, backspace, delete,
// caret keys, a password character, a tip shown while empty.
class CEditUI : public CLabelUI {
 public:
  CEditUI();
  LPCTSTR GetClass() const override { return _T("EditUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void SetEnabled(bool bEnable = true) override;
  void SetText(LPCTSTR pstrText) override;
  // Stores the limit without touching the text, so text that is already longer stays as it is. The
  // rich edit overrides this.
  virtual void SetMaxChar(UINT uMax) { m_uMaxChar = uMax; }
  UINT GetMaxChar() const { return m_uMaxChar; }
  virtual void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
  bool IsReadOnly() const { return m_bReadOnly; }
  virtual void SetPasswordMode(bool bPasswordMode);
  bool IsPasswordMode() const { return m_bPasswordMode; }
  void SetPasswordChar(TCHAR cPasswordChar);
  TCHAR GetPasswordChar() const { return m_cPasswordChar; }
  // Only stores the flag; text already present is not checked against it.
  void SetNumberOnly(bool bNumberOnly) { m_bNumberOnly = bNumberOnly; }
  bool IsNumberOnly() const { return m_bNumberOnly; }
  // No repaint is asked for here, so a tip changed while the empty field is showing appears at the
  // next paint.
  void SetTipValue(LPCTSTR pStrTipValue) { m_sTipValue = pStrTipValue; }
  LPCTSTR GetTipValue() const { return m_sTipValue; }
  void SetTipValueColor(DWORD dwColor) { m_dwTipValueColor = dwColor; }
  virtual void SetSel(long nStartChar, long nEndChar);
  // An end of -1 stands for the end of the text, as in the EM_SETSEL message: for "hello" this
  // covers 0 to 5. SetSel is virtual, so on a rich edit the call goes to its text services.
  void SetSelAll() { SetSel(0, -1); }
  int GetCaretPos() const { return m_nCaret; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 protected:
  void InsertText(const std::wstring& s);
  // Puts the thread's caret, and with it the input method's window, where
  // the next character goes.
  void PlaceCaret(const RECT& rcText);
  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  bool m_bNumberOnly = false;
  TCHAR m_cPasswordChar = _T('*');
  CDuiString m_sTipValue;
  DWORD m_dwTipValueColor = 0xFFBAC0C5;
  DWORD m_dwEditbkColor = 0xFFFFFFFF;
  int m_nCaret = 0;
  // No separate end is stored: the selection is what lies between this and m_nCaret. With 2 here
  // and the caret at 5 it covers three characters; when both are equal nothing is selected.
  int m_nSelStart = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
  // The edit derives from the label and not from the button, so it needs a state and state images
  // of its own.
  UINT m_uButtonState = 0;
};

class CTxtWinHost;

// Multi-line rich text on the windowless text services ("msftedit.dll"):
// typing, the mouse, selection, the clipboard, undo, scrolling, embedded
// picture objects and drops all go through them, and the text services'
// messages reach them through TxSendMessage. "return" on Enter unless it
// wants returns. Without the library it is drawn by the kit itself, as
// plain text, and its messages answer S_FALSE.
class CRichEditUI : public CEditUI, public IMessageFilterUI {
 public:
  CRichEditUI();
  ~CRichEditUI() override;
  LPCTSTR GetClass() const override { return _T("RichEditUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  bool IsMultiLine() const { return m_bMultiLine; }
  void SetMultiLine(bool b);
  bool IsWantReturn() const { return m_bWantReturn; }
  // The Want setters only store their flag; it counts from the next key that is handled.
  void SetWantReturn(bool b) { m_bWantReturn = b; }
  bool IsWantTab() const { return m_bWantTab; }
  void SetWantTab(bool b) { m_bWantTab = b; }
  bool IsWantCtrlReturn() const { return m_bWantCtrlReturn; }
  void SetWantCtrlReturn(bool b) { m_bWantCtrlReturn = b; }
  bool IsRich() const { return m_bRich; }
  void SetRich(bool b);
  bool IsAutoVScroll() const { return m_bAutoVScroll; }
  void SetAutoVScroll(bool b);
  void SetTextColor(DWORD dwTextColor) override;
  void SetFont(int index) override;
  void SetReadOnly(bool bReadOnly) override;
  void SetMaxChar(UINT uMax) override;
  void SetPasswordMode(bool bPasswordMode) override;
  void SetSel(long nStartChar, long nEndChar) override;
  // The whole text, the caret at its end, cut at the character limit. The
  // program's text, set or appended, sends no "textchanged"; typing,
  // pasting and the edit messages do.
  void SetText(LPCTSTR pstrText) override;
  // Overrides the base getter because typed text lives in the text services, where the user
  // changes it without going through SetText.
  CDuiString GetText() const override;
  void AppendText(LPCTSTR pstrText);
  int GetTextLength() const;
  void SetEnabled(bool bEnable = true) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void PaintText(HDC hDC) override;
  // Comes from IMessageFilterUI. bHandled is an output: it tells the caller whether the message
  // was consumed, separately from the returned result.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

  // The windowless text services and their host; null while the control
  // is not initialised or the library is missing.
  ITextServices* GetTextServices() const;
  ITextHost* GetTextHost() const;
  // There are two answers: the HRESULT tells how the call went, and the message's own result goes
  // to the last parameter. S_FALSE is a success code, so SUCCEEDED is true for it; compare with
  // S_OK to know that the message was really processed.
  HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const;
  // The text area: the control less its inset and its text padding.
  RECT GetTextRect() const;
  // A rich edit is not a container, so this inset is its own member and not the one CContainerUI
  // has.
  RECT GetInset() const { return m_rcInset; }
  void SetInset(RECT rc);
  // From the host.
  void OnTxNotify(DWORD notification, void* data);

  // The library the text services come from; process-wide, "msftedit.dll"
  // unless a test hides it behind another name.
  static void SetTextServicesLibrary(LPCTSTR name);

 protected:
  // The text services keep their own formatting, so the label's font and colour members have no
  // effect on rich text until they are handed over.
  void ApplyCharFormat();
  void ApplyParaFormat();

  // The type is only declared here. Code that deletes the host or uses its members needs the full
  // definition, since deleting an incomplete type skips its destructor.
  CTxtWinHost* m_pTwh = nullptr;
  // Held apart from m_pManager, which SetManager can change, so that the message filter can be
  // withdrawn from the same manager it was given to.
  CPaintManagerUI* m_pFilterOf = nullptr;
  // Attributes may arrive before DoInit, when there are no text services yet. Until then a setter
  // can only keep its value in a member for later.
  bool m_bInited = false;
  // Must be raised before the text goes in and lowered afterwards, because change notices can
  // reach OnTxNotify while the call is still running and would otherwise send "textchanged".
  bool m_bQuiet = false;  // the program's own text is going in
  bool m_bMultiLine = true;
  bool m_bWantReturn = false;
  bool m_bWantTab = false;
  bool m_bWantCtrlReturn = false;
  bool m_bRich = true;
  bool m_bAutoVScroll = false;
  RECT m_rcInset{0, 0, 0, 0};  // as a container's: around the text padding
};

class CProgressUI : public CLabelUI {
 public:
  // DT_VCENTER is left out here, unlike in the label and the button, and DrawText then aligns to
  // the top of the rectangle it is given.
  CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER; }
  LPCTSTR GetClass() const override { return _T("ProgressUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true);
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int nMin);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int nMax);
  int GetValue() const { return m_nValue; }
  void SetValue(int nValue);
  // Hides the base getter of the same name but reads the same inherited member, so both give the
  // same image.
  LPCTSTR GetForeImage() const { return m_sForeImage; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  bool m_bHorizontal = true;
  // With the default limits of 0 and 100 a value reads as a percentage. Code that divides by the
  // span has to allow for both limits being equal.
  int m_nMax = 100;
  int m_nMin = 0;
  int m_nValue = 0;
  DWORD m_dwForeColor = 0;
};

class CSliderUI : public CProgressUI {
 public:
  CSliderUI();
  LPCTSTR GetClass() const override { return _T("SliderUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void SetEnabled(bool bEnable = true) override;
  int GetChangeStep() const { return m_nStep; }
  void SetChangeStep(int step) { m_nStep = step; }
  void SetThumbSize(SIZE szXY) { m_szThumb = szXY; }
  // Returned by value and not kept as a member: no thumb rectangle is stored that could fall
  // behind the value or the control's position.
  RECT GetThumbRect() const;
  void SetThumbImage(LPCTSTR pStrImage) { m_sThumbImage = pStrImage; }
  // Sends "movevaluechanged" while the thumb is dragged.
  void SetCanSendMove(bool bCanSend) { m_bSendMove = bCanSend; }
  bool GetCanSendMove() const { return m_bSendMove; }
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  // The way back from a mouse point to a value. It is const, so the caller still has to store the
  // result and send any notification.
  int ValueAt(POINT pt) const;
  SIZE m_szThumb{10, 10};
  UINT m_uButtonState = 0;
  int m_nStep = 1;
  // Off by default, so a program that wants to follow the thumb during a drag has to turn it on.
  bool m_bSendMove = false;
  CDuiString m_sThumbImage;
  CDuiString m_sThumbHotImage;
  CDuiString m_sThumbPushedImage;
  DWORD m_dwThumbColor = 0xFF888888;
};

class CScrollBarUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return _T("ScrollBarUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  CContainerUI* GetOwner() const { return m_pOwner; }
  // A plain back pointer, stored as given and distinct from the parent. The bar does not own the
  // container, so it must be cleared or outlived by it.
  void SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true);
  int GetScrollRange() const { return m_nRange; }
  void SetScrollRange(int nRange);
  int GetScrollPos() const { return m_nScrollPos; }
  void SetScrollPos(int nPos);
  int GetLineSize() const { return m_nLineSize; }
  // Takes effect at the next line step; neither position nor range changes here.
  void SetLineSize(int nSize) { m_nLineSize = nSize; }
  RECT GetThumbRect() const;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  // False makes a new bar vertical, whereas a progress bar or slider starts out horizontal.
  bool m_bHorizontal = false;
  int m_nRange = 100;
  int m_nScrollPos = 0;
  int m_nLineSize = 8;
  CContainerUI* m_pOwner = nullptr;
  bool m_bDragging = false;
  // This point and m_nLastScrollPos belong together: a drag is measured from the mouse position
  // and the scroll position that went with it, so they must be set as a pair.
  POINT m_ptLastMouse{0, 0};
  int m_nLastScrollPos = 0;
  DWORD m_dwThumbColor = 0xFFC0C0C0;
};

// A picture from the skin with its frames and delays; frames advance on a
// control timer while the control is visible. With "loop" false it plays
// once and stops back on its first frame.
class CGifAnimUI : public CControlUI {
 public:
  CGifAnimUI();
  ~CGifAnimUI() override;
  LPCTSTR GetClass() const override { return _T("GifAnimUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void SetVisible(bool bVisible = true) override;
  // Not virtual in CControlUI, so this version runs only when called on a CGifAnimUI; a call
  // through a base pointer sets the image name without it.
  void SetBkImage(LPCTSTR pStrImage);
  LPCTSTR GetBkImage() const { return m_sBkImage; }
  // Only stores the flag: it neither starts nor stops an animation. PlayGif and StopGif do that.
  void SetAutoPlay(bool bIsAuto = true) { m_bIsAutoPlay = bIsAuto; }
  bool IsAutoPlay() const { return m_bIsAutoPlay; }
  void SetAutoSize(bool bIsAuto = true) { m_bIsAutoSize = bIsAuto; }
  void SetLoop(bool bLoop = true) { m_bLoop = bLoop; }
  bool IsLoop() const { return m_bLoop; }
  bool IsPlaying() const { return m_bIsPlaying; }
  void PlayGif();
  void PauseGif();
  void StopGif();
  // Is 0 while nothing is loaded. GetCurrentFrame also gives 0 then, which is not a valid frame
  // index, so check the count first.
  UINT GetFrameCount() const { return static_cast<UINT>(m_frames.size()); }
  UINT GetCurrentFrame() const { return m_nFramePosition; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoEvent(TEventUI& event) override;
  // Replaces just the background step of painting, so the picture lies beneath whatever the later
  // steps draw.
  void PaintBkImage(HDC hDC) override;

 protected:
  void Load();
  void Free();
  std::vector<TImageInfo*> m_frames;
  // Runs parallel to m_frames: entry i is the delay of frame i, so both must be filled and cleared
  // together. With three frames, index 2 is the last; after it a looping picture goes on at 0.
  std::vector<UINT> m_delays;
  UINT m_nFramePosition = 0;
  bool m_bIsAutoPlay = true;
  bool m_bIsAutoSize = false;
  bool m_bIsPlaying = false;
  // Kept besides m_frames because an empty vector alone cannot tell a picture not yet loaded from
  // one that gave no frames.
  bool m_bLoaded = false;
  bool m_bLoop = true;
};

}  // namespace DuiLib
