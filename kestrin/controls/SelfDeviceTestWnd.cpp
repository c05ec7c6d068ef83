/*
 * Walks the user through speaker, camera and microphone pages, then a result page, and sends the
 * outcome as a report. The user's click on a passed or failed button decides each check; a failed
 * camera or microphone also uploads a picture of the window, whose address arrives later as a
 * window message. step_ moves forward in NextStep, and selecting the tab makes Notify call
 * EnterPage, which starts the new page's device and stops the others. Meanwhile a worker thread
 * times a download for the network figure. StopAll has to run before the controls go, and the
 * window deletes itself after its final message.
 */
#include "controls/SelfDeviceTestWnd.h"

#include <curl/curl.h>
#include <glog/logging.h>
#include <json/json.h>
#include <stdlib.h>
#include <unistd.h>
#include <win32/mmsystem.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "http-helper/HttpBusiness.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "common/curl_policy.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "controls/CameraControlUI.h"
#include "controls/window_capture.h"
#include "common/ui/AudioWaveControlUI.h"
#include "utils/config_ini.h"
#include "utils/util.h"
#include "common/queued_records.h"

using namespace DuiLib;

namespace {

const wchar_t kImages[] = L"images_st/self_help_test/";
constexpr DWORD kWarningColour = 0xFFFFA01D;
constexpr DWORD kWhite = 0xFFFFFFFF;

std::wstring Image(const std::wstring& name) { return kImages + name; }

std::string SoundFolder() { return NormalizePath(GetExeDirectory()) + "/sound/device_check/"; }

// A unique file in the per-user "imgtmp" folder whose name starts with
// `stem` and ends with `ending`; "" when none can be made.
std::string MakeTempFile(const std::string& stem, const std::string& ending) {
  return CreateUniqueFile(::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")), stem, ending);
}

// libcurl takes any answer other than the byte count it passed as a write error. The item count
// from fwrite is therefore multiplied back into bytes, and a null file answers 0, which ends the
// transfer and makes the measured speed 0.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  if (!file) return 0;
  return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// A non-zero answer makes libcurl abandon the transfer. The flag is atomic because the window's
// thread sets it while the speed thread polls it here.
int AbortWhenAsked(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

}  // namespace

SelfDeviceTestWnd::SelfDeviceTestWnd(Delegate* delegate) : delegate_(delegate) {}

// The flag must be raised before the join, or the join would wait for the download to run its
// course. The thread uses members through this, so it has to end before they are destroyed.
// Pictures whose upload reply never came still have their temporary files, which go here.
SelfDeviceTestWnd::~SelfDeviceTestWnd() {
  abort_speed_ = true;
  if (speed_thread_.joinable()) speed_thread_.join();
  for (const auto& [id, record] : uploads_) std::remove(record.path.c_str());
}

// Supplies the two control classes of this program that the skin names; null leaves a name to the
// kit's own handling.
CControlUI* SelfDeviceTestWnd::CreateControl(LPCTSTR pstrClass) {
  const std::wstring name = pstrClass ? pstrClass : L"";
  if (name == L"CameraControl") return new CCameraControlUI;
  if (name == L"AudioWaveControl") return new CAudioWaveControlUI;
  return nullptr;
}

void SelfDeviceTestWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"自助设备检测");
  SetIcon(107);
  // A control missing from the skin gives null, so later uses of these pointers test them first.
  // The casts are unchecked: the skin must declare each name with the class it is cast to here.
  pages_ = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"test_step_layout"));
  speaker_button_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"preview_speaker_button"));
  red_point_ = m_PaintManager.FindControl(L"red_point");
  volume_low_ = m_PaintManager.FindControl(L"volume_low");
  speaker_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"speaker_device_combo"));
  camera_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"camera_combo"));
  mic_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"mic_device_combo"));
  camera_control_ = static_cast<CCameraControlUI*>(m_PaintManager.FindControl(L"camera_control"));
  wave_control_ = static_cast<CAudioWaveControlUI*>(m_PaintManager.FindControl(L"audio_wave_control"));
  photo_frame_ = m_PaintManager.FindControl(L"phote_frame");
  course_tips_ = m_PaintManager.FindControl(L"course_tips");
  hand_gif_ = m_PaintManager.FindControl(L"hand_gif");
  exit_test_layout_ = m_PaintManager.FindControl(L"exit_test_layout");
  remind_layout_ = m_PaintManager.FindControl(L"remind_layout");
  exit_remind_layout_ = m_PaintManager.FindControl(L"exit_remind_layout");
  remind_msg_ = m_PaintManager.FindControl(L"remind_msg");
  if (wave_control_) {
    wave_control_->red_ = 42;
    wave_control_->green_ = 137;
    wave_control_->blue_ = 255;
  }
  // Set before a camera can be opened, so that StopCamera later detaches the same sink.
  if (camera_control_) devices_.SetFrameSink(camera_control_);
  // The stored names first: page 0's entry fills the speaker list.
  camera_name_ = ReadStoredDevice(L"camera");
  speaker_name_ = ReadStoredDevice(L"audio_out");
  microphone_name_ = ReadStoredDevice(L"audio_in");
  if (pages_) pages_->SelectItem(0);
  // Called directly because selecting a tab that is already current raises no tab notice, and page
  // 0 would then miss its setup.
  EnterPage(0);
  SetVisible(exit_test_layout_, false);
  SetVisible(remind_layout_, false);
  SetVisible(exit_remind_layout_, false);
  speed_thread_ = std::thread([this] { MeasureSpeed(); });
}

