/*
 * Runs a scrolling settings page whose live parts, the camera picture, the level waves and the pen
 * ink, are separate child windows laid over placeholder controls. Start-up finds the controls,
 * creates the children, reads config.ini and fills the device lists; after that clicks and
 * messages drive everything. PlaceChildWindows is the hub: scrolling, moving and pen changes lead
 * to it, and it stops tests whose area slides under the caption. Two worker threads measure and
 * clear the cache and report back only by posted messages. Closing saves the settings and hides
 * the window; destroying it joins the threads and deletes the object.
 */
#include "controls/ui_setting_center.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "common/XmlDocument.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "controls/ui_camera_preview.h"
#include "controls/ui_device_check2.h"
#include "controls/ui_pen_ink_preview.h"
#include "controls/ui_pen_repair.h"
#include "controls/ui_wave_preview.h"
#include "utils/config_ini.h"
#include "utils/data_folders.h"
#include "whiteboard/ui_view_picture.h"
#include "windows/LogoutWnd.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_toast_wnd.h"
#include "windows/ui_webViewWrapper.h"

using namespace DuiLib;

namespace {

// Leaves out WS_VISIBLE: the camera and wave windows add it when created, while the ink window
// starts hidden until PlaceChildWindows shows it.
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// The button texts name what the next click does, so kCameraOff, shown while the camera is off,
// reads "turn on the camera".
constexpr wchar_t kCameraOff[] = L"开启摄像头";
constexpr wchar_t kCameraOn[] = L"关闭摄像头";
constexpr wchar_t kMicrophoneIdle[] = L"测试麦克风";
constexpr wchar_t kSpeakerIdle[] = L"播放测试声音";
constexpr wchar_t kTestRunning[] = L"停止测试";
constexpr wchar_t kRecordContent[] = L"我们将在10个工作日内完成审核，请注意接听客服来电。";

// Where each section tab scrolls the page.
struct TabOffset {
  const wchar_t* tab;
  int offset;
};
constexpr TabOffset kTabOffsets[] = {{L"sys_setting_option", 0},       {L"device_config_option", 414},
                                     {L"file_config_option", 200},     {L"robotpen_update_option", 1980},
                                     {L"guide_option", 1800},          {L"more_option", 2380}};

// The measured folders, in order; the deleted ones, in order.
constexpr const char* kMeasuredFolders[] = {"replay", "dump", "Images", "logs", "update", "logsbak"};
// Holds imgtmp and cefcache on top of the measured folders, so clearing can free more than the
// size shown on the page.
constexpr const char* kDeletedFolders[] = {"replay", "dump", "Images", "imgtmp", "logs", "update", "logsbak", "cefcache"};

// The settings files' profile reads: 1024 characters at most.
std::wstring ReadProfile(const wchar_t* section, const wchar_t* key, const wchar_t* fallback) {
  wchar_t value[1024] = {};
  const std::wstring path = ::Utf8ToWide(GetConfigIniPath());
  GetPrivateProfileStringW(section, key, fallback, value, 1024, path.c_str());
  return value;
}

void WriteProfile(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
  const std::wstring path = ::Utf8ToWide(GetConfigIniPath());
  if (!WritePrivateProfileStringW(section, key, value.c_str(), path.c_str()))
    LOG(WARNING) << "cannot write " << ::WideToUtf8(key) << " to config.ini";
}

void SetSelected(COptionUI* option, bool selected) {
  if (option) option->Selected(selected, false);
}

void Show(WindowImplBase* wnd, bool show) {
  // Shows without activating, so a child that appears during scrolling or a test does not take the
  // focus from the page.
  if (wnd && IsWindow(wnd->GetHWND())) ::ShowWindow(wnd->GetHWND(), show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void MoveChild(WindowImplBase* wnd, const RECT& area, int width, int height) {
  // Only the area's top left corner is used; the size comes from the caller, whatever the
  // placeholder measures.
  if (wnd && IsWindow(wnd->GetHWND())) MoveWindow(wnd->GetHWND(), area.left, area.top, width, height, TRUE);
}

void DestroyAndDelete(WindowImplBase*& wnd) {
  // The window is destroyed before its object is deleted, because messages sent during destruction
  // still reach that object.
  if (wnd && IsWindow(wnd->GetHWND())) DestroyWindow(wnd->GetHWND());
  delete wnd;
  wnd = nullptr;
}

}  // namespace

ui_setting_center::ui_setting_center(Delegate* owner) : owner_(owner) {}

ui_setting_center::~ui_setting_center() {
  // The flag is raised before the joins so that the workers leave at their next folder. The joins
  // are needed because both threads hold a reference to stop_threads_, and because destroying a
  // joinable std::thread ends the program.
  stop_threads_ = true;
  if (size_thread_.joinable()) size_thread_.join();
  if (clean_thread_.joinable()) clean_thread_.join();
  WindowImplBase* windows[] = {ink_preview_, microphone_wave_, speaker_wave_};
  for (WindowImplBase*& wnd : windows) DestroyAndDelete(wnd);
}

// --- start-up -----------------------------------------------------------------

void ui_setting_center::InitWindow() {
  SetWindowTextW(m_hWnd, L"设置");
  SetIcon(107);
  auto find = [this](const wchar_t* name) { return m_PaintManager.FindControl(name); };
  auto option = [this](const wchar_t* name) { return static_cast<COptionUI*>(m_PaintManager.FindControl(name)); };
  camera_combo_ = static_cast<CComboUI*>(find(L"optivo_combo"));
  microphone_combo_ = static_cast<CComboUI*>(find(L"audio_device_combo"));
  speaker_combo_ = static_cast<CComboUI*>(find(L"audio_out_device_combo"));
  camera_button_ = option(L"preview_camera_button");
  microphone_button_ = option(L"preview_micphone_button");
  speaker_button_ = option(L"preview_speaker_button");
  sys_tab_ = option(L"sys_setting_option");
  device_tab_ = option(L"device_config_option");
  file_tab_ = option(L"file_config_option");
  firmware_tab_ = option(L"robotpen_update_option");
  guide_tab_ = option(L"guide_option");
  more_tab_ = option(L"more_option");
  minimize_tray_option_ = option(L"minimize_tray_option");
  exit_option_ = option(L"exit_option");
  page_ = static_cast<CContainerUI*>(find(L"setting_layout"));
  camera_plant_ = find(L"camera_preview_plant");
  microphone_wave_area_ = find(L"micphone_wave_wnd");
  speaker_wave_area_ = find(L"speaker_wave_wnd");
  pen_ink_plant_ = find(L"pen_ink_plant");
  start_logout_ = find(L"start_logout");
  // The skin counts the guide options from 1 and the array from 0: guide_option1 goes to
  // guide_options_[0].
  for (int i = 0; i < 4; ++i) guide_options_[i] = option((L"guide_option" + std::to_wstring(i + 1)).c_str());
  pre_btn_ = find(L"pre_btn");
  next_btn_ = find(L"next_btn");
  guide_picture_ = find(L"guide_picture");
  pen_disconnect_note_ = find(L"pen_disconnect_note");
  pen_connected_note_ = find(L"pen_connected_note");
  volume_slider_ = static_cast<CSliderUI*>(find(L"volume_slider"));
  remain_label_ = find(L"remain_label");
  clear_button_ = find(L"start_clear_button");
  user_agreement_button_ = find(L"user_agreement_button");
  client_version_ = find(L"client_version");
  // The firmware section only ever says the pen is up to date.
  if (CControlUI* c = find(L"robotpen_connected")) c->SetVisible(false);
  if (CControlUI* c = find(L"robotpen_disconnected")) c->SetVisible(false);
  if (CControlUI* c = find(L"robotpen_already_new")) c->SetVisible(true);

  const std::wstring guide_folder = ::Utf8ToWide(NormalizePath(GetExeDirectory()) + "/guide/");
  for (int i = 1; i <= 4; ++i) guide_pictures_.push_back(guide_folder + L"noviceguidance" + std::to_wstring(i) + L".png");
  if (client_version_) client_version_->SetText(VersionText().c_str());
  // Comes last because loading the settings and filling the lists work on the controls and combos
  // looked up above.
  CreateChildWindows();
}

void ui_setting_center::CreateChildWindows() {
  shadow_.Create(&m_PaintManager);
  shadow_.SetImage(L"shadow.png");
  shadow_.SetShadowCorner(RECT{23, 13, 23, 33});
  shadow_.ShowShadow(true);

  camera_preview_ = new ui_camera_preview(0);
  if (camera_preview_->Create(m_hWnd, L"", kChildStyle | WS_VISIBLE, 0, 0, 0, 0, 0)) {
    // The preview becomes the frame sink only once it has a window; without one it is deleted and
    // never handed to the devices.
    devices_.SetFrameSink(camera_preview_);
  } else {
    delete camera_preview_;
    camera_preview_ = nullptr;
  }
  for (ui_wave_preview2** wave : {&microphone_wave_, &speaker_wave_}) {
    *wave = new ui_wave_preview2();
    (*wave)->red_ = 255;
    (*wave)->green_ = 65;
    (*wave)->blue_ = 65;
    (*wave)->Create(m_hWnd, L"", kChildStyle | WS_VISIBLE, 0, 0, 0, 0, 0);
  }
  ink_preview_ = new ui_pen_ink_preview();
  ink_preview_->Create(m_hWnd, L"", kChildStyle, 0, 0, 0, 0, 0);

  // Has to run before the lists are filled, since FillList looks for the stored names, and before
  // the volume is passed to the zone frame and the slider.
  LoadSettings();
  FillList(DeviceKind::Microphone);
  FillList(DeviceKind::Speaker);
  FillList(DeviceKind::Camera);
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->SetSpeakerVolume(volume_);
  if (volume_slider_) volume_slider_->SetValue(volume_);

  toast_ = new ui_toast_wnd(nullptr);
  if (!toast_->Create(m_hWnd, L"ui_toast_wnd", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
    delete toast_;
    toast_ = nullptr;
  }
  StartCacheSizeThread();
}

void ui_setting_center::LoadSettings() {
  // "0" stands for minimizing to the tray; any other value, and a missing key through the fallback
  // "1", selects exit.
  const bool minimize = ReadProfile(L"System", L"action", L"1") == L"0";
  SetSelected(minimize ? minimize_tray_option_ : exit_option_, true);
  camera_name_ = ReadProfile(L"MultMedia", L"camera", L"");
  speaker_name_ = ReadProfile(L"MultMedia", L"audio_out", L"");
  microphone_name_ = ReadProfile(L"MultMedia", L"audio_in", L"");
  // A missing key gives 125, while text that does not start with a number gives 0.
  volume_ = std::atoi(::WideToUtf8(ReadProfile(L"MultMedia", L"volume", L"125")).c_str());
}

void ui_setting_center::SaveSettings() {
  // Reads the choice from the option itself, so a missing control is saved as "1", exit.
  const bool minimize = minimize_tray_option_ && minimize_tray_option_->IsSelected();
  WriteProfile(L"System", L"action", minimize ? L"0" : L"1");
  WriteProfile(L"System", L"user_guide", L"1");
  WriteProfile(L"MultMedia", L"camera", camera_name_);
  WriteProfile(L"MultMedia", L"audio_out", speaker_name_);
  WriteProfile(L"MultMedia", L"audio_in", microphone_name_);
  // The accepted volume: a value the slider reported past 255 was ignored.
  WriteProfile(L"MultMedia", L"volume", std::to_wstring(volume_));
}

// Refills one combo and keeps its copy of the names, the chosen name and the index in step. It
// runs at start-up for each kind and again for the microphones whenever the audio inputs change.
// The table row picks the members for the kind, so the steps below are the same for all three.
void ui_setting_center::FillList(DeviceKind kind) {
  struct List {
    CComboUI* combo;
    COptionUI* button;
    std::vector<std::wstring>* copy;
    int* index;
    std::wstring* chosen;
    const char* count;
    const char* none;
    const char* name;  // null: the names are not logged
  };
  const List l = kind == DeviceKind::Camera
                     ? List{camera_combo_, camera_button_, &camera_names_, &camera_index_, &camera_name_,
                            "video devices count is: ", "no video device!!!", "video device name: "}
                 : kind == DeviceKind::Microphone
                     ? List{microphone_combo_, microphone_button_, &microphone_names_, &microphone_index_,
                            &microphone_name_, "audio devices count is: ", "no audio device!!!", "audio device name: "}
                     : List{speaker_combo_, speaker_button_, &speaker_names_, &speaker_index_, &speaker_name_,
                            "audio out devices count is: ", "no audio out device!!!", nullptr};
  if (!l.combo) return;
  l.combo->RemoveAll();
  *l.copy = devices_.GetDeviceNames(kind);
  LOG(INFO) << l.count << l.copy->size();
  // With no device the test button is disabled, but the chosen name stays as it was, so closing
  // the window writes the same preference back to config.ini.
  if (l.copy->empty()) {
    LOG(WARNING) << l.none;
    if (l.button) l.button->SetEnabled(false);
    return;
  }
  if (l.button) l.button->SetEnabled(true);
  for (const std::wstring& name : *l.copy) {
    auto* item = new CListLabelElementUI;
    item->SetText(name.c_str());
    l.combo->Add(item);
    if (l.name) LOG(INFO) << l.name << ::WideToUtf8(name);
  }
  // A chosen device that is still present keeps its place in the list. Otherwise the camera falls
  // back to the name GetFirstCameraName gives and the audio kinds to the first entry, and that
  // replacement becomes the chosen name that SaveSettings stores.
  if (devices_.HasDevice(*l.chosen, kind)) {
    *l.index = devices_.IndexOfDevice(*l.chosen, kind);
  } else if (kind == DeviceKind::Camera) {
    *l.chosen = devices_.GetFirstCameraName();
    *l.index = devices_.IndexOfDevice(*l.chosen, kind);
  } else {
    *l.index = 0;
    *l.chosen = l.copy->front();
  }
  // A refill is no new choice: no "itemselect".
  l.combo->SelectItem(*l.index, false, false);
}

// --- notifications and messages ----------------------------------------------

void ui_setting_center::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // PlaceChildWindows does nothing until this is set, so no child is placed from positions that
    // have not been laid out.
    laid_out_ = true;
    SetSelected(guide_options_[0], true);
    // Takes the pen's state from the ink preview, so the notes and pen_state_ start out agreeing
    // and OnPenConnection can then tell a change from a repeat.
    const bool connected = ink_preview_ && ink_preview_->pen_connected();
    if (pen_connected_note_) pen_connected_note_->SetVisible(connected);
    if (pen_disconnect_note_) pen_disconnect_note_->SetVisible(!connected);
    pen_state_ = connected ? kPenConnected : kPenDisconnected;
    PlaceChildWindows(PageOffset(), false);
    ShowGuidePage(0, false);
    return;
  }
  if (msg.sType == DUI_MSGTYPE_SCROLL) {
    PlaceChildWindows(PageOffset(), false);
    return;
  }
  if (!msg.pSender) return;
  CControlUI* sender = msg.pSender;
  const CDuiString name = sender->GetName();
  if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
    // These two act only while their test is running. A speaker choice has no handler here; the
    // speaker test reads the combo when it starts.
    if (sender == camera_combo_) OnCameraChanged();
    else if (sender == microphone_combo_) OnMicrophoneChanged();
    return;
  }
  if (msg.sType == DUI_MSGTYPE_VALUECHANGED) {
    if (sender == volume_slider_) OnVolumeChanged();
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK) return;
  // The kit toggles an option before it reports the click: the state
  // before the click is the other one.
  if (sender == camera_button_) {
    OnCameraTest(!camera_button_->IsSelected());
  } else if (sender == microphone_button_) {
    OnAudioTest(DeviceKind::Microphone, !microphone_button_->IsSelected());
  } else if (sender == speaker_button_) {
    OnAudioTest(DeviceKind::Speaker, !speaker_button_->IsSelected());
  } else if (name == L"btnClose") {
    CloseWindowSequence();
  } else if (name == L"btnMin") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"btnMax") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (sender == start_logout_) {
    OnDeregisterClick();
  } else if (sender == user_agreement_button_) {
    OnUserAgreement();
  } else if (name == L"pre_btn" || name == L"next_btn") {
    // ShowGuidePage clamps the page and stores it in guide_page_, so the option selected next
    // matches the page really shown, even at either end.
    ShowGuidePage(guide_page_ + (name == L"pre_btn" ? -1 : 1), false);
    SetSelected(guide_options_[guide_page_], true);
  } else if (name == L"btnReinstallDrive") {
    OnRepairPen();
  } else if (sender == clear_button_) {
    OnClearClick();
  } else if (name == L"guide1_btn") {
    ShowGuidePage(guide_page_, true);
  } else if (name == L"self_device_test_button") {
    OnSelfDeviceTestClick();
  } else {
    // Anything not matched so far is compared with the section tabs by name, which scroll the
    // page, and then with the four guide options, which change the picture.
    for (const TabOffset& t : kTabOffsets)
      if (name == t.tab) ScrollTo(t.offset);
    for (int i = 0; i < 4; ++i)
      if (sender == guide_options_[i]) ShowGuidePage(i, false);
  }
}

