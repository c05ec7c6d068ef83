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
  // Hands the trusted origins to each new renderer (index 0, a list of
  // texts) for its page bridge.
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  CefRefPtr<CefPrintHandler> GetPrintHandler() override { return print_handler_; }

 private:
  CefRefPtr<CefPrintHandler> print_handler_;  // always empty: the runtime prints
  IMPLEMENT_REFCOUNTING(ClientAppBrowser);
};

}  // namespace client
