// The right panel's noise-suppression popup: the label "降噪" and a
// switch; switching it on asks for level 3, off for 0. It hides itself
// when it loses activation. Owned by its window.
#pragma once

#include "windows/AulixSkin.h"

class VoiceEnhanceWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr int kLevelOn = 3;
  static constexpr int kLevelOff = 0;

  class Delegate {
   public:
    virtual void OnPopupHidden() {}
    virtual void OnVoiceAecStatusChanged(int state) = 0;
    virtual void SetNoiseSuppression(int level) = 0;
    virtual ~Delegate() = default;
  };

  explicit VoiceEnhanceWnd(Delegate* delegate) : delegate_(delegate) {}

  DuiLib::COptionUI* noise_switch() const { return btn_ns_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"voice_enhance_st"; }
  DuiLib::CDuiString GetSkinFile() override { return L"voice_enhance_st.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::COptionUI* btn_ns_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* volume_slider_ = nullptr;
  Delegate* delegate_;
};
