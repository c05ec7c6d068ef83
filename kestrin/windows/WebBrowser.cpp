/*
 * Hosts one web page in a frame window with a title bar window laid over it. Bridge calls reach
 * OnJsCall on the runtime's thread, which posts window work to this window, and
 * HandleCustomMessage does it on the kit's thread. Posted records belong to whoever takes them
 * from the queue, and OnFinalMessage frees those left over. Closing takes two rounds: OnClose asks
 * the browser to end, OnBrowserClosed posts the close again, and the object is freed once both
 * ends are marked.
 */
#include "windows/WebBrowser.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "HttpRequestWrapper.h"
#include "WindowRegistry.h"
#include "web_browser/ClientHandler.h"
#include "windows/WebCommandParams.h"
#include "common/queued_records.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

namespace {

// The size of "web_browser.xml", for a page that asks for none.
constexpr int kLayoutWidth = 1024;
constexpr int kLayoutHeight = 720;
constexpr DWORD kPopupStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;

// Bridge arguments the page left out or gave another type read as empty
// text, 0 or false.
std::string StringArg(const CefRefPtr<CefListValue>& args, size_t i) {
  return args && i < args->GetSize() && args->GetType(i) == VTYPE_STRING ? args->GetString(i).ToString()
                                                                          : std::string();
}

// A number with a fraction arrives as VTYPE_DOUBLE, not VTYPE_INT, so it reads as 0. For a width
// or height that means the layout's size.
int IntArg(const CefRefPtr<CefListValue>& args, size_t i) {
  return args && i < args->GetSize() && args->GetType(i) == VTYPE_INT ? args->GetInt(i) : 0;
}

bool BoolArg(const CefRefPtr<CefListValue>& args, size_t i) {
  return args && i < args->GetSize() && args->GetType(i) == VTYPE_BOOL && args->GetBool(i);
}

size_t ArgCount(const CefRefPtr<CefListValue>& args) { return args ? args->GetSize() : 0; }

// With a work width of 1920, a wanted 0 gives the layout's 1024 and a wanted 3000 gives 1920. A
// work size of 0 means it is unknown, and nothing is clamped.
int FitSize(int wanted, int layout, int work) {
  if (wanted < 1) wanted = layout;
  return work > 0 ? std::min(wanted, work) : wanted;
}

}  // namespace

WebBrowser::WebBrowser(std::string start_url, int title_bar_mode)
    : m_strStartUrl(std::move(start_url)), m_nTitleBarMode(title_bar_mode) {}

WebBrowser::~WebBrowser() = default;

WebBrowser* WebBrowser::Open(HWND owner, const std::string& url, int title_bar_mode, int width, int height) {
  auto* browser = new WebBrowser(url, title_bar_mode);
  // After a failure the object is gone already, so the pointer must not be touched again, not even
  // to delete it.
  return browser->OpenWindow(owner, width, height) ? browser : nullptr;
}

bool WebBrowser::OpenWindow(HWND owner, int width, int height) {
  // Stays all zero when the system call fails, which FitSize takes as no limit.
  RECT work{0, 0, 0, 0};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  width = FitSize(width, kLayoutWidth, work.right - work.left);
  height = FitSize(height, kLayoutHeight, work.bottom - work.top);
  // A window that fails in its creation has freed itself already.
  if (!Create(owner, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, width, height)) return false;
  ShowWindow(true, true);
  MoveWindow(m_hWnd, 0, 0, width, height, TRUE);
  CenterWindow();
  return true;
}

WebBrowser* WebBrowser::OpenDialog(HWND owner, const std::string& url, int width, int height) {
  return Open(owner, url, 0, width, height);
}

void WebBrowser::ShowMaximized() {
  // The maximise comes from here and not from a click on the bar, so the bar has to be told to
  // show its restore button. In mode 2 there is no bar.
  if (m_pTitleBar) m_pTitleBar->ShowRestore();
  OnTitleBarMaximize();
}

