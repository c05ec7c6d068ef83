/*
 * Opens the named event and closes it at once, since a held handle would keep it existing.
 */
#include "CHostProcessListener.h"

#include <windows.h>

namespace Kavmo {

bool CHostProcessListener::IsHostAlive() const {
  if (event_name_.empty()) return false;
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, event_name_.c_str());
  if (!event) return false;
  CloseHandle(event);
  return true;
}

}  // namespace Kavmo
