/*
 * Runs a microphone check window on the remembered input device, or on the first one found if that
 * is gone. The window-init notice starts the test, a 50 ms timer then polls the level and lights
 * the bars, and the first level above zero unlocks the confirm button. Both buttons and the
 * window's destruction go through StopTest, and the code given to Close tells the caller how the
 * check ended.
 */
#include "controls/ui_audio_check.h"

#include <glog/logging.h>

#include "BiReporter.h"
#include "Configure.h"
#include "SessionRecords.h"
#include "common/string_util.h"
#include "im_report.h"
#include "windows/ui_msgbox2.h"

using namespace DuiLib;

ui_audio_check::ui_audio_check() = default;

// Takes the first row whose bound is not below the level, so the rows must stay in rising order. A
// level of 12 passes 0 and 4, stops at 19 and gives 2 bars. A negative level matches the first
// row, and one above 100 matches none; both give 0.
int ui_audio_check::BarsLit(int level) {
  static const struct {
    int up_to;
    int bars;
  } table[] = {{0, 0}, {4, 1}, {19, 2}, {39, 3}, {49, 4}, {60, 5}, {70, 6}, {80, 7}, {90, 8}, {100, 9}};
  for (const auto& row : table) {
    if (level <= row.up_to) return row.bars;
  }
  return 0;
}

void ui_audio_check::InitWindow() {
  shadow_.Create(&m_PaintManager);
  shadow_.SetImage(L"shadow.png");
  shadow_.SetShadowCorner(RECT{23, 13, 23, 33});
  shadow_.ShowShadow(true);
  SetWindowTextW(m_hWnd, L"设备检测");
  btn_close_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnClose"));
  btn_ok_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnOk"));
  // Stays disabled until ShowLevel sees a level above zero.
  if (btn_ok_) btn_ok_->SetEnabled(false);
  level_bars_.clear();
  for (int i = 0; i < 10; ++i) {
    std::wstring name = L"sound_lvl_" + std::to_wstring(i);
    // A bar the skin lacks is left out, so the list may be shorter than ten; ShowLevel therefore
    // bounds its loop by the list's size as well.
    if (auto* bar = static_cast<COptionUI*>(m_PaintManager.FindControl(name.c_str()))) level_bars_.push_back(bar);
  }
  if (CControlUI* phone = m_PaintManager.FindControl(L"service_phone"))
    phone->SetText(::Utf8ToWide(Configure::Instance().GetServicePhone()).c_str());
  LoadMicrophoneName();
}

void ui_audio_check::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    LoadMicrophoneName();
    StartCheck();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == btn_close_) {
      StopTest();
      return Close(kClosed);
    }
    if (msg.pSender == btn_ok_) {
      StopTest();
      return Close(kConfirmed);
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_audio_check::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (uMsg == WM_TIMER && wParam == kLevelTimer) {
    ShowLevel();
    bHandled = TRUE;
  }
  return 0;
}

void ui_audio_check::LoadMicrophoneName() { microphone_name_ = ReadStoredDevice(L"audio_in"); }

// Returns the index of the microphone to test, or -1 when there is none. A remembered name that is
// no longer present gives way to the first device, in memory only.
int ui_audio_check::RefreshList() {
  std::vector<std::wstring> names = devices_.GetDeviceNames(DeviceKind::Microphone);
  LOG(INFO) << "audio devices count is: " << names.size();
  if (names.empty()) {
    LOG(WARNING) << "no audio device!!!";
    return -1;
  }
  for (const std::wstring& name : names) LOG(INFO) << "audio device name: " << WideToAnsi(name);
  if (devices_.HasDevice(microphone_name_, DeviceKind::Microphone))
    return devices_.IndexOfDevice(microphone_name_, DeviceKind::Microphone);
  microphone_name_ = names.front();
  return 0;
}

void ui_audio_check::StartCheck() {
  LOG(INFO) << "CheckMicphone";
  BiReporter::GetInstance().ReportWithArgs("microphone_click", {{"cid", g_course_info.course_id}});
  ImReport::Instance().AddUserAction("麦克风");

  int index = RefreshList();
  if (index == -1) {
    LOG(INFO) << "no selected micphone";
    auto* box = new ui_msgbox2;
    box->SetHeaderText(L"未检测到您的麦克风");
    if (box->Create(m_hWnd, L"ui_msgbox2", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) {
      box->CenterWindow();
      box->ShowModal();
    } else {
      delete box;
    }
    return;
  }
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  frame->StopMicrophoneTest();
  std::wstring name = devices_.SelectDevice(index, DeviceKind::Microphone);
  LOG(INFO) << "selected micphone is: " << WideToAnsi(name);
  // 0 means the test started. The level timer starts only then, so after a failure the confirm
  // button stays disabled.
  if (frame->StartMicrophoneTest(1) == 0) {
    LOG(INFO) << "start audio input device OK";
    SetTimer(m_hWnd, kLevelTimer, kLevelIntervalMs, nullptr);
    microphone_index_ = index;
    microphone_name_ = devices_.DeviceNameAt(index, DeviceKind::Microphone);
  } else {
    LOG(WARNING) << "start audio input device error";
  }
}

void ui_audio_check::ShowLevel() {
  Kavmo::IZoneFrame* frame = devices_.zone_frame();
  int level = frame ? frame->GetMicrophoneLevel() : 0;
  for (COptionUI* bar : level_bars_) bar->Selected(false);
  // One sound is enough: the button stays enabled.
  if (level > 0 && btn_ok_) btn_ok_->SetEnabled(true);
  int lit = BarsLit(level);
  for (int i = 0; i < lit && i < static_cast<int>(level_bars_.size()); ++i) level_bars_[static_cast<size_t>(i)]->Selected(true);
}

LRESULT ui_audio_check::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  StopTest();
  bHandled = FALSE;
  return 0;
}

// Closing by a button is followed by OnDestroy, which calls this again; the flag makes the second
// call do nothing.
void ui_audio_check::StopTest() {
  if (test_stopped_) return;
  test_stopped_ = true;
  KillTimer(m_hWnd, kLevelTimer);
  if (devices_.zone_frame()) devices_.zone_frame()->StopMicrophoneTest();
}
