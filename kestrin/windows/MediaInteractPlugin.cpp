/*
 * Joins a web page and a transparent-to-the-classroom input layer into one window driven from two
 * sides. Teacher commands go straight to the web view, while the student's input arrives from the
 * writing area through OnMouseMessage and OnKeyRelay and is passed into the page, with pointer
 * actions also published to the teacher. Browser callbacks arrive on another thread, so they post
 * messages that HandleCustomMessage turns into control updates on the kit's thread. Closing takes
 * two endings, the window's and the browser's, and m_ends tracks them to decide when the object
 * may be freed.
 */
#include "windows/MediaInteractPlugin.h"

#include <glog/logging.h>

#include <memory>

#include "WindowRegistry.h"
#include "common/JsonRead.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

namespace {

constexpr int kHeaderHeight = 72;
constexpr DWORD kPopupStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;

// A teacher's number that is missing or no number reads 0.
int Coordinate(const Json::Value& event, const char* key) {
  // A fraction is cut towards zero, so 12.7 reads 12.
  const Json::Value& v = event.isObject() ? event[key] : Json::Value::null;
  return v.isNumeric() ? static_cast<int>(v.asDouble()) : 0;
}

}  // namespace

MediaInteractPlugin::MediaInteractPlugin(std::string start_page)
    : m_pPublisher(g_zone_wrapper.publisher), m_strStartPage(std::move(start_page)) {}

void MediaInteractPlugin::InitWindow() {
  SetIcon(107);
  m_pMinBtn = m_PaintManager.FindControl(L"btnMin");
  m_pMaxBtn = m_PaintManager.FindControl(L"btnMax");
  m_pRestoreBtn = m_PaintManager.FindControl(L"btnRestore");
  m_pCloseBtn = m_PaintManager.FindControl(L"btnClose");
  m_pBackBtn = m_PaintManager.FindControl(L"btn_back");
  m_pForwardBtn = m_PaintManager.FindControl(L"btn_forward");
  m_pReloadBtn = m_PaintManager.FindControl(L"btn_reload");
  m_pOpenBrowserBtn = m_PaintManager.FindControl(L"btn_open_browser");
  m_pTitle = m_PaintManager.FindControl(L"title");
  m_pUrlEdit = m_PaintManager.FindControl(L"url_edit");
  LOG(INFO) << "InitWebVewer with start page: " << m_strStartPage;

  m_pWebView = new WebView(this, m_strStartPage);
  if (!m_pWebView->Create(m_hWnd, L"", WebView::kChildStyle, 0)) {
    LOG(ERROR) << "media interaction: no web view";
    // The other methods test this pointer before use, so without a web view the window still opens
    // and page commands do nothing.
    m_pWebView = nullptr;
  }
  m_pWritingArea = new SuperClassView(1);
  // Host and zoom setting are in place before Create, so the writing area has them from its first
  // message.
  m_pWritingArea->host = this;
  m_pWritingArea->zoom_bar_enabled = false;
  // The layer over a page has none of the picture buttons to set up.
  if (!m_pWritingArea->Create(m_hWnd, L"", kPopupStyle, 0)) {
    LOG(ERROR) << "media interaction: no writing area";
    m_pWritingArea = nullptr;
    // The timer and the show below need the window handle that was not made.
    return;
  }
  // With no callback given, the writing area's own window gets a WM_TIMER about every 50 ms.
  SetTimer(m_pWritingArea->GetHWND(), 0, 50, nullptr);
  m_pWritingArea->ShowWindow(true, false);
}

// Gives both windows the same rectangle in different coordinates: the page is a child placed
// relative to this window, the writing area a popup placed on the screen. With this window at
// (100, 50) and 1026 by 840 in size, the page goes to (1, 72) and the writing area to (101, 122),
// both 1024 by 768. If the two drift apart, the student's clicks land in the wrong spot on the
// page.
void MediaInteractPlugin::LayOut() {
  if (!IsWindow(m_hWnd)) return;
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  const int width = rc.right - rc.left - 2, height = rc.bottom - rc.top - kHeaderHeight;
  if (m_pWebView && IsWindow(m_pWebView->GetHWND())) MoveWindow(m_pWebView->GetHWND(), 1, kHeaderHeight, width, height, TRUE);
  if (m_pWritingArea && IsWindow(m_pWritingArea->GetHWND()))
    MoveWindow(m_pWritingArea->GetHWND(), rc.left + 1, rc.top + kHeaderHeight, width, height, TRUE);
}

