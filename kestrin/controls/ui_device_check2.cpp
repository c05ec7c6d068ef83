/*
 * Leads the student through the network, speaker, camera, microphone and pen checks in a window
 * laid over its owner. A step adds a line to the list and, once it is settled, posts
 * WM_CHECK_NEXT_STEP with the number of the step to run, so it returns to the message loop before
 * the other begins. Timers sample the sound levels and delay the start and the end. The device
 * steps reload the stored choice before they pick a device, and StopDevices ends the running tests
 * before the wizard closes.
 */
#include "controls/ui_device_check2.h"

#include <glog/logging.h>

#include <cstdlib>

#include "BiReporter.h"
#include "Configure.h"
#include "NetworkSpace.h"
#include "SessionRecords.h"
#include "classroom/PenManager.h"
#include "common/string_util.h"
#include "controls/ui_audio_check.h"
#include "controls/ui_device_select.h"
#include "controls/ui_pen_repair.h"
#include "im_report.h"
#include "windows/ui_msgbox2.h"

using namespace DuiLib;

namespace {

// AddInfoLine compares its text with this constant to choose the red colour, so the microphone
// step has to pass this very string.
constexpr char kMicrophonePrompt[] = "麦克风正在检测声音，请靠近麦克风说话 ... ";
// What Ask and ChooseDevice return when their dialog could not be created or ended in some way
// other than its two known answers.
constexpr UINT kQuestionClosed = 8;

void ReportEvent(const char* name) {
  BiReporter::GetInstance().ReportWithArgs(name, {{"cid", g_course_info.course_id}});
}

}  // namespace

// The three result pointers may be null, as they are tested before each write. They are written
// while steps run and again in Finish, so their targets must outlive the wizard. The microphone
// and speaker names are handed out as UTF-8, the camera name as a wide string.
ui_device_check2::ui_device_check2(std::string* microphone_result, std::string* speaker_result,
                                   std::wstring* camera_result, const std::string& course_kind)
    : microphone_result_(microphone_result),
      speaker_result_(speaker_result),
      camera_result_(camera_result),
      course_kind_(course_kind),
      net_capture_(std::make_unique<NetCapture>(this)) {}

// The probe goes first, while the members that OnCaptureResult writes still exist.
ui_device_check2::~ui_device_check2() { net_capture_.reset(); }

void ui_device_check2::InitWindow() {
  // A copy of the handle for OnCaptureResult, which posts to it; OnDestroy clears it.
  window_ = m_hWnd;
  SetWindowTextW(m_hWnd, L"设备检测");
  btn_close_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnClose"));
  btn_min_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnMin"));
  soundbar_layout_ = m_PaintManager.FindControl(L"soundbar_layout");
  button_layout_ = m_PaintManager.FindControl(L"button_layout");
  btn_heard_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btn1"));
  btn_not_heard_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btn2"));
  info_layout_ = static_cast<CContainerUI*>(m_PaintManager.FindControl(L"info_layout"));
  for (CControlUI* hidden : {button_layout_, soundbar_layout_, static_cast<CControlUI*>(btn_min_),
                             static_cast<CControlUI*>(btn_not_heard_)}) {
    if (hidden) hidden->SetVisible(false);
  }
  level_bars_.clear();
  for (int i = 0; i < 10; ++i) {
    std::wstring name = L"sound_lvl_" + std::to_wstring(i);
    if (auto* bar = static_cast<COptionUI*>(m_PaintManager.FindControl(name.c_str()))) level_bars_.push_back(bar);
  }
  if (info_layout_) {
    info_layout_->RemoveAll();
    // An empty control holds index 0 for good. The text lines start at 1, which is where
    // ReportLines begins reading and AddInfoLine removes the oldest line.
    info_layout_->Add(new CControlUI);
  }
  LoadChoice();
}

