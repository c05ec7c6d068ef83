// The program's windows read their layouts from the program's skin
// archive: its "ZIP" resource 129, loaded by the kit on the first window.
#pragma once

#include "UIlib.h"

namespace kestrin_skin {
constexpr WORD kResourceId = 129;
}  // namespace kestrin_skin

// The kit overrides every window of the program shares.
#define KESTRIN_SKIN_WINDOW                                                                              \
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }                          \
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; } \
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCE(kestrin_skin::kResourceId); }
