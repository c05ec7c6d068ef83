// The small popup that lists the devices of one kind as round options: a
// click picks one, stores it in config.ini [MultMedia] and tells the target
// window (WM_DEVICE_PICKED). It hides itself when it loses activation and
// then tells its delegate. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "windows/skin_window.h"

// wParam the kind (1 cameras, 0 microphones), lParam the picked index.
constexpr UINT WM_DEVICE_PICKED = 11112;

class ui_popup : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    // The popup has hidden itself.
    virtual void OnPopupHidden() {}

   protected:
    ~Delegate() = default;
  };

  enum Kind : int { kMicrophone = 0, kCamera = 1 };

  ui_popup();
  ~ui_popup() override;

  // Set by the owner.
  std::wstring title_;
  std::vector<std::wstring> device_names_;
  int32_t kind_ = kMicrophone;
  HWND target_ = nullptr;
  Delegate* delegate_ = nullptr;

  int selected_index() const { return selected_index_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_popup"; }
  DuiLib::CDuiString GetSkinFile() override { return L"devices_list_popup.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void ReadStoredNames();
  void WriteStoredNames();
  void BuildList();
  void Pick(const std::wstring& sender);

  DuiLib::CVerticalLayoutUI* lay_dev_ = nullptr;
  int32_t selected_index_ = -1;
  int32_t camera_index_ = -1;
  int32_t microphone_index_ = -1;
  std::wstring camera_name_;
  std::wstring microphone_name_;
  std::wstring speaker_name_;
};