void ui_device_check2::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    CoverOwner();
    // The first check starts two seconds after the window is up, through OnTimer.
    SetTimer(m_hWnd, kNetworkTimer, 2000, nullptr);
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == btn_close_) {
      StopDevices();
      return Close(kClosed);
    }
    if (msg.pSender == btn_heard_) return AnswerHeard();
    if (msg.pSender == btn_not_heard_) return AnswerNotHeard();
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_device_check2::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  switch (uMsg) {
    case WM_MOVE:
      MoveOwner();
      break;
    case WM_TIMER:
      OnTimer(wParam);
      bHandled = TRUE;
      break;
    case WM_CHECK_STEP_PASSED:
      // Sent by SampleMicrophone once enough sound was heard; the pending status is the microphone
      // line's. Course kinds "4" and "2" skip the pen step and finish after one second.
      SetLineResult(pending_status_, true);
      if (course_kind_ == "4" || course_kind_ == "2") {
        SetTimer(m_hWnd, kFinishTimer, 1000, nullptr);
      } else {
        PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckPen, 0);
      }
      bHandled = TRUE;
      break;
    case WM_CHECK_NEXT_STEP:
      RunStep(static_cast<int>(wParam));
      bHandled = TRUE;
      break;
    case WM_CHECK_MIC_SILENT:
      AskMicrophoneSilent();
      bHandled = TRUE;
      break;
    case WM_AUDIO_INPUTS_CHANGED:
      bHandled = TRUE;
      break;
    default:
      break;
  }
  return 0;
}

LRESULT ui_device_check2::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Closed by the window manager (or anyone but the two endings): that is
  // the student closing the wizard, so no lesson starts on a result of 0.
  if (wParam != kFinished && wParam != kClosed) {
    StopDevices();
    // Close posts WM_CLOSE again, now with kClosed as its result, and that second message passes
    // the test above and closes the window.
    Close(kClosed);
    bHandled = TRUE;
    return 0;
  }
  bHandled = FALSE;
  return 0;
}

LRESULT ui_device_check2::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // The owner going takes the wizard with it: the tests still stop.
  StopDevices();
  // From here on a late probe result finds no window and posts nothing.
  window_ = nullptr;
  bHandled = FALSE;
  return 0;
}

// Joins each row's text with its status, which is empty while no result is set. The placeholder at
// index 0 is left out.
std::vector<std::wstring> ui_device_check2::ReportLines() {
  std::vector<std::wstring> lines;
  if (!info_layout_) return lines;
  for (int i = 1; i < info_layout_->GetCount(); ++i) {
    auto* row = static_cast<CContainerUI*>(info_layout_->GetItemAt(i));
    if (!row || row->GetCount() < 2) continue;
    lines.push_back(std::wstring(row->GetItemAt(0)->GetText().str()) + row->GetItemAt(1)->GetText().str());
  }
  return lines;
}

// Adds a row of text, status and filler, and returns the status label so that the caller can set
// the result later. The row belongs to the list, so the label lives only until its row is removed.
// Returns null when the skin has no list.
CLabelUI* ui_device_check2::AddInfoLine(const std::string& text) {
  if (!info_layout_) return nullptr;
  auto* row = new CHorizontalLayoutUI;
  row->SetFixedHeight(24);
  auto* label = new CLabelUI;
  label->ApplyAttributeList(text == kMicrophonePrompt ? L"textcolor=\"#FFFF0000\" font=\"4\" autocalcwidth=\"true\" "
                                                      : L"textcolor=\"#FF666666\" font=\"4\" autocalcwidth=\"true\" ");
  label->SetText(AnsiToWide(text).c_str());
  auto* status = new CLabelUI;
  status->ApplyAttributeList(L"font=\"4\" autocalcwidth=\"true\" ");
  row->Add(label);
  row->Add(status);
  row->Add(new CControlUI);
  info_layout_->Add(row);
  // The count includes the placeholder, so at most kMaxReportItems - 1 text lines remain.
  if (info_layout_->GetCount() > kMaxReportItems) {
    // The oldest line; a status it held may no longer be pending.
    auto* oldest = static_cast<CContainerUI*>(info_layout_->GetItemAt(1));
    if (pending_status_ && oldest && oldest->GetItemIndex(pending_status_) >= 0) pending_status_ = nullptr;
    info_layout_->RemoveAt(1);
  }
  return status;
}