void WebBrowser::InitWindow() {
  SetIcon(107);
  m_pMinBtn = m_PaintManager.FindControl(L"btnMin");
  m_pMaxBtn = m_PaintManager.FindControl(L"btnMax");
  m_pRestoreBtn = m_PaintManager.FindControl(L"btnRestore");
  m_pCloseBtn = m_PaintManager.FindControl(L"btnClose");
  LOG(INFO) << "WebBrowser with start page: " << m_strStartUrl;
  // The view is created as a child of this window, so it is destroyed before this window's final
  // message. OnFinalMessage relies on that order.
  m_pWebView = new WebView(this, m_strStartUrl);
  m_pWebView->Create(m_hWnd, L"", WebView::kChildStyle, 0);
  // Mode 2 leaves m_pTitleBar null, so code that uses it has to test it first.
  if (m_nTitleBarMode != 2) {
    m_pTitleBar = new TitleBarEx(this, m_nTitleBarMode);
    m_pTitleBar->Create(m_hWnd, L"", kPopupStyle, 0);
  }
  // The snapshot's messages and upload replies come back to this window, so it needs the handle
  // before a capture can start.
  m_snip.owner_window = m_hWnd;
  m_pToast = new ui_toast_wnd(m_hWnd);
  m_pToast->Create(m_hWnd, L"", kPopupStyle, 0);
  m_pToast->SetIconVisible(false);
}

void WebBrowser::Notify(TNotifyUI& msg) {
  // The layout's own button lies under the page: clicks do nothing.
  if (msg.sType == DUI_MSGTYPE_CLICK) return;
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // Places the bar before it is shown, so it does not appear elsewhere first and then jump.
    LayOut();
    if (m_pTitleBar) m_pTitleBar->ShowWindow(true, true);
    return;
  }
  WindowImplBase::Notify(msg);
}

// The view is a child and is placed from (0, 0); the bar is a popup and is placed in screen
// coordinates. A window at (100, 50) that is 800 wide gets its bar at (100, 50) with 800 x 40. A
// minimised window is skipped, as its rectangle is not its real place or size.
void WebBrowser::LayOut() {
  if (!IsWindow(m_hWnd) || IsIconic(m_hWnd)) return;
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  int width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (m_pWebView && IsWindow(m_pWebView->GetHWND())) MoveWindow(m_pWebView->GetHWND(), 0, 0, width, height - 1, TRUE);
  if (!m_pTitleBar || !IsWindow(m_pTitleBar->GetHWND())) return;
  // The bar's own move comes back through OnTitleBarMoved: move it only
  // when it is elsewhere, so the two windows settle.
  RECT bar;
  GetWindowRect(m_pTitleBar->GetHWND(), &bar);
  if (bar.left != rc.left || bar.top != rc.top || bar.right - bar.left != width ||
      bar.bottom - bar.top != kTitleBarHeight) {
    MoveWindow(m_pTitleBar->GetHWND(), rc.left, rc.top, width, kTitleBarHeight, TRUE);
  }
}

