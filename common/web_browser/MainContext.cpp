/*
 * Holds the process-wide context and builds the runtime's settings from it. The constructor
 * publishes the instance for MainContext::Get and reads the background colour, FillSettings passes
 * that colour to BuildRuntimeSettings, and Initialize starts the runtime with the result.
 */
#include "web_browser/MainContext.h"

#include <cstdio>

#include <windows.h>

#include "cef/cef_client.h"

#include "common/path_util.h"
#include "common/string_util.h"
#include "web_browser/mathjax_setting.h"

namespace client {
namespace {
MainContext* g_main_context = nullptr;
}

MainContext* MainContext::Get() { return g_main_context; }
MainContext::MainContext() { g_main_context = this; }
// From here on Get returns null, which its callers have to check.
MainContext::~MainContext() { g_main_context = nullptr; }

MainContextImpl::MainContextImpl(CefRefPtr<CefCommandLine> command_line) : command_line_(command_line) {
  if (command_line_ && command_line_->HasSwitch("background-color")) {
    // Parsed into a local first, so an unreadable colour leaves the opaque white default in place.
    cef_color_t color = 0;
    if (cef_parse_csscolor(command_line_->GetSwitchValue("background-color"), false, color))
      background_color_ = color;
  }
}

std::string MainContextImpl::DownloadPathFor(const std::string& file_name) {
  char path[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)) ||
      !path[0])
    return std::string();
  return std::string(path) + "/" + file_name;
}

std::string MainContextImpl::ProgramDirectory() {
  std::string dir = GetExeDirectory();
  // An empty folder stays empty; adding the slash would turn it into the root.
  return dir.empty() ? dir : dir + "/";
}

bool MainContextImpl::IsDebugEnabled() {
  // Only the file's existence counts; its content is not read.
  FILE* f = std::fopen((ProgramDirectory() + "debug.txt").c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void MainContextImpl::FillSettings(CefSettings& settings) { settings.background_color = background_color_; }

bool MainContextImpl::Initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                                 void* windows_sandbox_info) {
  // The formula library's requests reach the client handler, which serves
  // them from the local copy when it is ready.
  cef_register_request_interception(MathJaxBaseUrl() + "/");
  if (!cef_initialize(args, settings, application, windows_sandbox_info)) return false;
  // Set only after success, so initialized() stays false when the runtime refuses to start.
  initialized_ = true;
  return true;
}

CefSettings BuildRuntimeSettings(MainContext* context) {
  CefSettings settings;
  settings.size = sizeof(settings);
  settings.no_sandbox = true;
  if (context) context->FillSettings(settings);
  // Written after FillSettings so that these values win over anything the context put there.
  settings.windowless_rendering_enabled = false;
  settings.no_sandbox = true;
  // The runtime runs its UI thread apart from the caller's, hence the lock around the client
  // handler's delegate.
  settings.multi_threaded_message_loop = true;
  settings.single_process = false;
  std::string cache = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/cefcache/"));
  settings.cache_path = cache;
  return settings;
}

}  // namespace client