LRESULT ui_setting_center::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Cases that leave by return 0 keep this FALSE, so the message goes on to its default handling;
  // cases that break reach the end, where it becomes TRUE.
  bHandled = FALSE;
  switch (uMsg) {
    case WM_MOVE:
      PlaceChildWindows(PageOffset(), false);
      return 0;
    case WM_TIMER:
      // Other timers on this window are left unhandled for whoever set them.
      if (wParam != kMicrophoneLevelTimer && wParam != kSpeakerLevelTimer) return 0;
      if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) {
        if (wParam == kMicrophoneLevelTimer && microphone_wave_) microphone_wave_->level_ = frame->GetMicrophoneLevel();
        if (wParam == kSpeakerLevelTimer && speaker_wave_) speaker_wave_->level_ = frame->GetSpeakerLevel();
      }
      bHandled = TRUE;
      return 0;
    case WM_SHOWWINDOW:
      // The pen is listened to only while the page is shown: wParam is nonzero on showing and zero
      // on hiding, including the hiding done by CloseWindowSequence.
      if (ink_preview_) wParam ? ink_preview_->StartListening() : ink_preview_->StopListening();
      return 0;
    case WM_PEN_CONNECTION:
      OnPenConnection(wParam != 0);
      break;
    case WM_AUDIO_INPUTS_CHANGED:
      FillList(DeviceKind::Microphone);
      break;
    case WM_CACHE_SIZE:
      if (remain_label_) remain_label_->SetText((std::to_wstring(static_cast<int>(wParam)) + L"M").c_str());
      break;
    case WM_CACHE_CLEARED:
      OnCacheCleared();
      break;
    case WM_DEREGISTER_SUBMITTED:
      ShowBox(L"提交成功", 280, 190);
      break;
    case WM_HTTP_RESPONSE:
      // No update section here: a version check's reply is only freed.
      delete reinterpret_cast<HttpRequestResult*>(lParam);
      break;
    default:
      return 0;
  }
  bHandled = TRUE;
  return 0;
}