void WebBrowser::Drag(int dx, int dy) {
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  // The zeros for the size are ignored because of SWP_NOSIZE. The move raises WM_MOVE, and LayOut
  // then brings the bar along.
  SetWindowPos(m_hWnd, nullptr, rc.left + dx, rc.top + dy, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

LRESULT WebBrowser::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = TRUE;
  switch (uMsg) {
    case WM_SIZE:
    case WM_MOVE:
      LayOut();
      // The kit must see size and move messages too, so they are passed on after the layout.
      bHandled = FALSE;
      return 0;
    case kDragMessage:
      // The way back through intptr_t keeps the sign: an offset of -5 posted as an unsigned WPARAM
      // comes out as -5 again.
      Drag(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
      return 0;
    case WM_HTTP_RESPONSE: {
      // The window's requests are its snapshot's uploads.
      std::unique_ptr<HttpRequestResult> result(reinterpret_cast<HttpRequestResult*>(lParam));
      const bool inserted = m_snip.OnUploadResult(result.get());
      if (m_pToast) m_pToast->ShowText(36, inserted ? L"插入成功" : L"截图上传失败");
      return 0;
    }
    case CourseWareSnip::kCapturedMessage: {
      std::unique_ptr<CourseWareSnip::Capture> capture(reinterpret_cast<CourseWareSnip::Capture*>(lParam));
      if (capture) m_snip.OnCaptured(*capture);
      return 0;
    }
    case kStartScreenshotMessage:
      // The view is handed over just when the page named the operation itself; otherwise the
      // snapshot keeps the view it had.
      if (lParam) m_snip.web_view = m_pWebView;
      if (!m_snip.StartScreenshot(static_cast<int>(wParam))) LOG(WARNING) << "screenshot not started";
      return 0;
    case kOpenDialogMessage: {
      std::unique_ptr<WebCommandParams> params(reinterpret_cast<WebCommandParams*>(lParam));
      if (params) OpenDialog(m_hWnd, params->text, params->width, params->height);
      return 0;
    }
    case kOpenPopupMessage: {
      std::unique_ptr<WebCommandParams> params(reinterpret_cast<WebCommandParams*>(lParam));
      if (!params) return 0;
      // Mode 1 popup. The pointer may be null, so maximising and naming wait for the check.
      WebBrowser* popup = Open(m_hWnd, params->text, 1, params->width, params->height);
      if (!popup) return 0;
      if (params->popup) popup->ShowMaximized();
      // The name decides who hears of the close: with one it is the delegate, with an empty one
      // the notify window.
      popup->SetWindowName(params->text3);
      return 0;
    }
    default:
      bHandled = FALSE;
      return 0;
  }
}

// CloseBrowser returning true means that the browser still has to end, so this WM_CLOSE is
// swallowed. The one posted by OnBrowserClosed finds no browser to wait for and goes on to the
// kit.
LRESULT WebBrowser::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The page's unload handlers run first; the browser's end closes the
  // window (OnBrowserClosed).
  if (m_pWebView && m_pWebView->CloseBrowser()) {
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void WebBrowser::OnFinalMessage(HWND hWnd) {
  // Records posted to the window that its loop never read go with it.
  FreeQueuedRecords(hWnd, kOpenDialogMessage, kOpenPopupMessage,
                    [](const MSG& m) { delete reinterpret_cast<WebCommandParams*>(m.lParam); });
  FreeQueuedRecords(hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [](const MSG& m) { delete reinterpret_cast<HttpRequestResult*>(m.lParam); });
  FreeQueuedRecords(hWnd, CourseWareSnip::kCapturedMessage, CourseWareSnip::kCapturedMessage,
                    [](const MSG& m) { delete reinterpret_cast<CourseWareSnip::Capture*>(m.lParam); });
  // The snapshot must not reach for the view or the window from here on, since both windows are
  // gone.
  m_snip.web_view = nullptr;
  m_snip.owner_window = nullptr;
  if (m_strWindowName.empty()) {
    // Sent, not posted: the receiver has handled the reload before this object goes on to free
    // itself.
    if (m_hNotifyWnd && IsWindow(m_hNotifyWnd)) ::SendMessageW(m_hNotifyWnd, kReloadPageMessage, 0, 0);
  } else if (m_pDelegate) {
    m_pDelegate->OnBrowserWindowClosed(m_strWindowName);
  }
  WindowImplBase::OnFinalMessage(hWnd);
  // True when the browser ended first. Otherwise the second call sets the browser's mark in its
  // place, and that completes the pair.
  bool free = MarkFinished(true);
  // The view's window went before this one and let go of its delegate:
  // a browser that has not reported its end by now never will.
  if (!free) free = MarkFinished(false);
  if (free) Free();
}

// Runs on the runtime's thread. The close is posted before this side sets its mark, because once
// the mark is set the window's thread may free the object.
void WebBrowser::OnBrowserClosed() {
  bool window_finished;
  {
    std::lock_guard<std::mutex> g(m_marksLock);
    window_finished = m_bWindowFinished;
  }
  // The close that waited for the browser goes through now.
  if (!window_finished) PostMessage(WM_CLOSE);
  if (MarkFinished(false)) Free();
}

// The two marks come from two threads, so the lock covers both the setting and the test. Whoever
// sets the second mark gets true and frees; setting a mark again gives false, so the object is not
// freed twice.
bool WebBrowser::MarkFinished(bool window) {
  std::lock_guard<std::mutex> g(m_marksLock);
  bool& mark = window ? m_bWindowFinished : m_bBrowserFinished;
  if (mark) return false;
  mark = true;
  return m_bWindowFinished && m_bBrowserFinished;
}

void WebBrowser::Free() {
  // Comes before the delete because the registry is keyed by m_strStartUrl, which dies with the
  // object.
  WindowRegistry::GetInstance()->UnregisterWindow(m_strStartUrl);
  delete this;
}

void WebBrowser::OnSetAddress(const std::string& url) {
  LOG(INFO) << "Set Address: " << url;
  m_strCurrentUrl = url;
  // The promise to handle the close was the former page's; a new page has to make it again, or the
  // title bar closes the window directly.
  m_bPageHandlesClose = false;
}

void WebBrowser::OnSetTitle(const std::string& title) { LOG(WARNING) << "Set Title:" << title; }

// Runs on the runtime's thread, so windows are not created or moved here: the request is posted
// and the kit's thread acts on it. Names that match no branch are ignored.
void WebBrowser::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name == "closeDialog" || name == "close") {
    PostMessage(WM_CLOSE);
  } else if (name == "openUrlBrowser") {
    std::string url = StringArg(args, 0);
    LOG(INFO) << "openUrlBrowser: " << url;
    client::OpenInSystemBrowser(url);
  } else if (name == "newDialog2") {
    // Exactly three arguments are accepted here, while newPopupBrowser reads missing ones as empty
    // or 0.
    if (ArgCount(args) != 3) {
      LOG(WARNING) << "newDialog2 args error";
      return;
    }
    auto* params = new WebCommandParams();
    params->text = StringArg(args, 0);
    params->width = IntArg(args, 1);
    params->height = IntArg(args, 2);
    // Owns the record from here on, also when the post fails, so it must not be used after this
    // call.
    PostWebCommand(m_hWnd, kOpenDialogMessage, 0, params);
  } else if (name == "newPopupBrowser") {
    auto* params = new WebCommandParams();
    params->text = StringArg(args, 0);
    params->width = IntArg(args, 1);
    params->height = IntArg(args, 2);
    params->popup = BoolArg(args, 3) ? 1 : 0;
    if (ArgCount(args) > 4) params->text3 = StringArg(args, 4);
    PostWebCommand(m_hWnd, kOpenPopupMessage, 0, params);
  } else if (name == "sendMessage") {
    OnSendMessage(args);
  } else if (name == "minimize") {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE);
  } else if (name == "maximize") {
    PostMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
  } else if (name == "restore") {
    PostMessage(WM_SYSCOMMAND, SC_RESTORE);
  } else if (name == "drag") {
    PostMessage(kDragMessage, static_cast<WPARAM>(static_cast<intptr_t>(IntArg(args, 0))),
                static_cast<LPARAM>(IntArg(args, 1)));
  }
}

