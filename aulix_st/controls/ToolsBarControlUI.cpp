/*
 * Sizes a toolbar to the buttons it shows. DoInit builds the content, looks up the tools by name
 * and starts with the advanced group hidden; from then on a selection change of extend_ shows or
 * hides that group and UpdateWidth measures again. Pointers that were not found stay null and are
 * checked before use.
 */
#include "controls/ToolsBarControlUI.h"

#include <cwchar>

using namespace DuiLib;

namespace {

constexpr int kToolWidth = 42;

const wchar_t* const kMainTools[] = {L"arrow_tool_option", L"optPenSelect",      L"optMouseSelect",
                                     L"optTextSelect",     L"btnEraser",         L"btnExtence",
                                     L"eye_protect_button", L"shape_tool_option", L"mark_button"};
const wchar_t* const kAdvancedTools[] = {L"qa_button", L"btnTest",  L"access_control_button", L"btnBeans",
                                         L"btnTrophy", L"zoom_button", L"optPraise",          L"eye_protect_button"};

int VisibleCount(const std::vector<CControlUI*>& tools) {
  int n = 0;
  // A name the layout lacks leaves a null entry, which does not count.
  for (CControlUI* c : tools)
    if (c && c->IsVisible()) ++n;
  return n;
}

}  // namespace

CToolsBarControlUI::~CToolsBarControlUI() {
  if (notifier_ && m_pManager) m_pManager->RemoveNotifier(this);
}

LPVOID CToolsBarControlUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, _T("ToolsBarControl")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CToolsBarControlUI::DoInit() {
  CDialogBuilder builder;
  CControlUI* content = builder.Create(layout_, nullptr, nullptr, m_pManager);
  if (content)
    Add(content);
  else
    RemoveAll();
  // The result is kept so that the destructor removes the notifier only if it was added.
  if (m_pManager) notifier_ = m_pManager->AddNotifier(this);
  main_tools_.clear();
  advanced_tools_.clear();
  auto find = [this](const wchar_t* name) { return m_pManager ? m_pManager->FindSubControlByName(this, name) : nullptr; };
  for (const wchar_t* name : kMainTools) main_tools_.push_back(find(name));
  for (const wchar_t* name : kAdvancedTools) advanced_tools_.push_back(find(name));
  advance_layout_ = find(L"advance_layout");
  CControlUI* extend = find(L"btnExtence");
  // Asking for the "Option" interface makes the cast valid: a control of another kind is expected
  // to yield null, which turns the extend logic off.
  extend_ = extend ? static_cast<COptionUI*>(extend->GetInterface(L"Option")) : nullptr;
  if (advance_layout_) advance_layout_->SetVisible(false);
  if (extend_) extend_->Selected(true);
  UpdateWidth();
}

void CToolsBarControlUI::UpdateWidth() {
  int tools = VisibleCount(main_tools_);
  if (advance_layout_ && advance_layout_->IsVisible()) tools += VisibleCount(advanced_tools_);
  // Nine visible main tools give 378 pixels; six more visible advanced ones give 15 * 42 = 630.
  SetFixedWidth(tools * kToolWidth);
}

void CToolsBarControlUI::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && extend_ && msg.pSender == extend_) {
    // Selected means collapsed, which is why DoInit selects extend_ while hiding the group.
    if (advance_layout_) advance_layout_->SetVisible(!extend_->IsSelected());
    UpdateWidth();
  } else if (msg.sType == DUI_MSGTYPE_WINDOWINIT && extend_) {
    // Acts like a click on the option; a selection change that follows comes back through the
    // branch above.
    extend_->Activate();
  }
}
