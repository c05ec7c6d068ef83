// Window classes and windows, placement and show state, activation, focus
// and capture, monitors and system metrics, and the input state table.
// Headless: a window is a record in a process-wide registry, with no pixels;
// its client area is its whole window rectangle (no non-client frame).
#pragma once

#include <win32/types.h>

#ifndef ERROR_CLASS_ALREADY_EXISTS
// Each of these error codes is guarded, so a definition that an earlier header already made stands
// and this one is skipped instead of clashing with it.
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#endif
#ifndef ERROR_CLASS_DOES_NOT_EXIST
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif
#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#endif
#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif

// The calling convention is part of the type: a procedure written without CALLBACK may not convert
// to WNDPROC where that macro expands to one.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// By the Win32 contract the callback returns TRUE to go on and FALSE to end the enumeration early;
// the LPARAM is the caller's own value, handed through unchanged.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

// Packs a class atom into a string pointer. The WORD cast comes first and drops the bits above 16,
// so 0x1C001 becomes 0xC001, and the result passes IS_INTRESOURCE. It is a number in disguise and
// must not be read as a string.
#define MAKEINTATOM(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// True when nothing is set above the low 16 bits: 0xC001 >> 16 is 0, while a real string address
// is larger. Null passes too, so code that treats null in its own way has to test for it first.
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// The top bit of a 32-bit value. Held in a LONG, as in CREATESTRUCTW or the result of
// GetWindowLongW, a popup's style is negative, so test it with & and not by comparing sizes.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits, WS_BORDER | WS_DLGFRAME. A caption test must be (style & WS_CAPTION) == WS_CAPTION,
// because a plain non-zero test also succeeds for a window with just a border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX. By Win32
// convention the first pair applies to controls and the second to windows with a caption, so look
// at the kind of window before reading these bits.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_CHILDWINDOW WS_CHILD
// Works out to 0x00CF0000. WS_OVERLAPPED adds nothing, being zero, so masking with it cannot tell
// whether a window is overlapped; look for the absence of WS_POPUP and WS_CHILD instead.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW
// Works out to 0x80880000; there is no WS_DLGFRAME in it, so the full WS_CAPTION test fails for
// this style.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended window styles.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_MDICHILD 0x00000040L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
// Zero, like WS_EX_LTRREADING: these name the default and can't be tested with a mask. Left
// alignment is the absence of WS_EX_RIGHT.
#define WS_EX_LEFT 0x00000000L
#define WS_EX_RTLREADING 0x00002000L
#define WS_EX_LTRREADING 0x00000000L
#define WS_EX_LEFTSCROLLBAR 0x00004000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOINHERITLAYOUT 0x00100000L
#define WS_EX_LAYOUTRTL 0x00400000L
#define WS_EX_COMPOSITED 0x02000000L
#define WS_EX_NOACTIVATE 0x08000000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)
// Works out to 0x00000188, so a palette window carries the topmost bit as well as the tool window
// one.
#define WS_EX_PALETTEWINDOW (WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000
#define CS_DROPSHADOW 0x00020000

// The smallest int, -2147483648. Compare a coordinate or size with it before doing arithmetic,
// since adding a negative offset to it overflows.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// The same number as SW_SHOWNORMAL, as SW_MAXIMIZE is of SW_SHOWMAXIMIZED. Using both names as
// case labels in one switch does not compile.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
// In Win32 this command, SW_SHOWMINNOACTIVE and SW_SHOWNA change what is shown but leave the
// active window as it was.
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000
// Set by the layer in WM_WINDOWPOSCHANGED when only the client area did
// not move or resize, and when the minimised/maximised state changed.
#define SWP_NOCLIENTSIZE 0x0800
#define SWP_NOCLIENTMOVE 0x1000
#define SWP_STATECHANGED 0x8000

// Null, the same value as HWND_DESKTOP; the parameter decides the meaning. As insert_after it asks
// for the top of the Z-order, as a window in MapWindowPoints it stands for the screen.
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
// This and the other small or negative handles are markers, not windows. Code that receives one
// has to compare against them before it looks the handle up as a window.
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))
#define HWND_DESKTOP (reinterpret_cast<HWND>(0))

// GetWindowLong / SetWindowLong indexes.
#define GWL_STYLE (-16)
// Negative indexes name built-in fields; in Win32, indexes from zero up are byte offsets into the
// cbWndExtra bytes.
#define GWL_EXSTYLE (-20)
#define GWL_ID (-12)
// The GWLP_ values can be pointers or handles. Use them with the LongPtr functions: the LONG that
// GetWindowLongW returns can't hold a 64-bit pointer.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define GWL_USERDATA GWLP_USERDATA

