/*
 * Runs the student client's main window, from creation and layout to the deferred deletion of the
 * object. Page calls and pushes are packed into WebCommandParams and posted to the window, whose
 * handler then opens replays, homework, dialogs and side windows on its own thread. Timers, tray
 * events, page commands and HTTP replies share a nesting counter, because each can run a modal
 * loop in which the window is destroyed. m_viewLock guards the web view pointer and m_workerLock
 * the two cache threads. Closing takes two passes when the browser has to end first.
 */
#include "windows/ui_main.h"

#include <shellapi.h>

#include <glog/logging.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "classroom/PenManager.h"
#include "replay/ReplayEntry.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "http-helper/HttpBusiness.h"
#include "im_report.h"
#include "kavmo/kavmo.h"
#include "utils/config_ini.h"
#include "utils/data_folders.h"
#include "utils/util.h"
#include "windows/CrystalWebViewWnd.h"
#include "windows/FeedbackToastWnd.h"
#include "windows/MsgBox.h"
#include "windows/WebCommandParams.h"
#include "common/queued_records.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_toast_wnd.h"
#include "windows/ui_traymenu.h"
#include "windows/ui_msgbox.h"
#include "WindowRegistry.h"
#include "common/web_browser/web_call_args.h"

using namespace DuiLib;

namespace main_window {

// Folders whose sizes are added up to decide whether a clean is due. StartCleanThread has its own
// list, which also clears cefcache, so a folder added here is measured but not cleared until it is
// added there too.
const char* const kCacheFolders[6] = {"replay", "dump", "Images", "logs", "update", "logsbak"};

namespace {
constexpr uint64_t kMiB = 1048576;
// One below 2,700,000 ms, so with the strict comparison in IsIdleTooLong the limit is reached at
// exactly 45 minutes.
constexpr DWORD kIdleLimitMs = 2699999;
constexpr int kTrayMenuLift = 60;
constexpr WORD kIconResource = 107;

// Settings of the product's face: config.ini [Product], with these defaults.
std::string ProductSetting(const char* key, const char* fallback) {
  // A key that is present but empty counts as missing and also yields the fallback.
  std::string value = ReadConfigIniString(GetConfigIniPath(), "Product", key);
  return value.empty() ? fallback : value;
}
std::wstring WindowTitle() { return ::Utf8ToWide(ProductSetting("title", "tvrjorvo 学生端")); }
std::wstring TrayTip() { return ::Utf8ToWide(ProductSetting("tray_tip", "tvrjorvo 学生端")); }
// The customer-service chat page, its access id included.
std::string ImChatUrl() {
  // The temporary fallback string lives until the end of this full expression, and ProductSetting
  // returns its own copy, so the c_str pointer does not outlive its text. OnImClick appends
  // "&clientId=" to the result, so a configured im_url must already contain a query part.
  return ProductSetting("im_url", (g_http_business.base_url() + "/www/kf_chat.html?accessId=jorvo_st").c_str());
}

// A null list, a short list or a value of another type gives an empty string, so callers need no
// checks of their own before reading an optional argument.
std::string StringArg(const CefRefPtr<CefListValue>& args, size_t i) {
  if (!args || i >= args->GetSize() || args->GetType(i) != VTYPE_STRING) return std::string();
  return args->GetString(i).ToString();
}

// Page numbers can arrive as integers or doubles. A double is cut toward zero, so 12.9 gives 12; a
// missing or non-numeric argument gives 0.
int IntArg(const CefRefPtr<CefListValue>& args, size_t i) {
  if (!args || i >= args->GetSize()) return 0;
  switch (args->GetType(i)) {
    case VTYPE_INT:
      return args->GetInt(i);
    case VTYPE_DOUBLE:
      return static_cast<int>(args->GetDouble(i));
    default:
      return 0;
  }
}

// Takes a real boolean or a number. A number goes through IntArg first, so 1 is true, while 0.5 is
// cut to 0 and is false, as is a string.
bool BoolArg(const CefRefPtr<CefListValue>& args, size_t i) {
  if (!args || i >= args->GetSize()) return false;
  if (args->GetType(i) == VTYPE_BOOL) return args->GetBool(i);
  return IntArg(args, i) != 0;
}

size_t ArgCount(const CefRefPtr<CefListValue>& args) { return args ? args->GetSize() : 0; }

}  // namespace

// Keeps the kWidth to kHeight proportion when the work area is too low for the full window. The
// product is formed before the division: dividing first would lose the fraction of the ratio. At
// half of kHeight the width comes out as half of kWidth.
SIZE SizeForWorkArea(int work_height) {
  if (work_height >= kHeight) return SIZE{kWidth, kHeight};
  return SIZE{work_height * kWidth / kHeight, work_height};
}

// The division drops the remainder, so the warning covers everything below 51 MiB: 53,477,375
// bytes still gives 50 and counts as low.
bool IsDiskSpaceLow(uint64_t free_bytes) { return free_bytes / kMiB <= 50; }

// Unsigned subtraction keeps the interval right when the tick count wraps to zero. With last_input
// 4294967000 and now 704 the difference is 296 + 704 = 1000 ms. Comparing the two ticks directly
// would fail there.
bool IsIdleTooLong(DWORD now, DWORD last_input) { return now - last_input > kIdleLimitMs; }

// Whole MiB are compared, so the limit is passed from 501 MiB (525,336,576 bytes) upward.
bool IsCacheTooLarge(uint64_t bytes) { return bytes / kMiB > 500; }

// Lifts the menu above the cursor, then clamps it into the work area. For a work area of 1920 by
// 1040, a menu of 150 by 200 and a cursor at (1900, 1050), the start (1900, 990) becomes (1770,
// 840). The outer max is applied last, so a menu larger than the area keeps its left and top edges
// visible.
POINT TrayMenuPosition(POINT cursor, SIZE menu, RECT work) {
  POINT p{cursor.x, cursor.y - kTrayMenuLift};
  p.x = std::max<LONG>(work.left, std::min<LONG>(p.x, work.right - menu.cx));
  p.y = std::max<LONG>(work.top, std::min<LONG>(p.y, work.bottom - menu.cy));
  return p;
}

// Makes the window when given null and returns null if creation fails. It is created with zero
// size, so the real size has to be set before CenterWindow, which works from the current size, and
// before the window is shown.
ui_main* OpenMainWindow(ui_main* wnd) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SIZE size = SizeForWorkArea(work.bottom - work.top);
  if (!wnd) wnd = new ui_main();
  if (!wnd->Create(nullptr, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) return nullptr;
  SetWindowPos(wnd->GetHWND(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  wnd->CenterWindow();
  wnd->ShowWindow(true);
  return wnd;
}

}  // namespace main_window

using namespace main_window;

// The phone number is read here, so g_user_info must be filled before the window object is
// constructed.
ui_main::ui_main() : m_pdfCacheList(g_user_info.phone_no) {}

// The delegate is removed before the push service stops, and both workers are joined because
// destroying a joinable std::thread ends the program. This can wait for a running clean.
// PenManager loses its engine pointer before the engine is destroyed, so it cannot hand out a dead
// one.
ui_main::~ui_main() {
  DestroyFinishedClassroom();
  ForgetForceDeviceTest();
  websockets::Instance().RemoveDelegate(this);
  websockets::Instance().Stop();
  JoinWorkers();
  if (Stylor::Stylor* engine = PenManager::Instance()->GetEngine()) {
    PenManager::Instance()->SetEngine(nullptr);
    Stylor::DestroyDigitalStylor(engine);
  }
}

// Runs once the window handle exists. Controls come first, then the tray icon and timers, then the
// attached windows and the web view, and last the push delegate, since a push can post a command
// to this window at once.
void ui_main::InitWindow() {
  SetWindowTextW(m_hWnd, WindowTitle().c_str());
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (HICON icon = LoadIconW(module, MAKEINTRESOURCEW(kIconResource))) {
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }

  if (Stylor::Stylor* engine = Stylor::CreateDigitalPen()) {
    PenManager::Instance()->SetEngine(engine);
    engine->SetMode(1);
    engine->AddDelegate(PenManager::Instance(), true);
  }

  // A skin without one of these names leaves the pointer null, which is why later uses test it.
  m_pBtnMin = m_PaintManager.FindControl(L"btnMin");
  m_pBtnMax = m_PaintManager.FindControl(L"btnMax");
  m_pBtnRestore = m_PaintManager.FindControl(L"btnRestore");
  m_pBtnClose = m_PaintManager.FindControl(L"btnClose");
  m_pBtnSet = m_PaintManager.FindControl(L"btnSet");
  m_pBtnIM = m_PaintManager.FindControl(L"btnIM");
  m_pRefreshButton = m_PaintManager.FindControl(L"refresh_button");
  m_pDebugButton = m_PaintManager.FindControl(L"debug_button");
  if (CControlUI* layout = m_PaintManager.FindControl(L"main_layout"))
    m_pMainLayout = static_cast<CTabLayoutUI*>(layout->GetInterface(L"TabLayout"));
  if (m_pMainLayout) m_pMainLayout->SelectItem(0);

  const std::string page = g_course_info.course_page;

  NOTIFYICONDATAW tray{};
  tray.cbSize = sizeof tray;
  tray.hWnd = m_hWnd;
  tray.uID = kTrayIconId;
  tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // The icon's mouse events come back as this message with the mouse message in lParam, which is
  // the form OnTray compares against.
  tray.uCallbackMessage = kTrayMessage;
  // szTip holds 128 characters. Cutting at 127 leaves the last zero of the cleared structure in
  // place as the terminator.
  std::wstring tip = TrayTip().substr(0, 127);
  std::copy(tip.begin(), tip.end(), tray.szTip);
  // Rounds the small icon size up to a multiple of 16: 16 stays 16, while 20 gives 35 / 16 = 2 and
  // so 32.
  int cx = (GetSystemMetrics(SM_CXSMICON) + 15) / 16 * 16;
  int cy = (GetSystemMetrics(SM_CYSMICON) + 15) / 16 * 16;
  tray.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, cx, cy, 0));
  // The result is kept because CloseProcedure minimises only when an icon exists to bring the
  // window back, and WM_DESTROY removes only an icon that was added.
  m_bTrayAdded = Shell_NotifyIconW(NIM_ADD, &tray) != FALSE;
  if (!m_bTrayAdded) LOG(WARNING) << "no tray icon: the close button ends the program";
  // LoadImageW without the shared flag gives an icon this code owns, and the shell keeps its own
  // copy. The icon from LoadIconW above is shared and must not be destroyed.
  if (tray.hIcon) DestroyIcon(tray.hIcon);

