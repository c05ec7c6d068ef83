// The student client's main window: hosts the course-table page (hidden
// behind a loading page until the page says it has loaded, a failure page
// when it never does), owns the title bar and tools bar windows that follow
// it, the tray icon, the notice, toast and feedback popups, and turns the
// page's bridge calls into commands (message 1129) for its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Configure.h"
#include "CourseLogAnswerCycle.h"
#include "web_browser/WebView.h"
#include "windows/FeedbackWnd.h"
#include "windows/NotifyWnd.h"
#include "windows/TitleBar.h"
#include "windows/ToolsBar.h"
#include "windows/WebBrowser.h"
#include "windows/ui_webViewWrapper.h"
#include "windows/skin_window.h"
#include "websockets.h"
#include "windows/notation_window.h"
#include "windows/ui_mark_homework.h"

struct WebCommandParams;
struct HttpRequestResult;
class ui_toast_wnd;
class CrystalWebViewWnd;
class ui_main;

namespace main_window {

constexpr int kWidth = 1000;
constexpr int kHeight = 664;

// The window's size for a primary work area `work_height` high.
SIZE SizeForWorkArea(int work_height);
// At most 50 whole MiB free.
bool IsDiskSpaceLow(uint64_t free_bytes);
// More than 2,699,999 ms since the last input.
bool IsIdleTooLong(DWORD now, DWORD last_input);
// More than 500 whole MiB of cache.
bool IsCacheTooLarge(uint64_t bytes);
// The tray menu's top-left corner without a taskbar window: at the cursor,
// 60 pixels up, moved inside the work area.
POINT TrayMenuPosition(POINT cursor, SIZE menu, RECT work_area);
// The cache folders of the per-user data folder, in clean-up order
// ("cefcache" is cleaned but not counted).
extern const char* const kCacheFolders[6];

// Makes the main window as the start-up does: an unowned popup sized by
// the primary work area, centred and shown. The window frees itself when
// it is destroyed; the caller runs the loop until it ends.
// A window object made by the caller (a kind of ui_main) may be handed in.
ui_main* OpenMainWindow(ui_main* wnd = nullptr);

}  // namespace main_window

// True when "debug.txt" sits beside the running program.
bool IsDebugFilePresent();

