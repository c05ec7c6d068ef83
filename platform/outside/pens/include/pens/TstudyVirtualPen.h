// Drives the tstudy pen server's virtual pen from any thread (the vendor's
// thread in a test). Events go to every started server with an advised sink
// and run on the thread that advised it, from that thread's message loop.
// Coordinates are the pen's raw units.
#pragma once

#include <win32/types.h>

extern "C" {
TVR_EXPORT void TstudyVirtualPen_Connect(const wchar_t* name);
TVR_EXPORT void TstudyVirtualPen_Disconnect();
TVR_EXPORT void TstudyVirtualPen_Down();
TVR_EXPORT void TstudyVirtualPen_Point(int x, int y, int pressure);
TVR_EXPORT void TstudyVirtualPen_Up();
TVR_EXPORT void TstudyVirtualPen_Hover(int x, int y);
// With 0 the server class is not registered and creating it fails.
TVR_EXPORT void TstudyVirtualPen_SetRegistered(int registered);
// The device id and value of the server's last open call; 0 when none.
TVR_EXPORT int TstudyVirtualPen_LastOpen(wchar_t* device_id, int size, int* value);
// How many servers are started right now.
TVR_EXPORT int TstudyVirtualPen_StartedServers();
}