// GetClassLong / SetClassLong indexes.
#define GCL_MENUNAME (-8)
// Several numbers here also occur among the window indexes: -12 is both GCL_HCURSOR and GWL_ID,
// -16 both GCL_HMODULE and GWL_STYLE, -20 both GCL_CBCLSEXTRA and GWL_EXSTYLE. An index passed to
// the wrong family of functions still compiles and names a different field.
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCL_HICONSM (-34)
#define GCLP_MENUNAME GCL_MENUNAME
#define GCLP_HBRBACKGROUND GCL_HBRBACKGROUND
#define GCLP_HCURSOR GCL_HCURSOR
#define GCLP_HICON GCL_HICON
#define GCLP_HMODULE GCL_HMODULE
#define GCLP_WNDPROC GCL_WNDPROC
#define GCLP_HICONSM GCL_HICONSM
#define GCW_ATOM (-32)

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
// An owner is not a parent. In Win32 an owned popup is a top-level window in screen coordinates,
// while a child lives inside its parent's client area.
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6

// GetAncestor.
#define GA_PARENT 1
#define GA_ROOT 2
// In Win32 GA_ROOT climbs parents alone, while GA_ROOTOWNER climbs owners too. A dialog owned by a
// main window is therefore its own root, but its root owner is the main window.
#define GA_ROOTOWNER 3

// WM_ACTIVATE states.
#define WA_INACTIVE 0
// In Win32 the state is the low word of WM_ACTIVATE's wparam and the high word tells whether the
// window is minimised, so compare the low word and not the whole value.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE kinds.
#define SIZE_RESTORED 0
// Not the ShowWindow numbering: minimised is 1 here but SW_SHOWMINIMIZED is 2, and maximised is 2
// here but SW_SHOWMAXIMIZED is 3.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define SIZE_MAXSHOW 3
#define SIZE_MAXHIDE 4

// WM_SYSCOMMAND commands.
#define SC_SIZE 0xF000
// Win32 uses the low four bits of WM_SYSCOMMAND's wparam for itself, so mask before comparing:
// 0xF012 & 0xFFF0 is 0xF010, which is SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_VSCROLL 0xF070
#define SC_HSCROLL 0xF080
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY 0xF150
#define SC_DEFAULT 0xF160
#define SC_MONITORPOWER 0xF170
#define SC_CONTEXTHELP 0xF180
#define SC_ICON SC_MINIMIZE
#define SC_ZOOM SC_MAXIMIZE

// WM_NCHITTEST results.
#define HTERROR (-2)
// Negative, so keep the result signed. Cut to an unsigned 16-bit word it would read as 65535 and
// match none of these names.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTGROWBOX 4
#define HTSIZE HTGROWBOX
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
// The eight sizing edges and corners run without a gap from 10 to HTBOTTOMRIGHT at 17, so a range
// check finds them; renumbering one would break such a check.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20
#define HTHELP 21

// AnimateWindow flags.
#define AW_HOR_POSITIVE 0x00000001
#define AW_HOR_NEGATIVE 0x00000002
#define AW_VER_POSITIVE 0x00000004
#define AW_VER_NEGATIVE 0x00000008
#define AW_CENTER 0x00000010
#define AW_HIDE 0x00010000
#define AW_ACTIVATE 0x00020000
#define AW_SLIDE 0x00040000
#define AW_BLEND 0x00080000

// The extended form has cbSize in front and hIconSm at the end. The shared fields therefore sit at
// other offsets than in WNDCLASSW, and converting between the two takes a copy field by field. By
// the Win32 contract the caller sets cbSize to sizeof(WNDCLASSEXW) first.
typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  // In Win32 this may be an atom made with MAKEINTATOM instead of a string; check IS_INTRESOURCE
  // before reading characters from it.
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef WNDCLASSEXW WNDCLASSEX;
typedef WNDCLASSW WNDCLASS;

// The creation arguments as a window procedure gets them in WM_NCCREATE and WM_CREATE, where
// lparam points to this record. The order is the reverse of the call's: cy stands before cx and y
// before x, so a positional initialiser must give the height first.
typedef struct tagCREATESTRUCTW {
  // The last argument of CreateWindowExW; the usual way to hand an object pointer to the procedure
  // before any other state of the window is set.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
typedef CREATESTRUCTW CREATESTRUCT;
typedef LPCREATESTRUCTW LPCREATESTRUCT;

// In Win32 a procedure answers WM_GETMINMAXINFO by changing this record in place. Apart from
// ptMaxPosition, the named limits are sizes held in a POINT: x is a width and y a height.
typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// The arguments of SetWindowPos as a record. Read flags first: with SWP_NOMOVE set x and y carry
// no request, and with SWP_NOSIZE the same holds for cx and cy.
typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagSTYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

// Window classes.
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSEXW* wc);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
// Pointer-wide so a cursor or icon handle is never cut to 32 bits.
inline ULONG_PTR GetClassLongW(HWND hwnd, int index) { return GetClassLongPtrW(hwnd, index); }
// Takes and returns pointer-wide values despite its name, unlike SetWindowLongW, so a caller must
// not store the result in a LONG.
inline ULONG_PTR SetClassLongW(HWND hwnd, int index, LONG_PTR value) {
  return SetClassLongPtrW(hwnd, index, value);
}

