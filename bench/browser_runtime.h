// The browser runtime of a benchmark, started as the program starts it, on
// a private Xvfb display, with the cookie store and caches in a data root
// of the benchmark's own. Ended and cleaned up with the object (or by
// Shutdown, before the figures are printed).
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "cef/cef_app.h"
#include "testing/xvfb.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"

namespace bench {

class BrowserRuntime {
 public:
  // `name` names the data root under /tmp. Throws when no folder or
  // display can be had; up() tells whether the runtime started.
  BrowserRuntime(int argc, char** argv, const std::string& name) {
    std::string dir = "/tmp/" + name + ".XXXXXX";
    if (!mkdtemp(dir.data())) throw std::runtime_error("no temporary folder");
    root_ = dir;
    setenv("KESTRIN_DATA_ROOT", root_.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    signal(SIGPIPE, SIG_IGN);  // a bare program that died shows as a failed run
    display_ = std::make_unique<testing_support::XvfbDisplay>();
    CefMainArgs args(argc, argv);
    app_ = new client::ClientAppBrowser();
    cef_execute_process(args, app_, nullptr);
    context_ = std::make_unique<client::MainContextImpl>(cef_command_line_get_global());
    CefSettings settings = client::BuildRuntimeSettings(context_.get());
    up_ = context_->Initialize(args, settings, app_, nullptr);
  }
  ~BrowserRuntime() {
    Shutdown();
    context_.reset();
    display_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  BrowserRuntime(const BrowserRuntime&) = delete;
  BrowserRuntime& operator=(const BrowserRuntime&) = delete;

  bool up() const { return up_; }
  const std::string& root() const { return root_; }

  void Shutdown() {
    if (!up_) return;
    up_ = false;
    cef_shutdown();
    context_->SetShutdown();
  }

 private:
  std::string root_;
  std::unique_ptr<testing_support::XvfbDisplay> display_;
  CefRefPtr<CefApp> app_;
  std::unique_ptr<client::MainContextImpl> context_;
  bool up_ = false;
};

}  // namespace bench
