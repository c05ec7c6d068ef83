#include "windows/CrystalWebViewWnd.h"

#include <glog/logging.h>

#include "web_browser/ClientHandler.h"
#include "windows/BrowserManager.h"
#include "windows/UIMessage.h"
#include "common/queued_records.h"
#include "web_browser/web_call_args.h"

using namespace DuiLib;

void CrystalWebViewWnd::LoadUrl(const std::string& url) {
  m_url = url;
  if (m_pWebView) m_pWebView->LoadUrl(url);
}

void CrystalWebViewWnd::ShowCornerButtons() {
  if (!m_pCorner) return;
  ::ShowWindow(m_pCorner->GetHWND(), SW_SHOWNOACTIVATE);
  InvalidateRect(m_pCorner->GetHWND(), nullptr, FALSE);
}

void CrystalWebViewWnd::InitWindow() {
  if (m_url.empty()) m_url = "about:blank";
  m_pWebView = new WebView(this, m_url);
  if (!m_pWebView->Create(m_hWnd, L"", WebView::kChildStyle, 0)) {
    LOG(ERROR) << "web view not created: " << m_url;
    m_pWebView = nullptr;
  }
  m_pCorner = new TopRightCornerWnd(this);
  if (m_pCorner->Create(m_hWnd, L"", WS_OVERLAPPED, 0)) {
    m_pCorner->UseReturnButton();
    // An overlapped window keeps to its tracking size: the strip is smaller.
    m_pCorner->m_PaintManager.SetMinInfo(kReturnWidth, kReturnHeight);
  } else {
    delete m_pCorner;
    m_pCorner = nullptr;
  }
  Layout();
}

void CrystalWebViewWnd::Layout() {
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (m_pWebView) {
    MoveWindow(m_pWebView->GetHWND(), 0, 0, client.right - client.left - 3, client.bottom - client.top - 3, TRUE);
  }
  if (m_pCorner) {
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    MoveWindow(m_pCorner->GetHWND(), rc.left + kCornerOffset, rc.top + kCornerOffset, kReturnWidth, kReturnHeight,
               TRUE);
  }
}

void CrystalWebViewWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) Layout();
  WindowImplBase::Notify(msg);
}

LRESULT CrystalWebViewWnd::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  Layout();
  return WindowImplBase::OnSize(uMsg, wParam, lParam, bHandled);
}

void CrystalWebViewWnd::OnCloseClick() {
  ShowWindow(false, false);
  if (m_pCorner) m_pCorner->ShowWindow(false, false);
}

LRESULT CrystalWebViewWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  switch (uMsg) {
    case WM_MOVE:
      Layout();
      break;
    case kReloadMessage:
      if (m_pWebView) m_pWebView->Reload();
      return 0;
    case kUIMessage: {
      auto* message = reinterpret_cast<UIMessage*>(wParam);
      if (!message) return 0;
      if (message->receiver) {
        message->receiver->OnUIMessage(message);
      } else {
        delete message;
      }
      return 0;
    }
    case kBrowserGoneMessage:
      PostMessage(WM_CLOSE, wParam, 0);
      return 0;
    case WM_ACTIVATE:
      // The return button goes with the window: alone it would float over
      // whatever is below.
      if (LOWORD(wParam) == WA_INACTIVE && m_bHideOnDeactivate) OnCloseClick();
      break;
    default:
      break;
  }
  bHandled = FALSE;
  return 0;
}

LRESULT CrystalWebViewWnd::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // The window stays until the browser it closes has ended; then the close
  // comes again and goes through.
  bHandled = FALSE;
  if (!m_pWebView || !m_pWebView->CloseBrowser()) return 0;
  std::lock_guard<std::mutex> g(m_marksLock);
  if (m_bBrowserClosed) return 0;
  m_bCloseWaiting = true;
  m_closeCode = wParam;
  bHandled = TRUE;
  return 0;
}

void CrystalWebViewWnd::OnSetAddress(const std::string& url) { LOG(INFO) << "Set Address: " << url; }

void CrystalWebViewWnd::OnSetTitle(const std::string& title) { LOG(WARNING) << "Set Title:" << title; }

void CrystalWebViewWnd::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name == "closeDialog") {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  } else if (name == "openUrlBrowser") {
    client::OpenInSystemBrowser(web_call::Text(args, 0));
  }
  BrowserManager::GetInstance()->PostUIMessage(name, args, m_hWnd);
}

void CrystalWebViewWnd::OnBrowserClosed() {
  std::lock_guard<std::mutex> g(m_marksLock);
  m_bBrowserClosed = true;
  if (m_bCloseWaiting) ::PostMessageW(m_hWnd, kBrowserGoneMessage, m_closeCode, 0);
}

void CrystalWebViewWnd::OnFinalMessage(HWND hWnd) {
  // Commands the page asked for and the window never ran go with it.
  FreeQueuedRecords(hWnd, kUIMessage, kUIMessage,
                    [](const MSG& m) { delete reinterpret_cast<UIMessage*>(m.wParam); });
  WindowImplBase::OnFinalMessage(hWnd);
  // The view's window went first (children go first) and reports nothing
  // after that, so no call of it can still come: this end is the last.
  delete this;
}