// Windows.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// An inline function where Win32 has a macro, so the name obeys scope and the arguments are
// type-checked. It passes 0 as the extended style.
inline HWND CreateWindowW(LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          LPVOID param) {
  return CreateWindowExW(0, class_name, window_name, style, x, y, width, height, parent, menu,
                         instance, param);
}
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The way to chain to an earlier procedure after replacing GWLP_WNDPROC: keep what
// SetWindowLongPtrW returned and pass it here, since in Win32 that value need not be a directly
// callable pointer.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// By the Win32 contract this returns the previous value, so 0 can mean either a failure or an old
// value of 0. Clear the last error beforehand to tell them apart.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND new_parent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetAncestor(HWND hwnd, UINT flags);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam);
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name);
// Passing the previous hit as child_after continues the search behind it, which lets a loop visit
// the matches in turn. In Win32 a null name matches whatever the window has.
HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id);

// Show state.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags);
BOOL FlashWindow(HWND hwnd, BOOL invert);

// Placement. Rectangles of children are kept relative to the parent's client area.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
// Takes a width and a height, not a right and bottom edge. A child's x and y are relative to its
// parent's client area, so a screen position has to go through ScreenToClient on the parent first.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// In client coordinates, so left and top are 0. With no frame, a window at (100, 50)-(300, 150) on
// the screen has the client rectangle (0, 0)-(200, 100).
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// A RECT can be converted as two points by passing its address with a count of 2; HWND_DESKTOP on
// either side stands for screen coordinates.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);

// Text.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// In Win32 max_count counts wide characters including the terminator, so pass the number of
// elements and not the size in bytes.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count);
int GetWindowTextLengthW(HWND hwnd);

// Activation, focus and capture.
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
void SwitchToThisWindow(HWND hwnd, BOOL alt_tab);
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// Invalid area. The drawing layer paints; this core only records what is invalid.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

// Rectangle helpers.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL IsRectEmpty(const RECT* rect);
// By the Win32 rule the right and bottom edges lie outside: a rectangle from 0 to 10 contains 9
// but not 10. Rectangles that touch therefore don't both claim a point.
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Moves both opposite edges, so a size grows by twice the amount: 10..20 inflated by 5 becomes
// 5..25, from 10 wide to 20.
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL CopyRect(LPRECT dst, const RECT* src);

// Monitors and metrics.
#define MONITOR_DEFAULTTONULL 0x00000000
// These flags choose the answer when the window, point or rectangle lies on no monitor. With
// MONITOR_DEFAULTTONULL that answer is null, which the caller has to handle.
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define CCHDEVICENAME 32

// Set cbSize before the call: it is what tells GetMonitorInfoW how much of the record it may fill.
typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