  SetTimer(m_hWnd, kTimerNotice, kNoticeMs, nullptr);
  // Fires once, since OnTimer kills it on the first tick. The delay puts the disk warning and the
  // resume question after InitWindow has returned, as both run modal loops.
  SetTimer(m_hWnd, kTimerStartup, 1000, nullptr);
  m_nCloseAction = ReadCloseAction();

  // The bars are popups owned by this window, not children, so they do not move with it. The
  // layout methods place them in screen coordinates after every move or size.
  m_pTitleBar = new TitleBar(this);
  m_pTitleBar->Create(m_hWnd, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  m_pToolsBar = new ToolsBar(this);
  m_pToolsBar->Create(m_hWnd, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  if (m_pToolsBar->RedDot()) m_pToolsBar->RedDot()->SetVisible(false);

  // If creation fails the pointer stays null, and OpenSideWindow then ignores command 10.
  m_pSideWebWnd = new CrystalWebViewWnd();
  if (!m_pSideWebWnd->Create(m_hWnd, L"课程表", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 0, 0,
                             0, 0))
    m_pSideWebWnd = nullptr;

  SetWindowPos(m_pTitleBar->GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);

  m_bStartPending = false;
  CheckVersion(0);

  {
    // Page callbacks such as OnJsCall read the pointer under the same lock, so they wait until the
    // view has its window. It is created without WS_VISIBLE and stays hidden until ShowMainPage.
    std::lock_guard<std::mutex> g(m_viewLock);
    m_pWebView = new WebView(this, page);
    m_pWebView->Create(m_hWnd, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  }

  // The setting is compared with the current user id as text. A missing entry or another user's id
  // sends the device check request again.
  std::string checked = ReadConfigIniString(GetConfigIniPath(), "System", "device_check");
  if (checked != std::to_string(g_user_info.uid)) {
    if (!g_http_business.req_check_device(m_hWnd, GetMachineGuid(), "2"))
      LOG(ERROR) << "check device request not sent";
  }

  m_nScriptLoadErrors = 0;
  m_courseLogCycle.Start(m_hWnd);

  websockets& push = websockets::Instance();
  // A port of zero is taken to mean that the service has not been started, so one already running
  // is reused and only the delegate is added.
  if (push.port() == 0) push.Start(websockets::ConfiguredPort());
  push.AddDelegate(this);

  if (IsDebugFilePresent() && m_pDebugButton) m_pDebugButton->SetVisible(true);
}

// A missing or non-numeric entry becomes 0, which CloseProcedure treats as minimise.
int ui_main::ReadCloseAction() {
  return std::atoi(ReadConfigIniString(GetConfigIniPath(), "System", "action").c_str());
}

void ui_main::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // The bars get their places before they are shown, so they do not appear at their creation
    // position. The watchdog starts last and runs until the page reports H5_ONLOAD.
    LayoutAttachedWindows();
    if (m_pTitleBar) ::ShowWindow(m_pTitleBar->GetHWND(), SW_SHOWNOACTIVATE);
    if (m_pToolsBar) ::ShowWindow(m_pToolsBar->GetHWND(), SW_SHOWNOACTIVATE);
    LayoutBottomWindows();
    RaiseBars();
    SetTimer(m_hWnd, kTimerLoadWatchdog, kLoadWatchdogMs, nullptr);
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK) return;
  // The second test matters when the skin has no such button: a null sender would otherwise equal
  // the null pointer and count as a click. The debug button is tested the same way.
  if (msg.pSender == m_pRefreshButton && m_pRefreshButton) {
    // Setting a timer under an id already in use restarts it, so the reload gets a full waiting
    // period. Item 0 replaces the page that the expired watchdog selects.
    SetTimer(m_hWnd, kTimerLoadWatchdog, kReloadWatchdogMs, nullptr);
    if (m_pMainLayout) m_pMainLayout->SelectItem(0);
    std::lock_guard<std::mutex> g(m_viewLock);
    if (m_pWebView) m_pWebView->Reload();
  } else if (msg.pSender == m_pDebugButton && m_pDebugButton) {
    // Shows the view without waiting for H5_ONLOAD. The timer is killed so it cannot switch to the
    // failure page afterwards.
    KillTimer(m_hWnd, kTimerLoadWatchdog);
    ShowMainPage();
  }
}

// Puts both bars on top without activating them, so keyboard focus stays where it was. The tools
// bar is raised last and ends above the title bar.
void ui_main::RaiseBars() {
  for (DuiLib::WindowImplBase* bar : {static_cast<DuiLib::WindowImplBase*>(m_pTitleBar),
                                      static_cast<DuiLib::WindowImplBase*>(m_pToolsBar)})
    if (bar && IsWindow(bar->GetHWND()))
      SetWindowPos(bar->GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void ui_main::ShowMainPage() {
  std::lock_guard<std::mutex> g(m_viewLock);
  if (m_pWebView && IsWindow(m_pWebView->GetHWND())) ::ShowWindow(m_pWebView->GetHWND(), SW_SHOW);
}

// Messages that may open a modal box take the counted path and return early. The others leave
// bHandled false, so the base class still processes them.
LRESULT ui_main::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg == WM_TIMER || uMsg == kTrayMessage || uMsg == kWebCommandMessage || uMsg == WM_HTTP_RESPONSE) {
    // Each may run a modal window, whose loop can see this window
    // destroyed: the object goes only once that window has returned.
    ++m_nInModal;
    if (uMsg == WM_TIMER) {
      OnTimer(wParam);
    } else if (uMsg == kTrayMessage) {
      OnTray(lParam);
    } else if (uMsg == kWebCommandMessage) {
      OnWebCommand(static_cast<int>(wParam), reinterpret_cast<WebCommandParams*>(lParam));
    } else {
      OnHttpResponse(reinterpret_cast<HttpRequestResult*>(lParam));
    }
    // Only the outermost handler may delete. If a timer's box is open (count 1) and a tray message
    // arrives in its loop (count 2), a window destroyed there sets m_bFinalPending; the count
    // falls to 1 without effect, and at 0 the object goes. Nothing may touch a member after the
    // delete, and bHandled is set so the base does not continue with the dead object.
    if (--m_nInModal == 0 && m_bFinalPending) {
      bHandled = TRUE;
      delete this;
    }
    return 0;
  }
  switch (uMsg) {
    case WM_DESTROY: {
      // The pen manager is detached here, while the engine itself lives until the destructor.
      if (Stylor::Stylor* engine = PenManager::Instance()->GetEngine())
        engine->RemoveDelegate(PenManager::Instance());
      for (UINT_PTR id : {kTimerNotice, kTimerStartup, kTimerIdle, kTimerLoadWatchdog}) KillTimer(m_hWnd, id);
      {
        // The view goes with its window and frees itself.
        std::lock_guard<std::mutex> g(m_viewLock);
        m_pWebView = nullptr;
      }
      if (m_bTrayAdded) {
        NOTIFYICONDATAW tray{};
        tray.cbSize = sizeof tray;
        tray.hWnd = m_hWnd;
        tray.uID = kTrayIconId;
        Shell_NotifyIconW(NIM_DELETE, &tray);
        m_bTrayAdded = false;
      }
      break;
    }
    case WM_MOVE:
    case WM_SIZE:
      LayoutAttachedWindows();
      break;
    case WM_ACTIVATE:
      // The layer raises an activated window above the windows it owns:
      // the bars go back on top of it.
      if (LOWORD(wParam) != WA_INACTIVE) RaiseBars();
      break;
    // DuiLib calls the OnClose handler before this one, so a close that is held for the browser
    // does not post the quit message yet.
    case WM_CLOSE:
      LOG(INFO) << "main window closes";
      PostQuitMessage(0);
      break;
    // The idle check runs only while the window is shown. Showing it again also restarts the check
    // after an idle period has used it up.
    case WM_SHOWWINDOW:
      if (wParam) {
        LayoutAttachedWindows();
        SetTimer(m_hWnd, kTimerIdle, 1000, nullptr);
      } else {
        KillTimer(m_hWnd, kTimerIdle);
      }
      break;
    case kStartCleanMessage:
      StartCleanThread();
      break;
    // The form may have been closed before the reply arrived, and then no toast is shown. It is
    // hidden rather than destroyed, because OnReport uses it again.
    case kFeedbackSentMessage:
      if (m_pFeedbackWnd && IsWindow(m_pFeedbackWnd->GetHWND()) && IsWindowVisible(m_pFeedbackWnd->GetHWND())) {
        auto* toast = new FeedbackToastWnd();
        toast->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
        toast->ShowToast();
        m_pFeedbackWnd->ShowWindow(false);
      }
      break;
    case kReloadMessage: {
      std::lock_guard<std::mutex> g(m_viewLock);
      if (m_pWebView) m_pWebView->Reload();
      break;
    }
    // The message owns a char array made with new[], freed here after ShowToast has its own wide
    // copy. A null pointer shows an empty toast.
    case kToastMessage: {
      char* text = reinterpret_cast<char*>(lParam);
      ShowToast(text ? text : "");
      delete[] text;
      break;
    }
    case kRefreshMessage: {
      std::lock_guard<std::mutex> g(m_viewLock);
      if (m_pWebView) m_pWebView->SendProcessMessage("send_refresh", CefListValue::Create());
      break;
    }
    default:
      break;
  }
  return 0;
}

// On the first pass CloseBrowser returns true and the message is swallowed; OnBrowserClosed finds
// m_bCloseHeld set and posts WM_CLOSE again. The pass on which CloseBrowser returns false goes on
// to the base class and destroys the window.
LRESULT ui_main::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bool held;
  {
    // Marked first: the browser may end before CloseBrowser returns.
    m_bCloseHeld = true;
    std::lock_guard<std::mutex> g(m_viewLock);
    held = m_pWebView && m_pWebView->CloseBrowser();
  }
  // With no browser end to wait for, a mark left standing would make a later OnBrowserClosed post
  // an extra close.
  if (!held) m_bCloseHeld = false;
  if (held) {
    // The page's unload handlers run first; the browser's end repeats the close.
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT ui_main::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Windows uses the four low bits of wParam itself, so they are masked off before comparing: a
  // maximise by double-click arrives as 0xF032, not 0xF030.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    bHandled = TRUE;
    if (m_pBtnClose) m_pBtnClose->Activate();
    return 0;
  }
  // The zoom state is read before and after the base call, so the two buttons are swapped only
  // when the command really changed it.
  BOOL zoomed = IsZoomed(m_hWnd);
  LRESULT result = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
  if (zoomed != IsZoomed(m_hWnd)) {
    bool now_zoomed = IsZoomed(m_hWnd) != FALSE;
    if (m_pBtnMax) m_pBtnMax->SetVisible(!now_zoomed);
    if (m_pBtnRestore) m_pBtnRestore->SetVisible(now_zoomed);
  }
  if ((wParam & 0xFFF0) == SC_RESTORE) bHandled = FALSE;
  return result;
}

