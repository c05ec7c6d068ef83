// Mouse tracking: WM_MOUSELEAVE once the pointer leaves the window (a
// mouse message for another window, a move outside its client area, or the
// display's own leave), WM_MOUSEHOVER (keys, client point) once it rests
// within 4 x 4 pixels for the hover time. Each fires once per request; the
// window must belong to the calling thread.
#pragma once

#include <win32/types.h>

#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

typedef struct tagTRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
#define _TrackMouseEvent TrackMouseEvent
