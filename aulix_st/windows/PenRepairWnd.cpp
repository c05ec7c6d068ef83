/*
 * Offers help with a pen that does not connect and starts the driver's installer on request.
 * Notify maps the buttons either to a close code or to InstallDriver, which joins the process-wide
 * installer program with parameters built from the program's own folder. SetKind has to come
 * before creation, because InitWindow picks the cancel button's text from the kind.
 */
#include "windows/PenRepairWnd.h"

#include <glog/logging.h>

#include <mutex>

#include "common/path_util.h"
#include "common/string_util.h"

using namespace DuiLib;

namespace {

std::mutex& InstallerLock() {
  // Allocated once and not destroyed at exit, so the lock and the string stay usable for code that
  // still runs during shutdown.
  static auto* lock = new std::mutex();
  return *lock;
}

std::wstring& Installer() {
  static auto* program = new std::wstring(L"msiexec.exe");
  return *program;
}

}  // namespace

void PenRepairWnd::SetDriverInstaller(const std::wstring& program) {
  std::lock_guard<std::mutex> lock(InstallerLock());
  Installer() = program;
}

std::wstring PenRepairWnd::DriverInstaller() {
  std::lock_guard<std::mutex> lock(InstallerLock());
  // The copy is made while the lock is held; a reference would let the caller read the string
  // during a change.
  return Installer();
}

std::wstring PenRepairWnd::DriverParameters(const std::wstring& folder) {
  // The quotes keep a folder with spaces as one argument: D:\My App becomes /i "D:\My
  // App/SPCD1.8.msi" /qf.
  return L"/i \"" + folder + L"/SPCD1.8.msi\" /qf";
}

LRESULT PenRepairWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg == WM_CREATE) {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  }
  return 0;
}

void PenRepairWnd::InitWindow() {
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  btn_tstudy_ = m_PaintManager.FindControl(L"btnTStudy");
  btn_robot_ = m_PaintManager.FindControl(L"btnRobot");
  btn_retry_ = m_PaintManager.FindControl(L"btnRetry");
  btn_cancel_ = m_PaintManager.FindControl(L"btnCancel");
  // Kind 2 reads "取消", kinds 0, 1 and 3 read "跳过", and another value keeps the layout's text.
  if (btn_cancel_ && kind_ >= 0 && kind_ <= 3) btn_cancel_->SetText(kind_ == kRetryKind ? L"取消" : L"跳过");
}

void PenRepairWnd::InstallDriver() {
  std::wstring program = DriverInstaller();
  std::wstring parameters = DriverParameters(AnsiToWide(GetExeDirectory()));
  HINSTANCE started = ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
  // ShellExecute reports success by a value above 32; the result is no real handle. The installer
  // is not waited for, and this window stays open.
  if (reinterpret_cast<intptr_t>(started) <= 32)
    LOG(ERROR) << "pen driver installer " << WideToAnsi(program) << " not started: "
               << reinterpret_cast<intptr_t>(started);
}

void PenRepairWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == btn_cancel_) return Close(kSkipped);
    if (msg.pSender == btn_close_) return Close(kClosed);
    if (msg.pSender == btn_tstudy_) return InstallDriver();
    if (msg.pSender == btn_retry_) {
      // For other kinds the click is swallowed and the window stays.
      if (kind_ == kRetryKind) Close(kRetry);
      return;
    }
    if (msg.pSender == btn_robot_) return;  // no driver of its own here
  }
  WindowImplBase::Notify(msg);
}

void PenRepairWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