// Last call for the window handle. m_bGoing is set before the queued replies are passed to
// OnHttpResponse, and the delegate is removed before the queue is emptied, so no push adds a
// record behind it. Each record type is released in the way it was allocated.
void ui_main::OnFinalMessage(HWND hWnd) {
  m_bGoing = true;
  // No push reaches a window that is going.
  websockets::Instance().RemoveDelegate(this);
  // Records posted to the window that its loop never read go with it.
  FreeQueuedRecords(hWnd, kWebCommandMessage, kWebCommandMessage,
                    [](const MSG& m) { delete reinterpret_cast<WebCommandParams*>(m.lParam); });
  FreeQueuedRecords(hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [this](const MSG& m) { OnHttpResponse(reinterpret_cast<HttpRequestResult*>(m.lParam)); });
  FreeQueuedRecords(hWnd, kToastMessage, kToastMessage,
                    [](const MSG& m) { delete[] reinterpret_cast<char*>(m.lParam); });
  WindowImplBase::OnFinalMessage(hWnd);
  // A handler further up the stack is still using this object, so the deletion is left to the end
  // of HandleCustomMessage.
  if (m_nInModal > 0) {
    m_bFinalPending = true;
    return;
  }
  delete this;
}

void ui_main::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerNotice:
      if (!g_http_business.req_get_notice_info(g_user_info.uid, m_hWnd)) LOG(ERROR) << "get notice info error";
      break;
    case kTimerStartup:
      // Killed before anything else, because the boxes below run message loops in which the timer
      // would fire again.
      KillTimer(m_hWnd, kTimerStartup);
      CheckDiskSpace();
      // The window may have been destroyed while the disk box was open; the second question would
      // then have no parent.
      if (!m_bFinalPending) AskResumeClass();
      break;
    // GetLastInputInfo covers the whole user session, so work in another program also counts as
    // activity.
    case kTimerIdle: {
      LASTINPUTINFO last{};
      last.cbSize = sizeof last;
      GetLastInputInfo(&last);
      if (IsIdleTooLong(GetTickCount(), last.dwTime)) {
        LOG(INFO) << "No input action!!!!! Start Clean cache";
        // One size check per idle period: without this a new one would start every second.
        // WM_SHOWWINDOW sets the timer again.
        KillTimer(m_hWnd, kTimerIdle);
        StartCacheSizeThread();
      }
      break;
    }
    case kTimerLoadWatchdog:
      // The page has not reported in time, so the timer becomes a one-shot and the second layout
      // item replaces the first. The refresh button goes back.
      KillTimer(m_hWnd, kTimerLoadWatchdog);
      if (m_pMainLayout) m_pMainLayout->SelectItem(1);
      break;
    default:
      break;
  }
}

