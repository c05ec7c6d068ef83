/*
 * Builds the installer's command line from the package beside the program, and runs a window whose
 * clicks close it with a result code or start that installer. InitWindow finds the buttons and
 * creates the toast; Notify compares each click's sender with those buttons and hands over to
 * Retry or StartInstallerHidden. Retry and HandleMessage both lead to PlaceToast, which keeps the
 * toast near the window's bottom edge.
 */
#include "controls/ui_pen_repair.h"

#include <windows.h>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "classroom/PenManager.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

namespace {

std::wstring& InstallerSetting() {
  static std::wstring program = L"msiexec.exe";
  return program;
}

std::wstring InstallerParameters() {
  wchar_t parameters[1024] = {};
  // The quotes keep a package path with spaces, such as a program folder under "Program Files",
  // one argument.
  swprintf(parameters, 1024, L"/i \"%ls\" /qf", PenDriverPackage().c_str());
  return parameters;
}

}  // namespace

const std::wstring& PenDriverInstaller() { return InstallerSetting(); }

void SetPenDriverInstaller(const std::wstring& program) { InstallerSetting() = program; }

std::wstring PenDriverPackage() { return AnsiToWide(GetExeDirectory()) + L"/SPCD1.8.msi"; }

void InstallPenDriver() {
  BiReporter::GetInstance().ReportWithArgs("pen_restart_click", {{"cid", g_course_info.course_id}});
  std::wstring parameters = InstallerParameters();
  ShellExecuteW(nullptr, L"open", PenDriverInstaller().c_str(), parameters.c_str(), nullptr, SW_SHOW);
}

ui_pen_repair::ui_pen_repair(unsigned mode) : mode_(mode) {}

void ui_pen_repair::InitWindow() {
  shadow_.Create(&m_PaintManager);
  shadow_.SetImage(L"shadow.png");
  shadow_.SetShadowCorner(RECT{23, 13, 23, 33});
  shadow_.ShowShadow(true);
  btn_robot_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnRobot"));
  btn_tstudy_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnTStudy"));
  btn_close_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnClose"));
  btn_retry_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnRetry"));
  btn_cancel_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnCancel"));
  if (btn_cancel_) {
    if (mode_ == kModeDeviceCheck) {
      btn_cancel_->SetText(L"跳过");
    } else if (mode_ == kModeSettings || mode_ == kModeHomework || mode_ == kModeClassroom) {
      btn_cancel_->SetText(L"取消");
    }
  }
  // The toast is placed by this window, not slid over it: it is told of no
  // owner to slide along, and hides by its own delay.
  toast_ = new ui_toast_wnd(nullptr);
  // Without a window the toast cannot delete itself, so it is deleted here; Retry and PlaceToast
  // both accept the null that remains.
  if (!toast_->Create(m_hWnd, L"ui_toast_wnd", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
    delete toast_;
    toast_ = nullptr;
  }
}

void ui_pen_repair::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == btn_cancel_) return Close(kCancelled);
    if (msg.pSender == btn_close_) return Close(kClosed);
    if (msg.pSender == btn_robot_) return;
    if (msg.pSender == btn_tstudy_) return StartInstallerHidden();
    if (msg.pSender == btn_retry_) return Retry();
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_pen_repair::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    style &= ~(WS_CAPTION | WS_THICKFRAME);
    SetWindowLongW(m_hWnd, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  } else if (uMsg == WM_MOVE || uMsg == WM_SIZE) {
    // The toast is a popup with its own screen position, so it has to be moved along whenever this
    // window moves or changes size.
    PlaceToast();
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void ui_pen_repair::Retry() {
  // The device check closes with kRetried without asking the engine; the other modes close only
  // when at least one pen is connected, and otherwise stay open and show the toast.
  if (mode_ == kModeDeviceCheck) return Close(kRetried);
  Stylor::Stylor* engine = PenManager::Instance()->GetEngine();
  if (engine && engine->GetConnectedCount() >= 1) return Close(kRetried);
  if (!toast_) return;
  toast_->SetIconVisible(false);
  toast_->ShowText(36, L"未检测到设备哦");
  // Must follow ShowText: PlaceToast returns at once while the toast is not visible.
  PlaceToast();
}

void ui_pen_repair::StartInstallerHidden() {
  std::wstring parameters = InstallerParameters();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpFile = PenDriverInstaller().c_str();
  // The structure only points at the text, so the local string has to live until the call below
  // returns.
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  ShellExecuteExW(&info);
}

void ui_pen_repair::PlaceToast() {
  if (!toast_ || !IsWindow(toast_->GetHWND()) || !IsWindowVisible(toast_->GetHWND())) return;
  RECT own{}, toast{};
  GetClientRect(m_hWnd, &own);
  GetClientRect(toast_->GetHWND(), &toast);
  // Centred across, kToastGap above the bottom: a 400 x 300 client area and a 200 x 40 toast give
  // x = 100 and y = 300 - 40 - 67 = 193, then turned into screen coordinates.
  POINT at{(own.right - toast.right) / 2, own.bottom - toast.bottom - kToastGap};
  ClientToScreen(m_hWnd, &at);
  SetWindowPos(toast_->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
