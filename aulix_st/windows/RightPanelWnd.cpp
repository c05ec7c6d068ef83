/*
 * Joins the camera tiles, device popups and chat of the classroom's side panel to the zone's audio
 * frame and the camera. InitWindow finds the skin's controls, creates the popups and the chat, and
 * fills the device lists; a later choice comes back through OnDeviceSelected as an index into
 * those lists. A new width runs from WM_SIZE through Resize to Layout, which gives the chat what
 * the tiles and the option row leave. SetNetworkSource and SetRoomInfo write into objects that
 * InitWindow provides, so they have no effect before it.
 */
#include "windows/RightPanelWnd.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "BiReporter.h"
#include "common/string_util.h"
#include "common/ui/AudioWaveControlUI.h"
#include "windows/PraiseWnd.h"
#include "windows/chat/ChatWnd.h"

using namespace DuiLib;

namespace {

constexpr DWORD kPopupStyle = WS_POPUPWINDOW;
const char kDefaultDevice[] = "Windows默认设备";
// Zone frames write a device name, zero-terminated, into this many bytes.
constexpr size_t kDeviceNameBuffer = 128;

// The zone object's type information belongs to the main program: its
// members are read without the sanitizer's check of the dynamic type.
__attribute__((no_sanitize("vptr"))) void ReadZone(ZoneWrapper* zone, Kavmo::IZoneFrame** frame,
                                                   std::shared_ptr<Kavmo::IOptivoUtil>* optivo,
                                                   MessagePubliser** publisher) {
  *frame = zone->zone_frame;
  // GetOptivoUtil answers this member; its definition is the program's.
  *optivo = zone->optivo_util;
  *publisher = zone->publisher;
}

}  // namespace

RightPanelWnd::RightPanelWnd(ZoneWrapper* zone) : zone_(zone) {
  // Without a zone the members keep their defaults, which is why later uses of the frame and the
  // publisher test for null.
  if (zone) ReadZone(zone, &zone_frame_, &optivo_, &publisher_);
}

// Lets the skin name the two custom controls; InitWindow's casts of the camera tiles and the wave
// rely on these exact types being made here.
CControlUI* RightPanelWnd::CreateControl(LPCTSTR pstrClass) {
  if (std::wcscmp(pstrClass, L"CameraControl") == 0) return new CCameraControlUI;
  if (std::wcscmp(pstrClass, L"AudioWaveControl") == 0) return new CAudioWaveControlUI;
  return nullptr;
}

void RightPanelWnd::SetNetworkSource(NetworkInfoStore* network) {
  if (local_cam_) local_cam_->network = network;
  if (remote_cam_) remote_cam_->network = network;
}

void RightPanelWnd::SetRoomInfo(HttpHandler1V1Impl* http, const RoomInfo& room) {
  if (!chat_) return;
  chat_->room = room;
  chat_->chat_data()->api = http;
}

