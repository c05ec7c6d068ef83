// The microphone check after the student chose another microphone: the
// chosen input's level on ten bars, "确定" once any sound was heard.
#pragma once

#include <string>
#include <vector>

#include "controls/DeviceHelper.h"
#include "windows/skin_window.h"

class ui_audio_check : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kConfirmed = 1;
  static constexpr UINT kClosed = 8;
  static constexpr UINT_PTR kLevelTimer = 0;
  static constexpr UINT kLevelIntervalMs = 50;

  ui_audio_check();

  // How many bars a level lights (the device check's table).
  static int BarsLit(int level);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_device_check"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_audio_check_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  // However the window goes (its buttons, the close box, its owner going),
  // the microphone test stops, once.
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void LoadMicrophoneName();
  int RefreshList();
  void StartCheck();
  void ShowLevel();
  void StopTest();

  DuiLib::CShadowUI shadow_;
  DuiLib::CButtonUI* btn_close_ = nullptr;
  DuiLib::CButtonUI* btn_ok_ = nullptr;
  DeviceHelper devices_;
  int microphone_index_ = -1;
  std::wstring microphone_name_;
  std::vector<DuiLib::COptionUI*> level_bars_;
  bool test_stopped_ = false;
};