LRESULT ui_setting_center::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Closed from outside (the window manager): as the close button, the
  // window stays for the main window to show again.
  CloseWindowSequence();
  // Marking the message handled keeps the default handling from destroying the window.
  bHandled = TRUE;
  return 0;
}

LRESULT ui_setting_center::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Same stop and join as in the destructor, done while the window still exists; joined threads
  // are no longer joinable, so the destructor then skips them. The UI thread can wait here because
  // the workers post their results and never wait for it.
  stop_threads_ = true;
  if (size_thread_.joinable()) size_thread_.join();
  if (clean_thread_.joinable()) clean_thread_.join();
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) {
    frame->StopMicrophoneTest();
    frame->StopSpeakerTest();
  }
  StopCamera();
  bHandled = FALSE;
  return 0;
}

void ui_setting_center::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The object owns itself, so it has to be created with new, and nothing may touch it once its
  // window is gone.
  delete this;
}

// --- placing the page's windows -------------------------------------------------

int ui_setting_center::PageOffset() { return page_ ? page_->GetScrollPos().cy : 0; }

void ui_setting_center::ScrollTo(int y) {
  // Changes only the vertical position and keeps the horizontal one.
  if (page_) page_->SetScrollPos(SIZE{page_->GetScrollPos().cx, y});
}

