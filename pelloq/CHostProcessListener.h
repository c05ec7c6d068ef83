// Tells whether the host that started pelloq still lives: the host keeps a
// named event for as long as it runs, and pelloq only tries to open it.
#pragma once

#include <string>

namespace Kavmo {

class CHostProcessListener {
 public:
  void SetEventName(const std::wstring& name) { event_name_ = name; }
  const std::wstring& event_name() const { return event_name_; }
  bool IsHostAlive() const;

 private:
  std::wstring event_name_;
};

}  // namespace Kavmo
