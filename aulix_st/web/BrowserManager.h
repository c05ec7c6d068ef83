// Opens the further windows the classroom's web browser pages ask for
// ("newDialog2", "newPopupBrowser"): the call becomes a UIMessage posted
// to the calling window, whose thread opens the window. One for the
// process, made on the first call and kept until exit; it keeps no state.
#pragma once

#include <windows.h>

#include <string>

#include "UIMessage.h"
#include "cef/cef_values.h"

class BrowserManager : public UIMessageReciver {
 public:
  static BrowserManager* GetInstance();

  // Every bridge call of a web browser window; names other than the two
  // are ignored. A failed post frees the record.
  void PostJsCommand(const std::string& name, CefRefPtr<CefListValue> args, HWND hwnd);
  // Opens the window asked for, only for an http or https address, and
  // frees the record whatever its name.
  void OnUIMessage(UIMessage* message) override;
};
