// Cursors and icons: the standard shapes, cursor and icon files (.cur,
// .ico), the current cursor and the images behind a handle.
#pragma once

#include <win32/types.h>
#include <win32/shell.h>

#include <stdint.h>

// Standard cursors and icons, by number.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

// LoadImage.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_DEFAULTSIZE 0x0040
#define LR_SHARED 0x8000

// WM_SETICON / WM_GETICON wParam.
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2

// A standard shape by IDC_ number (hInstance null), or an icon-format
// cursor resource of the module (LoadIcon: its entry nearest the system
// icon size). Standard handles are shared and live for
// the process.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// A .cur (or .ico) file; null with an error set when it cannot be read or
// is not a valid cursor file.
HCURSOR LoadCursorFromFileW(LPCWSTR path);
// IMAGE_CURSOR or IMAGE_ICON, from a file (LR_LOADFROMFILE), a module
// resource or a standard number. cx/cy pick the closest entry of the file
// (0 with LR_DEFAULTSIZE: the system size, 0 alone: the first entry).
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DestroyIcon(HICON icon);

// The cursor shown while the pointer is over this process's windows.
// Returns the previous one; null hides the cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

#define LoadCursor LoadCursorW
#define LoadIcon LoadIconW
#define LoadCursorFromFile LoadCursorFromFileW
#define LoadImage LoadImageW

// Layer extension: what a cursor or icon handle holds. `pixels` is
// width*height straight (not premultiplied) 0xAARRGGBB values, top row
// first, valid while the handle lives; standard shapes have no pixels and
// `standard` set to their IDC_ number.
struct win32_IconImage {
  int width;
  int height;
  int hotspot_x;
  int hotspot_y;
  unsigned standard;
  const uint32_t* pixels;
};
BOOL win32_GetIconImage(HICON icon, win32_IconImage* out);
