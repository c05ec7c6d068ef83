// Opens the windows that a page in a page-command window asks for. During
// the bridge call (the runtime's thread) it packs the call into a UIMessage
// posted back to the calling window; run there on the kit's thread, the
// message opens the window. It keeps no state: the windows own themselves.
#pragma once

#include <windows.h>

#include <string>

#include "cef/cef_values.h"
#include "windows/UIMessage.h"

class BrowserManager : public UIMessageReciver {
 public:
  // One for the process, made on first use and kept until exit.
  static BrowserManager* GetInstance();

  // Posts the command to `window` as message 3724; a name it does not know,
  // or a failed post, frees the record and posts nothing. True when posted.
  bool PostUIMessage(const std::string& name, CefRefPtr<CefListValue> args, HWND window);
  // Opens the command's window; frees the record on every path.
  void OnUIMessage(UIMessage* message) override;

  // The record a command becomes, or null for a name not known here.
  UIMessage* BuildUIMessage(const std::string& name, CefRefPtr<CefListValue> args, HWND window);

 private:
  void NewDialog(HWND owner, const Json::Value& params);
  void NewDialog3(HWND owner, const Json::Value& params);
  void NewDialog2(HWND owner, const Json::Value& params);
  void NewPopupBrowser(HWND owner, const Json::Value& params);
  void CommonDialog(HWND owner, const Json::Value& params);
  void StartReplay(HWND owner, const Json::Value& params);
};
