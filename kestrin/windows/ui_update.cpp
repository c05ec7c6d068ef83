/*
 * Leads the user from the offer through the download to the installer, on three pages of one
 * window. The download callbacks touch no control: they post kDownloadMessage, and
 * HandleCustomMessage moves the bar, asks about a retry or turns to the install page.
 * StartDownload sets m_sInstallerPath, which StartInstaller later runs when the user clicks
 * btnInstall. The code given to Close becomes the modal result. OnDestroy has to stop the download
 * before the window goes, since the callbacks use its handle and the object deletes itself soon
 * after.
 */
#include "windows/ui_update.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/StartupChecks.h"

using namespace DuiLib;

namespace {

void SetUpShadow(CShadowUI* shadow, CPaintManagerUI* manager) {
  shadow->Create(manager);
  shadow->SetImage(L"shadow.png");
  shadow->SetShadowCorner(RECT{23, 13, 23, 33});
  shadow->ShowShadow(true);
}

bool IsHttps(const std::string& url) { return url.compare(0, 8, "https://") == 0; }

}  // namespace

void ui_download_state::InitWindow() { SetUpShadow(&m_Shadow, &m_PaintManager); }

void ui_download_state::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    // The code comes back from ShowModal in AskAfterFailure: kRetry starts another download,
    // kGiveUp closes the offer.
    if (name == L"btnOK") return Close(kRetry);
    if (name == L"btnCancle" || name == L"btnClose") return Close(kGiveUp);
  }
  WindowImplBase::Notify(msg);
}

void ui_download_state::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

ui_update::ui_update(std::string version, std::string update_info, std::string installer_url, bool forced)
    : m_sVersion(std::move(version)),
      m_sUpdateInfo(std::move(update_info)),
      m_sInstallerUrl(std::move(installer_url)),
      m_bForced(forced) {}

void ui_update::InitWindow() {
  SetWindowText(m_hWnd, L"Zorbel1对1-更新");
  SetIcon(107);
  SetUpShadow(&m_Shadow, &m_PaintManager);

  m_pMainSwitch = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"mainSwitch"));
  m_pSkipVersion = m_PaintManager.FindControl(L"skip_version");
  m_pUpdateCheck = static_cast<COptionUI*>(m_PaintManager.FindControl(L"update_check"));
  m_pLastVer = m_PaintManager.FindControl(L"last_ver");
  m_pUpdateLog = m_PaintManager.FindControl(L"update_log");
  m_pUpdateLogFront = m_PaintManager.FindControl(L"update_log_frontpage");
  m_pUpdateShow = m_PaintManager.FindControl(L"update_show");
  m_pUpdateShowFront = m_PaintManager.FindControl(L"update_show_frontpage");
  m_pExtend = static_cast<COptionUI*>(m_PaintManager.FindControl(L"extend_option"));
  m_pExtendFront = static_cast<COptionUI*>(m_PaintManager.FindControl(L"extend_option_frontpage"));
  m_pProgress = static_cast<CProgressUI*>(m_PaintManager.FindControl(L"progress"));
  m_pProgressText = m_PaintManager.FindControl(L"progress_text");
  if (m_pMainSwitch) m_pMainSwitch->SelectItem(kPageOffer);

  // A forced update offers no way to skip the version, and the close button ignores the check box
  // in that case too.
  if (m_pSkipVersion) m_pSkipVersion->SetVisible(!m_bForced);
  if (!m_bForced && m_pUpdateCheck) m_pUpdateCheck->Selected(false, false);
  if (m_pLastVer) m_pLastVer->SetText(FormatWide(L"即将更新的版本：v%ls", AnsiToWide(m_sVersion).c_str()).c_str());
  std::wstring notes = AnsiToWide(m_sUpdateInfo);
  if (m_pUpdateLog) m_pUpdateLog->SetText(notes.c_str());
  if (m_pUpdateLogFront) m_pUpdateLogFront->SetText(notes.c_str());
  if (m_pUpdateShow) m_pUpdateShow->SetVisible(false);
  if (m_pUpdateShowFront) m_pUpdateShowFront->SetVisible(false);
  // Started before btnUpdate can add a task; StopAll in OnDestroy is the counterpart.
  m_Download.Start(1);
}

void ui_update::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"btnMin1") {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return;
    }
    if (name == L"btnInstall") return StartInstaller();
    if (name == L"btnClose1" || name == L"btnCancel") {
      // The version is recorded as skipped only if the update is optional and the box is ticked; a
      // plain close leaves no record.
      if (!m_bForced && m_pUpdateCheck && m_pUpdateCheck->IsSelected()) {
        WriteSkippedVersion(m_sVersion);
        LOG(INFO) << "Skip Version: " << m_sVersion;
      }
      return Close(kClosed);
    }
    if (name == L"btnUpdate") {
      // The window may still be at 540 with the notes open, so it goes back to 420 for the
      // progress page.
      SetHeight(kHeight);
      if (m_pMainSwitch) m_pMainSwitch->SelectItem(kPageProgress);
      return StartDownload();
    }
    if (name == L"extend_option") return ToggleNotes(m_pExtend, m_pUpdateShow);
    if (name == L"extend_option_frontpage") return ToggleNotes(m_pExtendFront, m_pUpdateShowFront);
  }
  WindowImplBase::Notify(msg);
}

