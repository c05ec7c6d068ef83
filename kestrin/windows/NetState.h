// The camera preview's small popup with the student's network facts; it
// hides as soon as it loses activation and the owner shows it again.
#pragma once

#include "windows/skin_window.h"

class NetState : public DuiLib::WindowImplBase {
 public:
  NetState() = default;

  DuiLib::CLabelUI* person = nullptr;
  DuiLib::CLabelUI* app_type = nullptr;
  DuiLib::CLabelUI* app_version = nullptr;
  DuiLib::CLabelUI* net_single_type = nullptr;
  DuiLib::CLabelUI* net_status = nullptr;
  DuiLib::CLabelUI* net_single_intensity = nullptr;
  DuiLib::CLabelUI* net_advise = nullptr;
  DuiLib::CLabelUI* net_advise_next = nullptr;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"net_status"; }
  DuiLib::CDuiString GetSkinFile() override { return L"net_status_info.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
};
