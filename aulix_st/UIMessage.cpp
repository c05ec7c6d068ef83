#include "UIMessage.h"

#include <win32/message.h>

#include <mutex>
#include <unordered_set>

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_multiset<const UIMessageReciver*> live;
};

Registry& Receivers() {
  static Registry* registry = new Registry;  // outlives every static receiver
  return *registry;
}

}  // namespace

UIMessageReciver::UIMessageReciver() {
  Registry& r = Receivers();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.insert(this);
}

UIMessageReciver::UIMessageReciver(const UIMessageReciver&) : UIMessageReciver() {}

UIMessageReciver::~UIMessageReciver() {
  Registry& r = Receivers();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.live.find(this);
  if (it != r.live.end()) r.live.erase(it);
}

bool IsLiveUIMessageReciver(const UIMessageReciver* receiver) {
  if (!receiver) return false;
  Registry& r = Receivers();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.live.count(receiver) != 0;
}

bool PostUIMessage(HWND window, UIMessage* message) {
  if (!message) return false;
  if (!window || !PostMessageW(window, WM_UI_MESSAGE, reinterpret_cast<WPARAM>(message), 0)) {
    delete message;
    return false;
  }
  return true;
}

// Receivers are windows and their parts, made and destroyed on the thread
// that runs this, so one still registered here stays alive for the call.
void DispatchUIMessage(UIMessage* message) {
  if (!message) return;
  if (!IsLiveUIMessageReciver(message->receiver)) {
    delete message;
    return;
  }
  message->receiver->OnUIMessage(message);
}
