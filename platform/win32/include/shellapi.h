// Notification-area icons (the shell's tray), kept out of windows.h as the
// system's own shellapi.h is.
#pragma once

#include <windows.h>

// --- Notification-area icons --------------------------------------------------
// Under the X11 backend an icon is a small window docked in the freedesktop
// system tray (the owner of "_NET_SYSTEM_TRAY_S<screen>"); presses and
// releases on it are posted to hWnd as uCallbackMessage with uID in wParam
// and the mouse message (WM_LBUTTONDOWN ...) in lParam. NIM_ADD fails while
// headless, without a tray, or for an id the window already has.
#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u

typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;  // its picture is copied: the caller may destroy the handle
  WCHAR szTip[128];
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
#define Shell_NotifyIcon Shell_NotifyIconW
#define NOTIFYICONDATA NOTIFYICONDATAW
