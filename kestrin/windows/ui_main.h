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

#include <json/json.h>

#include "Configure.h"
#include "CourseLogAnswerCycle.h"
#include "classroom/classroom.h"
#include "common/Aulix.h"
#include "common/ClassroomEnterParams.h"
#include "controls/ForceDeviceTestWnd.h"
#include "controls/SelfDeviceTestWnd.h"
#include "controls/ui_setting_center.h"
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
class HttpDns;
class ui_main;

// The user value of a notes PDF upload (request 0x41e): made by
// OnUploadPdf, freed by the reply's handler.
struct PdfUploadRecord {
  std::string course_id;
  std::string file_path;
};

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

// Starts closer than this to the last accepted one are dropped.
constexpr DWORD kStartGateMs = 5000;
// The tick of the last accepted start; 0 at program start.
extern DWORD g_last_start_tick;
// A start at `now` passes the gate (unsigned 32-bit difference).
bool PassesStartGate(DWORD now, DWORD last);

// The device names the check chose.
struct ChosenDevices {
  std::string microphone;  // UTF-8
  std::string speaker;     // UTF-8
  std::wstring camera;
};
// The enter record of a second-generation lesson from the connect reply's
// body, the chosen devices, the proxy choice and the environment; the two
// pointers are the process's pen engine and zone object.
ClassroomEnterParams BuildEnterParams(const std::string& reply_body, const std::string& course_id,
                                      const ChosenDevices& devices, const HttpDns& dns, int env_type);
// "classroom_version" of the reply's "data": 0 for a reply without an
// object "data" or with a version that is not an integer.
int ClassroomVersionOf(const Json::Value& reply);
// The failure box's text.
std::wstring StartFailureText(const std::string& message, const std::string& service_phone);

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
                public ui_mark_homework::Delegate,
                public ClassRoom::Delegate,
                public ForceDeviceTestWnd::Delegate,
                public SelfDeviceTestWnd::Delegate,
                public ui_setting_center::Delegate,
                public Aulix::Delegate {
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

  // A start request (page command 2) at tick `now`: shows a running
  // classroom, else passes the 5000 ms gate to StartClass.
  void OnStartRequest(const std::string& course_id, const std::string& text2, const std::string& text3, DWORD now);
  // Stage 1 of a lesson start: pending texts, uploads stopped, the version check.
  virtual void StartClass(const std::string& course_id, const std::string& text2, const std::string& text3);
  // The asynchronous version check; user value 0 at start-up, 1 for a start.
  void CheckVersion(int user_value);
  // Stage 3: the device check, the connect request, the classroom.
  void CheckDevices();
  // The first-generation classroom window, created, centred and shown;
  // null when it could not be made.
  virtual ClassRoom* OpenFirstGenClassRoom(const std::string& course_id, const std::string& microphone,
                                   const std::string& speaker, const std::wstring& camera, int room_id,
                                   int course_grade);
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

  // ClassRoom::Delegate (the first-generation classroom)
  void OnClassroomClosed(HWND classroom) override;
  void OnShowMainWindow() override;
  void OnUploadPdf(const std::string& pdf_path, const std::string& course_id) override;
  // Aulix::Delegate (the classroom library)
  void OnClassroomClosed() override;
  int OnReportLog(const std::string& course_id, int code, int tick_count) override;
  // ForceDeviceTestWnd::Delegate and ui_setting_center::Delegate
  void OnForceDeviceTestChosen() override;
  void OnSelfDeviceTest() override;
  // SelfDeviceTestWnd::Delegate
  void OnSelfDeviceTestClosed() override;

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
  // The modal device check over the main window: 2 when it was closed,
  // else the names are filled.
  virtual UINT RunDeviceCheck(main_window::ChosenDevices* devices);
  // The modal update window of a version reply.
  virtual UINT ShowUpdateWindow(const std::string& version, const std::string& notes, const std::string& url,
                                bool forced);
  // The failure box of a lesson start.
  virtual void ShowStartFailure(const std::wstring& text);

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
  void OnVersionReply(const HttpRequestResult& result);
  void OnNoticeReply(const HttpRequestResult& result);
  void OnUploadPdfReply(const HttpRequestResult& result);
  void OnFeedbackReply(const HttpRequestResult& result);
  void OnCheckDeviceReply(const HttpRequestResult& result);
  void OnNotesReply(const HttpRequestResult& result);
  void ShowForceDeviceTest();
  // Version 2: the classroom library's object entered with the record;
  // false when there is none.
  bool EnterSecondGenClassroom(const std::string& reply_body, const std::string& course_id,
                               const main_window::ChosenDevices& devices);
  // A running second-generation classroom is shown; false without one.
  bool ShowSecondGenClassroom();
  // The finished classroom object goes (never from inside its callbacks).
  void DestroyFinishedClassroom();
  void StartFailed(const std::string& course_id, const std::string& message);
  void EnableSettingButton(bool enabled);
  void DestroySettingCenter();
  void ForgetForceDeviceTest();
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
  ClassRoom* m_pClassView = nullptr;  // reached only while m_hFirstGenClassWnd lives
  ui_setting_center* m_pSettingCenter = nullptr;
  HWND m_hSettingCenter = nullptr;
  ForceDeviceTestWnd* m_pForceDeviceTest = nullptr;
  HWND m_hForceDeviceTest = nullptr;
  SelfDeviceTestWnd* m_pSelfDeviceTest = nullptr;
  HWND m_hSelfDeviceTest = nullptr;
  Aulix* m_pAulix = nullptr;          // the running second-generation lesson
  Aulix* m_pFinishedAulix = nullptr;  // closed, destroyed before the next one
  DWORD m_dwCheckStart = 0;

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
  bool m_bGoing = false;         // the final message has come
  PdfCacheList m_pdfCacheList;
  CourseLogAnswerCycle m_courseLogCycle;

  std::mutex m_workerLock;
  std::thread m_cacheSizeThread;
  std::thread m_cleanThread;
  std::thread m_imReportThread;
};