void ui_device_check2::SetLineResult(CLabelUI* status, bool passed) {
  // Null is expected here: AddInfoLine returns it without a list and clears the pending status
  // when that row is dropped.
  if (!status) return;
  status->SetText(passed ? L"[ 成功 ]" : L"[ 失败 ]");
  status->SetTextColor(passed ? 0xFF666666 : 0xFFFF5959);
}

void ui_device_check2::CoverOwner() {
  HWND owner = GetParent(m_hWnd);
  if (!owner) return;
  RECT r{};
  GetClientRect(owner, &r);
  POINT corner{r.left, r.top};
  // A popup window is placed in screen coordinates, so the owner's client corner has to be
  // converted first.
  ClientToScreen(owner, &corner);
  MoveWindow(m_hWnd, corner.x, corner.y, r.right - r.left, r.bottom - r.top, TRUE);
  // Set only after MoveWindow, whose own WM_MOVE would otherwise reach MoveOwner and move the
  // owner in turn.
  covering_owner_ = true;
}

void ui_device_check2::MoveOwner() {
  // The moves of its creation (before the wizard took the owner's place)
  // would put the owner under the layout's size instead.
  HWND owner = GetParent(m_hWnd);
  if (!owner || !covering_owner_) return;
  RECT r{};
  GetClientRect(m_hWnd, &r);
  POINT corner{r.left, r.top};
  ClientToScreen(m_hWnd, &corner);
  MoveWindow(owner, corner.x, corner.y, r.right - r.left, r.bottom - r.top, TRUE);
}

// The network, not-heard and finish timers are meant to fire once, so each is killed before its
// action. The two level timers keep ticking until the code that ends their check kills them.
void ui_device_check2::OnTimer(UINT_PTR id) {
  switch (id) {
    case kMicrophoneTimer:
      SampleMicrophone();
      break;
    case kSpeakerBarsTimer:
      ShowSpeakerLevel();
      break;
    case kNetworkTimer:
      KillTimer(m_hWnd, kNetworkTimer);
      RunStep(kCheckNetwork);
      break;
    case kNotHearTimer:
      KillTimer(m_hWnd, kNotHearTimer);
      if (btn_not_heard_) btn_not_heard_->SetVisible(true);
      break;
    case kFinishTimer:
      KillTimer(m_hWnd, kFinishTimer);
      Finish();
      break;
    default:
      break;
  }
}

void ui_device_check2::RunStep(int step) {
  switch (step) {
    case kCheckNetwork:
      CheckNetwork();
      break;
    case kCheckCamera:
      CheckCamera();
      // The speaker step leaves its level timer running. Its answers lead either back to that step
      // or to this one, so the timer ends here.
      KillTimer(m_hWnd, kSpeakerBarsTimer);
      break;
    case kCheckMicrophone:
      CheckMicrophone();
      break;
    case kCheckPen:
      CheckPen();
      break;
    case kCheckSpeaker:
      CheckSpeaker();
      break;
    case kCheckChooseMicrophone:
      ChooseMicrophone();
      break;
    case kCheckNetworkResult:
      ShowNetworkResult();
      break;
    default:
      break;
  }
}

void ui_device_check2::LoadChoice() {
  camera_name_ = ReadStoredDevice(L"camera");
  speaker_name_ = ReadStoredDevice(L"audio_out");
  microphone_name_ = ReadStoredDevice(L"audio_in");
  std::wstring volume = ReadStoredDevice(L"volume");
  // Without a stored volume 125 is used; text that does not start with a number becomes 0 through
  // atoi.
  volume_ = volume.empty() ? 125 : std::atoi(WideToAnsi(volume).c_str());
}

void ui_device_check2::SaveChoice() {
  WriteStoredDevice(L"camera", camera_name_);
  WriteStoredDevice(L"audio_out", speaker_name_);
  WriteStoredDevice(L"audio_in", microphone_name_);
  WriteStoredDevice(L"volume", std::to_wstring(volume_));
}

