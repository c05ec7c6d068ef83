// Drives the robot pen library's virtual pen: the "hardware" behind its
// instance. Raw coordinates are in the pen's own range (the raw width and
// height given at plug time). Reports reach the callback on the library's
// thread; RobotVirtualPen_WaitIdle waits until they have.
#pragma once

#include <win32/types.h>

extern "C" {
TVR_EXPORT void RobotVirtualPen_Plug(const char* name, int type, int raw_width, int raw_height);
TVR_EXPORT void RobotVirtualPen_Unplug();
// Sends a status change as the hardware would, whatever the state.
TVR_EXPORT void RobotVirtualPen_Status(int status);
TVR_EXPORT void RobotVirtualPen_Hover(int x, int y);
TVR_EXPORT void RobotVirtualPen_Down(int x, int y);
TVR_EXPORT void RobotVirtualPen_Move(int x, int y);
// The pen lifts: the hardware sends a hover report where it left.
TVR_EXPORT void RobotVirtualPen_Up(int x, int y);
// With 0, GetInstance answers null (a library that failed to start).
TVR_EXPORT void RobotVirtualPen_SetInstanceAvailable(int available);
// 1 once every report sent so far has been delivered, 0 at the deadline.
TVR_EXPORT int RobotVirtualPen_WaitIdle(int timeout_ms);
// The configuration calls of the last open, one per line, into buffer.
TVR_EXPORT int RobotVirtualPen_ConfigLog(char* buffer, int size);
// Inside a callback on the library's thread: when the library entered it,
// in steady-clock nanoseconds. 0 elsewhere.
TVR_EXPORT long long RobotVirtualPen_CallbackStartNs();
// Unplugged, instance available, empty log. Sends nothing.
TVR_EXPORT void RobotVirtualPen_Reset();
}
