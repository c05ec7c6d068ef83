// The classroom library's windows read their layouts from the library's
// own skin archive, its "ZIP" resource 134.
#pragma once

#include "UIlib.h"

namespace aulix_skin {
constexpr WORD kResourceId = 134;
}  // namespace aulix_skin

#define AULIX_SKIN_WINDOW                                                                                \
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }                          \
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; } \
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCE(aulix_skin::kResourceId); }