// Reads the devices of one kind again and settles which one to use, returning its index or -1 when
// there is none. The references below point at the members of that kind, so assigning to them
// updates the name list, index and name that the other methods use.
int ui_device_check2::RefreshList(DeviceKind kind) {
  struct Words {
    const char* count;
    const char* none;
    const char* name;
  };
  const Words words = kind == DeviceKind::Camera       ? Words{"video devices count is: ", "no video device!!!", "video device name: "}
                      : kind == DeviceKind::Microphone ? Words{"audio devices count is: ", "no audio device!!!", "audio device name: "}
                                                       : Words{"audio output devices count is: ", "no audio output device!!!",
                                                               "audio output device name: "};
  std::vector<std::wstring> names = devices_.GetDeviceNames(kind);
  LOG(INFO) << words.count << names.size();
  std::vector<std::wstring>& copy = kind == DeviceKind::Camera       ? camera_names_
                                    : kind == DeviceKind::Microphone ? microphone_names_
                                                                     : speaker_names_;
  // Kept for ChooseDevice, which offers this list when the student has to pick another device.
  copy = names;
  int& index = kind == DeviceKind::Camera ? camera_index_ : kind == DeviceKind::Microphone ? microphone_index_ : speaker_index_;
  std::wstring& stored = kind == DeviceKind::Camera ? camera_name_ : kind == DeviceKind::Microphone ? microphone_name_ : speaker_name_;
  if (names.empty()) {
    LOG(WARNING) << words.none;
    index = -1;
    return index;
  }
  for (const std::wstring& name : names) LOG(INFO) << words.name << WideToAnsi(name);
  // A stored device that is still present is kept. Otherwise a camera comes from
  // GetFirstCameraName and a sound device is the first in the list; the replacement reaches the
  // store only when SaveChoice runs.
  if (devices_.HasDevice(stored, kind)) {
    index = devices_.IndexOfDevice(stored, kind);
  } else if (kind == DeviceKind::Camera) {
    stored = devices_.GetFirstCameraName();
    index = devices_.IndexOfDevice(stored, kind);
  } else {
    stored = names.front();
    index = 0;
  }
  return index;
}

// Stops the capture before its sink is taken off. Without a zone frame or a camera there is
// nothing to do.
void ui_device_check2::StopCameraCapture() {
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  if (!frame || !devices_.camera()) return;
  frame->StopCamera();
  if (devices_.frame_sink()) devices_.camera()->ClearSink(devices_.frame_sink());
}

// Reached from the close button, OnClose, Finish and OnDestroy, often twice for one closing; the
// flag lets the body run once. It is never reset, so a wizard that has stopped its devices cannot
// be used for another round.
void ui_device_check2::StopDevices() {
  if (devices_stopped_) return;
  devices_stopped_ = true;
  StopSampling();
  KillTimer(m_hWnd, kSpeakerBarsTimer);
  StopCameraCapture();
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) {
    frame->StopMicrophoneTest();
    frame->StopSpeakerTest();
  }
}

void ui_device_check2::Finish() {
  LOG(INFO) << "finishcheck";
  StopDevices();
  // Writes the final names over those the steps stored earlier, so a device changed along the way
  // is the one reported.
  if (microphone_result_) *microphone_result_ = ::WideToUtf8(microphone_name_);
  if (speaker_result_) *speaker_result_ = ::WideToUtf8(speaker_name_);
  if (camera_result_) *camera_result_ = camera_name_;
  Close(kFinished);
  LOG(INFO) << "close check window";
}

