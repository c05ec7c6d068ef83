// The strip of drawing-tool buttons under the board. It builds its content
// from its own layout when the kit initialises it and is as wide as its
// visible buttons; the classroom window handles the buttons' notifications
// and finds them by name in the same paint manager.
#pragma once

#include <vector>

#include "UIlib.h"

class CToolsBarControlUI : public DuiLib::CContainerUI, public DuiLib::INotifyUI {
 public:
  // `layout`: a skin file name or the layout text itself.
  explicit CToolsBarControlUI(LPCTSTR layout = L"tools_bar_control_st.xml") : layout_(layout) {}
  ~CToolsBarControlUI() override;

  LPCTSTR GetClass() const override { return _T("ToolsBarControl"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  // 42 pixels per visible main tool, and per visible advanced tool while
  // the advanced group shows.
  void UpdateWidth();
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  std::vector<DuiLib::CControlUI*> main_tools_;
  std::vector<DuiLib::CControlUI*> advanced_tools_;
  DuiLib::CControlUI* advance_layout_ = nullptr;
  DuiLib::COptionUI* extend_ = nullptr;
  bool notifier_ = false;
  DuiLib::CDuiString layout_;
};
