// A pen indicator: a pen picture above a name label, from "pen_icon.xml".
#pragma once

#include "UIlib.h"

namespace vellix {

class CPenIconUI : public DuiLib::CContainerUI, public DuiLib::INotifyUI {
 public:
  ~CPenIconUI() override;
  LPCTSTR GetClass() const override { return _T("PenIconToolUI"); }
  LPVOID GetInterface(LPCTSTR name) override;
  void DoInit() override;
  void Notify(DuiLib::TNotifyUI&) override {}
  DuiLib::CControlUI* icon() const { return icon_; }
  DuiLib::CControlUI* name_label() const { return name_; }

 private:
  DuiLib::CControlUI* icon_ = nullptr;
  DuiLib::CControlUI* name_ = nullptr;
  DuiLib::CPaintManagerUI* notifier_of_ = nullptr;
};

}  // namespace vellix