// The item notices come from the user's choice and also from FillList's own SelectItem, which is
// how entering the camera or microphone page starts the device. The speaker list has no branch:
// its choice is read when the test button is clicked.
void SelfDeviceTestWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    FillList(DeviceKind::Speaker);
  } else if (msg.sType == DUI_MSGTYPE_TABSELECT && msg.pSender == pages_) {
    EnterPage(static_cast<int>(msg.wParam));
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender && msg.pSender == camera_combo_) {
    OpenCamera();
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender && msg.pSender == mic_combo_) {
    StartMicrophone();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    OnClick(msg.pSender);
  }
}

// Clicks are told apart by control name. A passed button stores true and moves on at once; a
// failed one stores false and shows the reminder, and the step advances when either reminder
// button is clicked.
void SelfDeviceTestWnd::OnClick(CControlUI* sender) {
  const std::wstring name = sender->GetName().str();
  if (name == L"btnClose") {
    // Steps 0 to 2 ask for confirmation before leaving; on the result page, step 3, the window
    // closes straight away and no report is sent.
    if (step_ < 3) {
      SetVisible(exit_remind_layout_, true);
    } else {
      StopAll();
      Close();
    }
  } else if (name == L"btnMin") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"voice_failed_button") {
    speaker_passed_ = false;
    SetImage(L"speaker_test_status", Image(L"speaker_bad.png"));
    if (remind_msg_) remind_msg_->SetText(L"没有听到声音吗？我们将把您的检测结果上传给技术小哥哥哦～");
    SetVisible(remind_layout_, true);
  } else if (name == L"voice_success_button") {
    speaker_passed_ = true;
    SetImage(L"speaker_test_status", Image(L"speaker_good.png"));
    NextStep();
  } else if (name == L"cam_failed_button") {
    camera_passed_ = false;
    // Taken before the reminder layer covers the page and while step_ is still 1, since the step
    // stored with the upload decides which address field the reply fills. The microphone branch
    // relies on the same order with step 2.
    TakeFailurePicture();
    SetImage(L"camera_test_status", Image(L"cam_bad.png"));
    if (remind_msg_) remind_msg_->SetText(L"没有看到画面吗？我们将把您的检测结果上传给技术小哥哥哦～");
    SetVisible(remind_layout_, true);
  } else if (name == L"cam_success_button") {
    camera_passed_ = true;
    SetImage(L"camera_test_status", Image(L"cam_good.png"));
    NextStep();
  } else if (name == L"mic_failed_button") {
    microphone_passed_ = false;
    TakeFailurePicture();
    SetImage(L"mic_test_status", Image(L"mic_bad.png"));
    if (remind_msg_) remind_msg_->SetText(L"没有波动吗？我们将把您的检测结果上传给技术小哥哥哦～");
    SetVisible(remind_layout_, true);
  } else if (name == L"mic_success_button") {
    microphone_passed_ = true;
    SetImage(L"mic_test_status", Image(L"mic_good.png"));
    NextStep();
  } else if (name == L"cancel_dlg_button1" || name == L"ok_dlg_button1") {
    SetVisible(remind_layout_, false);
    NextStep();
  } else if (name == L"pre_button") {
    // Clamped at both ends: from picture 1 the previous button stays on 1, and from kPictureCount
    // the next button stays there.
    ShowPicture(std::max(1, picture_ - 1));
    SetVisible(hand_gif_, false);
  } else if (name == L"next_button") {
    ShowPicture(std::min(kPictureCount, picture_ + 1));
    SetVisible(hand_gif_, false);
  } else if (name == L"finish_test_button") {
    ShowResult();
  } else if (name == L"cancel_dlg_button") {
    // This button is hidden after a full pass, so in practice it means running the test again.
    if (!all_passed_) Restart();
    SetVisible(exit_test_layout_, false);
  } else if (name == L"ok_dlg_button") {
    SetVisible(exit_test_layout_, false);
    // The mark is written for a full pass alone, while the report goes out for either result. Both
    // come before Close, after which the window is on its way to deleting itself.
    if (all_passed_) MarkDeviceCheck();
    SendReport();
    StopAll();
    Close();
  } else if (name == L"cancel_dlg_button2") {
    SetVisible(exit_remind_layout_, false);
  } else if (name == L"ok_dlg_button2") {
    SetVisible(exit_remind_layout_, false);
    StopAll();
    Close();
  } else if (name == L"preview_speaker_button") {
    SpeakerTest();
  }
}

