// The binding to the focus-mode library "quietor", loaded on the teacher's
// first focus-mode message and unloaded when the classroom window is built
// and destroyed. Library-wide state; UI thread only.
#pragma once

#include <windows.h>

#include <string>

// Loads the library from the program folder (never through the system's
// search) and calls InstallParentMode (window, process id) once. 1 when
// loaded (or loaded already), 0 when loading fails.
int LoadFocusModeLibrary(HWND window);
// Calls RemoveParentMode, frees the library and forgets every entry point:
// nothing of the library is called again until the next load.
void UnloadFocusModeLibrary();
bool IsFocusModeLibraryLoaded();

// The teacher's flags; nothing happens without the library or the entry.
void FocusModeSetHookAllMsg(int flag);
void FocusModeSetEnable(int flag);

namespace focus_mode_detail {
// LoadFocusModeLibrary from a given path.
int LoadFrom(HWND window, const std::string& path);
}  // namespace focus_mode_detail
