#pragma once

#include "cef/cef_command_line.h"
#include "cef/cef_values.h"

class CefPrintHandler : public CefBase {};

class CefBrowserProcessHandler : public CefBase {
 public:
  // UI thread, once the runtime is ready.
  virtual void OnContextInitialized() {}
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> /*command_line*/) {}
  // Its list reaches the renderer's OnRenderThreadCreated.
  virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> /*extra_info*/) {}
  virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
};
