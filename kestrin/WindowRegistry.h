// The process-wide map from a window name to the one window of that name,
// so that a window that must exist once is brought forward instead of made
// twice. It also keeps the pen-writing reminder count of config.ini and, at
// process exit, releases the focus-mode library.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

// The focus-mode library "quietor" and its entry points, bound by the
// first-generation classroom and released by the registry's teardown at
// exit. Null until bound. UI thread only.
struct ParentModeLibrary {
  using InstallParentModeFn = void (*)(HWND window, DWORD process_id);
  using RemoveParentModeFn = void (*)();
  using SetEnableFn = void (*)(int on);
  using SetHookAllMsgFn = void (*)(int on);

  HMODULE module = nullptr;
  InstallParentModeFn InstallParentMode = nullptr;
  RemoveParentModeFn RemoveParentMode = nullptr;
  SetEnableFn SetEnable = nullptr;
  SetHookAllMsgFn SetHookAllMsg = nullptr;
  // The window InstallParentMode was last called with, until RemoveParentMode.
  HWND bound_window = nullptr;
};
extern ParentModeLibrary g_parent_mode_library;

// Loads "quietor" from the program folder on the first call (never through
// the search path) and binds it to `window` and this process unless it is
// bound to that window already. False when the library cannot be loaded.
bool BindParentModeLibrary(HWND window);
// RemoveParentMode when a window is bound; the library stays loaded.
void UnbindParentModeLibrary();

class WindowRegistry {
 public:
  // The count before it has been read from config.ini.
  static constexpr int kPenRemindNotLoaded = -100;

  // Made on first use; its teardown runs at process exit.
  static WindowRegistry* GetInstance();

  // The map operations may be called from any thread.
  // False, storing nothing, for a non-window or an empty name; a name
  // registered already gets the new window.
  bool RegisterWindow(HWND window, const std::string& name);
  // Always true.
  bool UnregisterWindow(const std::string& name);
  // A destroyed window counts as closed.
  bool IsWindowOpen(const std::string& name);
  // Shows a hidden window, restores a visible one and brings it forward.
  void ActivateWindow(const std::string& name);
  // The window of that name while it is a window; null otherwise.
  HWND FindOpen(const std::string& name);

  // UI thread. Load: the stored count, 0 when missing or not a number.
  // Save: the count as a decimal number; a failed write is only logged.
  void SyncPenRemindTimes(bool load);
  int pen_remind_times() const { return pen_remind_times_; }
  // UI thread. While the count is below kPenRemindLimit, a robot pen is
  // connected and no reminder is open: runs the pen-writing reminder owned
  // by `owner`, then counts it (a "do not remind" answer uses them all up).
  void ShowPenWriteReminder(HWND owner, int source);
  static constexpr int kPenRemindLimit = 3;

 private:
  friend void RunWindowRegistryTeardown();
  WindowRegistry() = default;

  std::mutex mutex_;
  int pen_remind_times_ = kPenRemindNotLoaded;
  std::map<std::string, HWND> windows_;
};

// What runs at process exit: empties the map, releases the focus-mode
// library, saves a count that was loaded and destroys the registry (a later
// GetInstance makes a new one). Tests call it to see it work.
void RunWindowRegistryTeardown();