// When the free space cannot be read there is no warning.
void ui_main::CheckDiskSpace() {
  common::CHardDiskManager disk;
  if (!disk.GetFreeSpace()) return;
  if (IsDiskSpaceLow(disk.free_bytes_available)) ShowLowDiskBox();
}

// Blocks in a modal loop until answered. It is reached from the startup timer, so the nesting
// counter keeps this object alive meanwhile.
void ui_main::ShowLowDiskBox() {
  MsgBoxOptions options;
  options.parent = m_hWnd;
  options.width = 210;
  options.height = 280;
  options.modal = true;
  options.ok_text = L"知道了";
  options.cancel_text.clear();
  options.tip.clear();
  options.content = L"您的电脑内存不足,可能会造成上课卡顿、延迟，建议您及时清理";
  ui_msg_box box;
  box.Show(options);
}

// Anything but the confirm button, such as closing the box, counts as no.
bool ui_main::AskYesNo(const std::wstring& tip) {
  MsgBoxOptions options;
  options.parent = m_hWnd;
  options.width = 200;
  options.height = 280;
  options.modal = true;
  options.ok_text = L"是";
  options.cancel_text = L"否";
  options.tip = tip;
  options.content.clear();
  ui_msg_box box;
  return box.Show(options) == ui_msg_box::kConfirm;
}

// True means that the upload goes on and the quit is dropped. If the box cannot be created the
// answer is false, so a failure does not block quitting.
bool ui_main::AskKeepUploading() {
  auto* box = new MsgBox();
  box->SetTexts("提示", "课程回放视频正在上传中，退出将中断上传，影响学生查看");
  box->SetButtonTexts("继续上传", "退出应用");
  if (!box->Create(m_hWnd, L"", UI_WNDSTYLE_DIALOG, 0)) {
    delete box;
    return false;
  }
  return box->ShowModal() == MsgBox::kConfirm;
}

void ui_main::AskResumeClass() {
  if (g_course_info.course_status != 1) return;
  if (AskYesNo(L"您有课还在进行中，是否继续？")) StartClass(g_course_info.course_id, "0", "0");
}

