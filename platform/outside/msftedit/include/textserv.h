// The windowless rich-edit text services of "msftedit.dll" (here
// libmsftedit.so): a text object that edits and draws inside a window that
// belongs to its host. The host answers for the window, the caret, timers
// and the formats through ITextHost; the object is driven through
// ITextServices, mostly with edit messages sent by TxSendMessage.
//
// Behind the interface is one plain-text model: paragraphs ended by '\r',
// wrapped at the client width, a caret and a selection, one character and
// one paragraph format for all of the text. Positions count UTF-16 units,
// as the messages of code page 1200 do.
#pragma once

#include <gdi/gdi.h>
#include <win32/com.h>
#include <win32/ime.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

// --- Edit messages ---------------------------------------------------------
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLL 0x00B5
#define EM_SCROLLCARET 0x00B7
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_GETPARAFORMAT (WM_USER + 61)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETPARAFORMAT (WM_USER + 71)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EM_GETTEXTEX (WM_USER + 94)
#define EM_GETTEXTLENGTHEX (WM_USER + 95)
#define EM_SETLANGOPTIONS (WM_USER + 120)
#define EM_GETLANGOPTIONS (WM_USER + 121)
#define EM_GETSCROLLPOS (WM_USER + 221)
#define EM_SETSCROLLPOS (WM_USER + 222)

// Scroll requests (WM_VSCROLL) and bars.
#ifndef SB_LINEUP
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
#define SB_HORZ 0
#define SB_VERT 1
#endif

// Edit styles a host answers in TxGetScrollBars: with ES_AUTOVSCROLL the
// text scrolls to keep the caret in view.
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_DISABLENOSCROLL 0x2000L

// --- Notifications (TxNotify) and the event mask -----------------------------
#define EN_CHANGE 0x0300
#define EN_MSGFILTER 0x0700
#define EN_REQUESTRESIZE 0x0701
#define EN_SELCHANGE 0x0702
#define EN_DROPFILES 0x0703
#define EN_PROTECTED 0x0704
#define EN_LINK 0x070B

#define ENM_NONE 0x00000000
#define ENM_CHANGE 0x00000001
#define ENM_UPDATE 0x00000002
#define ENM_SCROLL 0x00000004
#define ENM_KEYEVENTS 0x00010000
#define ENM_MOUSEEVENTS 0x00020000
#define ENM_REQUESTRESIZE 0x00040000
#define ENM_SELCHANGE 0x00080000
#define ENM_PROTECTED 0x00200000

// --- Character and paragraph formats ---------------------------------------
#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_UNDERLINE 0x00000004
#define CFM_STRIKEOUT 0x00000008
#define CFM_CHARSET 0x08000000
#define CFM_FACE 0x20000000
#define CFM_COLOR 0x40000000
#define CFM_SIZE 0x80000000
#define CFM_WEIGHT 0x00400000
#define CFE_BOLD 0x00000001
#define CFE_ITALIC 0x00000002
#define CFE_UNDERLINE 0x00000004
#define CFE_STRIKEOUT 0x00000008
#define CFE_AUTOCOLOR 0x40000000
#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_ALL 0x0004

#define LF_FACESIZE 32

// Faces are 16-bit units as the format's binary layout has them.
struct CHARFORMAT2W {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char16_t szFaceName[LF_FACESIZE];
  WORD wWeight;
  SHORT sSpacing;
  COLORREF crBackColor;
  LCID lcid;
  DWORD dwCookie;
  SHORT sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bUnderlineColor;
};
static_assert(sizeof(CHARFORMAT2W) == 116, "the character format is 116 bytes");
typedef CHARFORMAT2W CHARFORMATW;

#define PFM_STARTINDENT 0x00000001
#define PFM_RIGHTINDENT 0x00000002
#define PFM_OFFSET 0x00000004
#define PFM_ALIGNMENT 0x00000008
#define PFM_TABSTOPS 0x00000010
#define PFM_NUMBERING 0x00000020
#define PFM_ALL2 0xC0FFFFFF
#define PFA_LEFT 1
#define PFA_RIGHT 2
#define PFA_CENTER 3
#define MAX_TAB_STOPS 32

struct PARAFORMAT2 {
  UINT cbSize;
  DWORD dwMask;
  WORD wNumbering;
  WORD wEffects;
  LONG dxStartIndent;
  LONG dxRightIndent;
  LONG dxOffset;
  WORD wAlignment;
  SHORT cTabCount;
  LONG rgxTabs[MAX_TAB_STOPS];
  LONG dySpaceBefore;
  LONG dySpaceAfter;
  LONG dyLineSpacing;
  SHORT sStyle;
  BYTE bLineSpacingRule;
  BYTE bOutlineLevel;
  WORD wShadingWeight;
  WORD wShadingStyle;
  WORD wNumberingStart;
  WORD wNumberingStyle;
  WORD wNumberingTab;
  WORD wBorderSpace;
  WORD wBorderWidth;
  WORD wBorders;
};
typedef PARAFORMAT2 PARAFORMAT;

