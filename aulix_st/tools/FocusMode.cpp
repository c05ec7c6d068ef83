/*
 * Binds a DLL at run time and forwards calls to its entry points through one global record.
 * Loading fills the record, the flag functions use whatever entries were found, and unloading
 * resets it so that a later load can start again.
 */
#include "tools/FocusMode.h"

#include <glog/logging.h>

#include "common/path_util.h"

namespace {

struct FocusModeLibrary {
  using InstallParentModeFn = void (*)(HWND window, DWORD process_id);
  using RemoveParentModeFn = void (*)();
  using FlagFn = void (*)(int flag);

  HMODULE module = nullptr;
  InstallParentModeFn InstallParentMode = nullptr;
  RemoveParentModeFn RemoveParentMode = nullptr;
  FlagFn SetEnable = nullptr;
  FlagFn SetHookAllMsg = nullptr;
};

// A non-null module is what marks the library as loaded; single entry points may still be null.
FocusModeLibrary g_focus_mode;

}  // namespace

namespace focus_mode_detail {

int LoadFrom(HWND window, const std::string& path) {
  // A second call does not install the new window: binding another one needs an unload first.
  if (g_focus_mode.module) return 1;
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    LOG(WARNING) << "focus mode library not loaded: " << path;
    return 0;
  }
  g_focus_mode.module = module;
  g_focus_mode.InstallParentMode =
      reinterpret_cast<FocusModeLibrary::InstallParentModeFn>(GetProcAddress(module, "InstallParentMode"));
  // A missing entry is skipped and the load still counts as successful.
  if (g_focus_mode.InstallParentMode) g_focus_mode.InstallParentMode(window, GetCurrentProcessId());
  g_focus_mode.RemoveParentMode =
      reinterpret_cast<FocusModeLibrary::RemoveParentModeFn>(GetProcAddress(module, "RemoveParentMode"));
  g_focus_mode.SetEnable = reinterpret_cast<FocusModeLibrary::FlagFn>(GetProcAddress(module, "SetEnable"));
  g_focus_mode.SetHookAllMsg = reinterpret_cast<FocusModeLibrary::FlagFn>(GetProcAddress(module, "SetHookAllMsg"));
  return 1;
}

}  // namespace focus_mode_detail

int LoadFocusModeLibrary(HWND window) {
  // By full path: a library of that name elsewhere on the search path must
  // never be bound to the classroom window.
  std::string folder = GetExeDirectory();
  // With an empty folder the path would become "/quietor.dll", the root of the current drive.
  if (folder.empty()) {
    LOG(WARNING) << "focus mode library not loaded: no program folder";
    return 0;
  }
  return focus_mode_detail::LoadFrom(window, folder + "/quietor.dll");
}

void UnloadFocusModeLibrary() {
  // Must run before FreeLibrary, while the library's code is still mapped. The reset afterwards
  // drops pointers that would lead into unloaded code.
  if (g_focus_mode.RemoveParentMode) g_focus_mode.RemoveParentMode();
  if (g_focus_mode.module) FreeLibrary(g_focus_mode.module);
  g_focus_mode = FocusModeLibrary();
}

bool IsFocusModeLibraryLoaded() { return g_focus_mode.module != nullptr; }

void FocusModeSetHookAllMsg(int flag) {
  if (g_focus_mode.SetHookAllMsg) g_focus_mode.SetHookAllMsg(flag);
}

void FocusModeSetEnable(int flag) {
  if (g_focus_mode.SetEnable) g_focus_mode.SetEnable(flag);
}