void ui_setting_center::SelectTab(int y) {
  // The first bound above y decides: y = 300 is not below 200 but is below 425, so the file tab is
  // selected. From 1575 on it is the last tab.
  COptionUI* tab = y < 200 ? sys_tab_ : y < 425 ? file_tab_ : y < 1375 ? device_tab_ : y < 1575 ? firmware_tab_ : more_tab_;
  SetSelected(tab, true);
}

// Moves the child windows onto their placeholders for scroll position y and stops tests that have
// scrolled away. Child windows do not scroll with the drawn page and would otherwise cover the
// caption, so a child is hidden once its area's top is above kCaptionHeight.
void ui_setting_center::PlaceChildWindows(int y, bool forced) {
  if (!laid_out_) return;
  // Small scrolls are skipped to save layout work. last_offset_ changes only when the children are
  // really placed, so small steps add up until they reach kScrollStep. Callers pass forced when
  // the layout changed without any scrolling.
  if (!forced && std::abs(y - last_offset_) < kScrollStep) return;
  last_offset_ = y;
  SelectTab(y);
  if (microphone_wave_area_) microphone_wave_area_->SetVisible(true);
  if (speaker_wave_area_) speaker_wave_area_->SetVisible(true);
  // Every area read below in its place now, with the pen note as it is
  // and the wave areas just shown.
  m_PaintManager.UpdateLayout();

  if (camera_plant_) {
    const RECT at = camera_plant_->GetPos();
    MoveChild(camera_preview_, at, 320, 240);
    // The camera is stopped and its button reset together with the hiding, so it does not keep
    // running with no picture to see.
    if (at.top < kCaptionHeight) {
      StopCamera();
      Show(camera_preview_, false);
      ResetCameraButton();
    }
  }
  if (microphone_wave_area_) {
    const RECT at = microphone_wave_area_->GetPos();
    MoveChild(microphone_wave_, at, 141, 33);
    if (at.top < kCaptionHeight) {
      Show(microphone_wave_, false);
      // A selected button means the test is running; only then are the device stopped and the
      // button put back to its idle look. The wave window was hidden above in either case.
      if (microphone_button_ && microphone_button_->IsSelected()) {
        microphone_wave_area_->SetVisible(false);
        if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->StopMicrophoneTest();
        microphone_button_->SetText(kMicrophoneIdle);
        SetSelected(microphone_button_, false);
      }
    }
  }
  if (speaker_wave_area_) {
    const RECT at = speaker_wave_area_->GetPos();
    MoveChild(speaker_wave_, at, 141, 33);
    if (at.top < kCaptionHeight) {
      Show(speaker_wave_, false);
      if (speaker_button_ && speaker_button_->IsSelected()) {
        speaker_wave_area_->SetVisible(false);
        if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->StopSpeakerTest();
        speaker_button_->SetText(kSpeakerIdle);
        SetSelected(speaker_button_, false);
      }
    }
  }
  if (ink_preview_ && IsWindow(ink_preview_->GetHWND()) && pen_ink_plant_) {
    const RECT at = pen_ink_plant_->GetPos();
    // Unlike the camera and the waves, the ink preview comes back by itself when its area is below
    // the caption again, as no test has to be restarted.
    if (at.top >= kCaptionHeight) {
      MoveChild(ink_preview_, at, 320, 240);
      Show(ink_preview_, true);
    } else {
      Show(ink_preview_, false);
    }
  }
}