// Asks a question in a modal box and returns kRetry, kSkip or kQuestionClosed. ShowModal runs its
// own message loop, so the wizard's timers and posted steps are still delivered while the box is
// open. The box is deleted here only if it could not be created.
UINT ui_device_check2::Ask(const std::wstring& header, const std::wstring& tip) {
  auto* box = new ui_msgbox2;
  box->SetHeaderText(header);
  box->SetTipText(tip);
  if (!box->Create(m_hWnd, L"ui_msgbox2", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) {
    delete box;
    return kQuestionClosed;
  }
  box->CenterWindow();
  UINT answer = box->ShowModal();
  // Closed by the window manager: as its close button.
  return answer == ui_msgbox2::kRetry || answer == ui_msgbox2::kSkip ? answer : kQuestionClosed;
}

// The answer tells only how the dialog ended, not which device was picked; the steps that follow
// read the stored choice again. An empty title or list is passed on as it is.
UINT ui_device_check2::ChooseDevice(const std::vector<std::wstring>& names, int kind, const std::wstring& title) {
  ui_device_select select;
  select.SetDeviceNames(names);
  select.SetKind(kind);
  select.SetTitle(title);
  if (!select.Create(m_hWnd, L"ui_device_select", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return kQuestionClosed;
  select.CenterWindow();
  UINT answer = select.ShowModal();
  return answer == ui_device_select::kConfirmed || answer == ui_device_select::kSkipped ? answer : kQuestionClosed;
}

// --- network ------------------------------------------------------------------

void ui_device_check2::CheckNetwork() {
  CLabelUI* line = AddInfoLine("正在检测网络 ... ");
  ImReport::Instance().AddUserAction("网络");
  // With no hosts to probe the network counts as passed, and the wizard goes straight on to the
  // speaker.
  if (g_course_info.cdn_list.empty()) {
    SetLineResult(line, true);
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckSpeaker, 0);
    return;
  }
  // The probe ends after this method has returned, so the line is remembered for
  // ShowNetworkResult.
  pending_status_ = line;
  net_capture_->hosts = g_course_info.cdn_list;
  net_capture_->Start();
}

// Called as hosts finish. With three hosts, 1/3 and 2/3 are only logged, and 3/3 picks the best
// host and hands over to the window.
void ui_device_check2::OnCaptureResult(ProbeResult result, int finished, int total) {
  LOG(INFO) << "[Device Check] (" << finished << "/" << total << ")"
            << " Status: " << result.status << " Host: " << result.host << " RTT: " << result.rtt
            << " Success Count: " << result.success_count;
  if (finished != total) return;
  ProbeResult best;
  bool good = net_capture_->GetResult(best);
  if (good) LOG(INFO) << "[Device Check] Top server: " << best.host << " RTT : " << best.rtt;
  // Both values are stored before the message is posted, so ShowNetworkResult finds them complete.
  best_host_ = best;
  network_good_ = good;
  // Loaded once, so that the test and the post use the same handle even if OnDestroy clears the
  // member in between.
  HWND window = window_.load();
  if (window && IsWindow(window)) PostMessageW(window, WM_CHECK_NEXT_STEP, kCheckNetworkResult, 0);
}

void ui_device_check2::ShowNetworkResult() {
  if (network_good_) {
    SetLineResult(pending_status_, true);
  } else {
    AddInfoLine("[ 网络较差，网速小于8K/s ]");
  }
  pending_status_ = nullptr;
  LOG(INFO) << " GetLocalNetworkInfo Begin";
  NetworkSpace::Instance().BuildReport();
  LOG(INFO) << " GetLocalNetworkInfo end";
  // A poor network leaves no preferred host, which also removes one set by an earlier check. The
  // wizard goes on either way.
  g_preferred_host = network_good_ ? best_host_.host : std::string();
  PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckSpeaker, 0);
}

// --- speaker ------------------------------------------------------------------

void ui_device_check2::CheckSpeaker() {
  LOG(INFO) << "CheckEarphone";
  // The "not heard" button appears after three seconds, which gives the student time to listen
  // first.
  SetTimer(m_hWnd, kNotHearTimer, 3000, nullptr);
  if (soundbar_layout_) soundbar_layout_->SetVisible(true);
  if (button_layout_) button_layout_->SetVisible(true);
  AddInfoLine("将要播放声音 ... ");
  AddInfoLine("是否能听见声音?");
  ImReport::Instance().AddUserAction("扬声器");
  ReportEvent("earphone_click");

  // This step runs again after the student picks another speaker, so the stored choice is read
  // anew.
  LoadChoice();
  int index = RefreshList(DeviceKind::Speaker);
  if (index == -1) {
    LOG(INFO) << "no selected audio output device";
    // No next step is posted here: the answer buttons are already showing, and the student's
    // answer moves the wizard on.
    return;
  }
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->StopSpeakerTest();
  std::wstring name = devices_.SelectDevice(index, DeviceKind::Speaker);
  LOG(INFO) << "selected audio output device is: " << WideToAnsi(name);
  if (!devices_.StartDevice(DeviceKind::Speaker)) {
    LOG(INFO) << "start audio output device OK";
    if (speaker_result_) *speaker_result_ = ::WideToUtf8(name);
    ImReport::Instance().SetEarphoneStatus("正常");
    SetTimer(m_hWnd, kSpeakerBarsTimer, 50, nullptr);
    speaker_index_ = index;
    speaker_name_ = devices_.DeviceNameAt(index, DeviceKind::Speaker);
  } else {
    LOG(WARNING) << "start audio output device error";
    ImReport::Instance().SetEarphoneStatus("故障");
  }
}

void ui_device_check2::ShowSpeakerLevel() {
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  // Uses the same table as the microphone window: a level of 45 is above 39 and not above 49, so
  // four bars light. Without a zone frame the level counts as 0.
  int lit = ui_audio_check::BarsLit(frame ? frame->GetSpeakerLevel() : 0);
  for (COptionUI* bar : level_bars_) bar->Selected(false);
  for (int i = 0; i < lit && i < static_cast<int>(level_bars_.size()); ++i) level_bars_[static_cast<size_t>(i)]->Selected(true);
}

void ui_device_check2::AnswerHeard() {
  if (soundbar_layout_) soundbar_layout_->SetVisible(false);
  if (button_layout_) button_layout_->SetVisible(false);
  // If the student answers within three seconds, the timer must not bring up the other button
  // afterwards.
  KillTimer(m_hWnd, kNotHearTimer);
  SaveChoice();
  PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckCamera, 0);
}

