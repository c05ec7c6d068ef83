// The robot pen's control from another process (robot_remote.cpp).
#pragma once

namespace pens {
// Once: reads the FIFO ROBOT_VIRTUAL_PEN_FIFO names, when it names one.
void StartRemoteControl();
}  // namespace pens