class ui_main : public DuiLib::WindowImplBase,
                public TitleBar::Delegate,
                public ToolsBar::Delegate,
                public WebView::Delegate,
                public NotifyWnd::Delegate,
                public WebBrowser::Delegate,
                public FeedbackWnd::Delegate,
                public ui_webViewWrapper::Delegate,
                public websockets::Delegate,
                public NotationWnd::Delegate,
                public ui_mark_homework::Delegate {
 public:
  static constexpr UINT kTrayMessage = 1128;
  static constexpr UINT kWebCommandMessage = 1129;
  static constexpr UINT kStartCleanMessage = 1130;
  static constexpr UINT kFeedbackSentMessage = 1131;
  static constexpr UINT kReloadMessage = 6028;
  static constexpr UINT kToastMessage = 6029;
  static constexpr UINT kRefreshMessage = 6030;
  static constexpr UINT_PTR kTimerNotice = 2000;
  static constexpr UINT_PTR kTimerStartup = 2001;
  static constexpr UINT_PTR kTimerIdle = 2002;
  static constexpr UINT_PTR kTimerLoadWatchdog = 2003;
  static constexpr UINT kNoticeMs = 60000;
  static constexpr UINT kLoadWatchdogMs = 20000;
  static constexpr UINT kReloadWatchdogMs = 30000;
  static constexpr UINT kTrayIconId = 128;
  static constexpr int kSideWindowLeft = 80;
  static constexpr int kMaxScriptReloads = 4;
  // Page windows narrower than 1000 open this far below the main window's top.
  static constexpr int kDialogTopOffset = 40;
  static constexpr const char* kNotesWindow = "notation_window";
  static constexpr const char* kHomeworkWindow = "ui_mark_homework";

  ui_main();

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // The lesson start's entry (its flow comes with the lesson start).
  virtual void StartClass(const std::string& course_id, const std::string& text2, const std::string& text3);
  // The asynchronous version check; user value 0 at start-up.
  void CheckVersion(int user_value);
  void ShowToast(const std::string& text);
  void ShowNotice(const std::string& text);

  // TitleBar::Delegate
  void OnTitleBarMoved(int x, int y) override;
  void OnMaximize() override;
  void OnMinimize() override;
  void OnClose() override;
  void OnRestore() override;
  void OnReport() override;
  // ToolsBar::Delegate
  void OnSettingClick() override;
  void OnImClick() override;
  // WebView::Delegate (on the browser runtime's thread)
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;
  // NotifyWnd::Delegate
  void OnNotifyWndClosed(HWND hwnd) override;
  // WebBrowser::Delegate
  void OnBrowserWindowClosed(std::string window_name) override;
  // FeedbackWnd::Delegate
  void OnFeedbackCommit() override;
  // ui_webViewWrapper::Delegate
  void OnWrapperWindowClosed(std::string window_name) override;

  // NotationWnd::Delegate and ui_mark_homework::Delegate: the page hears
  // which window closed.
  void OnWindowClosed(const std::string& window_name, const std::string& url) override;
  void OnWindowClosedWithParams(const std::string& window_name, const std::vector<std::string>& texts) override;
  // websockets::Delegate, on the push server's thread: only posts.
  void OnMessage(std::string text) override;
  void OnPushMessage(std::string text);

  void LayoutAttachedWindows();
  void LayoutBottomWindows();

 protected:
  ~ui_main() override;
  LPCTSTR GetWindowClassName() const override { return L"jorvo_main_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_main_st.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

  // Kept apart so that a test can answer the boxes.
  virtual bool AskYesNo(const std::wstring& tip);
  virtual void ShowLowDiskBox();

 private:
  friend class ui_mainTestAccess;

  void OnTimer(UINT_PTR id);
  void OnTray(LPARAM mouse);
  void OpenTrayMenu();
  void BringToFront();
  void CloseProcedure();
  void OnWebCommand(int code, WebCommandParams* params);
  static void OpenUrlInBrowser(const std::string& url);
  // The page's "window_name=" of an address; empty (logged) without one.
  static std::string WindowNameOf(const std::string& url);
  void OpenWebWindow(int code, const WebCommandParams& params);
  void PlaceDialog(HWND window, int width, int height);
  static void CenterOnScreen(HWND window);
  void OpenSideWindow(int code, const std::string& url);
  void OpenReplay(const std::string& course_id);
  void OpenHomework(const std::string& course_id, const std::string& homework_id, const std::string& extra);
  void OpenNotes(const std::string& course_id);
  void OnHttpResponse(HttpRequestResult* result);
  void AskResumeClass();
  // While recordings upload: true keeps the program ("继续上传").
  bool AskKeepUploading();
  void CheckDiskSpace();
  void StartCacheSizeThread();
  void StartCleanThread();
  void JoinWorkers();
  void TellWindowClosed(const std::string& window_name);
  // Runs window.onWindowClosed({key: text, ...}) in the main page, each
  // text through the script encoder.
  void RunWindowClosed(const std::vector<std::pair<std::string, std::string>>& members);
  void ShowMainPage();
  void RaiseBars();
  int ReadCloseAction();

  TitleBar* m_pTitleBar = nullptr;
  ToolsBar* m_pToolsBar = nullptr;
  FeedbackWnd* m_pFeedbackWnd = nullptr;
  std::mutex m_viewLock;  // guards m_pWebView against the runtime's thread
  WebView* m_pWebView = nullptr;
  ui_toast_wnd* m_pToastWnd = nullptr;
  CrystalWebViewWnd* m_pSideWebWnd = nullptr;   // "课程表", for command 10
  CrystalWebViewWnd* m_pSideWebWnd2 = nullptr;  // made by command 11
  NotifyWnd* m_pNotifyWnd = nullptr;
  HWND m_hFirstGenClassWnd = nullptr;
  bool m_bInFirstGenClass = false;

  DuiLib::CControlUI* m_pBtnMin = nullptr;
  DuiLib::CControlUI* m_pBtnMax = nullptr;
  DuiLib::CControlUI* m_pBtnRestore = nullptr;
  DuiLib::CControlUI* m_pBtnClose = nullptr;
  DuiLib::CControlUI* m_pBtnSet = nullptr;
  DuiLib::CControlUI* m_pBtnIM = nullptr;
  DuiLib::CControlUI* m_pRefreshButton = nullptr;
  DuiLib::CControlUI* m_pDebugButton = nullptr;
  DuiLib::CTabLayoutUI* m_pMainLayout = nullptr;

  std::string m_strPendingCourseId;
  std::string m_strPendingText2;
  std::string m_strPendingText3;
  bool m_bStartPending = false;
  std::string m_strNotesCourseId;  // of the last notes command

  bool m_bTrayAdded = false;
  int m_nCloseAction = 0;
  std::atomic<int> m_nScriptLoadErrors{0};
  std::atomic<bool> m_bCloseHeld{false};
  int m_nInModal = 0;           // messages on the stack that may run a modal box
  bool m_bFinalPending = false;  // destroyed while one of them ran
  PdfCacheList m_pdfCacheList;
  CourseLogAnswerCycle m_courseLogCycle;

  std::mutex m_workerLock;
  std::thread m_cacheSizeThread;
  std::thread m_cleanThread;
  std::thread m_imReportThread;
};