// The advice is added to the list only the first time. Confirming a speaker repeats the speaker
// step and skipping goes on to the camera, while closing the list leaves the question and its
// buttons as they were.
void ui_device_check2::AnswerNotHeard() {
  if (tips_pending_) {
    AddInfoLine("你没有听见音乐，可以尝试：");
    AddInfoLine("1.提高和方法扬声器或耳机音量；");
    AddInfoLine("2.检查耳机是否插入正确的插孔；");
    AddInfoLine("3.仍未解决，请使用窗体上的在线客服");
    // AddInfoLine converts its text from ANSI, so the UTF-8 phone number is converted to match.
    AddInfoLine("或拨打" + Utf8ToAnsi(Configure::Instance().GetServicePhone()));
    tips_pending_ = false;
  }
  UINT answer = ChooseDevice(speaker_names_, ui_device_select::kSpeaker, L"检测到音频输出设备");
  if (answer == ui_device_select::kConfirmed) {
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckSpeaker, 0);
  } else if (answer == ui_device_select::kSkipped) {
    if (soundbar_layout_) soundbar_layout_->SetVisible(false);
    if (button_layout_) button_layout_->SetVisible(false);
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckCamera, 0);
  }
}

// --- camera -------------------------------------------------------------------

void ui_device_check2::CheckCamera() {
  LOG(INFO) << "CheckCamera";
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  if (frame) frame->StopSpeakerTest();
  CLabelUI* line = AddInfoLine("正在打开摄像头 ... ");
  ReportEvent("camera_click");
  ImReport::Instance().AddUserAction("摄像头");

  LoadChoice();
  int index = RefreshList(DeviceKind::Camera);
  if (index == -1) {
    LOG(INFO) << "no selected video device";
    SetLineResult(line, false);
    // Clears the stored camera as well, so that the settings do not go on naming one that is
    // absent.
    camera_name_.clear();
    SaveChoice();
    UINT answer = Ask(L"未检测到您的摄像头", L"");
    // Only a retry repeats this step; skipping or closing the box goes on to the microphone.
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, answer == ui_msgbox2::kRetry ? kCheckCamera : kCheckMicrophone, 0);
    return;
  }
  StopCameraCapture();
  std::wstring name = devices_.SelectDevice(index, DeviceKind::Camera);
  bool started = devices_.StartDevice(DeviceKind::Camera);
  LOG(INFO) << "selected camera is: " << ::WideToUtf8(name);
  if (started) {
    ImReport::Instance().SetCameraStatus("正常");
    LOG(INFO) << "open camera succeed";
    if (camera_result_) *camera_result_ = name;
    SetLineResult(line, true);
    // The camera is opened only to learn whether it starts, so it is released as soon as that is
    // known.
    StopCameraCapture();
    camera_index_ = index;
    camera_name_ = devices_.DeviceNameAt(index, DeviceKind::Camera);
    SaveChoice();
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckMicrophone, 0);
    return;
  }
  ImReport::Instance().SetCameraStatus("故障");
  ReportEvent("camera_failure_pv");
  LOG(INFO) << "open camera failed";
  SetLineResult(line, false);
  AskCameraFailed();
}