// Assigning to a std::thread that is still joinable ends the program, so the previous run is
// joined first, and the caller waits for it if it has not finished. The thread captures the handle
// and not this, and reports by posting, so the clean is started from the window's thread.
void ui_main::StartCacheSizeThread() {
  std::lock_guard<std::mutex> g(m_workerLock);
  if (m_cacheSizeThread.joinable()) m_cacheSizeThread.join();
  HWND hwnd = m_hWnd;
  m_cacheSizeThread = std::thread([hwnd] {
    uint64_t total = 0;
    for (const char* folder : kCacheFolders)
      total += GetDirectorySize(::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/")) + folder, "*.*");
    if (IsWindow(hwnd) && IsCacheTooLarge(total)) {
      LOG(INFO) << "Cache size is : " << total / 1048576 << " start clear!!!!";
      PostMessageW(hwnd, kStartCleanMessage, 0, 0);
    }
  });
}

void ui_main::StartCleanThread() {
  std::lock_guard<std::mutex> g(m_workerLock);
  if (m_cleanThread.joinable()) m_cleanThread.join();
  m_cleanThread = std::thread([] {
    const std::string root = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/"));
    // While a player window is open its replay files may be in use, so that folder is skipped for
    // this run. The others are still cleared, with the folders in use passed along.
    bool playing = FindWindowW(L"ui_player", L"录像回放") != nullptr;
    if (playing) LOG(INFO) << "player is working now, ignor replay folder!!!";
    std::vector<std::string> in_use = DataFoldersInUse();
    for (const char* folder : {"replay", "dump", "Images", "logs", "update", "logsbak", "cefcache"}) {
      if (playing && std::string(folder) == "replay") continue;
      ClearDataFolder(root + folder, in_use);
    }
  });
}

// Joining under the lock cannot deadlock, because neither worker takes m_workerLock.
void ui_main::JoinWorkers() {
  std::lock_guard<std::mutex> g(m_workerLock);
  if (m_cacheSizeThread.joinable()) m_cacheSizeThread.join();
  if (m_cleanThread.joinable()) m_cleanThread.join();
}

void ui_main::OnTray(LPARAM mouse) {
  if (mouse == WM_LBUTTONDOWN) {
    BringToFront();
  } else if (mouse == WM_RBUTTONUP) {
    OpenTrayMenu();
  }
}

// During a class the classroom window stands in for the main one. The state is tested first
// because a minimised window needs restoring, while a hidden one only needs showing.
void ui_main::BringToFront() {
  HWND target = m_bInFirstGenClass && IsWindow(m_hFirstGenClassWnd) ? m_hFirstGenClassWnd : m_hWnd;
  if (IsIconic(target)) {
    ::ShowWindow(target, SW_RESTORE);
  } else if (!IsWindowVisible(target)) {
    ::ShowWindow(target, SW_SHOW);
  }
  SetForegroundWindow(target);
}

void ui_main::OpenTrayMenu() {
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  auto* menu = new ui_traymenu();
  if (!menu->Create(taskbar, L"traymenu", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) return;
  SetForegroundWindow(menu->GetHWND());
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT mr{};
  GetWindowRect(menu->GetHWND(), &mr);
  SIZE size{mr.right - mr.left, mr.bottom - mr.top};
  POINT at{};
  RECT bar{};
  // The taskbar's edge is told from its rectangle. On a 1920 by 1080 screen a bar with top 1040
  // that spans the width is at the bottom, and a cursor at (1800, 1060) puts the menu at (1800,
  // min(1040, 1060) - 60) = (1800, 980). A full-width bar with top 0 is at the top, and a
  // full-height one with left not 0 is on the right.
  if (taskbar && GetWindowRect(taskbar, &bar)) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (bar.left == 0 && bar.right == w && bar.top != 0) {
      LOG(INFO) << "down";
      at = POINT{cursor.x, std::min(bar.top, cursor.y) - 60};
    } else if (bar.left == 0 && bar.right == w) {
      at = POINT{cursor.x - 50, cursor.y};
    } else if (bar.top == 0 && bar.bottom == h && bar.left != 0) {
      LOG(INFO) << "rigth";
      at = POINT{cursor.x - 100, cursor.y - 60};
    } else {
      LOG(INFO) << "left";
      at = POINT{cursor.x, cursor.y - 60};
    }
  } else {
    // Without a taskbar rectangle the position comes from the cursor and is clamped to the work
    // area.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    at = TrayMenuPosition(cursor, size, work);
  }
  SetWindowPos(menu->GetHWND(), HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE);
  UINT result = menu->ShowModal();
  if (result == ui_traymenu::kShowMain) {
    BringToFront();
  } else if (result == ui_traymenu::kQuit) {
    // The order of the questions matters: a running upload is asked about before the classroom is
    // told to leave, so keeping the upload does not disturb the lesson. Either refusal returns
    // before Close.
    DestroySettingCenter();
    Kavmo::ITvrMediaRecord* recorder = Kavmo::get_media_record();
    if (recorder && !recorder->IsUploadFinished() && AskKeepUploading()) return;
    LOG(INFO) << "Close Window";
    // The student may stay in the lesson; the classroom forgets itself
    // through its closed callback when it goes.
    if (m_pClassView && IsWindow(m_hFirstGenClassWnd) && !m_pClassView->LeaveRoom()) return;
    Close();
  }
}

void ui_main::CloseProcedure() {
  // Read again on each close, so a choice saved since the window opened takes effect. Action 0
  // with a tray icon minimises, and any other case quits.
  m_nCloseAction = ReadCloseAction();
  // Without a tray icon a minimised client could not be brought back or quit.
  if (m_nCloseAction == 0 && m_bTrayAdded) {
    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return;
  }
  DestroySettingCenter();
  LOG(INFO) << "Close Window";
  if (m_pClassView && IsWindow(m_hFirstGenClassWnd)) m_pClassView->LeaveRoom();
  Close();
}

// --- TitleBar::Delegate and ToolsBar::Delegate ------------------------------

void ui_main::OnTitleBarMoved(int x, int y) {
  // The title bar is what the user drags, and the main window follows it. The move brings WM_MOVE,
  // which places the attached windows, but the bottom ones have to be placed here.
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  LayoutBottomWindows();
}

// These go out as system commands so that OnSysCommand sees the change of state and swaps the
// maximise and restore buttons.
void ui_main::OnMaximize() { ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
void ui_main::OnMinimize() { ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
void ui_main::OnRestore() { ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0); }
// The title bar's callback, not the handler of WM_CLOSE, which is the overload with message
// arguments. It decides between minimising and quitting, and a quit then reaches the other one.
void ui_main::OnClose() { CloseProcedure(); }

void ui_main::OnReport() {
  // The form is made once and reused. Its text is cleared only when it was hidden, so clicking
  // again while it is open keeps what the student has typed.
  if (!m_pFeedbackWnd) {
    m_pFeedbackWnd = new FeedbackWnd(this);
    m_pFeedbackWnd->Create(m_hWnd, L"", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0, 0,
                           0, 0, 0);
  }
  if (!IsWindowVisible(m_pFeedbackWnd->GetHWND())) m_pFeedbackWnd->SetFeedbackText(L"");
  m_pFeedbackWnd->CenterWindow();
  m_pFeedbackWnd->ShowWindow(true, true);
}

void ui_main::OnImClick() {
  BiReporter::GetInstance().ReportWithArgs("kf_click", {{"channel", "frontpage"}});
  RECT client{};
  GetClientRect(m_hWnd, &client);
  POINT origin{0, 0};
  ClientToScreen(m_hWnd, &origin);
  ImReport::Instance().StartReport();
  std::string url = ImChatUrl() + "&clientId=" + ImReport::Instance().BuildUserLabel();
  LOG(INFO) << "IM url : " << url;
  // Aligns a chat window of 320 by 550 with the bottom right corner of the client area. With the
  // client origin at (100, 50) and a size of 1200 by 800 it lands at (980, 300).
  int x = origin.x + (client.right - client.left) - 320;
  int y = origin.y + (client.bottom - client.top) - 550;
  auto* chat = new ui_webViewWrapper(ui_webViewWrapper::kKindPlain, ::Utf8ToWide(url), L"在线客服");
  chat->m_pDelegate = this;
  if (!chat->Create(m_hWnd, L"在线客服", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) {
    delete chat;
    return;
  }
  chat->ShowWindow(true, true);
  MoveWindow(chat->GetHWND(), x, y, 320, 550, TRUE);
}

// --- Layout -------------------------------------------------------------------

void ui_main::LayoutAttachedWindows() {
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  {
    std::lock_guard<std::mutex> g(m_viewLock);
    // The view is a child, so it uses client coordinates, unlike the popups below. It starts one
    // pixel outside on the left, and the extra pixel of width keeps its right edge at width.
    if (m_pWebView && IsWindow(m_pWebView->GetHWND())) MoveWindow(m_pWebView->GetHWND(), -1, 0, width + 1, height, TRUE);
  }
  if (m_pTitleBar && IsWindow(m_pTitleBar->GetHWND()))
    SetWindowPos(m_pTitleBar->GetHWND(), nullptr, r.left, r.top, width, TitleBar::kHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  // Side windows leave the first kSideWindowLeft pixels of the main window uncovered and fill the
  // rest.
  for (CrystalWebViewWnd* side : {m_pSideWebWnd, m_pSideWebWnd2})
    if (side && IsWindow(side->GetHWND()))
      MoveWindow(side->GetHWND(), r.left + kSideWindowLeft, r.top, width - kSideWindowLeft, height, TRUE);
  if (m_pToastWnd && IsWindow(m_pToastWnd->GetHWND()) && IsWindowVisible(m_pToastWnd->GetHWND())) {
    RECT t{};
    GetWindowRect(m_pToastWnd->GetHWND(), &t);
    int tw = t.right - t.left, th = t.bottom - t.top;
    // Centred, with its bottom 50 pixels above the window's. With r.left 100, a width of 1000 and
    // a toast 200 wide, x is 100 + 400 = 500.
    MoveWindow(m_pToastWnd->GetHWND(), r.left + (width - tw) / 2, r.bottom - 50 - th, tw, th, TRUE);
  }
}

void ui_main::LayoutBottomWindows() {
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  if (m_pToolsBar && IsWindow(m_pToolsBar->GetHWND())) {
    RECT c{};
    GetClientRect(m_pToolsBar->GetHWND(), &c);
    // The tools bar keeps its own width and is pinned to the bottom edge, while the device test
    // window covers the whole main window.
    SetWindowPos(m_pToolsBar->GetHWND(), nullptr, r.left, r.bottom - ToolsBar::kHeight, c.right - c.left,
                 ToolsBar::kHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  if (m_pForceDeviceTest && IsWindow(m_hForceDeviceTest))
    SetWindowPos(m_hForceDeviceTest, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// --- Popups -------------------------------------------------------------------

void ui_main::ShowToast(const std::string& text) {
  if (!m_pToastWnd || !IsWindow(m_pToastWnd->GetHWND())) {
    m_pToastWnd = new ui_toast_wnd(m_hWnd);
    m_pToastWnd->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  }
  m_pToastWnd->ShowText(48, ::Utf8ToWide(text));
}

void ui_main::ShowNotice(const std::string& text) {
  BiReporter::GetInstance().Report("remind_next_class_pv");
  if (!m_pNotifyWnd || !IsWindow(m_pNotifyWnd->GetHWND())) {
    m_pNotifyWnd = new NotifyWnd(this);
    m_pNotifyWnd->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    if (CControlUI* tip = m_pNotifyWnd->m_PaintManager.FindControl(L"tip")) tip->SetText(::Utf8ToWide(text).c_str());
    m_pNotifyWnd->CenterWindow();
  }
  m_pNotifyWnd->ShowWindow(true);
}

void ui_main::OnNotifyWndClosed(HWND hwnd) {
  // The handle is compared so that a late notice from an earlier window does not drop the pointer
  // to a newer one.
  if (m_pNotifyWnd && m_pNotifyWnd->GetHWND() == hwnd) m_pNotifyWnd = nullptr;
}

// --- Page commands ------------------------------------------------------------

void ui_main::OnWebCommand(int code, WebCommandParams* params) {
  // Takes ownership at once, so the record is freed on every path, including codes that do
  // nothing.
  std::unique_ptr<WebCommandParams> owned(params);
  if (!params) return;
  switch (code) {
    case 0:
      OpenUrlInBrowser(params->text);
      break;
    case 1: {
      std::lock_guard<std::mutex> g(m_viewLock);
      if (m_pWebView) m_pWebView->Reload();
      break;
    }
    case 2:
      OnStartRequest(params->text, params->text2, params->text3, GetTickCount());
      break;
    case 3:
      OpenReplay(params->text);
      break;
    case 5:
    case 7:
    case 9:
    case 12:
      OpenWebWindow(code, *params);
      break;
    case 6:
      // The fields are out of order on purpose: text is the course, text3 the homework and text2
      // the extra value, as OnJsCall fills them for "correct".
      OpenHomework(params->text, params->text3, params->text2);
      break;
    case 10:
    case 11:
      OpenSideWindow(code, params->text);
      break;
    case 13:
      OpenNotes(params->text);
      break;
    case 14:
      // The page has loaded: the watchdog stops here, on the kit's thread.
      LOG(INFO) << "H5_ONLOAD";
      KillTimer(m_hWnd, kTimerLoadWatchdog);
      ShowMainPage();
      break;
    default:
      // 4, 8 and anything past 14.
      break;
  }
}

void ui_main::OpenUrlInBrowser(const std::string& url) {
  // Only web addresses: anything else would be a program or a file to run.
  std::string lower = url.substr(0, 8);
  // Schemes are compared without regard to case, and the first eight characters are enough for the
  // longer prefix. The unsigned char parameter is needed because tolower is undefined for negative
  // values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    LOG(WARNING) << "openUrl: not a web address, not opened: " << url;
    return;
  }
  // ShellExecute reports success with a value above 32; smaller ones are error codes.
  if (reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
    LOG(ERROR) << "openUrl: the system browser did not start for " << url;
}

// Returns the text between the key and the next '&'. In "p?window_name=notes&x=1" the key is at 2,
// the value at 14 and the '&' at 19, so five characters are taken. Without an '&' the count
// becomes huge and substr stops at the end of the string.
std::string ui_main::WindowNameOf(const std::string& url) {
  const std::string key = "window_name=";
  size_t at = url.find(key);
  if (at == std::string::npos) {
    LOG(ERROR) << "NewPopupWindow: can not find window_name";
    return std::string();
  }
  at += key.size();
  return url.substr(at, url.find('&', at) - at);
}

// Keeps one window for each address: asking again brings the open one forward. Code 12 has a fixed
// name, so its address needs no window_name. The window is registered last, so a failed creation
// leaves no entry behind.
void ui_main::OpenWebWindow(int code, const WebCommandParams& params) {
  const std::string name = code == 12 ? std::string("common_dialog") : WindowNameOf(params.text);
  const std::string key = Utf8ToAnsi(params.text);
  WindowRegistry* registry = WindowRegistry::GetInstance();
  if (registry->IsWindowOpen(key)) {
    registry->ActivateWindow(key);
    return;
  }
  HWND window = nullptr;
  if (code == 5) {
    const bool unowned = params.dialog_option == ui_webViewWrapper::kKindResizable;
    auto* wnd = new ui_webViewWrapper(params.dialog_option, ::Utf8ToWide(params.text), L"");
    // On failure the wrapper has to be deleted here, unlike the WebBrowser below, which frees
    // itself. A resizable window gets no owner, so the main window can be placed in front of it.
    if (!wnd->Create(unowned ? nullptr : m_hWnd, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) {
      delete wnd;
      return;
    }
    wnd->SetWindowName(name);
    wnd->m_pDelegate = this;
    wnd->m_hNotifyWnd = m_hWnd;
    window = wnd->GetHWND();
  } else {
    // A popup browser gets minimise and maximise; the others a close button.
    auto* wnd = new WebBrowser(params.text, code == 9 ? 1 : 0);
    if (code == 7) {
      if (!wnd->Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0)) return;  // freed itself
    } else if (!wnd->OpenWindow(nullptr, params.width, params.height)) {
      return;
    }
    if (code == 9 && params.popup) wnd->ShowMaximized();
    wnd->SetWindowName(name);
    wnd->SetDelegate(this);
    wnd->SetNotifyWindow(m_hWnd);
    window = wnd->GetHWND();
  }
  // Codes 9 and 12 were given their size by OpenWindow and are not placed again.
  if (code == 5 || code == 7) {
    PlaceDialog(window, params.width, params.height);
    ::ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
  }
  registry->RegisterWindow(window, key);
}

void ui_main::PlaceDialog(HWND window, int width, int height) {
  SIZE size = web_call::PageWindowSize(width, height, SIZE{kWidth, kHeight});
  RECT main{};
  GetWindowRect(m_hWnd, &main);
  // The test is on the width the page asked for, not on the computed size. Wide pages are centred
  // on the screen. Narrower ones are centred across the main window: with edges at 200 and 1400
  // and a width of 600, x is 200 + 300 = 500.
  if (width > 999) {
    MoveWindow(window, 0, 0, size.cx, size.cy, FALSE);
    CenterOnScreen(window);
  } else {
    const int x = main.left + ((main.right - main.left) - size.cx) / 2;
    MoveWindow(window, x, main.top + kDialogTopOffset, size.cx, size.cy, TRUE);
  }
}

// Works from the window's current size, so it must be called after sizing. The work area leaves
// out the taskbar.
void ui_main::CenterOnScreen(HWND window) {
  RECT r{}, work{};
  GetWindowRect(window, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = r.right - r.left, h = r.bottom - r.top;
  MoveWindow(window, work.left + ((work.right - work.left) - w) / 2, work.top + ((work.bottom - work.top) - h) / 2, w,
             h, TRUE);
}

// Code 10 reuses the window made in InitWindow and lets it hide when it loses activation. Code 11
// has a second window, made on first use and kept; a failed creation resets the pointer so the
// next call tries again.
void ui_main::OpenSideWindow(int code, const std::string& url) {
  CrystalWebViewWnd* side = m_pSideWebWnd;
  if (code == 10) {
    if (!side) return;
    side->m_bHideOnDeactivate = true;
    side->LoadUrl(url);
  } else {
    if (!m_pSideWebWnd2) {
      m_pSideWebWnd2 = new CrystalWebViewWnd();
      m_pSideWebWnd2->LoadUrl(url);
      if (!m_pSideWebWnd2->Create(m_hWnd, L"newDialog3", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) {
        m_pSideWebWnd2 = nullptr;
        return;
      }
      m_pSideWebWnd2->ShowCornerButtons();
    }
    side = m_pSideWebWnd2;
    side->LoadUrl(url);
    side->ShowCornerButtons();
  }
  RECT main{};
  GetWindowRect(m_hWnd, &main);
  MoveWindow(side->GetHWND(), main.left + kSideWindowLeft, main.top, (main.right - main.left) - kSideWindowLeft,
             main.bottom - main.top, code == 11);
  side->ShowWindow(true, true);
}

void ui_main::OpenReplay(const std::string& course_id) {
  LOG(INFO) << "startReplay course_id: " << course_id;
  const ReplayOpener opener(course_id);
  std::string message;
  if (!opener.OpenReplayWindow(message)) ShowReplayFailure(m_hWnd, message);
}

void ui_main::OpenHomework(const std::string& course_id, const std::string& homework_id, const std::string& extra) {
  WindowRegistry* registry = WindowRegistry::GetInstance();
  if (registry->IsWindowOpen(kHomeworkWindow)) {
    registry->ActivateWindow(kHomeworkWindow);
    return;
  }
  // The main window hears the marking's notices; the window itself is unowned.
  auto* window = new ui_mark_homework(m_hWnd);
  // The homework is requested before any window exists, so a failure needs only a toast and a
  // plain delete. After Create has been tried the object frees itself and must not be deleted
  // here.
  if (!window->OnHomeworkDetail(course_id, homework_id)) {
    ShowToast("作业信息获取失败!");
    delete window;
    return;
  }
  window->SetDelegate(this, extra);
  BiReporter::GetInstance().ReportWithArgs("correct_homework_pv", {{"cid", g_course_info.course_id}});
  HWND hwnd = window->Create(nullptr, L"mark", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
  if (!hwnd) return;  // the window freed itself
  window->CenterWindow();
  registry->RegisterWindow(hwnd, kHomeworkWindow);
}

void ui_main::OpenNotes(const std::string& course_id) {
  m_strNotesCourseId = course_id;
  WindowRegistry* registry = WindowRegistry::GetInstance();
  if (registry->IsWindowOpen(kNotesWindow)) {
    registry->ActivateWindow(kNotesWindow);
    return;
  }
  // Only asks for the notes. The window handle goes with the request, so the answer comes back to
  // this window as a message.
  if (!g_http_business.req_get_student_notes_info(m_hWnd, course_id)) LOG(ERROR) << "notes info request not sent";
}

void ui_main::OnMessage(std::string text) { OnPushMessage(std::move(text)); }

void ui_main::OnPushMessage(std::string text) {
  LOG(INFO) << "push message: " << text;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  // Anything but a non-empty object is dropped here, because looking up a member by name in an
  // array or a plain value is an error in JsonCpp.
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject() || root.empty()) {
    LOG(ERROR) << "can not parse json:" << text;
    return;
  }
  // Accepts numbers as well as strings, so an id of 7 is stored as "7". A null or missing member
  // returns false without a log entry, other types with one.
  auto text_member = [&](const char* key, std::string* out) {
    const Json::Value& v = root[key];
    if (v.isNull()) return false;
    if (!v.isString() && !v.isNumeric()) {
      LOG(ERROR) << "push message: \"" << key << "\" is not a text";
      return false;
    }
    *out = v.asString();
    return true;
  };
  std::string type;
  if (!root["type"].isString()) {
    LOG(ERROR) << "push message without a text type: " << text;
    return;
  }
  type = root["type"].asString();
  if (type != "replay" && type != "correct") return;
  std::string course_id;
  // Both spellings are accepted, and course_id wins if it is not null. With neither present the id
  // stays empty and the command is still posted, while an id of the wrong type drops the whole
  // message.
  const char* course_key = !root["course_id"].isNull() ? "course_id" : "courseId";
  if (!root[course_key].isNull() && !text_member(course_key, &course_id)) return;
  auto* params = new WebCommandParams();
  params->text = course_id;
  // The record has not been handed over yet, so it must be deleted on this exit.
  if (type == "correct" && !root["hw_id"].isNull() && !text_member("hw_id", &params->text3)) {
    delete params;
    return;
  }
  // Posted, so the window opens on the main window's thread. A push with type "correct", courseId
  // 7 and hw_id "12" becomes code 6 with text "7" and text3 "12", and ends in OpenHomework.
  PostWebCommand(m_hWnd, kWebCommandMessage, type == "replay" ? 3 : 6, params);
}

void ui_main::OnSetAddress(const std::string& url) { LOG(INFO) << "Load URL: " << Utf8ToAnsi(url); }

void ui_main::OnSetTitle(const std::string& title) { LOG(INFO) << "SetTitle: " << Utf8ToAnsi(title); }

void ui_main::OnBrowserClosed() {
  // The exchange clears the mark as it reads it, so one held close is repeated once; a browser
  // that ends without a held close posts nothing.
  LOG(INFO) << "main page browser closed";
  // A close held for the browser goes through now.
  if (m_bCloseHeld.exchange(false)) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

// Translates a page call into a numbered command for OnWebCommand and does no window work itself.
// The posted record carries its own copies of the arguments and is freed by the receiver, or by
// OnFinalMessage if it is never read. Unknown names are ignored.
void ui_main::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  const size_t n = ArgCount(args);
  auto post = [&](int code, WebCommandParams* params) { PostWebCommand(m_hWnd, kWebCommandMessage, code, params); };
  if (name == "openUrlBrowser" || name == "openUrl") {
    if (n != 1) {
      LOG(WARNING) << name << " args error";
      return;
    }
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    post(0, p);
  } else if (name == "newDialog2") {
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    p->width = IntArg(args, 1);
    p->height = IntArg(args, 2);
    post(7, p);
  } else if (name == "newDialog3") {
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    post(11, p);
  } else if (name == "newDialog") {
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    p->width = IntArg(args, 1);
    p->height = IntArg(args, 2);
    p->dialog_option = 0;
    // The fourth argument is read only when four or five were passed, and the fifth only with
    // exactly five. Otherwise dialog_option keeps the 0 set above.
    if (n == 4 || n == 5) p->text3 = StringArg(args, 3);
    if (n == 5) p->dialog_option = IntArg(args, 4);
    post(5, p);
  } else if (name == "timetables") {
    if (n != 1) return;
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    post(10, p);
  } else if (name == "closeDialog" || name == "startClass" || name == "startReplay") {
    // Only the first argument is required. For startClass the missing second and third become
    // empty strings.
    if (n < 1) {
      LOG(WARNING) << name << " args error";
      return;
    }
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    if (name == "startClass") {
      p->text2 = StringArg(args, 1);
      p->text3 = StringArg(args, 2);
    }
    post(name == "closeDialog" ? 1 : name == "startClass" ? 2 : 3, p);
  } else if (name == "correct") {
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    p->text3 = StringArg(args, 1);
    p->text2 = StringArg(args, 2);
    post(6, p);
  } else if (name == "reload") {
    post(4, new WebCommandParams());
  } else if (name == "log") {
    for (size_t i = 0; i < n; ++i) {
      LOG(INFO) << std::string(42, '.');
      LOG(INFO) << "console.log:" << StringArg(args, i);
      LOG(INFO) << std::string(42, '.');
    }
  } else if (name == "newPopupBrowser") {
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    p->width = IntArg(args, 1);
    p->height = IntArg(args, 2);
    p->popup = BoolArg(args, 3) ? 1 : 0;
    p->text3 = StringArg(args, 4);
    post(9, p);
  } else if (name == "sendMessage") {
    std::string message = StringArg(args, 0);
    if (message == "SEND_SCRIPT_LOAD_ERROR") {
      // Claims one of kMaxScriptReloads reloads without a lock. If another thread raises the
      // counter from 2 to 3 first, the exchange fails, count becomes 3 and the limit is tested
      // again. After the loop count holds the value before the increment, so a value below the
      // limit means this call won a reload.
      int count = m_nScriptLoadErrors.load();
      while (count < kMaxScriptReloads && !m_nScriptLoadErrors.compare_exchange_weak(count, count + 1)) {
      }
      if (count < kMaxScriptReloads) {
        LOG(INFO) << "SEND_SCRIPT_LOAD_ERROR";
        std::lock_guard<std::mutex> g(m_viewLock);
        if (m_pWebView) m_pWebView->Reload();
      }
    } else if (message == "H5_ONLOAD") {
      post(14, new WebCommandParams());
    }
  } else if (name == "commonDialog") {
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    p->width = IntArg(args, 1);
    p->height = IntArg(args, 2);
    post(12, p);
  } else if (name == "comment") {
    auto* p = new WebCommandParams();
    p->text = StringArg(args, 0);
    p->text3 = StringArg(args, 1);
    post(13, p);
  }
}

// --- Web windows and feedback ---------------------------------------------------

void ui_main::TellWindowClosed(const std::string& window_name) {
  // The page is told twice, by a process message and by a script call. The inner block must end
  // before RunWindowClosed, which takes m_viewLock again: a std::mutex locked twice by one thread
  // would deadlock.
  std::string utf8 = AnsiToUtf8(window_name);
  {
    std::lock_guard<std::mutex> g(m_viewLock);
    if (!m_pWebView) return;
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetString(0, utf8);
    m_pWebView->SendProcessMessage("send_message", args);
  }
  RunWindowClosed({{"window_name", utf8}});
}

void ui_main::RunWindowClosed(const std::vector<std::pair<std::string, std::string>>& members) {
  // Builds the argument of the script call as an object literal. A comma goes in once the text is
  // longer than the opening brace, and names and values are both written as quoted literals, so
  // quotes in an address cannot end the string early.
  std::string object = "{";
  for (const auto& [key, text] : members)
    object += (object.size() > 1 ? "," : "") + JsonStringLiteral(key) + ":" + JsonStringLiteral(text);
  object += "}";
  std::lock_guard<std::mutex> g(m_viewLock);
  if (m_pWebView) m_pWebView->ExecuteJavaScript("window.onWindowClosed(" + object + ")");
}

void ui_main::OnWindowClosed(const std::string& window_name, const std::string& url) {
  // A "notation" window also reports its address and has its name converted from the ANSI code
  // page. Other names are passed on unchanged and without the address.
  if (window_name == "notation")
    RunWindowClosed({{"url", url}, {"window_name", AnsiToUtf8(window_name)}});
  else
    RunWindowClosed({{"window_name", window_name}});
}

void ui_main::OnWindowClosedWithParams(const std::string& window_name, const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, std::string>> members{{"window_name", window_name}};
  // Texts become numbered members in order: two texts arrive in the page as param0 and param1
  // beside window_name.
  for (size_t i = 0; i < texts.size(); ++i) members.emplace_back("param" + std::to_string(i), texts[i]);
  RunWindowClosed(members);
}

void ui_main::OnBrowserWindowClosed(std::string window_name) { TellWindowClosed(window_name); }

void ui_main::OnWrapperWindowClosed(std::string window_name) { TellWindowClosed(window_name); }

// The form's text is converted to ANSI first and the finished JSON to UTF-8 in one go. Putting
// UTF-8 text into the body would convert it twice. Without a form the suggestion is sent empty.
void ui_main::OnFeedbackCommit() {
  Json::Value body(Json::objectValue);
  body["cur_version"] = GetOwnFileVersionText();
  body["app_id"] = "4";
  body["suggestion"] = m_pFeedbackWnd ? WideToAnsi(m_pFeedbackWnd->GetFeedbackText()) : std::string();
  if (!g_http_business.req_feedback(10, m_hWnd, 0, AnsiToUtf8(WriteJsonCompact(body))))
    LOG(ERROR) << "feedback request not sent";
}

// A debug.txt beside the executable is enough; its content is not read. InitWindow then makes the
// debug button visible.
bool IsDebugFilePresent() { return FileExists(GetExeDirectory() + "/debug.txt"); }
