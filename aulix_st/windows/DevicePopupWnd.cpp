/*
 * Lists cameras or microphones as clickable entries and remembers the choice in an ini file.
 * Showing the window rereads the file, looks up the remembered name and rebuilds the entries; a
 * click goes from Notify to Pick, which tells the delegate and writes the file. SetDevices only
 * stores names, so the entries on screen change at the next Rebuild.
 */
#include "windows/DevicePopupWnd.h"

#include <glog/logging.h>

#include "common/path_util.h"
#include "common/string_util.h"
#include "common/ui/DeviceList.h"

using namespace DuiLib;

namespace {

constexpr wchar_t kSection[] = L"MultMedia";
constexpr DWORD kValueBuffer = 1024;

std::wstring ConfigIni() { return GetUserDataPath(L"tvrjorvo_st/config/") + L"config.ini"; }

// A missing key gives an empty string; a value is cut at 1023 characters, as the buffer also holds
// the terminator.
std::wstring ReadKey(const wchar_t* key) {
  wchar_t value[kValueBuffer] = {};
  GetPrivateProfileStringW(kSection, key, L"", value, kValueBuffer, ConfigIni().c_str());
  return value;
}

}  // namespace

DevicePopupWnd::DevicePopupWnd(bool camera, Delegate* delegate) : camera_(camera), delegate_(delegate) {}

void DevicePopupWnd::InitWindow() {
  lay_dev_ = static_cast<CVerticalLayoutUI*>(m_PaintManager.FindControl(L"lay_dev"));
}

void DevicePopupWnd::ReadConfigured() {
  camera_name_ = ReadKey(L"camera");
  speaker_name_ = ReadKey(L"audio_out");
  microphone_name_ = ReadKey(L"audio_in");
}

// Writes all three keys from the members, so ReadConfigured must have run first; otherwise the
// devices not chosen here would be overwritten with empty names.
void DevicePopupWnd::WriteConfigured() {
  const std::wstring path = ConfigIni();
  WritePrivateProfileStringW(kSection, L"camera", camera_name_.c_str(), path.c_str());
  WritePrivateProfileStringW(kSection, L"audio_out", speaker_name_.c_str(), path.c_str());
  WritePrivateProfileStringW(kSection, L"audio_in", microphone_name_.c_str(), path.c_str());
}

void DevicePopupWnd::Rebuild() {
  // Null until InitWindow has run, and the window may be shown before that.
  if (!lay_dev_) return;
  device_list::Build(lay_dev_, names_, selected_, L"images_st/right_panel_wnd/");
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  MoveWindow(m_hWnd, r.left, r.top, device_list::kPopupWidth, device_list::PopupHeight(names_.size()), TRUE);
}

void DevicePopupWnd::Pick(int index) {
  if (index < 0 || index >= static_cast<int>(names_.size())) {
    LOG(WARNING) << "device popup: entry " << index << " is not in the list";
    return;
  }
  // Set before the delegate is called, so that selected_index() already gives the new entry there.
  selected_ = index;
  if (delegate_) delegate_->OnDeviceSelected(camera_ ? kCamera : kMicrophone, index);
  (camera_ ? camera_name_ : microphone_name_) = names_[static_cast<size_t>(index)];
  WriteConfigured();
}

void DevicePopupWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    Rebuild();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    const std::wstring name = msg.pSender->GetName().str();
    if (name == L"btnClose") {
      LOG(INFO) << "hide pupup";
      ShowWindow(false);
      return;
    }
    int index = device_list::EntryIndex(name);
    if (index >= 0) {
      Pick(index);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT DevicePopupWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) {
    ShowWindow(false);
    if (delegate_) delegate_->OnPopupHidden();
  } else if (uMsg == WM_SHOWWINDOW && wParam) {
    ReadConfigured();
    const int found = device_list::LastEqual(names_, camera_ ? camera_name_ : microphone_name_);
    (camera_ ? selected_camera_ : selected_microphone_) = found;
    // A remembered device that is not listed leaves selected_ at the earlier choice, while the
    // camera or microphone index above takes the negative result.
    if (found >= 0) selected_ = found;
    Rebuild();
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void DevicePopupWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