// Derived, so a MONITORINFOEXW* passes where a MONITORINFO* is asked for.
typedef struct tagMONITORINFOEXW : public tagMONITORINFO {
  // Room for 31 characters and the terminator.
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;
typedef MONITORINFOEXW MONITORINFOEX;

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
// Accepts MONITORINFO or MONITORINFOEXW, told apart by cbSize.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_MOUSEWHEELPRESENT 75
// The left edge of the virtual screen can be negative. With a 1920-wide monitor to the left of an
// equally wide primary one it is -1920 and SM_CXVIRTUALSCREEN is 3840, so the right edge is their
// sum, 1920, and not the width alone.
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81
#define SM_SERVERR2 89
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME

int GetSystemMetrics(int index);

// By the Win32 contract pvparam points to a RECT that receives the work area.
#define SPI_GETWORKAREA 0x0030
BOOL SystemParametersInfoW(UINT action, UINT uparam, PVOID pvparam, UINT winini);

UINT GetDoubleClickTime();

// Layer extension: the monitor geometry, set by tests and by a display backend.
// Default: 1920x1080 with a 1920x1040 work area.
void win32_SetTestMonitor(RECT screen, RECT work);
// A second monitor beside the first (its work area is all of it); null
// removes it. The virtual screen becomes the union of both; the monitor
// functions pick the one a point or rectangle lies on.
void win32_SetTestSecondMonitor(const RECT* screen);

// Input state. The input code writes it; GetKeyState and GetCursorPos read it.
// GetKeyState's mouse buttons are as the last mouse message the calling thread
// took from its queue had them (until a win32_SetKeyState sets them directly);
// GetAsyncKeyState's are as the display has them now.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
// This code, VK_CONTROL and VK_MENU stand for either side; the separate left and right codes start
// at VK_LSHIFT.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// Letters and digits have no names here: their virtual keys are the ASCII codes of the capitals
// and digits, so 'A' is 0x41.
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
// The numeric pad digits are consecutive, so digit n is VK_NUMPAD0 + n.
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0

// In Win32 the top bit means down and the lowest bit means toggled. The SHORT is negative while
// the key is held, so test with & 0x8000 or < 0 and not against 1.
SHORT GetKeyState(int virtual_key);
SHORT GetAsyncKeyState(int virtual_key);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

// In Win32 dwTime is on the clock of GetTickCount, which wraps. Subtract as DWORD to get the idle
// time: 0x00000010 - 0xFFFFFFF0 is 0x20, or 32 ms, even across the wrap.
typedef struct tagLASTINPUTINFO {
  UINT cbSize;
  DWORD dwTime;
} LASTINPUTINFO, *PLASTINPUTINFO;
BOOL GetLastInputInfo(PLASTINPUTINFO info);

// Layer extension for the input code: a key goes down or up. A key going
// down flips its toggle bit; VK_SHIFT, VK_CONTROL and VK_MENU follow their
// left and right keys. Also counts as user input for GetLastInputInfo.
void win32_SetKeyState(int virtual_key, bool down);
// Layer extension: clears every key (tests start from a known state).
void win32_ResetKeyState();

// The wide names the system's code calls.
inline ATOM RegisterClassEx(const WNDCLASSEXW* wc) { return RegisterClassExW(wc); }
// The unsuffixed names are inline functions, not macros, so a class method that shares such a name
// is left alone by the preprocessor.
inline ATOM RegisterClass(const WNDCLASSW* wc) { return RegisterClassW(wc); }
inline BOOL UnregisterClass(LPCWSTR class_name, HINSTANCE instance) {
  return UnregisterClassW(class_name, instance);
}
inline BOOL GetClassInfoEx(HINSTANCE instance, LPCWSTR class_name, WNDCLASSEXW* wc) {
  return GetClassInfoExW(instance, class_name, wc);
}
inline int GetClassName(HWND hwnd, LPWSTR buffer, int max_count) {
  return GetClassNameW(hwnd, buffer, max_count);
}
inline HWND CreateWindowEx(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style,
                           int x, int y, int width, int height, HWND parent, HMENU menu,
                           HINSTANCE instance, LPVOID param) {
  return CreateWindowExW(ex_style, class_name, window_name, style, x, y, width, height, parent,
                         menu, instance, param);
}
inline LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
inline LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return CallWindowProcW(proc, hwnd, msg, wparam, lparam);
}
inline LONG GetWindowLong(HWND hwnd, int index) { return GetWindowLongW(hwnd, index); }
inline LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  return SetWindowLongW(hwnd, index, value);
}
inline LONG_PTR GetWindowLongPtr(HWND hwnd, int index) { return GetWindowLongPtrW(hwnd, index); }
inline LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  return SetWindowLongPtrW(hwnd, index, value);
}
inline ULONG_PTR GetClassLongPtr(HWND hwnd, int index) { return GetClassLongPtrW(hwnd, index); }
inline ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
  return SetClassLongPtrW(hwnd, index, value);
}
// Goes straight to the pointer-wide function, while GetWindowLong above keeps to a 32-bit LONG.
inline ULONG_PTR GetClassLong(HWND hwnd, int index) { return GetClassLongPtrW(hwnd, index); }
inline ULONG_PTR SetClassLong(HWND hwnd, int index, LONG_PTR value) {
  return SetClassLongPtrW(hwnd, index, value);
}
inline HWND FindWindow(LPCWSTR class_name, LPCWSTR window_name) {
  return FindWindowW(class_name, window_name);
}
inline HWND FindWindowEx(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name) {
  return FindWindowExW(parent, child_after, class_name, window_name);
}
inline BOOL SetWindowText(HWND hwnd, LPCWSTR text) { return SetWindowTextW(hwnd, text); }
inline int GetWindowText(HWND hwnd, LPWSTR buffer, int max_count) {
  return GetWindowTextW(hwnd, buffer, max_count);
}
inline int GetWindowTextLength(HWND hwnd) { return GetWindowTextLengthW(hwnd); }
inline BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  return GetMonitorInfoW(monitor, info);
}
inline BOOL SystemParametersInfo(UINT action, UINT uparam, PVOID pvparam, UINT winini) {
  return SystemParametersInfoW(action, uparam, pvparam, winini);
}
