// The runtime application object of each process role.
#pragma once

#include <vector>

#include "cef/cef_app.h"

namespace client {

class ClientApp : public CefApp {
 public:
  enum ProcessType { BrowserProcess = 0, RendererProcess = 1, ZygoteProcess = 2, OtherProcess = 3 };

  ClientApp() = default;
  // 0 browser (no "type" switch), 1 renderer ("type" exactly "renderer"),
  // 3 any other type, an empty one included. Never 2.
  static ProcessType ProcessTypeFromCommandLine(CefRefPtr<CefCommandLine> command_line);

 protected:
  // Stays empty: only the runtime's standard web schemes keep cookies.
  std::vector<CefString> cookieable_schemes_;
};

// Every sub-process that is not a renderer.
class ClientAppOther : public ClientApp {
  IMPLEMENT_REFCOUNTING(ClientAppOther);
};

}  // namespace client
