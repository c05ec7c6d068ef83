// A page command on its way from a bridge call (the runtime's thread) to the
// kit's thread: a page-command window posts it to itself as message 3724 and
// its receiver runs it there. The receiver frees the record; a post that
// fails frees it at the poster.
#pragma once

#include <json/json.h>

#include <string>

class UIMessageReciver;

struct UIMessage {
  std::string name;    // the bridge function, e.g. "newDialog"
  Json::Value params;  // "hwnd" (the posting window, 64-bit) and the command's own keys
  UIMessageReciver* receiver = nullptr;
};

class UIMessageReciver {
 public:
  // Runs the message and frees it.
  virtual void OnUIMessage(UIMessage* message) = 0;
  virtual ~UIMessageReciver() = default;
};