// --- Text in and out ---------------------------------------------------------
struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};

// For EM_GETTEXTRANGE: lpstrText must hold cpMax - cpMin units and a NUL.
struct TEXTRANGEW {
  CHARRANGE chrg;
  LPWSTR lpstrText;
};

#define GT_DEFAULT 0
#define GT_USECRLF 1
#define GTL_DEFAULT 0
#define GTL_USECRLF 1
#define GTL_PRECISE 2
#define GTL_NUMCHARS 8
#define CP_UNICODE_UTF16 1200

// With code page 1200 the buffer receives char16_t units; cb is its size
// in bytes, the NUL included.
struct GETTEXTEX {
  DWORD cb;
  DWORD flags;
  UINT codepage;
  LPCSTR lpDefaultChar;
  BOOL* lpUsedDefChar;
};

struct GETTEXTLENGTHEX {
  DWORD flags;
  UINT codepage;
};

// --- Host properties ---------------------------------------------------------
#define TXTBIT_RICHTEXT 0x00000001
#define TXTBIT_MULTILINE 0x00000002
#define TXTBIT_READONLY 0x00000004
#define TXTBIT_SHOWACCELERATOR 0x00000008
#define TXTBIT_USEPASSWORD 0x00000010
#define TXTBIT_HIDESELECTION 0x00000020
#define TXTBIT_SAVESELECTION 0x00000040
#define TXTBIT_AUTOWORDSEL 0x00000080
#define TXTBIT_VERTICAL 0x00000100
#define TXTBIT_SELBARCHANGE 0x00000200
#define TXTBIT_WORDWRAP 0x00000400
#define TXTBIT_ALLOWBEEP 0x00000800
#define TXTBIT_DISABLEDRAG 0x00001000
#define TXTBIT_VIEWINSETCHANGE 0x00002000
#define TXTBIT_BACKSTYLECHANGE 0x00004000
#define TXTBIT_MAXLENGTHCHANGE 0x00008000
#define TXTBIT_SCROLLBARCHANGE 0x00010000
#define TXTBIT_CHARFORMATCHANGE 0x00020000
#define TXTBIT_PARAFORMATCHANGE 0x00040000
#define TXTBIT_EXTENTCHANGE 0x00080000
#define TXTBIT_CLIENTRECTCHANGE 0x00100000

enum TXTBACKSTYLE { TXTBACK_TRANSPARENT = 0, TXTBACK_OPAQUE = 1 };

#define TXTNS_FITTOCONTENT 1
#define TXTVIEW_ACTIVE 0
#define TXTVIEW_INACTIVE (-1)
#define DVASPECT_CONTENT 1
#define HITRESULT_OUTSIDE 0
#define HITRESULT_HIT 3

typedef RECT RECTL;
typedef const RECT* LPCRECTL;
typedef SIZE SIZEL;
typedef SIZE* LPSIZEL;

// Hosts load the library by name, so the identifiers live here.
inline const IID IID_ITextServices = {0x8D33F740, 0xCF58, 0x11CE, {0xA8, 0x89, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
inline const IID IID_ITextHost = {0x13E670F4, 0x1A5A, 0x11CF, {0xAB, 0xEB, 0x00, 0xAA, 0x00, 0xB6, 0x5E, 0xA1}};

#ifndef COLOR_WINDOWTEXT
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_GRAYTEXT 17
#endif

struct ITextServices : IUnknown {
  virtual HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) = 0;
  virtual HRESULT TxDraw(DWORD aspect, LONG index, void* aspect_info, void* target_device, HDC draw, HDC target,
                         LPCRECTL bounds, LPCRECTL meta_bounds, LPRECT update, BOOL (*keep_going)(DWORD),
                         DWORD keep_going_arg, LONG view) = 0;
  virtual HRESULT TxGetHScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) = 0;
  virtual HRESULT TxGetVScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) = 0;
  virtual HRESULT OnTxSetCursor(DWORD aspect, LONG index, void* aspect_info, void* target_device, HDC draw,
                                HDC target, LPCRECT client, INT x, INT y) = 0;
  virtual HRESULT TxQueryHitPoint(DWORD aspect, LONG index, void* aspect_info, void* target_device, HDC draw,
                                  HDC target, LPCRECT client, INT x, INT y, DWORD* hit) = 0;
  virtual HRESULT OnTxInPlaceActivate(LPCRECT client) = 0;
  virtual HRESULT OnTxInPlaceDeactivate() = 0;
  virtual HRESULT OnTxUIActivate() = 0;
  virtual HRESULT OnTxUIDeactivate() = 0;
  virtual HRESULT TxGetText(BSTR* text) = 0;
  virtual HRESULT TxSetText(LPCWSTR text) = 0;
  virtual HRESULT TxGetCurTargetX(LONG* x) = 0;
  virtual HRESULT TxGetBaseLinePos(LONG* pos) = 0;
  // In: *width, *height the space offered (pixels); out: the size the text
  // needs there.
  virtual HRESULT TxGetNaturalSize(DWORD aspect, HDC draw, HDC target, void* target_device, DWORD mode,
                                   const SIZEL* extent, LONG* width, LONG* height) = 0;
  virtual HRESULT TxGetDropTarget(void** target) = 0;
  virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
  virtual HRESULT TxGetCachedSize(DWORD* width, DWORD* height) = 0;

 protected:
  ~ITextServices() = default;
};

