/*
 * Hosts a video panel and a microphone wave as child windows and carries device choices from
 * posted messages to the zone frame and the camera. InitWindow creates the children, fills the two
 * name lists and starts the timers; Layout places the children on each WM_SIZE. The name lists are
 * the shared state: the panel is given the same names in the same order, and a picked index is
 * looked up in them later.
 */
#include "controls/ui_rightVideo.h"

#include <glog/logging.h>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/string_util.h"
#include "controls/DeviceHelper.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

namespace {

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

}  // namespace

ui_rightVideo::ui_rightVideo()
    : wave_(std::make_unique<ui_wave_preview2>()),
      zone_frame_(g_zone_wrapper.zone_frame),
      optivo_util_(g_zone_wrapper.GetOptivoUtil()) {}

ui_rightVideo::~ui_rightVideo() {
  // The windows go first, while the objects that handle their messages still exist; the unique
  // pointers free those objects afterwards.
  if (wave_ && IsWindow(wave_->GetHWND())) DestroyWindow(wave_->GetHWND());
  if (video_panel_ && IsWindow(video_panel_->GetHWND())) DestroyWindow(video_panel_->GetHWND());
}

void ui_rightVideo::SetCameraDevice(std::shared_ptr<Kavmo::IVideoInputDevice> camera) { camera_ = std::move(camera); }

void ui_rightVideo::InitWindow() {
  video_panel_ = std::make_unique<ui_video_panel>();
  video_panel_->Create(m_hWnd, L"", kChildStyle, 0, 0, 0, 0, 0);
  video_panel_->ShowWindow(true, false);

  // Both fills hand their names to video_panel_ without a null check, so the panel has to exist by
  // now.
  FillMicrophones();
  FillCameras();

  SetTimer(m_hWnd, kLevelTimer, kLevelMs, nullptr);

  wave_->red_ = 255;
  wave_->green_ = 0;
  wave_->blue_ = 0;
  wave_->Create(m_hWnd, L"", kChildStyle, 0, 0, 0, 0, 0);
  wave_->ShowWindow(true, false);
  // These timers belong to the wave's own window, so they can only be set once Create has made it.
  SetTimer(wave_->GetHWND(), WavePreviewBase::kRepaintTimer, 50, nullptr);
  SetTimer(wave_->GetHWND(), WavePreviewBase::kSampleTimer, 30, nullptr);
  wave_->ClearSamples();
}

void ui_rightVideo::FillMicrophones() {
  // The device windows' list (default entry first, line inputs left out),
  // so that a picked index and the stored choice mean the same device.
  DeviceHelper helper;
  std::vector<std::wstring> names = helper.GetDeviceNames(DeviceKind::Microphone);
  microphone_names_.clear();
  for (const std::wstring& name : names) microphone_names_.push_back(::WideToUtf8(name));
  video_panel_->SetMicrophoneNames(names);
}

void ui_rightVideo::FillCameras() {
  camera_names_.clear();
  if (optivo_util_) optivo_util_->EnumDevices(camera_names_);
  video_panel_->SetCameraNames(camera_names_);
}

void ui_rightVideo::Layout(int width) {
  // The height follows the width at 278 to 160 and is then clamped: a width of 200 gives 347,
  // while 300 gives 521 and is cut to 458.
  int height = width * 278 / 160;
  if (height <= kMinimumHeight) height = kMinimumHeight;
  if (height >= kMaximumHeight) height = kMaximumHeight;
  if (video_panel_) MoveWindow(video_panel_->GetHWND(), 0, 0, width, height, TRUE);
  // The wave sits near the right edge, 11 pixels below two stacked 4:3 pictures: at width 160 that
  // is x = 96 and y = 2 * 120 + 11 = 251.
  if (wave_) MoveWindow(wave_->GetHWND(), width - 64, 2 * (width * 120 / 160) + 11, 56, 16, TRUE);
}

LRESULT ui_rightVideo::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  switch (uMsg) {
    case WM_SIZE:
      Layout(LOWORD(lParam));
      break;
    case WM_TIMER:
      // Only stores the latest level; the wave's own timers do the sampling and repainting.
      if (wave_ && zone_frame_) wave_->level_ = zone_frame_->GetMicrophoneLevel();
      break;
    case WM_DEVICE_PICKED:
      if (wParam == ui_popup::kMicrophone) {
        SwitchMicrophone(lParam);
      } else if (wParam == ui_popup::kCamera) {
        SwitchCamera(lParam);
      } else {
        LOG(WARNING) << "device picked of unknown kind " << wParam;
      }
      bHandled = TRUE;
      return 0;
    case WM_NOISE_REDUCTION_LEVEL:
      SetNoiseReduction(wParam);
      bHandled = TRUE;
      return 0;
    case WM_ECHO_STATE:
      ForwardEcho(wParam);
      bHandled = TRUE;
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void ui_rightVideo::SwitchMicrophone(LPARAM index) {
  LOG(INFO) << "切换音频设备 : " << index;
  // The index arrives in a message, so it is checked against the list before use; a missing zone
  // frame also ends the switch.
  if (index < 0 || index >= static_cast<LPARAM>(microphone_names_.size()) || !zone_frame_) return;
  // The default entry goes as its text too; the SDK maps it to the default.
  const std::string& name = microphone_names_[static_cast<size_t>(index)];
  zone_frame_->SelectMicrophone(name.c_str(), static_cast<int>(name.size()));
}

void ui_rightVideo::SwitchCamera(LPARAM index) {
  LOG(INFO) << "切换视频设备 : " << index;
  if (index < 0 || index >= static_cast<LPARAM>(camera_names_.size()) || !camera_) return;
  camera_->SetDeviceName(camera_names_[static_cast<size_t>(index)]);
}

void ui_rightVideo::SetNoiseReduction(WPARAM level) {
  BiReporter::GetInstance().ReportWithArgs("raise_volume_click", {{"cid", g_course_info.course_id}});
  if (zone_frame_) zone_frame_->SetNoiseReductionLevel(static_cast<int>(level));
}

void ui_rightVideo::ForwardEcho(WPARAM state) {
  BiReporter::GetInstance().ReportWithArgs("echo_ace.on", {{"cid", g_classroom_info.cid}});
  if (g_zone_wrapper.publisher) g_zone_wrapper.publisher->send_echo(static_cast<int>(state));
  LOG(WARNING) << "OnVoiceAecStatusChanged:" << state;
}
