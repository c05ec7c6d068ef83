// The right panel's device list: the cameras or the microphones as round
// options. Opening it reads the remembered devices of config.ini
// [MultMedia] and selects the last entry equal to the remembered one; a
// click tells the delegate, remembers the choice and writes all three
// keys. It hides itself when it loses activation. Owned by its window.
#pragma once

#include <string>
#include <vector>

#include "windows/AulixSkin.h"

class DevicePopupWnd : public DuiLib::WindowImplBase {
 public:
  enum Kind : int { kMicrophone = 0, kCamera = 1 };

  class Delegate {
   public:
    virtual void OnPopupHidden() {}
    // kind 0 the microphone, 1 the camera.
    virtual void OnDeviceSelected(int kind, int index) = 0;
    virtual ~Delegate() = default;
  };

  // camera: true lists cameras, false microphones.
  DevicePopupWnd(bool camera, Delegate* delegate);

  void SetDevices(const std::vector<std::wstring>& names) { names_ = names; }
  const std::vector<std::wstring>& devices() const { return names_; }
  int selected_index() const { return selected_; }
  int selected_camera() const { return selected_camera_; }
  int selected_microphone() const { return selected_microphone_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"devices_list_popup"; }
  DuiLib::CDuiString GetSkinFile() override { return L"devices_list_popup.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void ReadConfigured();
  void WriteConfigured();
  void Rebuild();
  void Pick(int index);

  bool camera_;
  std::vector<std::wstring> names_;
  int selected_ = -1;
  int selected_camera_ = -1;
  int selected_microphone_ = -1;
  std::wstring camera_name_;
  std::wstring microphone_name_;
  std::wstring speaker_name_;
  DuiLib::CVerticalLayoutUI* lay_dev_ = nullptr;
  Delegate* delegate_;
};
