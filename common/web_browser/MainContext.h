// The browser process's context: runtime settings, the program folder, the
// download folder and the debug flag.
#pragma once

#include <string>

#include "cef/cef_app.h"

namespace client {

class MainContext {
 public:
  // The one instance, or none outside its life.
  static MainContext* Get();

  // The file in the user's Documents folder; empty without that folder.
  virtual std::string DownloadPathFor(const std::string& file_name) = 0;
  // The executable's folder, ending in a separator.
  virtual std::string ProgramDirectory() = 0;
  // "debug.txt" beside the program, read on every call.
  virtual bool IsDebugEnabled() = 0;
  virtual void FillSettings(CefSettings& settings) = 0;

 protected:
  MainContext();
  virtual ~MainContext();
};

class MainContextImpl : public MainContext {
 public:
  explicit MainContextImpl(CefRefPtr<CefCommandLine> command_line);
  ~MainContextImpl() override = default;

  std::string DownloadPathFor(const std::string& file_name) override;
  std::string ProgramDirectory() override;
  bool IsDebugEnabled() override;
  void FillSettings(CefSettings& settings) override;

  bool Initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                  void* windows_sandbox_info);
  void SetShutdown() { shutdown_ = true; }
  bool initialized() const { return initialized_; }
  bool shutdown() const { return shutdown_; }
  cef_color_t background_color() const { return background_color_; }

 private:
  CefRefPtr<CefCommandLine> command_line_;
  bool initialized_ = false;
  bool shutdown_ = false;
  cef_color_t background_color_ = 0xFFFFFFFF;
};

// The settings the program entry gives the runtime: the context's values,
// then the fixed ones, which the command line cannot change.
CefSettings BuildRuntimeSettings(MainContext* context);

}  // namespace client
