/*
 * Shows a list of device names and turns a click on an entry into a stored choice and a message to
 * the target window. The owner fills the public fields before showing it; each showing rereads the
 * stored names, marks the matching entry and rebuilds the list. Pick then updates the name for the
 * current kind and writes the names back.
 */
#include "controls/ui_popup.h"

#include <glog/logging.h>

#include "common/string_util.h"
#include "common/ui/DeviceList.h"
#include "controls/DeviceHelper.h"

using namespace DuiLib;

ui_popup::ui_popup() = default;

ui_popup::~ui_popup() = default;

void ui_popup::InitWindow() { lay_dev_ = static_cast<CVerticalLayoutUI*>(m_PaintManager.FindControl(L"lay_dev")); }

void ui_popup::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    BuildList();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    std::wstring name = msg.pSender->GetName().str();
    if (name == L"btnClose") {
      LOG(INFO) << "hide pupup";
      ShowWindow(false);
      return;
    }
    Pick(name);
    return;
  }
  WindowImplBase::Notify(msg);
}

void ui_popup::Pick(const std::wstring& sender) {
  // The entry number comes from the clicked control's name, so a click on some other control ends
  // here instead of indexing outside the names.
  int n = device_list::EntryIndex(sender);
  if (n < 0 || n >= static_cast<int>(device_names_.size())) {
    LOG(WARNING) << "device popup: click from " << ::WideToUtf8(sender) << " is no entry";
    return;
  }
  selected_index_ = n;
  PostMessageW(target_, WM_DEVICE_PICKED, static_cast<WPARAM>(kind_), static_cast<LPARAM>(n));
  if (kind_ == kCamera) {
    camera_index_ = n;
    camera_name_ = device_names_[static_cast<size_t>(n)];
  } else if (kind_ == kMicrophone) {
    microphone_index_ = n;
    microphone_name_ = device_names_[static_cast<size_t>(n)];
  }
  // All three names are written, the speaker's just as the last showing read it, since Pick
  // changes only the camera or the microphone.
  WriteStoredNames();
}

LRESULT ui_popup::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) {
    ShowWindow(false);
    if (delegate_) delegate_->OnPopupHidden();
  } else if (uMsg == WM_SHOWWINDOW && wParam == 1) {
    ReadStoredNames();
    const std::wstring& stored = kind_ == kCamera ? camera_name_ : microphone_name_;
    int found = device_list::LastEqual(device_names_, stored);
    (kind_ == kCamera ? camera_index_ : microphone_index_) = found;
    // A stored device that is not in the list leaves the earlier selection standing.
    if (found >= 0) selected_index_ = found;
    BuildList();
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void ui_popup::ReadStoredNames() {
  camera_name_ = ReadStoredDevice(L"camera");
  speaker_name_ = ReadStoredDevice(L"audio_out");
  microphone_name_ = ReadStoredDevice(L"audio_in");
}

void ui_popup::WriteStoredNames() {
  WriteStoredDevice(L"camera", camera_name_);
  WriteStoredDevice(L"audio_out", speaker_name_);
  WriteStoredDevice(L"audio_in", microphone_name_);
}

void ui_popup::BuildList() {
  if (!lay_dev_) return;
  device_list::Build(lay_dev_, device_names_, selected_index_, L"images_st/video_panel/");
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  // Keeps the top left corner and fits the height to the number of names.
  MoveWindow(m_hWnd, r.left, r.top, device_list::kPopupWidth, device_list::PopupHeight(device_names_.size()), TRUE);
}