void RightPanelWnd::InitWindow() {
  wave_ = static_cast<CAudioWaveControlUI*>(m_PaintManager.FindControl(L"audio_wave_control"));
  double_camera_height_ = m_PaintManager.FindControl(L"double_camera_height");
  audio_select_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"audio_select_option"));
  video_select_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"video_select_option"));
  ns_panel_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"remote_ns_panel"));
  shouqi_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"shouqi_option"));
  remote_cam_ = static_cast<CCameraControlUI*>(m_PaintManager.FindControl(L"remote_cam"));
  local_cam_ = static_cast<CCameraControlUI*>(m_PaintManager.FindControl(L"local_cam"));
  if (local_cam_) local_cam_->party = 0;
  if (remote_cam_) {
    remote_cam_->party = 1;
    // Only the student's own tile shows the network dot.
    if (CControlUI* dot = m_PaintManager.FindSubControlByName(remote_cam_, L"net_stats_button")) dot->SetVisible(false);
  }

  // One class serves both device popups: the flag is true for the camera and false for the
  // microphone, and the choice returns with a matching kind.
  camera_popup_ = new DevicePopupWnd(true, this);
  camera_popup_->Create(m_hWnd, L"pPopup1", kPopupStyle, 0);
  microphone_popup_ = new DevicePopupWnd(false, this);
  microphone_popup_->Create(m_hWnd, L"pPopup", kPopupStyle, 0);
  noise_popup_ = new VoiceEnhanceWnd(this);
  noise_popup_->Create(m_hWnd, L"", kPopupStyle, 0);

  chat_ = new ChatWnd(zone_);
  chat_->Create(m_hWnd, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);

  microphones_.clear();
  const int count = zone_frame_ ? zone_frame_->GetMicrophoneCount() : 0;
  // The default device takes row 0, so zone microphone i sits at row i + 1: with two microphones,
  // row 2 is the zone's number 1. With no microphone the list stays empty and has no default row
  // either.
  if (count != 0) microphones_.push_back(::AnsiToUtf8(kDefaultDevice));
  for (int i = 0; i < count; ++i) {
    char name[kDeviceNameBuffer] = {};
    zone_frame_->GetMicrophoneName(i, name);
    // Read within the buffer even when a name fills it.
    microphones_.emplace_back(name, strnlen(name, sizeof name));
  }
  // The popup gets wide copies in the same order as microphones_, so a row number is valid for
  // both lists. The UTF-8 names stay behind because SelectMicrophone is given those bytes.
  popup_microphones_.clear();
  for (const std::string& name : microphones_) popup_microphones_.push_back(::Utf8ToWide(name));
  microphone_popup_->SetDevices(popup_microphones_);

  cameras_.clear();
  if (optivo_) optivo_->EnumDevices(cameras_);
  popup_cameras_ = cameras_;
  camera_popup_->SetDevices(popup_cameras_);

  SetTimer(m_hWnd, kLevelTimer, kLevelMs, nullptr);
  if (wave_) {
    wave_->red_ = 255;
    wave_->green_ = 0;
    wave_->blue_ = 0;
    wave_->ClearSamples();
    m_PaintManager.SetTimer(wave_, CAudioWaveControlUI::kRepaintTimer, 100);
    m_PaintManager.SetTimer(wave_, CAudioWaveControlUI::kSampleTimer, 100);
  }
}

bool RightPanelWnd::Collapsed() const { return shouqi_ && shouqi_->IsSelected(); }

// Sets the height for one or two stacked tiles and moves the chat below them. Tile height is three
// quarters of the layout width: at 280 it is 210, so two tiles take 420 and the chat starts at 420
// plus the option row. The minimum applies to the width used for the tiles; the chat gets the real
// client width.
void RightPanelWnd::Layout(int tiles) {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  const int w = std::max(width, kMinLayoutWidth), h = w * 168 / 224;
  if (double_camera_height_) double_camera_height_->SetFixedHeight(tiles * h);
  layout_width_ = w;
  camera_height_ = h;
  const int top = tiles * h + kOptionRow;
  // The chat is a child window, so its position is in the panel's client coordinates, unlike the
  // popups in ShowBelow.
  if (chat_ && IsWindow(chat_->GetHWND())) MoveWindow(chat_->GetHWND(), 0, top, width, height - top, FALSE);
  if (praise_ && IsWindow(praise_->GetHWND())) ::ShowWindow(praise_->GetHWND(), tiles == 2 ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// Sizes each tile at the same 4:3 shape as Layout, for example 280 x 210, then runs Layout with
// the current tile count so that a resize does not expand a collapsed panel.
void RightPanelWnd::Resize(int width) {
  const int w = std::max(width, kMinTileWidth), h = w * 120 / 160;
  for (CCameraControlUI* tile : {remote_cam_, local_cam_}) {
    if (!tile) continue;
    tile->SetFixedWidth(w);
    tile->SetFixedHeight(h);
  }
  Layout(Collapsed() ? 1 : 2);
}

void RightPanelWnd::ShowBelow(CControlUI* option, HWND popup, const SIZE* size) {
  if (!option || !IsWindow(popup)) return;
  RECT pos = option->GetPos();
  // The option's position is relative to the panel, while a popup is placed on the screen, hence
  // the conversion. An option with its top at 300 puts the popup 324 below the client area's top
  // edge.
  POINT corner{pos.left, pos.top + 24};
  ClientToScreen(m_hWnd, &corner);
  ::ShowWindow(popup, SW_SHOW);
  RECT r{};
  GetWindowRect(popup, &r);
  // A null size keeps the popup's present width and height.
  const int w = size ? size->cx : r.right - r.left, h = size ? size->cy : r.bottom - r.top;
  MoveWindow(popup, corner.x, corner.y, w, h, TRUE);
}

void RightPanelWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    Layout(2);
    if (chat_ && IsWindow(chat_->GetHWND())) ::ShowWindow(chat_->GetHWND(), SW_SHOWNOACTIVATE);
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == audio_select_) {
      ShowBelow(audio_select_, microphone_popup_->GetHWND(), nullptr);
    } else if (msg.pSender == video_select_) {
      ShowBelow(video_select_, camera_popup_->GetHWND(), nullptr);
    } else if (msg.pSender == ns_panel_) {
      const SIZE size{80, 38};
      ShowBelow(ns_panel_, noise_popup_->GetHWND(), &size);
    }
  } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && msg.pSender && msg.pSender == shouqi_) {
    // A selected option means collapsed: one tile remains in the layout and the chat moves up by
    // one tile height.
    const bool collapsed = shouqi_->IsSelected();
    BiReporter::GetInstance()->Report(collapsed ? "v2_packupvideo_click" : "v2_expandvideo_click");
    Layout(collapsed ? 1 : 2);
  }
  WindowImplBase::Notify(msg);
}