// --- device tests -------------------------------------------------------------

void ui_setting_center::StopCamera() {
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  if (frame) frame->StopCamera();
  // Detaches the preview as well, so it is no longer the camera's sink after the stop; either part
  // may be missing.
  if (devices_.camera() && devices_.frame_sink()) devices_.camera()->ClearSink(devices_.frame_sink());
}

bool ui_setting_center::StartCamera(int index) {
  devices_.SelectDevice(index, DeviceKind::Camera);
  // No camera device or no zone frame: a camera that did not open.
  return devices_.StartDevice(DeviceKind::Camera);
}

void ui_setting_center::ResetCameraButton() {
  if (!camera_button_) return;
  camera_button_->SetText(kCameraOff);
  SetSelected(camera_button_, false);
}

// Here running is the state before the click: true stops the camera, false starts it with the
// device selected in the combo.
void ui_setting_center::OnCameraTest(bool running) {
  if (running) {
    Show(camera_preview_, false);
    StopCamera();
    ResetCameraButton();
    return;
  }
  const int index = camera_combo_ ? camera_combo_->GetCurSel() : -1;
  // The click has already toggled the button, so it has to be reset when there is nothing to
  // start.
  if (index == -1) {
    LOG(INFO) << "no selected camera";
    ResetCameraButton();
    return;
  }
  // Stops an earlier run before the selected device is opened.
  StopCamera();
  const bool opened = StartCamera(index);
  LOG(INFO) << "selected camera is: " << index;
  if (opened) {
    LOG(INFO) << "open camera succeed";
    camera_button_->SetText(kCameraOn);
    SetSelected(camera_button_, true);
  } else {
    LOG(INFO) << "open camera failed";
    // Unselected: the next click tries the camera again.
    ResetCameraButton();
  }
  Show(camera_preview_, opened);
  // Kept whether or not the camera opened, so the choice the user tried is what SaveSettings
  // stores.
  camera_index_ = index;
  camera_name_ = devices_.DeviceNameAt(index, DeviceKind::Camera);
}

void ui_setting_center::OnCameraChanged() {
  // Switches devices only while the test is running; otherwise the new selection waits in the
  // combo until OnCameraTest reads it.
  if (!camera_button_ || !camera_button_->IsSelected()) return;
  const int index = camera_combo_->GetCurSel();
  StopCamera();
  // An index of -1, no selection, counts as a camera that did not open and never reaches
  // StartCamera.
  const bool opened = index >= 0 && StartCamera(index);
  LOG(INFO) << "selected camera is: " << index;
  if (opened) {
    LOG(INFO) << "open camera succeed";
  } else {
    LOG(INFO) << "open camera failed";
    Show(camera_preview_, false);
    ResetCameraButton();
  }
  camera_index_ = index;
}

void ui_setting_center::StartWaveTimers(ui_wave_preview2* wave) {
  if (!wave || !IsWindow(wave->GetHWND())) return;
  SetTimer(wave->GetHWND(), WavePreviewBase::kRepaintTimer, 50, nullptr);
  SetTimer(wave->GetHWND(), WavePreviewBase::kSampleTimer, 30, nullptr);
  // Drops the samples of an earlier run so the new wave starts empty.
  wave->ClearSamples();
}

void ui_setting_center::StopWaveTimers(ui_wave_preview2* wave) {
  if (!wave || !IsWindow(wave->GetHWND())) return;
  KillTimer(wave->GetHWND(), WavePreviewBase::kRepaintTimer);
  KillTimer(wave->GetHWND(), WavePreviewBase::kSampleTimer);
}

void ui_setting_center::StopMicrophone() {
  // Both level timers can go because the two audio tests never run together. The wave's own timers
  // are not touched here; StopWaveTimers is separate.
  KillTimer(m_hWnd, kMicrophoneLevelTimer);
  KillTimer(m_hWnd, kSpeakerLevelTimer);
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->StopMicrophoneTest();
  if (microphone_button_) microphone_button_->SetText(kMicrophoneIdle);
  SetSelected(microphone_button_, false);
  if (microphone_wave_area_) microphone_wave_area_->SetVisible(false);
  Show(microphone_wave_, false);
}

void ui_setting_center::StopSpeaker() {
  KillTimer(m_hWnd, kMicrophoneLevelTimer);
  KillTimer(m_hWnd, kSpeakerLevelTimer);
  if (speaker_button_) speaker_button_->SetText(kSpeakerIdle);
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->StopSpeakerTest();
  SetSelected(speaker_button_, false);
  Show(speaker_wave_, false);
  if (speaker_wave_area_) speaker_wave_area_->SetVisible(false);
}

