/*
 * Answers the extra interface name itself and leaves other names to CRichEditUI.
 */
#include "chat/CRichEditUIPlus.h"

#include <cwchar>

namespace DuiLib {

LPVOID CRichEditUIPlus::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"RichEditPlus") == 0) return this;
  return CRichEditUI::GetInterface(name);
}

}  // namespace DuiLib
