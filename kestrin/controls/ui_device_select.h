// The small modal choice of one device of one kind, stored in config.ini
// [MultMedia]; the opener reads only the modal result.
#pragma once

#include <string>
#include <vector>

#include "windows/skin_window.h"

class ui_device_select : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kConfirmed = 1;
  static constexpr UINT kSkipped = 5;
  static constexpr UINT kClosed = 8;
  // The kind of the dialog (not DeviceKind's values).
  enum Kind : int { kMicrophone = 0, kCamera = 1, kSpeaker = 2 };

  ui_device_select();
  ~ui_device_select() override;

  void SetDeviceNames(const std::vector<std::wstring>& names) { device_names_ = names; }
  void SetTitle(const std::wstring& title);
  void SetKind(int kind) { kind_ = kind; }
  int selected_index() const { return selected_index_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_device_select"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_device_select_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void ReadStoredNames();
  int Preselection() const;
  void FillList();
  void TakePick();
  void StoreNames();

  DuiLib::CButtonUI* btn_ok_ = nullptr;
  DuiLib::CButtonUI* btn_ignore_ = nullptr;
  DuiLib::CLabelUI* lb_title_ = nullptr;
  DuiLib::CComboUI* devices_combo_ = nullptr;
  std::wstring title_;
  std::vector<std::wstring> device_names_;
  int32_t selected_index_ = -1;
  int32_t kind_ = kMicrophone;
  std::wstring camera_name_;
  std::wstring microphone_name_;
  std::wstring speaker_name_;
};