// Gathers what differs between the microphone and speaker tests, so OnAudioTest can run both with
// one body. The index and name are pointers to members, which lets that method write the choice
// back; started is null for the speaker, which logs no success line.
ui_setting_center::AudioTest ui_setting_center::Audio(DeviceKind kind) {
  if (kind == DeviceKind::Microphone)
    return AudioTest{kind,
                     microphone_button_,
                     microphone_combo_,
                     microphone_wave_,
                     microphone_wave_area_,
                     kMicrophoneLevelTimer,
                     kMicrophoneIdle,
                     &microphone_index_,
                     &microphone_name_,
                     "no selected micphone",
                     "selected micphone is: ",
                     "start audio input device error",
                     "显示部分正好位于标题栏内，不显示",
                     "start audio input device OK"};
  return AudioTest{kind,
                   speaker_button_,
                   speaker_combo_,
                   speaker_wave_,
                   speaker_wave_area_,
                   kSpeakerLevelTimer,
                   kSpeakerIdle,
                   &speaker_index_,
                   &speaker_name_,
                   "no selected speaker",
                   "selected speaker is: ",
                   "start audio output device error",
                   "spkear显示部分正好位于标题栏内，不显示",
                   nullptr};
}

void ui_setting_center::StopAudioDevice(DeviceKind kind) {
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  if (!frame) return;
  if (kind == DeviceKind::Microphone) {
    frame->StopMicrophoneTest();
  } else {
    frame->StopSpeakerTest();
  }
}

// Starts or stops one audio test. As with the camera, running is the state before the click. The
// other test is stopped first, then the device is started, and only then is the wave placed and
// shown, if its area is not under the caption.
void ui_setting_center::OnAudioTest(DeviceKind kind, bool running) {
  // The two tests exclude each other.
  if (kind == DeviceKind::Microphone && speaker_button_ && speaker_button_->IsSelected()) {
    StopSpeaker();
    if (microphone_wave_) microphone_wave_->level_ = 0;
    if (speaker_wave_) speaker_wave_->level_ = 0;
  }
  if (kind == DeviceKind::Speaker && microphone_button_ && microphone_button_->IsSelected()) StopMicrophone();
  const AudioTest t = Audio(kind);
  if (!t.button) return;
  if (running) {
    kind == DeviceKind::Microphone ? StopMicrophone() : StopSpeaker();
    // Both levels are zeroed so that no wave keeps the last loudness of a test that has ended.
    if (microphone_wave_) microphone_wave_->level_ = 0;
    if (speaker_wave_) speaker_wave_->level_ = 0;
    return;
  }
  const int index = t.combo ? t.combo->GetCurSel() : -1;
  if (index == -1) {
    LOG(INFO) << t.none;
    SetSelected(t.button, false);
    return;
  }
  // The device is stopped before another is selected, so a start always begins from a stopped
  // test.
  StopAudioDevice(kind);
  devices_.SelectDevice(index, kind);
  StartWaveTimers(t.wave);
  LOG(INFO) << t.selected << index;
  // For the audio kinds a nonzero result means failure, the opposite of the camera, where
  // StartCamera passes the result on as success.
  if (devices_.StartDevice(kind)) {
    LOG(WARNING) << t.error;
    SetSelected(t.button, false);
    if (t.wave) t.wave->level_ = 0;
    StopWaveTimers(t.wave);
  } else if (t.area) {
    // The area is hidden between tests, so it must be shown and laid out again before GetPos gives
    // the place where the wave belongs.
    t.area->SetVisible(true);
    m_PaintManager.UpdateLayout();
    const RECT at = t.area->GetPos();
    if (at.top < kCaptionHeight) {
      // The test sound plays on; the microphone stops.
      if (kind == DeviceKind::Microphone) StopAudioDevice(kind);
      LOG(INFO) << t.under_caption;
      t.area->SetVisible(false);
      t.button->SetText(t.idle_text);
      SetSelected(t.button, false);
    } else {
      MoveChild(t.wave, at, 141, 33);
      Show(t.wave, true);
      if (t.started) LOG(INFO) << t.started;
      t.button->SetText(kTestRunning);
      SetSelected(t.button, true);
      // From here the level is polled every kLevelMs by the WM_TIMER case in HandleCustomMessage;
      // StopMicrophone, StopSpeaker and closing the window end it.
      SetTimer(m_hWnd, t.level_timer, kLevelMs, nullptr);
    }
  }
  *t.index = index;
  *t.name = devices_.DeviceNameAt(index, kind);
}

void ui_setting_center::OnMicrophoneChanged() {
  // Only a running test follows the combo; when idle, the selection is read at the next start.
  if (!microphone_button_ || !microphone_button_->IsSelected()) return;
  const int index = microphone_combo_->GetCurSel();
  StopAudioDevice(DeviceKind::Microphone);
  devices_.SelectDevice(index, DeviceKind::Microphone);
  LOG(INFO) << "selected micphone is: " << index;
  if (devices_.StartDevice(DeviceKind::Microphone)) {
    LOG(WARNING) << "start audio input device error";
    // Not running any more: the button and the wave say so.
    StopMicrophone();
    if (microphone_wave_) microphone_wave_->level_ = 0;
    // StopMicrophone hides the wave but leaves its repaint and sample timers running, so they are
    // ended here.
    StopWaveTimers(microphone_wave_);
  } else {
    LOG(INFO) << "start audio input device OK";
  }
  microphone_index_ = index;
}

void ui_setting_center::OnVolumeChanged() {
  const int value = volume_slider_->GetValue();
  if (value > 255) return;
  // Applied to the zone frame at once, but written to config.ini only when the window closes.
  volume_ = value;
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->SetSpeakerVolume(value);
}

// Shared by the close button and OnClose. It stops the devices and timers, saves, puts the buttons
// back to idle and hides the window, so that the next showing starts with no test running.
void ui_setting_center::CloseWindowSequence() {
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  if (frame) frame->StopMicrophoneTest();
  StopCamera();
  if (frame) frame->StopSpeakerTest();
  KillTimer(m_hWnd, kMicrophoneLevelTimer);
  KillTimer(m_hWnd, kSpeakerLevelTimer);
  SaveSettings();
  const std::pair<COptionUI*, const wchar_t*> buttons[] = {
      {camera_button_, kCameraOff}, {microphone_button_, kMicrophoneIdle}, {speaker_button_, kSpeakerIdle}};
  for (const auto& [button, text] : buttons) {
    if (!button) continue;
    button->SetText(text);
    SetSelected(button, false);
  }
  Show(camera_preview_, false);
  Show(microphone_wave_, false);
  Show(speaker_wave_, false);
  // Hiding sends WM_SHOWWINDOW with wParam 0, which makes the ink preview stop listening to the
  // pen.
  ShowWindow(false);
}