void ui_device_check2::AskCameraFailed() {
  UINT answer = Ask(L"摄像头打开失败", L"可能是由于您的驱动故障导致");
  // Retrying opens the camera list first, so the next attempt can use another camera. Any other
  // answer leaves the line as failed and goes on to the microphone.
  if (answer == ui_msgbox2::kRetry) {
    UINT chosen = ChooseDevice(camera_names_, ui_device_select::kCamera, L"检测到多视频设备");
    if (chosen == ui_device_select::kConfirmed) {
      PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckCamera, 0);
    } else if (chosen == ui_device_select::kSkipped) {
      PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckMicrophone, 0);
    }
  } else {
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckMicrophone, 0);
  }
  LoadChoice();
}

// --- microphone ---------------------------------------------------------------

void ui_device_check2::CheckMicrophone() {
  LOG(INFO) << "CheckMicphone";
  CLabelUI* line = AddInfoLine(kMicrophonePrompt);
  ReportEvent("microphone_click");
  ImReport::Instance().AddUserAction("麦克风");
  // Each check counts its own ticks.
  quiet_ticks_ = 0;
  loud_ticks_ = 0;

  LoadChoice();
  int index = RefreshList(DeviceKind::Microphone);
  if (index == -1) {
    LOG(INFO) << "no selected micphone";
    SetLineResult(line, false);
    UINT answer = Ask(L"未检测到您的麦克风", L"");
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, answer == ui_msgbox2::kRetry ? kCheckMicrophone : kCheckPen, 0);
    return;
  }
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  frame->StopMicrophoneTest();
  std::wstring name = devices_.SelectDevice(index, DeviceKind::Microphone);
  LOG(INFO) << "selected micphone is: " << WideToAnsi(name);
  // The result comes later, from the sampling or from a dialog, so the line is remembered for
  // whichever of them settles it.
  pending_status_ = line;
  if (frame->StartMicrophoneTest(1) == 0) {
    LOG(INFO) << "start audio input device OK";
    if (microphone_result_) *microphone_result_ = ::WideToUtf8(name);
    ImReport::Instance().SetMicrophoneStatus("正常");
    sampling_ = true;
    // Samples fifty times a second at most; SampleMicrophone counts these ticks.
    SetTimer(m_hWnd, kMicrophoneTimer, 20, nullptr);
    microphone_index_ = index;
    microphone_name_ = devices_.DeviceNameAt(index, DeviceKind::Microphone);
    return;
  }
  LOG(WARNING) << "start audio input device error";
  ImReport::Instance().SetMicrophoneStatus("故障");
  SetLineResult(line, false);
  AskMicrophoneSilent();
}

void ui_device_check2::StopSampling() {
  sampling_ = false;
  KillTimer(m_hWnd, kMicrophoneTimer);
}

