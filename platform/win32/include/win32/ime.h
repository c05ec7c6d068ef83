// The caret and the input-method context: where a window edits text, so
// that the input method's window (composition and candidates) opens there.
// The layer keeps the caret's place only; windows draw their own caret.
#pragma once

#include <win32/types.h>

// One caret per thread, owned by one window. CreateCaret replaces the
// thread's caret; the position is in the owner's client coordinates.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);
// A new caret is hidden; each HideCaret needs a ShowCaret before it shows.
// FALSE when the thread has no caret or `hwnd` (null: any) does not own it.
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
// Milliseconds between the caret's blinks.
UINT GetCaretBlinkTime();

TVR_DECLARE_HANDLE(HIMC);

#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
#define CFS_FORCE_POSITION 0x0020

struct COMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;  // client coordinates: the top left of the composition
  RECT rcArea;
};
typedef COMPOSITIONFORM* LPCOMPOSITIONFORM;

// The window's input context (null for a window that is not one of ours).
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC himc);
// CFS_POINT / CFS_FORCE_POSITION / CFS_RECT place the composition window
// at ptCurrentPos, ahead of the caret; CFS_DEFAULT gives the place back to
// the caret.
BOOL ImmSetCompositionWindow(HIMC himc, LPCOMPOSITIONFORM form);