void WebBrowser::OnSendMessage(CefRefPtr<CefListValue> args) {
  const std::string command = StringArg(args, 0);
  if (command == "SEND_CLIENT_CLOSE") {
    // The page passes the text "true"; a real boolean would read as empty text and count as false.
    m_bPageHandlesClose = StringArg(args, 1) == "true";
  } else if (command == "SEND_SCRIPT_LOAD_ERROR") {
    // Stops a page whose script keeps failing from reloading without end. The count is per window
    // and a new address does not reset it.
    if (m_nScriptReloads >= kMaxScriptReloads) return;
    ++m_nScriptReloads;
    m_pWebView->Reload();
    LOG(INFO) << "SEND_SCRIPT_LOAD_ERROR";
  } else if (command == "SEND_PLAYER_EVENT") {
    const std::string event = StringArg(args, 1);
    if (event == "startScreenshot") {
      // The capture's window is the kit thread's.
      const bool given = args && ArgCount(args) > 2 && args->GetType(2) == VTYPE_INT;
      // Without an integer third argument the operation is 2 and lParam is 0, so the handler can
      // tell a default from a choice.
      PostMessage(kStartScreenshotMessage, static_cast<WPARAM>(given ? IntArg(args, 2) : 2), given ? 1 : 0);
    } else if (event == "getScreenshotResult") {
      m_snip.ReplyScreenshotResult(m_pWebView);
    }
  }
}

// The user drags the bar and the window follows. The comparison ends the exchange: once the
// corners agree, no further move is made.
void WebBrowser::OnTitleBarMoved(int left, int top) {
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  if (rc.left != left || rc.top != top) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    MoveWindow(m_hWnd, left, top, client.right - client.left, client.bottom - client.top, TRUE);
  }
  LayOut();
}

void WebBrowser::OnTitleBarMaximize() { SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE); }
void WebBrowser::OnTitleBarMinimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE); }
void WebBrowser::OnTitleBarRestore() { SendMessage(WM_SYSCOMMAND, SC_RESTORE); }

void WebBrowser::OnTitleBarClose() {
  // The window stays open here; it is the page that ends it later by calling "close" or
  // "closeDialog".
  if (m_bPageHandlesClose) {
    if (m_pWebView) m_pWebView->ExecuteJavaScript("window.zbl_bridge.sendMessage('HANDLE_CLIENT_CLOSE')");
    return;
  }
  Close(1);
}
