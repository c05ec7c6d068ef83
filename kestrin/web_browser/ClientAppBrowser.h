/*
 * The browser process's application object, which also serves as its own process handler. The
 * child-process and render-thread hooks do nothing here.
 */
#pragma once

#include "web_browser/ClientApp.h"

namespace client {

class ClientAppBrowser : public ClientApp, public CefBrowserProcessHandler {
 public:
  ClientAppBrowser() = default;

  void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }

  void OnContextInitialized() override;
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine>) override {}
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue>) override {}
  CefRefPtr<CefPrintHandler> GetPrintHandler() override { return print_handler_; }

 private:
  CefRefPtr<CefPrintHandler> print_handler_;  // always empty: the runtime prints
  // One count serves both base classes, so a reference taken through either keeps the whole object
  // alive.
  IMPLEMENT_REFCOUNTING(ClientAppBrowser);
};

}  // namespace client
