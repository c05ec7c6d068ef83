// The classroom's right column: the teacher's and the student's video
// tiles on top, the device row (camera, microphone and noise popups, the
// microphone's level wave, collapse and expand) and the chat below. A
// child of the classroom window; deletes itself once its window is gone.
//
// The classroom window creates it with the zone object, creates the native
// window as its child and then hands it what it owns: the network records
// (both tiles), the praise window (shown while expanded) and the opened
// camera. It sets the tiles as the sinks of its video sources; the panel
// clears the camera's sink before its tiles go, the classroom window the
// video output's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/zone/ZoneWrapper.h"
#include "HttpHandler1V1Impl.h"
#include "controls/CameraControlUI.h"
#include "tools/RoomInfo.h"
#include "windows/AulixSkin.h"
#include "windows/DevicePopupWnd.h"
#include "windows/VoiceEnhanceWnd.h"

class CAudioWaveControlUI;
class ChatWnd;
class NetworkInfoStore;
class PraiseWnd;

class RightPanelWnd : public DuiLib::WindowImplBase,
                      public DevicePopupWnd::Delegate,
                      public VoiceEnhanceWnd::Delegate {
 public:
  static constexpr UINT_PTR kLevelTimer = 0;
  static constexpr UINT kLevelMs = 100;
  static constexpr int kMinLayoutWidth = 224;
  static constexpr int kMinTileWidth = 160;
  static constexpr int kOptionRow = 32;

  explicit RightPanelWnd(ZoneWrapper* zone);

  // What the classroom window writes after the window exists.
  void SetNetworkSource(NetworkInfoStore* network);
  void SetPraiseWnd(PraiseWnd* praise) { praise_ = praise; }
  // The lesson and the business requests of the chat below the tiles; in
  // the same turn as the window's creation, before its first paint asks
  // for the names and phrases.
  void SetRoomInfo(HttpHandler1V1Impl* http, const RoomInfo& room);
  void SetCameraDevice(std::shared_ptr<Kavmo::IVideoInputDevice> camera) { camera_ = std::move(camera); }

  CCameraControlUI* local_cam() const { return local_cam_; }
  CCameraControlUI* remote_cam() const { return remote_cam_; }
  ChatWnd* chat() const { return chat_; }
  CAudioWaveControlUI* wave() const { return wave_; }
  DevicePopupWnd* camera_popup() const { return camera_popup_; }
  DevicePopupWnd* microphone_popup() const { return microphone_popup_; }
  VoiceEnhanceWnd* noise_popup() const { return noise_popup_; }
  const std::vector<std::string>& microphone_names() const { return microphones_; }
  const std::vector<std::wstring>& camera_names() const { return cameras_; }
  int camera_height() const { return camera_height_; }

  // DevicePopupWnd::Delegate and VoiceEnhanceWnd::Delegate.
  void OnPopupHidden() override;
  void OnDeviceSelected(int kind, int index) override;
  void OnVoiceAecStatusChanged(int state) override;
  void SetNoiseSuppression(int level) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"right_panel_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"right_panel_wnd_st.xml"; }
  AULIX_SKIN_WINDOW
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void Layout(int tiles);
  void Resize(int width);
  void ShowBelow(DuiLib::CControlUI* option, HWND popup, const SIZE* size);
  bool Collapsed() const;

  Kavmo::IZoneFrame* zone_frame_ = nullptr;
  std::shared_ptr<Kavmo::IOptivoUtil> optivo_;
  std::shared_ptr<Kavmo::IVideoInputDevice> camera_;
  ZoneWrapper* zone_;
  MessagePubliser* publisher_ = nullptr;
  std::vector<std::string> microphones_;
  std::vector<std::wstring> cameras_;
  CAudioWaveControlUI* wave_ = nullptr;
  DuiLib::CControlUI* double_camera_height_ = nullptr;
  DuiLib::COptionUI* audio_select_ = nullptr;
  DuiLib::COptionUI* video_select_ = nullptr;
  DuiLib::COptionUI* ns_panel_ = nullptr;
  DuiLib::COptionUI* shouqi_ = nullptr;
  CCameraControlUI* remote_cam_ = nullptr;
  CCameraControlUI* local_cam_ = nullptr;
  DevicePopupWnd* microphone_popup_ = nullptr;
  DevicePopupWnd* camera_popup_ = nullptr;
  VoiceEnhanceWnd* noise_popup_ = nullptr;
  std::vector<std::wstring> popup_cameras_;
  std::vector<std::wstring> popup_microphones_;
  int layout_width_ = 0;
  int camera_height_ = 0;
  ChatWnd* chat_ = nullptr;
  PraiseWnd* praise_ = nullptr;
};