// Sorts each tick as quiet (level 5 or less) or loud (6 and up) and lets the first count to pass
// its limit decide. Neither count resets the other, so the loud ticks need not follow one another:
// a few words with pauses between them add up.
void ui_device_check2::SampleMicrophone() {
  // A tick already queued when the check ended counts no more.
  if (!sampling_) return;
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  int level = frame ? frame->GetMicrophoneLevel() : 0;
  if (level <= 5) {
    // The count is raised before it is compared, so the check ends one tick after the limit itself
    // is reached.
    if (++quiet_ticks_ > kQuietTicks) {
      StopSampling();
      quiet_ticks_ = 0;
      PostMessageW(m_hWnd, WM_CHECK_MIC_SILENT, 0, 0);
    }
    return;
  }
  if (++loud_ticks_ > kLoudTicks) {
    // The microphone has proved to work, so its name is stored before the step is reported as
    // passed.
    SaveChoice();
    PostMessageW(m_hWnd, WM_CHECK_STEP_PASSED, 0, 0);
    StopSampling();
  }
}

// Reached when the microphone failed to start and when it stayed quiet too long. A retry leads to
// the device list; any other answer marks the line as failed and moves on to the pen.
void ui_device_check2::AskMicrophoneSilent() {
  UINT answer = Ask(L"麦克风没有检测到声音", L"请点击重试并靠近麦克风说话");
  if (answer == ui_msgbox2::kRetry) {
    ChooseMicrophone();
  } else {
    SetLineResult(pending_status_, false);
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckPen, 0);
  }
  LoadChoice();
}

// A confirmed microphone is tried in its own window, which reads the stored choice and runs its
// own test. Confirming there passes the step; closing it brings the student back to this list
// through a posted step, not by recursion.
void ui_device_check2::ChooseMicrophone() {
  UINT chosen = ChooseDevice(microphone_names_, ui_device_select::kMicrophone, L"检测到多音频设备");
  if (chosen == ui_device_select::kConfirmed) {
    ui_audio_check check;
    if (!check.Create(m_hWnd, L"ui_audio_check", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return;
    check.CenterWindow();
    UINT answer = check.ShowModal();
    if (answer == ui_audio_check::kConfirmed) {
      PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckPen, 0);
      // The posted step cannot run before this method returns, so the line has its result before
      // the pen line is added.
      SetLineResult(pending_status_, true);
    } else if (answer == ui_audio_check::kClosed) {
      PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckChooseMicrophone, 0);
    }
  } else if (chosen == ui_device_select::kSkipped) {
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckPen, 0);
    SetLineResult(pending_status_, false);
  }
}

// --- pen ----------------------------------------------------------------------

void ui_device_check2::CheckPen() {
  ImReport::Instance().AddUserAction("数码笔");
  ReportEvent("pen_click");
  CLabelUI* line = AddInfoLine("正在检测数码笔 ... ");
  // This step can follow different endings of the microphone check, so sampling and the microphone
  // test are stopped here whichever one led to it.
  StopSampling();
  if (Kavmo::IZoneFrame* frame = devices_.zone_frame()) frame->StopMicrophoneTest();
  Stylor::Stylor* engine = PenManager::Instance()->GetEngine();
  // A missing pen engine counts as no pen connected.
  int connected = engine ? engine->GetConnectedCount() : 0;
  if (connected > 0) {
    LOG(INFO) << "on digitol pen cerrect tab";
    ImReport::Instance().SetPenStatus("正常");
    SetLineResult(line, true);
    // Leaves the result readable for a second before Finish closes the wizard.
    SetTimer(m_hWnd, kFinishTimer, 1000, nullptr);
    return;
  }
  ReportEvent("pen_failure_pv");
  ImReport::Instance().SetPenStatus("故障");
  SetLineResult(line, false);
  ui_pen_repair repair(ui_pen_repair::kModeDeviceCheck);
  // Stays the answer if the repair window cannot be created, in which case the wizard finishes.
  UINT answer = kQuestionClosed;
  if (repair.Create(m_hWnd, L"ui_pen_repair", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) {
    repair.CenterWindow();
    answer = repair.ShowModal();
  }
  // Only a retry repeats the pen check. Otherwise the wizard finishes normally, so a missing pen
  // does not keep the student from going on.
  if (answer == ui_pen_repair::kRetried) {
    PostMessageW(m_hWnd, WM_CHECK_NEXT_STEP, kCheckPen, 0);
  } else {
    SetTimer(m_hWnd, kFinishTimer, 1000, nullptr);
  }
}