// --- pen, self test, guide -------------------------------------------------------

void ui_setting_center::OnPenConnection(bool connected) {
  if (pen_connected_note_) pen_connected_note_->SetVisible(connected);
  if (pen_disconnect_note_) pen_disconnect_note_->SetVisible(!connected);
  if (connected) {
    LOG(INFO) << " pen_status:2 ";
    // A repeated report of the same state ends here, so the reminder appears once for each change
    // to connected.
    if (pen_state_ == kPenConnected) return;
    pen_state_ = kPenConnected;
    // Forced, because switching the notes can move the areas below them while the scroll position
    // stays the same.
    PlaceChildWindows(PageOffset(), true);
    WindowRegistry::GetInstance()->ShowPenWriteReminder(m_hWnd, kReminderSource);
    return;
  }
  if (pen_state_ == kPenDisconnected) return;
  pen_state_ = kPenDisconnected;
  LOG(INFO) << " pen_status:1 ";
  PlaceChildWindows(PageOffset(), true);
}

void ui_setting_center::OnSelfDeviceTestClick() {
  // The owner is optional; the click is reported either way.
  if (owner_) owner_->OnSelfDeviceTest();
  BiReporter::GetInstance().ReportWithArgs("home_selfdebugging_click",
                                           {{"cid", g_classroom_info.cid}, {"uid", std::to_string(g_user_info.uid)}});
}

