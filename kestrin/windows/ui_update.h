// The update offer: shows the new version and its notes, downloads the
// installer into the per-user "update" folder with a progress page and
// starts it. Modal results: 1 once the installer runs, 2 when closed or
// given up. Made with new; deletes itself once its window is gone.
#pragma once

#include <string>

#include "http-helper/HttpDownLoad.h"
#include "windows/skin_window.h"

// The box of a failed download: 1 to try again, 2 to give up.
class ui_download_state : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kRetry = 1;
  static constexpr UINT kGiveUp = 2;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_download_state"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_download_err_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CShadowUI m_Shadow;
};

class ui_update : public DuiLib::WindowImplBase, public HttpDownloadNotify {
 public:
  static constexpr UINT kInstallerStarted = 1;
  static constexpr UINT kClosed = 2;
  // Posted by the download callbacks: wParam 0 progress (lParam a
  // DownloadProgress the window frees), 1 failed, 2 finished.
  static constexpr UINT kDownloadMessage = 2024;
  struct DownloadProgress {
    int now;
    int total;
  };
  static constexpr int kPageOffer = 0;
  static constexpr int kPageProgress = 1;
  static constexpr int kPageInstall = 2;
  static constexpr int kHeight = 420;
  static constexpr int kHeightWithNotes = 540;

  // The notes are in the system code page.
  ui_update(std::string version, std::string update_info, std::string installer_url, bool forced);

  // Where the current download goes; "" before the first.
  const std::string& installer_path() const { return m_sInstallerPath; }

  void OnDownloadProgress(int total, int now, int task_id, std::string url, std::string local_path) override;
  void OnDownloadFailed(int code, const char* message, int task_id, std::string url,
                        std::string local_path) override;
  void OnDownloadFinished(int task_id, std::string url, std::string local_path) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_update"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_update_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

  // The box shown after a failed download.
  virtual ui_download_state* NewFailureBox() { return new ui_download_state; }

 private:
  // Shows the failure box modally; its result.
  UINT AskAfterFailure();
  void StartDownload();
  void StartInstaller();
  void SetHeight(int height);
  void ToggleNotes(DuiLib::COptionUI* option, DuiLib::CControlUI* area);
  void OnProgress(const DownloadProgress& progress);

  std::string m_sVersion;
  std::string m_sUpdateInfo;
  std::string m_sInstallerUrl;
  bool m_bForced;
  std::string m_sInstallerPath;
  HttpDownLoad m_Download;
  DuiLib::CShadowUI m_Shadow;

  DuiLib::CTabLayoutUI* m_pMainSwitch = nullptr;
  DuiLib::CControlUI* m_pSkipVersion = nullptr;
  DuiLib::COptionUI* m_pUpdateCheck = nullptr;
  DuiLib::CControlUI* m_pLastVer = nullptr;
  DuiLib::CControlUI* m_pUpdateLog = nullptr;
  DuiLib::CControlUI* m_pUpdateLogFront = nullptr;
  DuiLib::CControlUI* m_pUpdateShow = nullptr;
  DuiLib::CControlUI* m_pUpdateShowFront = nullptr;
  DuiLib::COptionUI* m_pExtend = nullptr;
  DuiLib::COptionUI* m_pExtendFront = nullptr;
  DuiLib::CProgressUI* m_pProgress = nullptr;
  DuiLib::CControlUI* m_pProgressText = nullptr;
};
