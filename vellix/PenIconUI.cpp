/*
 * Fills the control from its layout first, because the two named children are looked up
 * afterwards, and remembers the manager that accepted it as notifier so the destructor can
 * unregister there.
 */
#include "PenIconUI.h"

#include "LayoutChild.h"

namespace vellix {

CPenIconUI::~CPenIconUI() {
  if (notifier_of_) notifier_of_->RemoveNotifier(this);
}

LPVOID CPenIconUI::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"PenIconTool") == 0) return this;
  return CContainerUI::GetInterface(name);
}

void CPenIconUI::DoInit() {
  AddLayoutChild(this, L"pen_icon.xml");
  if (m_pManager && m_pManager->AddNotifier(this)) notifier_of_ = m_pManager;
  icon_ = FindSubControl(L"lable_icon");
  name_ = FindSubControl(L"label_name");
}

}  // namespace vellix
