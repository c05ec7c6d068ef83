// A callback that arrives on a worker thread reaches the classroom window
// as a heap UIMessage posted as WM_UI_MESSAGE. Receivers that have gone by
// the time it is handled are known from the registry of live receivers, so
// a late record is freed instead of being handed to freed memory.
#pragma once

#include <json/json.h>
#include <win32/types.h>

#include <string>

constexpr UINT WM_UI_MESSAGE = 4025;

class ClassRoom1V1Impl;
class UIMessageReciver;

struct UIMessage {
  std::string name;
  Json::Value params;  // an object, or null
  UIMessageReciver* receiver = nullptr;
  ClassRoom1V1Impl* owner = nullptr;
  int tag = 0;  // an HTTP response's request tag
};

class UIMessageReciver {
 public:
  // Consumes the record.
  virtual void OnUIMessage(UIMessage* message) = 0;
  virtual ~UIMessageReciver();

 protected:
  UIMessageReciver();
  UIMessageReciver(const UIMessageReciver&);
  UIMessageReciver& operator=(const UIMessageReciver&) = default;
};

// Posts the record to the window; frees it when the post fails.
bool PostUIMessage(HWND window, UIMessage* message);
// The WM_UI_MESSAGE handler's one step: runs the record on its receiver
// when that receiver still lives, otherwise frees it.
void DispatchUIMessage(UIMessage* message);
bool IsLiveUIMessageReciver(const UIMessageReciver* receiver);