// For WM_HTTP_RESPONSE the lParam is a heap record whose ownership passes to OnHttpResponse.
// bHandled is left alone for WM_TIMER, because the paint manager's control timers arrive as that
// same message.
LRESULT SelfDeviceTestWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_TIMER) {
    OnTimer(wParam);
  } else if (uMsg == WM_HTTP_RESPONSE) {
    OnHttpResponse(wParam, reinterpret_cast<HttpRequestResult*>(lParam));
    bHandled = TRUE;
  }
  return 0;
}

LRESULT SelfDeviceTestWnd::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Any way the window goes: the camera must stop feeding its control and
  // the SDK's audio must stop before the controls go.
  StopAll();
  // Each queued reply carries a heap record that OnHttpResponse would have freed; taking the
  // messages out here keeps those records from leaking.
  FreeQueuedRecords(m_hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [](const MSG& m) { delete reinterpret_cast<HttpRequestResult*>(m.lParam); });
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void SelfDeviceTestWnd::OnFinalMessage(HWND hWnd) {
  // Replies posted to the window that its loop never read go with it.
  FreeQueuedRecords(hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [](const MSG& m) { delete reinterpret_cast<HttpRequestResult*>(m.lParam); });
  WindowImplBase::OnFinalMessage(hWnd);
  // The delegate hears of the closing while the object still exists and must not use its pointer
  // afterwards. The window has to be created with new, and no member may be touched after the
  // deletion.
  if (delegate_) delegate_->OnSelfDeviceTestClosed();
  delete this;
}

// The volume and microphone timers repeat until EnterPage kills them; the tips timer kills itself,
// so it acts once per showing.
void SelfDeviceTestWnd::OnTimer(UINT_PTR id) {
  if (id == kVolumeTimer) {
    ShowVolumeWarning();
  } else if (id == kMicrophoneTimer) {
    if (wave_control_ && devices_.zone_frame()) wave_control_->level_ = devices_.zone_frame()->GetMicrophoneLevel();
  } else if (id == kTipsTimer) {
    SetVisible(course_tips_, false);
    KillTimer(m_hWnd, kTipsTimer);
  }
}

// Looks the control up by name on each call; a name the skin lacks is ignored.
void SelfDeviceTestWnd::SetImage(const wchar_t* control, const std::wstring& image) {
  if (CControlUI* c = m_PaintManager.FindControl(control)) c->SetBkImage(image.c_str());
}