void ui_setting_center::OnRepairPen() {
  BiReporter::GetInstance().ReportWithArgs("pen_restart_click", {{"cid", g_course_info.course_id}});
  // The window object lives on the stack, which works because ShowModal returns only once the
  // window has closed.
  ui_pen_repair repair(ui_pen_repair::kModeSettings);
  if (!repair.Create(m_hWnd, L"ui_pen_repair", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return;
  repair.CenterWindow();
  repair.ShowModal();
}

// Shows one of the four guide pictures and, when open is set, also opens it in a viewer window.
// The guide is all or nothing: if a single picture file is missing, nothing changes, guide_page_
// included.
void ui_setting_center::ShowGuidePage(int page, bool open) {
  if (guide_pictures_.size() != 4) return;
  for (const std::wstring& picture : guide_pictures_)
    if (!FileExists(::WideToUtf8(picture))) return;
  // Out-of-range pages are clamped and the button leading past the end is hidden: "previous" on
  // page 0 asks for -1 and stays on 0, "next" on page 3 asks for 4 and stays on 3.
  if (page <= 0) {
    page = 0;
    if (pre_btn_) pre_btn_->SetVisible(false);
    if (next_btn_) next_btn_->SetVisible(true);
  } else if (page < 3) {
    if (pre_btn_) pre_btn_->SetVisible(true);
    if (next_btn_) next_btn_->SetVisible(true);
  } else {
    page = 3;
    if (pre_btn_) pre_btn_->SetVisible(true);
    if (next_btn_) next_btn_->SetVisible(false);
  }
  const std::wstring& picture = guide_pictures_[static_cast<size_t>(page)];
  if (open) {
    auto* viewer = new ui_view_picture(picture, 0);
    if (viewer->Create(nullptr, L"", ui_view_picture::kPopupStyle, 0)) {
      viewer->CenterWindow();
      viewer->ShowWindow(true, true);
    } else {
      // Deleted here only when its window could not be created.
      delete viewer;
    }
  }
  guide_page_ = page;
  if (guide_picture_) guide_picture_->SetBkImage(picture.c_str());
}

// --- cache ----------------------------------------------------------------------

int ui_setting_center::MeasureCache(const std::string& data_folder, const std::atomic<bool>& stop) {
  uint64_t total = 0;
  for (const char* folder : kMeasuredFolders) {
    // A stop between folders returns a partial sum; StartCacheSizeThread tests the flag again and
    // does not post it.
    if (stop) break;
    total += GetDirectorySize(data_folder + folder + "/", "*.*");
  }
  // Shifting by 20 bits turns bytes into whole megabytes, rounded down: 5767168 bytes, 5.5 MB,
  // show as 5.
  return static_cast<int>(static_cast<uint32_t>(total >> 20));
}

void ui_setting_center::ClearCache(const std::string& data_folder, bool keep_replay, const std::atomic<bool>& stop) {
  // The folders in use are read once, before the first deletion, and passed along with every
  // folder.
  const std::vector<std::string> in_use = DataFoldersInUse();
  for (const char* folder : kDeletedFolders) {
    if (stop) return;
    // The replay folder is left alone while the player window is open.
    if (keep_replay && std::string(folder) == "replay") continue;
    ClearDataFolder(data_folder + folder + "/", in_use);
  }
}

void ui_setting_center::StartCacheSizeThread() {
  // The thread gets a copy of the window handle and a reference to the stop flag rather than this;
  // the flag stays valid because the thread is joined before the object goes.
  HWND hwnd = m_hWnd;
  size_thread_ = std::thread([hwnd, &stop = stop_threads_] {
    const int megabytes = MeasureCache(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/")), stop);
    // Posted, so the label is changed on the UI thread, in the WM_CACHE_SIZE case, and the worker
    // does not wait for it.
    if (!stop && IsWindow(hwnd)) PostMessageW(hwnd, WM_CACHE_SIZE, static_cast<WPARAM>(megabytes), 0);
  });
}

void ui_setting_center::OnClearClick() {
  MsgBoxOptions options;
  options.parent = m_hWnd;
  options.tip = L"确定清除缓存？";
  options.content = L"清除缓存可能需要一点时间，请耐心等待";
  ui_msg_box box;
  if (box.Show(options) != ui_msg_box::kConfirm) return;
  // Shows that clearing is under way and blocks a second click until OnCacheCleared enables the
  // button again.
  clear_button_->SetText(L"清除中...");
  clear_button_->SetEnabled(false);
  // An earlier clearing thread may have finished without being joined, and assigning to a joinable
  // std::thread ends the program. The wait is short, as the button comes back only after that
  // thread has posted its message.
  if (clean_thread_.joinable()) clean_thread_.join();
  HWND hwnd = m_hWnd;
  clean_thread_ = std::thread([hwnd, &stop = stop_threads_] {
    // The player is recognised by its window's class and title, so a change to either there has to
    // be repeated here.
    const bool playing = FindWindowW(L"ui_player", L"录像回放") != nullptr;
    if (playing) LOG(INFO) << "player is working now, ignor replay folder!!!";
    ClearCache(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/")), playing, stop);
    PostMessageW(hwnd, WM_CACHE_CLEARED, 0, 0);
  });
}

void ui_setting_center::OnCacheCleared() {
  if (clear_button_) {
    clear_button_->SetEnabled(true);
    clear_button_->SetText(L"清除缓存");
  }
  if (remain_label_) remain_label_->SetText(L"0M");
  if (!toast_) return;
  toast_->SetIconVisible(false);
  toast_->ShowText(36, L"缓存已清除");
  // Comes after ShowText because PlaceToast ignores a toast that is not visible.
  PlaceToast();
}

void ui_setting_center::PlaceToast() {
  HWND toast = toast_ ? toast_->GetHWND() : nullptr;
  if (!IsWindow(toast) || !IsWindowVisible(toast)) return;
  RECT client{}, own{};
  GetClientRect(m_hWnd, &client);
  GetWindowRect(toast, &own);
  const int w = own.right - own.left, h = own.bottom - own.top;
  // Near the bottom and slightly right of centre: an 800 x 600 client area and a 200 x 40 toast
  // give x = (800 - 200 - 42) / 2 + 41 = 320 and y = 600 - 40 - 57 = 503.
  POINT at{(client.right - w - 42) / 2 + 41, client.bottom - h - 57};
  ClientToScreen(m_hWnd, &at);
  SetWindowPos(toast, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- deregistration, version, agreement --------------------------------------------

std::wstring ui_setting_center::RecordedPhone() {
  // Reads the phone number of an earlier deregistration from the record file. Every failure, from
  // a missing file to broken XML, returns an empty string, which the caller takes as no record.
  const std::wstring path = LogoutWnd::RecordPath();
  // Only a regular file of 1 to kMaxRecordBytes bytes is read, which bounds the memory used for
  // the whole-file read below.
  struct stat info {};
  if (stat(::WideToUtf8(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kMaxRecordBytes)
    return std::wstring();
  std::ifstream in(::WideToUtf8(path), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes are checked before decoding, so text that is not UTF-8 counts as no record.
  if (!IsValidUtf8(bytes)) return std::wstring();
  XmlDocument doc;
  doc.Text() = XmlDocument::DecodeUtf8(bytes.data(), bytes.size());
  // The number is the phonenumber attribute of a LogOut element inside root; EnterElement steps
  // into root before the second search.
  if (!doc.Parse() || !doc.FindElement(L"root")) return std::wstring();
  doc.EnterElement();
  if (!doc.FindElement(L"LogOut")) return std::wstring();
  return doc.GetAttribute(L"phonenumber");
}

void ui_setting_center::OnDeregisterClick() {
  const std::wstring recorded = RecordedPhone();
  // The empty test matters: without it, no record and a user with no phone number would compare
  // equal and look like a request already made.
  if (!recorded.empty() && recorded == AnsiToWide(g_user_info.phone_no)) {
    ShowBox(L"已提交申请", 280, 190);
    return;
  }
  auto* wnd = new LogoutWnd(m_hWnd);
  if (!wnd->Create(nullptr, L"注销账号", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 0, 0)) {
    delete wnd;
    return;
  }
  wnd->CenterWindow();
  wnd->ShowModal();
}

// Shows a box with one fixed text, the notice about the review period, under a tip that says
// whether the request was just submitted or had been before.
void ui_setting_center::ShowBox(const std::wstring& tip, int width, int height) {
  MsgBoxOptions options;
  options.parent = m_hWnd;
  options.width = width;
  options.height = height;
  options.tip = tip;
  options.content = kRecordContent;
  options.ok_text = L"知道了";
  options.cancel_text = L"";
  ui_msg_box box;
  box.Show(options);
}

std::wstring ui_setting_center::VersionText() {
  // Starts from zeros, so a part the call does not set is shown as 0.
  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  wchar_t text[1024];
  std::swprintf(text, 1024, L"产品版本 %d.%d.%d.%d, 文件版本 %s", major, minor, build, revision, "3.26.0.9");
  return text;
}

std::string ui_setting_center::UserAgreementUrl() {
  const char* url = std::getenv("KESTRIN_USER_AGREEMENT_URL");
  // getenv returns null for an unset variable, which must not reach std::string; it becomes an
  // empty address, and OnUserAgreement then opens nothing.
  return url ? url : "";
}

void ui_setting_center::OnUserAgreement() {
  const std::string url = UserAgreementUrl();
  if (url.empty()) return;
  auto* page = new ui_webViewWrapper(ui_webViewWrapper::kKindPlain, AnsiToWide(url), L"Zorbel1对1用户协议");
  if (!page->Create(m_hWnd, L"Zorbel1对1用户协议", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                    0, 0, 0)) {
    // No window was made, so the page object is deleted here instead of being shown.
    delete page;
    return;
  }
  page->CenterWindow();
  page->ShowModal();
}