struct ITextHost : IUnknown {
  virtual HDC TxGetDC() = 0;
  virtual INT TxReleaseDC(HDC dc) = 0;
  virtual BOOL TxShowScrollBar(INT bar, BOOL show) = 0;
  virtual BOOL TxEnableScrollBar(INT bar, INT arrows) = 0;
  virtual BOOL TxSetScrollRange(INT bar, LONG min, INT max, BOOL redraw) = 0;
  virtual BOOL TxSetScrollPos(INT bar, INT pos, BOOL redraw) = 0;
  virtual void TxInvalidateRect(LPCRECT rect, BOOL erase) = 0;
  virtual void TxViewChange(BOOL update) = 0;
  virtual BOOL TxCreateCaret(HBITMAP shape, INT width, INT height) = 0;
  virtual BOOL TxShowCaret(BOOL show) = 0;
  virtual BOOL TxSetCaretPos(INT x, INT y) = 0;
  virtual BOOL TxSetTimer(UINT id, UINT timeout) = 0;
  virtual void TxKillTimer(UINT id) = 0;
  virtual void TxScrollWindowEx(INT dx, INT dy, LPCRECT scroll, LPCRECT clip, HRGN update_region, LPRECT update,
                                UINT flags) = 0;
  virtual void TxSetCapture(BOOL capture) = 0;
  virtual void TxSetFocus() = 0;
  virtual void TxSetCursor(HCURSOR cursor, BOOL text) = 0;
  virtual BOOL TxScreenToClient(LPPOINT point) = 0;
  virtual BOOL TxClientToScreen(LPPOINT point) = 0;
  virtual HRESULT TxActivate(LONG* old_state) = 0;
  virtual HRESULT TxDeactivate(LONG new_state) = 0;
  virtual HRESULT TxGetClientRect(LPRECT client) = 0;
  virtual HRESULT TxGetViewInset(LPRECT inset) = 0;
  virtual HRESULT TxGetCharFormat(const CHARFORMATW** format) = 0;
  virtual HRESULT TxGetParaFormat(const PARAFORMAT** format) = 0;
  virtual COLORREF TxGetSysColor(int index) = 0;
  virtual HRESULT TxGetBackStyle(TXTBACKSTYLE* style) = 0;
  virtual HRESULT TxGetMaxLength(DWORD* length) = 0;
  virtual HRESULT TxGetScrollBars(DWORD* bars) = 0;
  virtual HRESULT TxGetPasswordChar(WCHAR* ch) = 0;
  virtual HRESULT TxGetAcceleratorPos(LONG* pos) = 0;
  virtual HRESULT TxGetExtent(LPSIZEL extent) = 0;
  virtual HRESULT OnTxCharFormatChange(const CHARFORMATW* format) = 0;
  virtual HRESULT OnTxParaFormatChange(const PARAFORMAT* format) = 0;
  virtual HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
  virtual HRESULT TxNotify(DWORD notification, void* data) = 0;
  virtual HIMC TxImmGetContext() = 0;
  virtual void TxImmReleaseContext(HIMC context) = 0;
  virtual HRESULT TxGetSelectionBarWidth(LONG* width) = 0;

 protected:
  ~ITextHost() = default;
};

// The library's one export. The object keeps `host` without a reference of
// its own (the host owns it); *unknown gets the object's IUnknown.
typedef HRESULT (*PCreateTextServices)(IUnknown* outer, ITextHost* host, IUnknown** unknown);