void SelfDeviceTestWnd::SetVisible(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

// SpeakerVolume answers 0 when the mixer cannot be read, so the warning shows then too. 49 shows
// it, 50 hides it. The volume timer repeats this on page 0, so the warning follows the user's
// changes.
void SelfDeviceTestWnd::ShowVolumeWarning() { SetVisible(volume_low_, SpeakerVolume() < 50); }

void SelfDeviceTestWnd::PlayPageSound(int page) {
  // A null name stops the sound that is playing, so the voices of two pages do not overlap.
  PlaySoundW(nullptr, nullptr, 0);
  const std::string path = SoundFolder() + std::to_string(page) + ".wav";
  // Page 2 plays 2.wav from the sound folder. The call returns at once while the sound plays, and
  // SND_NODEFAULT keeps Windows from playing its default sound when the file is missing.
  if (!PlaySoundW(::Utf8ToWide(path).c_str(), nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT))
    LOG(WARNING) << "page sound not played: " << path;
}

// The step stops at 3, the result page. The page's real work happens in EnterPage, reached through
// the tab notice that SelectItem raises.
void SelfDeviceTestWnd::NextStep() {
  step_ = std::min(3, step_ + 1);
  if (pages_) pages_->SelectItem(step_);
}

// The number goes into the file name unchecked, so callers keep it within 1 to kPictureCount; 3
// gives pictures/3.png.
void SelfDeviceTestWnd::ShowPicture(int number) {
  picture_ = number;
  wchar_t image[64];
  swprintf(image, 64, L"images_st/self_help_test/pictures/%d.png", number);
  if (photo_frame_) photo_frame_->SetBkImage(image);
}

// Each entry also tears down what the other pages run: the speaker test stops unless the page is
// 0, the camera unless it is 1, the microphone unless it is 2. That way a jump from page 3 back to
// 0 works as well as a single step forward. A new page with a device needs both halves.
void SelfDeviceTestWnd::EnterPage(int page) {
  PlayPageSound(page);
  if (page == 0) {
    SetImage(L"test_step1", Image(L"untest.png"));
    SetImage(L"test_step2", Image(L"untest.png"));
    SetImage(L"camera_test_status", Image(L"cam_untest.png"));
    SetImage(L"mic_test_status", Image(L"mic_untest.png"));
    ShowVolumeWarning();
    FillList(DeviceKind::Speaker);
    SetTimer(m_hWnd, kVolumeTimer, kVolumeMs, nullptr);
  } else {
    if (devices_.zone_frame()) devices_.zone_frame()->StopSpeakerTest();
    KillTimer(m_hWnd, kVolumeTimer);
    // SpeakerTest reads this option as whether a test is playing, so it must be off once the test
    // has been stopped.
    if (speaker_button_) speaker_button_->Selected(false, false);
    if (page == 1) {
      SetImage(L"camera_test_status", Image(L"cam_testing.png"));
      SetImage(L"test_step1", Image(L"tested.png"));
      FillList(DeviceKind::Camera);
    }
  }
  // Page 1 is left out because FillList above may just have opened the camera through its item
  // notice.
  if (page != 1) StopCamera();
  if (page == 2) {
    SetImage(L"mic_test_status", Image(L"mic_testing.png"));
    SetImage(L"test_step2", Image(L"tested.png"));
    FillList(DeviceKind::Microphone);
    SetTimer(m_hWnd, kMicrophoneTimer, kMicrophoneMs, nullptr);
    if (wave_control_) {
      // Old samples go before the timers start, so the wave begins empty on each visit. The two
      // timers below belong to the control through the paint manager; kMicrophoneTimer belongs to
      // the window and feeds level_.
      wave_control_->ClearSamples();
      m_PaintManager.SetTimer(wave_control_, CAudioWaveControlUI::kRepaintTimer, 100);
      m_PaintManager.SetTimer(wave_control_, CAudioWaveControlUI::kSampleTimer, 100);
    }
    SetVisible(course_tips_, false);
    SetVisible(hand_gif_, false);
    // Everything below shuts the microphone down, so its own page has to leave here.
    return;
  }
  if (devices_.zone_frame()) devices_.zone_frame()->StopMicrophoneTest();
  KillTimer(m_hWnd, kMicrophoneTimer);
  if (wave_control_) {
    wave_control_->level_ = 1;
    m_PaintManager.KillTimer(wave_control_, CAudioWaveControlUI::kRepaintTimer);
    m_PaintManager.KillTimer(wave_control_, CAudioWaveControlUI::kSampleTimer);
  }
  if (page == 3) {
    SetVisible(course_tips_, true);
    SetVisible(hand_gif_, true);
    SetTimer(m_hWnd, kTipsTimer, kTipsMs, nullptr);
  } else {
    SetVisible(course_tips_, false);
    SetVisible(hand_gif_, false);
  }
}

// Refills one kind's list and picks the entry to use: the remembered name if it is present,
// otherwise entry 0. With entries A and B, a remembered B gives index 1; a remembered C gives
// index 0, and the remembered name becomes A. If a name occurs twice the last one wins, as the
// search does not stop early.
void SelfDeviceTestWnd::FillList(DeviceKind kind) {
  struct Words {
    CComboUI* combo;
    std::vector<std::wstring>* copy;
    std::wstring* chosen;
    int* index;
    const char* count;
    const char* none;
    const char* name;
  };
  const Words w = kind == DeviceKind::Camera
                      ? Words{camera_combo_, &camera_names_, &camera_name_, &camera_index_, "video devices count is: ",
                              "no video device!!!", "video device name: "}
                  : kind == DeviceKind::Microphone
                      ? Words{mic_combo_, &microphone_names_, &microphone_name_, &microphone_index_,
                              "audio devices count is: ", "no audio device!!!", "audio device name: "}
                      : Words{speaker_combo_, &speaker_names_, &speaker_name_, &speaker_index_,
                              "audio out devices count is: ", "no audio out device!!!", "video device name: "};
  if (!w.combo) return;
  // Pages can be entered again after a restart, so the old entries go first.
  w.combo->RemoveAll();
  *w.copy = devices_.GetDeviceNames(kind);
  LOG(INFO) << w.count << w.copy->size();
  // With no devices the remembered name and index stay as they were, and no selection is made, so
  // no device is started.
  if (w.copy->empty()) {
    LOG(WARNING) << w.none;
    return;
  }
  for (const std::wstring& name : *w.copy) {
    auto* item = new CListLabelElementUI;
    item->SetText(name.c_str());
    // The combo takes ownership of the item and frees it when it is removed.
    w.combo->Add(item);
    LOG(INFO) << w.name << ::WideToUtf8(name);
  }
  *w.index = 0;
  for (size_t i = 0; i < w.copy->size(); ++i) {
    if ((*w.copy)[i] == *w.chosen) *w.index = static_cast<int>(i);
  }
  *w.chosen = (*w.copy)[static_cast<size_t>(*w.index)];
  // Done last, because the item notice it raises runs OpenCamera or StartMicrophone, which read
  // the selection back from the combo.
  w.combo->SelectItem(*w.index);
}

// Does nothing without a zone frame or a current camera, so page changes, reopening and StopAll
// can call it freely. Capture stops before the sink is detached.
void SelfDeviceTestWnd::StopCamera() {
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  if (!frame || !devices_.camera()) return;
  frame->StopCamera();
  if (devices_.frame_sink()) devices_.camera()->ClearSink(devices_.frame_sink());
}

void SelfDeviceTestWnd::OpenCamera() {
  const int index = camera_combo_ ? camera_combo_->GetCurSel() : -1;
  if (index < 0) {
    LOG(INFO) << "no selected camera";
    return;
  }
  // Comes before SelectDevice so that it stops and detaches the camera that was running, not the
  // newly chosen one.
  StopCamera();
  devices_.SelectDevice(index, DeviceKind::Camera);
  // True means success for a camera but an error for the audio kinds, so this test cannot be
  // copied to them.
  const bool opened = devices_.StartDevice(DeviceKind::Camera);
  LOG(INFO) << "selected camera is: " << index;
  LOG(INFO) << (opened ? "open camera succeed" : "open camera failed");
  camera_index_ = index;
}

// Restarts the microphone test on the selected entry. The test is started on the zone frame
// itself, where 0 means success, and a missing frame counts as failure. The level is then polled
// by the microphone timer.
void SelfDeviceTestWnd::StartMicrophone() {
  const int index = mic_combo_ ? mic_combo_->GetCurSel() : -1;
  if (index < 0) {
    LOG(INFO) << "no selected micphone";
    return;
  }
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  if (frame) frame->StopMicrophoneTest();
  devices_.SelectDevice(index, DeviceKind::Microphone);
  LOG(INFO) << "selected micphone is: " << index;
  const bool failed = !frame || frame->StartMicrophoneTest(1) != 0;
  if (failed) {
    LOG(WARNING) << "start audio input device error";
  } else {
    LOG(INFO) << "start audio input device OK";
  }
  microphone_index_ = index;
}

void SelfDeviceTestWnd::SpeakerTest() {
  SetVisible(red_point_, false);
  // Silences the page's spoken prompt so that it does not mix with the test sound.
  PlaySoundW(nullptr, nullptr, 0);
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  // The kit selects the option before the click arrives: it was on (a test
  // playing) when it is off now.
  if (speaker_button_ && !speaker_button_->IsSelected()) {
    if (frame) frame->StopSpeakerTest();
    return;
  }
  const int index = speaker_combo_ ? speaker_combo_->GetCurSel() : -1;
  if (index < 0) {
    LOG(INFO) << "no selected speaker";
    return;
  }
  if (frame) frame->StopSpeakerTest();
  devices_.SelectDevice(index, DeviceKind::Speaker);
  LOG(INFO) << "selected speaker is: " << index;
  devices_.PlayFile(NormalizePath(GetExeDirectory()) + "/sound/device_check/swppper.wav");
  speaker_index_ = index;
  // Remembered so that FillList selects the same speaker when page 0 is entered again.
  speaker_name_ = devices_.DeviceNameAt(index, DeviceKind::Speaker);
  ShowVolumeWarning();
}

void SelfDeviceTestWnd::ShowResult() {
  // The three answers alone decide the result; the network speed is shown but does not count.
  all_passed_ = speaker_passed_ && camera_passed_ && microphone_passed_;
  SetImage(L"status_icon", Image(all_passed_ ? L"yes.png" : L"sorry.png"));
  if (CControlUI* tip = m_PaintManager.FindControl(L"result_tip"))
    tip->SetText(all_passed_ ? L"设备检测课通过啦" : L"设备检测课未通过");
  SetVisible(m_PaintManager.FindControl(L"cancel_dlg_button"), !all_passed_);
  SetVisible(m_PaintManager.FindControl(L"button_split"), !all_passed_);
  // Read once, because the speed thread may store its figure at any moment and the icon, colour
  // and word must describe the same value.
  const int speed = network_speed_;
  if (auto* net = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"net_state"))) {
    // The same limit as in NetworkWord, so picture and word agree: 199 gives the bad icon with the
    // second-lowest word, 200 the good icon with the next one up. Change both together.
    const bool good = speed >= 200;
    net->SetBkImage(good ? L"file='images_st/self_help_test/net_good.png' dest='0,0,32,32'"
                         : L"file='images_st/self_help_test/net_bad.png' dest='0,0,32,32'");
    net->SetTextColor(good ? kWhite : kWarningColour);
    net->SetText(NetworkWord(speed).c_str());
  }
  // The device text is the stem of the image name: cam with a failed check becomes cam_bad.png.
  const struct {
    const wchar_t* label;
    const wchar_t* device;
    bool passed;
  } states[] = {{L"speaker_state", L"speaker", speaker_passed_},
                {L"cam_state", L"cam", camera_passed_},
                {L"mic_state", L"mic", microphone_passed_}};
  for (const auto& s : states) {
    auto* label = static_cast<CLabelUI*>(m_PaintManager.FindControl(s.label));
    if (!label) continue;
    const std::wstring image = std::wstring(L"file='images_st/self_help_test/") + s.device +
                               (s.passed ? L"_good.png" : L"_bad.png") + L"' dest='0,0,32,32'";
    label->SetBkImage(image.c_str());
    label->SetText(s.passed ? L"正常" : L"异常");
    label->SetTextColor(s.passed ? kWhite : kWarningColour);
  }
  SetVisible(exit_test_layout_, true);
}

