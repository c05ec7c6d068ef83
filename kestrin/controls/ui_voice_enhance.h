// The noise-reduction switch that the video panel opens under its option:
// switching it posts the level to the target window (WM_NOISE_REDUCTION_LEVEL).
// Hides itself when it loses activation and tells its delegate.
#pragma once

#include "windows/skin_window.h"

// wParam the noise-reduction level: 3 on, 0 off.
constexpr UINT WM_NOISE_REDUCTION_LEVEL = 11113;

class ui_voice_enhance : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    // The popup has hidden itself.
    virtual void OnVoiceEnhanceHidden() {}

   protected:
    ~Delegate() = default;
  };

  static constexpr int kLevelOn = 3;
  static constexpr int kLevelOff = 0;
  static constexpr int kHighestSliderLevel = 20;

  ui_voice_enhance();
  ~ui_voice_enhance() override;

  // Set by the panel after creation.
  HWND target_ = nullptr;
  Delegate* delegate_ = nullptr;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"voice_enhance_st"; }
  DuiLib::CDuiString GetSkinFile() override { return L"voice_enhance_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  DuiLib::COptionUI* btn_ns_ = nullptr;
  DuiLib::CButtonUI* btn_close_ = nullptr;
  DuiLib::CSliderUI* volume_slider_ = nullptr;
};
