// Layer extension: dialog windows of the layer's own, drawn with the
// drawing layer. A dialog is a window of the class "#32770" run by a
// dialog procedure; its controls are child windows found by their ids, so
// a test (or a program) fills and presses them as on Windows:
// SetDlgItemTextW(dialog, edt1, ...), then WM_COMMAND with IDOK.
#pragma once

#include <windows.h>

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WC_DIALOG L"#32770"

// Window extra of a dialog: what its procedure answers for a handled
// message, the procedure, and a value of its own.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER

// Dialog results and standard control ids.
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// The controls' classes and notifications (WM_COMMAND, HIWORD of wParam).
#define WC_EDITW L"Edit"
#define WC_BUTTONW L"Button"
#define BS_DEFPUSHBUTTON 0x00000001L
#define BN_CLICKED 0
#define EN_CHANGE 0x0300

// MessageBox styles and icons.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONMASK 0x000000F0L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFMASK 0x00000F00L

// A modal box of `text` (several lines allowed) with the buttons of the
// type, on top of `owner`, which is disabled meanwhile. A null caption
// shows "错误". Enter presses the default button; Escape and the close
// box answer IDCANCEL, or IDOK when OK is the only button. 0 when the box
// cannot be made; a WM_QUIT met in its loop closes it with IDCANCEL (and
// stays queued for the caller's loop).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The same with UTF-8 texts.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The child of `dialog` with that id, or null.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max_count);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
// Ends the modal loop of the dialog with `result` (the dialog is destroyed
// by whoever runs the loop).
BOOL EndDialog(HWND dialog, INT_PTR result);