// Goes back to page 0 for another round. The old answers are not cleared, since each page can be
// left only by a click that stores a new one. The network speed is not measured again, as its
// thread starts in InitWindow alone.
void SelfDeviceTestWnd::Restart() {
  step_ = 0;
  ShowPicture(1);
  if (pages_) pages_->SelectItem(0);
  SetVisible(exit_test_layout_, false);
  SetVisible(remind_layout_, false);
  SetImage(L"speaker_test_status", Image(L"speaker_testing.png"));
  SetImage(L"camera_test_status", Image(L"cam_untest.png"));
  SetImage(L"mic_test_status", Image(L"mic_untest.png"));
}

void SelfDeviceTestWnd::StopAll() {
  // Runs once per window: the closing buttons call it and OnDestroy calls it again. Nothing may
  // start a device afterwards, because a second call would not stop it.
  if (stopped_) return;
  stopped_ = true;
  PlaySoundW(nullptr, nullptr, 0);
  StopCamera();
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) {
    frame->StopMicrophoneTest();
    frame->StopSpeakerTest();
  }
}

// --- Measurements and report ------------------------------------------------

int SelfDeviceTestWnd::SpeakerVolume() {
  // Answers the speaker volume as 0 to 100. Three queries depend on each other: the speaker line
  // gives the line id, that finds the volume control, and the control's id reads the value. A
  // failure at any stage leaves 0, and the mixer is still closed once opened.
  HMIXER mixer = nullptr;
  if (mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return 0;
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  MIXERCONTROL control{};
  MIXERLINECONTROLS controls{};
  controls.cbStruct = sizeof controls;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof control;
  controls.pamxctrl = &control;
  MIXERCONTROLDETAILS_UNSIGNED value{};
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  // One channel asks for a single value covering the whole line, which is why one value structure
  // is enough.
  details.cChannels = 1;
  details.cbDetails = sizeof value;
  details.paDetails = &value;
  int volume = 0;
  if (mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(mixer), &line,
                       MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) == MMSYSERR_NOERROR) {
    controls.dwLineID = line.dwLineID;
    if (mixerGetLineControls(reinterpret_cast<HMIXEROBJ>(mixer), &controls,
                             MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR) {
      details.dwControlID = control.dwControlID;
      if (mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details,
                                 MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR) {
        const DWORD minimum = control.Bounds.dwMinimum, maximum = control.Bounds.dwMaximum;
        // Guards against dividing by zero and against the unsigned subtraction wrapping. With
        // bounds 0 to 65535, a value of 16384 gives 25, which brings up the low volume warning.
        if (maximum > minimum && value.dwValue >= minimum) {
          volume = static_cast<int>(static_cast<float>(value.dwValue - minimum) /
                                    static_cast<float>(maximum - minimum) * 100.0f);
        }
      }
    }
  }
  mixerClose(mixer);
  return volume;
}

// Bytes per millisecond, rounded down, which is about kilobytes per second. A 600000-byte file in
// 2500 ms would give 240. An elapsed time of 0 is treated as 1 ms to avoid the division by zero.
int SelfDeviceTestWnd::SpeedFromElapsed(unsigned elapsed_ms) {
  return static_cast<int>(elapsed_ms == 0 ? kSpeedFileBytes : kSpeedFileBytes / elapsed_ms);
}

// Each limit belongs to the range above it: 9 is the lowest word, 10 the second, 200 the third,
// 1000 the best. A failed download is stored as 0 and so gets the lowest.
std::wstring SelfDeviceTestWnd::NetworkWord(int speed) {
  if (speed < 10) return L"差";
  if (speed < 200) return L"较差";
  if (speed < 1000) return L"良好";
  return L"优秀";
}

std::string SelfDeviceTestWnd::SpeedTestUrl() {
  // An unset or empty variable falls through to the built-in address. A replacement file must be
  // kSpeedFileBytes long, because the speed is worked out from that constant and not from the
  // bytes received.
  if (const char* url = std::getenv("KESTRIN_SPEED_TEST_URL"); url && *url) return url;
  return "http://dl.tvrjorvo.com/jorvo_audio_20200601.mp3";
}

// Runs on speed_thread_, so it must not touch controls; it hands its results over through
// network_speed_ and speed_measured_. The downloaded file is removed again, since only the time
// taken matters.
void SelfDeviceTestWnd::MeasureSpeed() {
  CURL* curl = curl_easy_init();
  if (!curl) {
    speed_measured_ = true;
    return;
  }
  const std::string path = MakeTempFile("test", ".mp3");
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  const std::string url = SpeedTestUrl();
  ApplyCurlPolicy(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // A transfer that takes longer than three seconds ends in an error and counts as speed 0,
  // however much had arrived.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 3L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 1L);
  curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 1L);
  // Keeps libcurl from using signals for its timeouts, which is needed off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  // The window going cuts the transfer short through its progress calls.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortWhenAsked);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort_speed_);
  const DWORD before = GetTickCount();
  const CURLcode code = curl_easy_perform(curl);
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms. It includes name lookup and connecting.
  const DWORD elapsed = GetTickCount() - before;
  if (file) std::fclose(file);
  if (!path.empty()) std::remove(path.c_str());
  LOG(WARNING) << "curl_easy_perform" << code << " " << curl_easy_strerror(code);
  // The formula assumes the complete file, so a partial transfer must not reach it.
  network_speed_ = code != CURLE_OK ? 0 : SpeedFromElapsed(elapsed);
  curl_easy_cleanup(curl);
  speed_measured_ = true;
}

// Saves the window as a JPEG named after the local time and starts its upload. The file and its
// record live until the reply arrives, the request is refused or the window is destroyed.
void SelfDeviceTestWnd::TakeFailurePicture() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string path = MakeTempFile(stamp, ".jpg");
  if (path.empty()) return;
  HBITMAP bitmap = CaptureWindowBitmap(m_hWnd);
  const bool saved = bitmap && SaveBitmapToFile(path, bitmap);
  if (bitmap) DeleteObject(bitmap);
  if (!saved) {
    std::remove(path.c_str());
    LOG(INFO) << "ScreenShot failed!";
    return;
  }
  LOG(INFO) << "ScreenShot success " << path;
  const int id = next_upload_id_++;
  // The step is stored with the path because step_ may have moved on by the time the reply comes;
  // the id finds the record again.
  uploads_[id] = UploadRecord{step_, path};
  if (!g_http_business.req_upload_picture(path, m_hWnd, id)) {
    std::remove(path.c_str());
    uploads_.erase(id);
  }
  LOG(INFO) << "Upload ScreenShot：　" << path;
}

