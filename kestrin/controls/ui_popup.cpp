#include "controls/ui_popup.h"

#include <glog/logging.h>

#include <cwctype>

#include "common/string_util.h"
#include "controls/DeviceHelper.h"

using namespace DuiLib;

namespace {

constexpr wchar_t kEntryPrefix[] = L"device_";
constexpr size_t kEntryPrefixLength = 7;

// The entry number of a sender named "device_" and decimal digits; -1 else.
int EntryNumber(const std::wstring& name) {
  if (name.size() <= kEntryPrefixLength || name.size() > kEntryPrefixLength + 9 ||
      name.compare(0, kEntryPrefixLength, kEntryPrefix) != 0) {
    return -1;
  }
  int n = 0;
  for (size_t i = kEntryPrefixLength; i < name.size(); ++i) {
    if (!std::iswdigit(name[i])) return -1;
    n = n * 10 + (name[i] - L'0');
  }
  return n;
}

}  // namespace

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
  int n = EntryNumber(sender);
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
  WriteStoredNames();
}

LRESULT ui_popup::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) {
    ShowWindow(false);
    if (delegate_) delegate_->OnPopupHidden();
  } else if (uMsg == WM_SHOWWINDOW && wParam == 1) {
    ReadStoredNames();
    const std::wstring& stored = kind_ == kCamera ? camera_name_ : microphone_name_;
    int found = -1;
    for (size_t i = 0; i < device_names_.size(); ++i) {
      if (device_names_[i] == stored) found = static_cast<int>(i);
    }
    (kind_ == kCamera ? camera_index_ : microphone_index_) = found;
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
  lay_dev_->RemoveAll();
  auto spacer = [] {
    auto* c = new CControlUI;
    c->SetFixedHeight(3);
    return c;
  };
  for (size_t i = 0; i < device_names_.size(); ++i) {
    auto* row = new CVerticalLayoutUI;
    row->SetFixedHeight(20);
    row->SetBorderRound(SIZE{20, 20});
    row->Add(spacer());
    auto* option = new COptionUI;
    const std::wstring& name = device_names_[i];
    option->SetToolTip(name.c_str());
    option->SetText(name.c_str());
    option->SetName((L"device_" + std::to_wstring(i)).c_str());
    option->SetGroup(L"0");
    option->SetFixedHeight(16);
    option->SetFixedWidth(120);
    option->SetAttribute(L"endellipsis", L"true");
    option->SetAttribute(L"font", L"5");
    option->SetAttribute(L"textcolor", L"#FF66686E");
    option->SetAttribute(L"align", L"left");
    option->SetAttribute(L"textpadding", L"20,0,4,0");
    option->SetNormalImage(L"file='images_st/video_panel/click on_normal.png' dest='0,0,14,14'");
    option->SetSelectedImage(L"file='images_st/video_panel/click on_focus.png' dest='0,0,14,14'");
    option->SetHotImage(L"file='images_st/video_panel/click on_hover.png' dest='0,0,14,14'");
    row->Add(option);
    row->Add(spacer());
    lay_dev_->Add(row);
    lay_dev_->Add(spacer());
    if (static_cast<int>(i) == selected_index_) option->Selected(true, false);
  }
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  MoveWindow(m_hWnd, r.left, r.top, 140, static_cast<int>(device_names_.size()) * 22 + 24, TRUE);
}