void ui_update::SetHeight(int height) {
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  SetWindowPos(m_hWnd, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The kit hands over the click once the option has changed its state.
void ui_update::ToggleNotes(COptionUI* option, CControlUI* area) {
  // A missing option counts as closed: the window gets its small height and the area is hidden.
  bool open = option && option->IsSelected();
  SetHeight(open ? kHeightWithNotes : kHeight);
  if (area) area->SetVisible(open);
}

void ui_update::StartDownload() {
  // The file is run once it is here: only a verified server may provide it.
  if (!IsHttps(m_sInstallerUrl)) {
    LOG(ERROR) << "installer address refused, not https: " << m_sInstallerUrl;
    // A refused address takes the same way as a failed download, so the user sees the failure box.
    // Posting lets this call return first, as a retry calls it from inside the message handler.
    // Trying again is refused again, until the user gives up.
    PostMessage(kDownloadMessage, 1, 0);
    return;
  }
  // Backslashes count as separators; a trailing one leaves no file name.
  std::string url = m_sInstallerUrl;
  // Only the copy is changed; the download gets the address as it came. A path ending in
  // "a/b\c.exe" yields "c.exe".
  std::replace(url.begin(), url.end(), '\\', '/');
  std::string file_name = url.substr(url.rfind('/') + 1);
  std::string folder = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/update/"));
  // The tick count gives a retry a file name of its own: at 5000 ms "setup.exe" becomes
  // "5000_setup.exe". The path is stored before the task is added, because StartInstaller reads it
  // from the member.
  m_sInstallerPath = folder + std::to_string(GetTickCount()) + "_" + file_name;
  m_Download.AddTask(this, 0, true, m_sInstallerUrl, m_sInstallerPath);
}

void ui_update::StartInstaller() {
  // With an error code passed in, a missing file or refused change is reported in it instead of
  // thrown.
  std::error_code error;
  std::filesystem::permissions(m_sInstallerPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  std::wstring path = AnsiToWide(m_sInstallerPath);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // After a permissions error the process is not tried at all. The path goes in as the application
  // name, so spaces in it need no quotes. On failure the window stays open and btnInstall can be
  // clicked again.
  if (error || !CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process)) {
    LOG(ERROR) << "start install process err:" << (error ? error.value() : static_cast<int>(GetLastError()));
    return;
  }
  // Closing the handles does not end the installer; it just gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The old client must not run on beside its installer.
  Close(kInstallerStarted);
}

void ui_update::OnDownloadProgress(int total, int now, int, std::string, std::string) {
  // Without a known total there is no percentage, and OnProgress would divide by zero.
  if (total == 0) {
    LOG(INFO) << "toal=" << total << ",cur=" << now;
    return;
  }
  auto* progress = new DownloadProgress{now, total};
  // A posted record belongs to the window, which frees it on handling or in OnDestroy. If the post
  // fails nobody will receive it, so it is freed here.
  if (!::PostMessage(m_hWnd, kDownloadMessage, 0, reinterpret_cast<LPARAM>(progress))) delete progress;
}

void ui_update::OnDownloadFailed(int, const char*, int, std::string, std::string) {
  ::PostMessage(m_hWnd, kDownloadMessage, 1, 0);
}

void ui_update::OnDownloadFinished(int, std::string, std::string) { ::PostMessage(m_hWnd, kDownloadMessage, 2, 0); }

void ui_update::OnProgress(const DownloadProgress& progress) {
  // The text is rounded and the bar cut down: 2 of 3 gives 66.67, shown as "67%" with the bar at
  // 66.
  float percent = static_cast<float>(progress.now) / static_cast<float>(progress.total) * 100.f;
  char text[32];
  std::snprintf(text, sizeof text, "%0.0f%%", percent);
  if (m_pProgressText) m_pProgressText->SetText(AnsiToWide(text).c_str());
  if (m_pProgress) m_pProgress->SetValue(static_cast<int>(percent));
}

UINT ui_update::AskAfterFailure() {
  ui_download_state* box = NewFailureBox();
  if (!box->Create(m_hWnd, L"", UI_WNDSTYLE_DIALOG, 0)) {
    // A box without a window gets no final message to delete it, so it is freed here, and the
    // failure counts as giving up.
    delete box;
    return ui_download_state::kGiveUp;
  }
  box->CenterWindow();
  return box->ShowModal();
}

LRESULT ui_update::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg != kDownloadMessage) return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  bHandled = TRUE;
  if (wParam == 0) {
    // Takes over the record posted by OnDownloadProgress, so it is freed however this branch ends.
    std::unique_ptr<DownloadProgress> progress(reinterpret_cast<DownloadProgress*>(lParam));
    if (progress) OnProgress(*progress);
  } else if (wParam == 1) {
    // The failure box runs its own message loop, so this handler does not return until the user
    // has answered.
    if (AskAfterFailure() == ui_download_state::kRetry) StartDownload();
    else Close(kClosed);
  } else if (wParam == 2) {
    if (m_pMainSwitch) m_pMainSwitch->SelectItem(kPageInstall);
  }
  return 0;
}

LRESULT ui_update::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // No callback runs after this; progress records still queued for the
  // window would be dropped with it, so they are freed here.
  m_Download.StopAll();
  MSG msg;
  // The filter takes out just this window's download messages. Codes 1 and 2 carry no record, so
  // only code 0 has something to free.
  while (PeekMessage(&msg, m_hWnd, kDownloadMessage, kDownloadMessage, PM_REMOVE)) {
    if (msg.wParam == 0) delete reinterpret_cast<DownloadProgress*>(msg.lParam);
  }
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void ui_update::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
