/*
 * Builds a layout and adds it to a parent, deleting it and emptying the parent when either step
 * fails.
 */
#include "LayoutChild.h"

namespace vellix {

bool AddLayoutChild(DuiLib::CContainerUI* parent, LPCTSTR layout) {
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* content = builder.Create(layout, nullptr, nullptr, nullptr, nullptr);
  if (content && parent->Add(content)) return true;
  delete content;
  parent->RemoveAll();
  return false;
}

}  // namespace vellix
