// Layer extension: the standard open and save dialogs, explorer style, as
// dialogs of the layer's own (win32/dialog.h). Texts and paths are UTF-8;
// folders are separated by "/".
//
// The dialog shows a folder (the initial folder, else the folder of the
// name in the file buffer, else the working folder), its sub-folders and
// the files the chosen filter matches; a click selects a file, with Ctrl
// several when OFN_ALLOWMULTISELECT is set; a double click opens a folder
// or takes a file. The name box (edt1) holds one name or, for several,
// each name in double quotes separated by a space; typing there works as
// well. OK (IDOK) takes the names, Cancel (IDCANCEL), Escape or the close
// box cancel.
//
// A hook (OFN_ENABLEHOOK with OFN_EXPLORER) is the procedure of a hidden
// child dialog of the dialog: it gets WM_INITDIALOG with the OPENFILENAMEA
// pointer, then WM_NOTIFY with an OFNOTIFYA whose hdr.hwndFrom is the
// dialog: CDN_INITDONE, CDN_FOLDERCHANGE, CDN_SELCHANGE when the selection
// in the list changes, CDN_FILEOK before the names are taken; a hook that
// answers CDN_FILEOK with a non-zero result in its DWLP_MSGRESULT keeps the
// dialog open. CDM_GETSPEC sent to the dialog copies the name box's text
// into lParam (wParam bytes at most) and answers its size with the
// terminating zero. Templates are not supported: OFN_ENABLETEMPLATE is
// ignored.
#pragma once

#include <win32/dialog.h>

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of "description\0pattern;pattern\0", then "\0"
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based
  LPSTR lpstrFile;     // in: the name shown first; out: the choice
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_NOLONGNAMES 0x00040000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLEINCLUDENOTIFY 0x00400000
#define OFN_ENABLESIZING 0x00800000
#define OFN_DONTADDTORECENT 0x02000000
#define OFN_FORCESHOWHIDDEN 0x10000000

// Notifications to the hook.
#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0x0000)
#define CDN_SELCHANGE (CDN_FIRST - 0x0001)
#define CDN_FOLDERCHANGE (CDN_FIRST - 0x0002)
#define CDN_SHAREVIOLATION (CDN_FIRST - 0x0003)
#define CDN_HELP (CDN_FIRST - 0x0004)
#define CDN_FILEOK (CDN_FIRST - 0x0005)
#define CDN_TYPECHANGE (CDN_FIRST - 0x0006)

// Messages to the dialog.
#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0x0000)
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)
#define CDM_GETFOLDERPATH (CDM_FIRST + 0x0002)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)

// The dialog's controls.
#define stc3 0x0442  // "文件名:"
#define lst1 0x0460  // the folder's entries
#define cmb1 0x0470  // the filter
#define edt1 0x0480  // the name box
#define psh1 0x0400  // up one folder

typedef struct _OFNOTIFYA {
  NMHDR hdr;
  LPOPENFILENAMEA lpOFN;
  LPSTR pszFile;
} OFNOTIFYA, *LPOFNOTIFYA;
typedef OFNOTIFYA OFNOTIFY;

// Extended errors (CommDlgExtendedError).
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

// Mode the caller's thread in a modal dialog; non-zero when the user chose
// and the names fit the buffer. The file buffer then holds one full path,
// or, for several names, the folder, a zero, each name with a zero, and a
// closing zero (nFileOffset is where the first name starts). A buffer too
// small answers 0 with FNERR_BUFFERTOOSMALL and the size needed in its
// first two bytes.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
// The same for a name to save; OFN_OVERWRITEPROMPT asks before an
// existing file is taken.
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
// The reason of the calling thread's last failed dialog; 0 after a cancel.
DWORD CommDlgExtendedError();
