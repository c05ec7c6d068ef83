// Process start-up of the runtime. WebKit starts its own web processes, so
// the program only ever runs as the browser process; the renderer side is a
// web-process extension of ours (see cef_renderer_entry.h).
#pragma once

#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_browser_process_handler.h"
#include "cef/cef_command_line.h"
#include "cef/cef_render_process_handler.h"

struct CefMainArgs {
  int argc = 0;
  char** argv = nullptr;
  CefMainArgs() = default;
  CefMainArgs(int c, char** v) : argc(c), argv(v) {}
};

enum cef_log_severity_t { LOGSEVERITY_DEFAULT = 0, LOGSEVERITY_VERBOSE, LOGSEVERITY_INFO, LOGSEVERITY_WARNING,
                          LOGSEVERITY_ERROR, LOGSEVERITY_DISABLE = 99 };

struct CefSettings {
  size_t size = 0;
  bool single_process = false;
  bool no_sandbox = false;
  // The folder holding the renderer's web-process extension; empty: the
  // "webext" folder beside the executable.
  CefString browser_subprocess_path;
  bool multi_threaded_message_loop = false;
  bool windowless_rendering_enabled = false;
  bool command_line_args_disabled = false;
  // Cookies, local storage and the HTTP cache live here; empty: memory only.
  CefString cache_path;
  CefString user_data_path;
  bool persist_session_cookies = false;
  CefString user_agent;
  CefString product_version;
  CefString locale;
  CefString log_file;
  cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
  CefString javascript_flags;
  CefString resources_dir_path;
  CefString locales_dir_path;
  int remote_debugging_port = 0;
  cef_color_t background_color = 0;
};

class CefSchemeRegistrar : public CefBase {
 public:
  virtual bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                               bool is_display_isolated) = 0;
};

class CefResourceBundleHandler : public CefBase {};

class CefApp : public CefBase {
 public:
  virtual void OnBeforeCommandLineProcessing(const CefString& /*process_type*/,
                                             CefRefPtr<CefCommandLine> /*command_line*/) {}
  virtual void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> /*registrar*/) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// Returns -1 for the browser process. A command line with a "type" switch
// (a sub-process start) has nothing to do here and returns 0. Sets the
// global command line.
int cef_execute_process(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info);
// Starts the runtime's UI and IO threads, GTK and WebKit. Once per process;
// false when there is no display or it was already called.
bool cef_initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                    void* windows_sandbox_info);
// Closes every browser, ends the web processes and joins the threads. On the
// thread that called cef_initialize.
void cef_shutdown();
// CSS colours: #rgb, #rrggbb, #aarrggbb is not CSS and is refused; named
// colours; rgb() and rgba(). ARGB out.
bool cef_parse_csscolor(const CefString& string, bool strict, cef_color_t& color);