void MediaInteractPlugin::Notify(TNotifyUI& msg) {
  // The buttons only show the page's state.
  if (msg.sType == DUI_MSGTYPE_CLICK) return;
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // InitWindow creates both windows without placing them; this lays them out even if no size or
    // move message follows.
    LayOut();
    return;
  }
  WindowImplBase::Notify(msg);
}

void MediaInteractPlugin::ApplyOption(const Json::Value& command) {
  int option = -1;
  if (!command.isObject() || !json_read::Has(command, "option") || !json_read::Int(command, "option", &option))
    return;
  switch (option) {
    case 0: {
      std::string url;
      json_read::Text(command, "url", &url);
      LoadUrl(url);
      break;
    }
    case 1:
      if (m_pWebView) m_pWebView->GoBack();
      break;
    case 2:
      if (m_pWebView) m_pWebView->GoForward();
      break;
    case 3:
      if (m_pWebView) m_pWebView->Reload();
      break;
    default:
      break;
  }
}

void MediaInteractPlugin::ForwardMouseEvent(const Json::Value& event) {
  int message = 0, modifiers = 0;
  // An event without a message number is dropped, while missing modifiers or coordinates count as
  // 0.
  if (!event.isObject() || !json_read::Int(event, "message", &message)) return;
  json_read::Int(event, "modifiers", &modifiers);
  if (m_pWebView)
    m_pWebView->SendMouseEvent(static_cast<UINT>(message), Coordinate(event, "x"), Coordinate(event, "y"),
                               static_cast<WPARAM>(modifiers));
}

void MediaInteractPlugin::LoadUrl(std::string url) {
  if (m_pWebView) m_pWebView->LoadUrl(std::move(url));
}

void MediaInteractPlugin::OnMouseMessage(int msg, int wParam, int x, int y) {
  // The wheel reaches neither the page nor the teacher.
  if (msg == WM_MOUSEWHEEL) return;
  if (m_pWebView) m_pWebView->SendMouseEvent(static_cast<UINT>(msg), x, y, static_cast<WPARAM>(wParam));
  // A hover is the student's own; what the left button does the teacher
  // sees.
  if (msg == WM_MOUSEMOVE && !(wParam & MK_LBUTTON)) return;
  if (m_pPublisher)
    m_pPublisher->send_window_message(static_cast<unsigned>(msg), static_cast<float>(x), static_cast<float>(y),
                                      client::MouseEventFlags(static_cast<WPARAM>(wParam)));
}