LRESULT RightPanelWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled) {
  switch (uMsg) {
    case WM_TIMER:
      // Every timer of the window, the wave's own ones too, takes a level.
      if (zone_frame_ && wave_) wave_->level_ = zone_frame_->GetMicrophoneLevel();
      break;
    case WM_SIZE:
      // The low word of lParam is the new client width; the height is read again in Layout.
      if (double_camera_height_) Resize(LOWORD(lParam));
      break;
    case WM_DESTROY:
      KillTimer(m_hWnd, kLevelTimer);
      // The camera stops calling the tile before the tile goes.
      if (camera_ && local_cam_) camera_->ClearSink(local_cam_);
      break;
    default:
      break;
  }
  // Set for each message, the handled ones too, so the window's own timers, sizing and destruction
  // still get their normal processing.
  bHandled = FALSE;
  return 0;
}

// The call does not say which popup went away, so all three options are cleared.
void RightPanelWnd::OnPopupHidden() {
  for (COptionUI* option : {audio_select_, video_select_, ns_panel_})
    if (option) option->Selected(false, false);
}

void RightPanelWnd::OnDeviceSelected(int kind, int index) {
  if (kind == DevicePopupWnd::kMicrophone) {
    LOG(INFO) << "切换音频设备 : " << index;
    // The index is checked before use, which also covers -1 and an empty list.
    if (index < 0 || index >= static_cast<int>(microphones_.size()) || !zone_frame_) return;
    const std::string& name = microphones_[static_cast<size_t>(index)];
    // The length counts UTF-8 bytes, not characters, so a name with Chinese characters passes a
    // larger number than it shows.
    zone_frame_->SelectMicrophone(name.c_str(), static_cast<int>(name.size()));
  } else if (kind == DevicePopupWnd::kCamera) {
    LOG(INFO) << "切换视频设备 : " << index;
    if (index < 0 || index >= static_cast<int>(cameras_.size()) || !camera_) return;
    // Cameras have no default row: the index goes straight into the list that EnumDevices filled.
    camera_->SetDeviceName(cameras_[static_cast<size_t>(index)]);
  }
}

void RightPanelWnd::OnVoiceAecStatusChanged(int state) {
  if (publisher_) publisher_->send_echo(state);
  LOG(INFO) << "OnVoiceAecStatusChanged:" << state;
}

void RightPanelWnd::SetNoiseSuppression(int level) {
  if (zone_frame_) zone_frame_->SetNoiseReductionLevel(level);
}

void RightPanelWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Runs after the window's last message; owners must drop their pointer by then.
  delete this;
}
