// The upper part of the classroom's right column: the teacher's camera view
// over the student's, and three options that open the camera list, the
// microphone list and the noise-reduction switch. The popups talk to the
// panel's parent window, which does the switching; the panel creates,
// places and resets them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/ui_popup.h"
#include "controls/ui_voice_enhance.h"
#include "windows/skin_window.h"

class ui_camera_preview;

class ui_video_panel : public DuiLib::WindowImplBase, public ui_popup::Delegate, public ui_voice_enhance::Delegate {
 public:
  static constexpr int kMinimumWidth = 160;
  // Popups open this far below their option's top-left corner.
  static constexpr int kPopupOffset = 24;

  ui_video_panel();
  ~ui_video_panel() override;

  void SetCameraNames(const std::vector<std::wstring>& names);
  void SetMicrophoneNames(const std::vector<std::wstring>& names);

  // The teacher's view (top) and the student's own (bottom); they delete
  // themselves with their windows.
  ui_camera_preview* top_view() const { return top_view_; }
  ui_camera_preview* bottom_view() const { return bottom_view_; }
  ui_popup* microphone_popup() const { return microphone_popup_.get(); }
  ui_popup* camera_popup() const { return camera_popup_.get(); }
  ui_voice_enhance* noise_popup() const { return noise_popup_.get(); }

  void OnPopupHidden() override;
  void OnVoiceEnhanceHidden() override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_video_panel"; }
  DuiLib::CDuiString GetSkinFile() override { return L"video_panel.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void Layout();
  void ShowBelow(HWND popup, DuiLib::CControlUI* option, int width, int height);
  void UnselectOptions();

  DuiLib::CControlUI* double_camera_height_ = nullptr;
  DuiLib::COptionUI* audio_select_option_ = nullptr;
  DuiLib::COptionUI* video_select_option_ = nullptr;
  DuiLib::COptionUI* remote_ns_panel_ = nullptr;
  std::unique_ptr<ui_popup> microphone_popup_;
  std::unique_ptr<ui_popup> camera_popup_;
  ui_camera_preview* top_view_ = nullptr;
  ui_camera_preview* bottom_view_ = nullptr;
  std::unique_ptr<ui_voice_enhance> noise_popup_;
  std::vector<std::wstring> camera_names_;
  std::vector<std::wstring> microphone_names_;
};