void SelfDeviceTestWnd::OnHttpResponse(WPARAM id, HttpRequestResult* result) {
  // Takes ownership first, so each early return below frees the reply.
  std::unique_ptr<HttpRequestResult> owned(result);
  if (!result) return;
  if (id == RSP_FLAG_UPLOAD_LOCAL_PICTURE) {
    auto it = uploads_.find(static_cast<int>(result->user_value));
    if (it == uploads_.end()) return;
    // Copied because erasing the entry destroys the original. The file is removed before the reply
    // is parsed, so an unusable reply does not leave it behind.
    const UploadRecord record = it->second;
    uploads_.erase(it);
    std::remove(record.path.c_str());
    Json::Value reply;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The order matters: each level is confirmed to be an object before it is indexed by name,
    // which JsonCpp does not allow on other value types.
    if (!reader->parse(result->body.data(), result->body.data() + result->body.size(), &reply, &errors) ||
        !reply.isObject() || !reply["data"].isObject() || !reply["data"]["url"].isString()) {
      LOG(WARNING) << "upload picture reply without an address (" << result->http_status << "): " << result->body;
      return;
    }
    const std::string url = reply["data"]["url"].asString();
    // Step 1 is the camera page and step 2 the microphone page. A later failure in a repeated
    // round replaces the earlier address.
    if (record.step == 1) camera_url_ = url;
    if (record.step == 2) microphone_url_ = url;
  } else if (id == RSP_FLAG_SEND_DEBUG_DEVICE_LOG) {
    LOG(INFO) << result->body;
  }
}

