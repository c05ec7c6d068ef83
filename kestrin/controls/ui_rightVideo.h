// The right-hand column of the first-generation classroom: the video panel,
// a small red wave of the student's microphone level, and the device
// switching the panel's popups ask for (microphone, camera, the remote
// voice's noise reduction). It also forwards an echo-cancellation state to
// the teacher. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/ui_video_panel.h"
#include "controls/ui_wave_preview.h"
#include "kavmo/kavmo.h"
#include "windows/skin_window.h"

// wParam the echo-cancellation state; nothing in the program sends it.
constexpr UINT WM_ECHO_STATE = 11114;

class ui_rightVideo : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT_PTR kLevelTimer = 0;
  static constexpr UINT kLevelMs = 100;
  static constexpr int kMinimumHeight = 278;
  static constexpr int kMaximumHeight = 458;

  ui_rightVideo();
  ~ui_rightVideo() override;

  void SetCameraDevice(std::shared_ptr<Kavmo::IVideoInputDevice> camera);
  ui_video_panel* video_panel() const { return video_panel_.get(); }
  ui_wave_preview2* wave() const { return wave_.get(); }
  const std::vector<std::string>& microphone_names() const { return microphone_names_; }
  const std::vector<std::wstring>& camera_names() const { return camera_names_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"right_panel"; }
  DuiLib::CDuiString GetSkinFile() override { return L"right_panel.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void FillMicrophones();
  void FillCameras();
  void Layout(int width);
  void SwitchMicrophone(LPARAM index);
  void SwitchCamera(LPARAM index);
  void SetNoiseReduction(WPARAM level);
  void ForwardEcho(WPARAM state);

  std::unique_ptr<ui_video_panel> video_panel_;
  std::unique_ptr<ui_wave_preview2> wave_;
  Kavmo::IZoneFrame* zone_frame_;
  std::shared_ptr<Kavmo::IOptivoUtil> optivo_util_;
  std::shared_ptr<Kavmo::IVideoInputDevice> camera_;
  std::vector<std::string> microphone_names_;
  std::vector<std::wstring> camera_names_;
};
