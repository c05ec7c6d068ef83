/*
 * Fills a combo box with the device names the opener supplied, shows the stored choice for the
 * dialog's kind and writes the confirmed one back. Kind and names have to be set before the window
 * initialises, since the list is built once at that point. The outcome reaches the opener as the
 * modal result; only the OK button stores anything.
 */
#include "controls/ui_device_select.h"

#include <glog/logging.h>

#include "common/string_util.h"
#include "controls/DeviceHelper.h"

using namespace DuiLib;

ui_device_select::ui_device_select() = default;

ui_device_select::~ui_device_select() { LOG(ERROR) << "ui_device_select exit"; }

void ui_device_select::SetTitle(const std::wstring& title) {
  title_ = title;
  if (lb_title_) lb_title_->SetText(title_.c_str());
}

void ui_device_select::InitWindow() {
  btn_ok_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnOK"));
  btn_ignore_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnIgnor"));
  lb_title_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"lbTitle"));
  devices_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"devices_combo"));
  if (lb_title_ && !title_.empty()) lb_title_->SetText(title_.c_str());
}

void ui_device_select::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    ReadStoredNames();
    selected_index_ = Preselection();
    FillList();
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender == devices_combo_ && devices_combo_) {
    TakePick();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"btnClose") return Close(kClosed);
    if (name == L"btnOK") {
      // The shown preselection raised no pick, so it is taken here. If the stored device is gone
      // and the first entry is shown, OK stores that entry, not the old name.
      TakePick();
      StoreNames();
      return Close(kConfirmed);
    }
    if (name == L"btnIgnor") return Close(kSkipped);
  }
  WindowImplBase::Notify(msg);
}

// Reads all three names although one kind is chosen, because StoreNames writes all three; the
// other two go back as they were read.
void ui_device_select::ReadStoredNames() {
  camera_name_ = ReadStoredDevice(L"camera");
  speaker_name_ = ReadStoredDevice(L"audio_out");
  microphone_name_ = ReadStoredDevice(L"audio_in");
}

// The first exact match wins: with "B" stored and the names A, B, B the result is 1. Without a
// match it is 0, and -1 for an empty list.
int ui_device_select::Preselection() const {
  if (device_names_.empty()) return -1;
  const std::wstring& stored = kind_ == kCamera ? camera_name_ : kind_ == kSpeaker ? speaker_name_ : microphone_name_;
  for (size_t i = 0; i < device_names_.size(); ++i) {
    if (device_names_[i] == stored) return static_cast<int>(i);
  }
  return 0;
}

// Items go in the order of device_names_, so a combo position is also an index into that vector,
// as TakePick expects.
void ui_device_select::FillList() {
  if (!devices_combo_) return;
  devices_combo_->RemoveAll();
  for (const std::wstring& name : device_names_) {
    auto* item = new CListLabelElementUI;
    item->SetText(name.c_str());
    devices_combo_->Add(item);
    LOG(INFO) << "video device name: " << WideToAnsi(name);
  }
  // Showing the preselection is not a pick.
  if (selected_index_ >= 0) devices_combo_->SelectItem(selected_index_, false, false);
}

void ui_device_select::TakePick() {
  int index = devices_combo_ ? devices_combo_->GetCurSel() : -1;
  // With nothing selected, the names read at start and the previous index stay untouched.
  if (index < 0 || index >= static_cast<int>(device_names_.size())) {
    LOG(INFO) << "device out of range , index : " << index;
    return;
  }
  const std::wstring& name = device_names_[static_cast<size_t>(index)];
  if (kind_ == kCamera) {
    camera_name_ = name;
  } else if (kind_ == kSpeaker) {
    speaker_name_ = name;
  } else if (kind_ == kMicrophone) {
    microphone_name_ = name;
  } else {
    return;
  }
  selected_index_ = index;
}

void ui_device_select::StoreNames() {
  WriteStoredDevice(L"camera", camera_name_);
  WriteStoredDevice(L"audio_out", speaker_name_);
  WriteStoredDevice(L"audio_in", microphone_name_);
}