void SelfDeviceTestWnd::MarkDeviceCheck() {
  // Stores the user's id and not a plain flag, so the mark tells which user passed.
  WriteConfigIniString(GetConfigIniPath(), "System", "device_check", Int32ToString(g_user_info.uid));
}

// Sends the answers as "1" or "0" texts, with the machine's details and the speed. The picture
// addresses are those OnHttpResponse has stored by now.
void SelfDeviceTestWnd::SendReport() {
  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  char version[64];
  std::snprintf(version, sizeof version, "%d.%d.%d.%d", major, minor, build, revision);
  DebugDeviceLogInfo info;
  info.app_id = "4";
  info.os = GetWindowsVersionName();
  info.model = GetOemManufacturer() + "_" + GetOemModel();
  info.device_id = GetMachineGuid();
  info.cur_version = version;
  info.loudspeaker = std::to_string(speaker_passed_ ? 1 : 0);
  info.microphone = std::to_string(microphone_passed_ ? 1 : 0);
  info.camera = std::to_string(camera_passed_ ? 1 : 0);
  // Fixed, as none of the pages checks an earphone.
  info.earphone = "0";
  info.network_speed = std::to_string(network_speed_.load());
  info.microphone_url = microphone_url_;
  info.camera_url = camera_url_;
  // The window closes right after: a reply racing its destruction would be
  // queued for a window that never reads it, so none is asked for.
  g_http_business.req_send_debug_device_log(nullptr, info);
}
