#include "WindowRegistry.h"

#include <glog/logging.h>

#include <cstdlib>

#include "classroom/PenManager.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "controls/ui_pen_hzwrite_remind.h"
#include "utils/config_ini.h"

ParentModeLibrary g_parent_mode_library;

namespace {

std::mutex g_instance_mutex;
WindowRegistry* g_instance = nullptr;

void TeardownAtExit() { RunWindowRegistryTeardown(); }

}  // namespace

WindowRegistry* WindowRegistry::GetInstance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_instance) {
    static bool teardown_registered = false;
    if (!teardown_registered) teardown_registered = std::atexit(TeardownAtExit) == 0;
    g_instance = new WindowRegistry;
  }
  return g_instance;
}

bool WindowRegistry::RegisterWindow(HWND window, const std::string& name) {
  if (!IsWindow(window) || name.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  windows_[name] = window;
  return true;
}

bool WindowRegistry::UnregisterWindow(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.erase(name);
  return true;
}

HWND WindowRegistry::FindOpen(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(name);
  return it != windows_.end() && IsWindow(it->second) ? it->second : nullptr;
}

bool WindowRegistry::IsWindowOpen(const std::string& name) { return FindOpen(name) != nullptr; }

void WindowRegistry::ActivateWindow(const std::string& name) {
  // The window calls run without the lock: from another thread the layer
  // runs them on the window's own thread, which may be waiting for it.
  HWND window = FindOpen(name);
  if (!window) return;
  ShowWindow(window, IsWindowVisible(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
}

void WindowRegistry::SyncPenRemindTimes(bool load) {
  std::wstring path = AnsiToWide(GetConfigIniPath());
  if (load) {
    wchar_t value[128] = {};
    GetPrivateProfileStringW(L"PenRemind", L"remind_times", L"", value, 128, path.c_str());
    pen_remind_times_ = std::atoi(WideToAnsi(value).c_str());
    return;
  }
  if (!WritePrivateProfileStringW(L"PenRemind", L"remind_times", FormatWide(L"%d", pen_remind_times_).c_str(),
                                  path.c_str()))
    LOG(WARNING) << "pen remind times not saved to " << WideToAnsi(path);
}

void WindowRegistry::ShowPenWriteReminder(HWND owner, int source) {
  static const char kName[] = "ui_pen_hzwrite_remind";
  if (pen_remind_times_ == kPenRemindNotLoaded) SyncPenRemindTimes(true);
  if (pen_remind_times_ >= kPenRemindLimit) return;
  Stylor::Stylor* engine = PenManager::Instance()->GetEngine();
  if (!engine || !engine->IsRobotPenPresent() || IsWindowOpen(kName)) return;
  ui_pen_hzwrite_remind remind;
  remind.set_source(source);
  if (!remind.Create(owner, L"", WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) return;
  RegisterWindow(remind.GetHWND(), kName);
  remind.CenterWindow();
  UINT result = remind.ShowModal();
  UnregisterWindow(kName);
  pen_remind_times_ = result == ui_pen_hzwrite_remind::kNeverRemind ? kPenRemindLimit : pen_remind_times_ + 1;
}

bool BindParentModeLibrary(HWND window) {
  ParentModeLibrary& library = g_parent_mode_library;
  if (!library.module) {
    const std::string folder = GetExeDirectory();
    if (folder.empty()) return false;
    HMODULE module = LoadLibraryW(AnsiToWide(folder + "/quietor.dll").c_str());
    if (!module) {
      LOG(WARNING) << "focus mode library not loaded from " << folder;
      return false;
    }
    library.module = module;
    library.InstallParentMode =
        reinterpret_cast<ParentModeLibrary::InstallParentModeFn>(GetProcAddress(module, "InstallParentMode"));
    library.RemoveParentMode =
        reinterpret_cast<ParentModeLibrary::RemoveParentModeFn>(GetProcAddress(module, "RemoveParentMode"));
    library.SetEnable = reinterpret_cast<ParentModeLibrary::SetEnableFn>(GetProcAddress(module, "SetEnable"));
    library.SetHookAllMsg =
        reinterpret_cast<ParentModeLibrary::SetHookAllMsgFn>(GetProcAddress(module, "SetHookAllMsg"));
  }
  if (library.bound_window != window && library.InstallParentMode) {
    library.InstallParentMode(window, GetCurrentProcessId());
    library.bound_window = window;
  }
  return true;
}

void UnbindParentModeLibrary() {
  ParentModeLibrary& library = g_parent_mode_library;
  if (!library.bound_window) return;
  if (library.RemoveParentMode) library.RemoveParentMode();
  library.bound_window = nullptr;
}

void RunWindowRegistryTeardown() {
  WindowRegistry* registry;
  {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    registry = g_instance;
    g_instance = nullptr;
  }
  if (!registry) return;
  {
    std::lock_guard<std::mutex> lock(registry->mutex_);
    registry->windows_.clear();
  }
  ParentModeLibrary& library = g_parent_mode_library;
  if (library.RemoveParentMode) library.RemoveParentMode();
  if (library.module) FreeLibrary(library.module);
  // Nothing of the library may be called once it is gone.
  library = ParentModeLibrary();
  if (registry->pen_remind_times_ != WindowRegistry::kPenRemindNotLoaded) registry->SyncPenRemindTimes(false);
  delete registry;
}
