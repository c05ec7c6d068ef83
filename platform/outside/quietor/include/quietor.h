// quietor: the focus-mode library the classrooms load from the program
// folder while the teacher has focus mode on. On this system it confines
// nothing; it only keeps a trace of its calls, one line each, in the file
// named by QUIETOR_CALL_LOG when that is set:
//   InstallParentMode <window> <process id>
//   RemoveParentMode
//   SetEnable <flag>
//   SetHookAllMsg <flag>
#pragma once

#include <cstdint>

extern "C" {
// Binds focus mode to the classroom window of the given process.
void InstallParentMode(void* window, uint32_t process_id);
void RemoveParentMode();
// 1 enters focus mode, 0 leaves it.
void SetEnable(int flag);
void SetHookAllMsg(int flag);
}