void MediaInteractPlugin::OnKeyRelay(int message, int wParam, int lParam) {
  if (!m_pWebView) return;
  // The keys were typed into the writing area, so the browser is given focus before it gets them.
  m_pWebView->SetBrowserFocus(true);
  m_pWebView->SendKeyEvent(static_cast<UINT>(message), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

LRESULT MediaInteractPlugin::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Assumes the message is handled; the size, move and default cases take that back so that normal
  // processing still sees them.
  bHandled = TRUE;
  switch (uMsg) {
    case WM_SIZE:
    case WM_MOVE:
      LayOut();
      bHandled = FALSE;
      return 0;
    case kAddressMessage: {
      // Takes over the posted string, which is freed even when the edit control is missing. The
      // title and popup cases do the same.
      std::unique_ptr<std::string> url(reinterpret_cast<std::string*>(lParam));
      if (!url) return 0;
      if (m_pUrlEdit) m_pUrlEdit->SetText(::Utf8ToWide(*url).c_str());
      m_strCurrentUrl = *url;
      return 0;
    }
    case kTitleMessage: {
      std::unique_ptr<std::string> title(reinterpret_cast<std::string*>(lParam));
      if (m_pTitle && title) m_pTitle->SetText(::Utf8ToWide(*title).c_str());
      return 0;
    }
    case kPopupMessage: {
      std::unique_ptr<std::string> url(reinterpret_cast<std::string*>(lParam));
      // A link that asks for a new window opens in this same page instead.
      if (url) LoadUrl(*url);
      return 0;
    }
    case kLoadingMessage:
      // Unpacks the bits set in OnLoadingStateChange: 5 means loading and can go forward, but not
      // back.
      ShowLoadingState(wParam & 1, wParam & 2, wParam & 4);
      return 0;
    default:
      bHandled = FALSE;
      return 0;
  }
}

void MediaInteractPlugin::ShowLoadingState(bool loading, bool can_go_back, bool can_go_forward) {
  // A false leaves its button as it was.
  if (can_go_back && m_pBackBtn) m_pBackBtn->SetEnabled(true);
  if (can_go_forward && m_pForwardBtn) m_pForwardBtn->SetEnabled(true);
  if (loading && m_pReloadBtn) m_pReloadBtn->SetEnabled(true);
  // Sent for both values, so the teacher learns of the stop as well as the start.
  if (m_pPublisher) m_pPublisher->send_open_url(loading);
}

LRESULT MediaInteractPlugin::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The page's unload handlers run first; the browser's end closes the
  // window again (OnBrowserClosed). A browser still being made is waited
  // for.
  if (m_pWebView && (m_pWebView->CloseBrowser() || m_ends.WaitForBrowser(m_pWebView))) {
    // Skipping the base class keeps the window alive until the browser's side posts WM_CLOSE
    // again.
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void MediaInteractPlugin::OnFinalMessage(HWND hWnd) {
  // Strings still queued for this window will reach no handler and are freed here. kLoadingMessage
  // carries no pointer and needs no such care.
  for (UINT message : {kAddressMessage, kTitleMessage, kPopupMessage})
    FreeQueuedRecords(hWnd, message, message, [](const MSG& m) { delete reinterpret_cast<std::string*>(m.lParam); });
  // The writing area is this window's: its window goes with this one, the
  // object with it.
  if (m_pWritingArea) {
    if (IsWindow(m_pWritingArea->GetHWND())) DestroyWindow(m_pWritingArea->GetHWND());
    delete m_pWritingArea;
    m_pWritingArea = nullptr;
  }
  WindowImplBase::OnFinalMessage(hWnd);
  // Free deletes this object, so nothing may follow. When the result is false, OnBrowserClosed
  // frees it later.
  if (m_ends.MarkWindowAndBrowser()) Free();
}

void MediaInteractPlugin::Free() {
  // The start page is the registry key and a member of this object, so the entry is removed before
  // the delete.
  WindowRegistry::GetInstance()->UnregisterWindow(m_strStartPage);
  delete this;
}

void MediaInteractPlugin::OnSetAddress(const std::string& url) {
  LOG(INFO) << "Set Address: " << url;
  // The heap copy outlives this call and belongs to the message; the kit's thread frees it.
  PostRecord(m_hWnd, kAddressMessage, 0, new std::string(url));
}

void MediaInteractPlugin::OnSetTitle(const std::string& title) {
  LOG(WARNING) << "Set Title:" << title;
  PostRecord(m_hWnd, kTitleMessage, 0, new std::string(title));
}

void MediaInteractPlugin::OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) {
  // The publisher is the kit thread's: the state goes there, in order.
  if (IsWindow(m_hWnd))
    ::PostMessageW(m_hWnd, kLoadingMessage, (isLoading ? 1 : 0) | (canGoBack ? 2 : 0) | (canGoForward ? 4 : 0), 0);
}

bool MediaInteractPlugin::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                                        const CefString&, WindowOpenDisposition, bool, const CefPopupFeatures&,
                                        CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) {
  const std::string url = target_url.ToString();
  if (!url.empty()) PostRecord(m_hWnd, kPopupMessage, 0, new std::string(url));
  // True refuses the popup, as in CEF's callback of the same name; the posted address is loaded by
  // the kit's thread.
  return true;
}

void MediaInteractPlugin::OnBrowserCreated() {
  // Repeats a close that OnClose put off because the browser was still being made.
  if (m_ends.TakeWaitingClose()) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void MediaInteractPlugin::OnBrowserClosed() {
  m_ends.TakeWaitingClose();
  // The close that waited for the browser goes through now.
  if (!m_ends.WindowFinished()) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  // Marked last, because Free may delete the object and the lines above still use its members.
  if (m_ends.Mark(false)) Free();
}
