// Drives the signature pen library's virtual pen. Coordinates are raw device
// units inside the range given at plug time. Reports reach the registered
// callbacks on the library's thread; SignVirtualPen_WaitIdle waits for them.
#pragma once

#include <win32/types.h>

extern "C" {
TVR_EXPORT void SignVirtualPen_Plug(const char* name, int x_min, int x_max, int y_min, int y_max);
TVR_EXPORT void SignVirtualPen_Unplug();
// Sends a device notification with this state, whatever the hardware does.
TVR_EXPORT void SignVirtualPen_Notify(int state);
TVR_EXPORT void SignVirtualPen_Hover(int x, int y);
// Touch (state 1) followed by the first writing point (state 2).
TVR_EXPORT void SignVirtualPen_Down(int x, int y);
TVR_EXPORT void SignVirtualPen_Move(int x, int y);
TVR_EXPORT void SignVirtualPen_Up(int x, int y);
TVR_EXPORT int SignVirtualPen_WaitIdle(int timeout_ms);
// Unplugged; sends nothing.
TVR_EXPORT void SignVirtualPen_Reset();
}
