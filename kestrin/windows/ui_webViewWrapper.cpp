/*
 * Hosts a web page under a skinned title bar, with a loading toast for history playback pages.
 * What the page or browser reports through OnSetTitle, OnJsCall and OnBrowserClosed is mostly
 * posted to the window, and HandleCustomMessage acts on it there. m_marksLock guards what both
 * sides share: the pending title and the marks for closing. The window and its browser can end in
 * either order, so OnClose may hold a close back until OnBrowserClosed releases it. OnFinalMessage
 * tells the listener, frees queued records and deletes the object.
 */
#include "windows/ui_webViewWrapper.h"

#include <glog/logging.h>

#include <memory>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "common/string_util.h"
#include "web_browser/ClientHandler.h"
#include "windows/WebCommandParams.h"
#include "common/queued_records.h"
#include "windows/ui_loading_toast.h"
#include "web_browser/web_call_args.h"

using namespace DuiLib;

namespace {

constexpr SIZE kPlainLayoutSize{1024, 730};

void SetVisible(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

}  // namespace

ui_webViewWrapper::ui_webViewWrapper(int kind, std::wstring url, std::wstring title)
    : m_url(std::move(url)), m_title(std::move(title)), m_kind(kind) {
  LOG(INFO) << "url:" << WideToAnsi(m_url);
}

void ui_webViewWrapper::SetAutoClose() {
  LOG(INFO) << "need auto close:" << WideToAnsi(m_url);
  // In this code the mark does not close anything: it lets a click on the close button be reported
  // when the title also matches.
  m_autoClose = true;
}

CDuiString ui_webViewWrapper::GetSkinFile() {
  return m_kind == kKindFeedback ? L"ui_web_wrapper2.xml" : L"ui_web_wrapper_st.xml";
}

void ui_webViewWrapper::InitWindow() {
  if (!m_title.empty()) SetWindowTextW(m_hWnd, m_title.c_str());
  SetIcon(kIconResource);
  m_pBtnMin = m_PaintManager.FindControl(L"btnMin");
  m_pBtnMax = m_PaintManager.FindControl(L"btnMax");
  m_pBtnRestore = m_PaintManager.FindControl(L"btnRestore");
  m_pBtnClose = m_PaintManager.FindControl(L"btnClose");
  m_pTitle = m_PaintManager.FindControl(L"lbTitle");
  m_pLogo = m_PaintManager.FindControl(L"logo");
  m_pCaption = m_PaintManager.FindControl(L"window_caption");

  // The logo stands in for a title until there is one.
  SetVisible(m_pLogo, m_title.empty());
  if (m_pTitle) {
    if (!m_title.empty()) m_pTitle->SetText(m_title.c_str());
    m_pTitle->SetVisible(!m_title.empty());
  }
  // The feedback kind keeps the logo in place of the title even when one was given; ApplyTitle
  // repeats this for later titles.
  if (m_kind == kKindFeedback) {
    SetVisible(m_pTitle, false);
    SetVisible(m_pLogo, true);
  }
  if (m_kind != kKindResizable) {
    SetVisible(m_pBtnMin, false);
    SetVisible(m_pBtnRestore, false);
    SetVisible(m_pBtnMax, false);
  }

  m_pWebView = new WebView(this, ::WideToUtf8(m_url));
  if (!m_pWebView->Create(m_hWnd, L"", WebView::kChildStyle, 0)) {
    LOG(ERROR) << "web view not created: " << WideToAnsi(m_url);
    // With the pointer null, Layout skips the view and OnClose lets the window go without waiting
    // for a browser.
    m_pWebView = nullptr;
  } else {
    m_pWebView->ShowWindow(true, false);
  }

  std::string url = WideToAnsi(m_url);
  // Both parts must occur somewhere in the address; "player" alone brings no toast. The toast
  // stays until the page sends SEND_HISTORY_FINISH.
  if (url.find("player") != std::string::npos && url.find("is_history=true") != std::string::npos) {
    m_pLoadingToast = new ui_loading_toast();
    if (m_pLoadingToast->Create(m_hWnd, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) {
      m_pLoadingToast->ShowWindow(true, false);
    } else {
      // No window was made that could end the toast later, so it is freed here.
      delete m_pLoadingToast;
      m_pLoadingToast = nullptr;
    }
  }
  // The children were created without a size, so they are placed once both exist.
  Layout();
}

void ui_webViewWrapper::Layout() {
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  int width = rc.right - rc.left;
  int height = rc.bottom - rc.top - (kHeaderHeight + 1);
  if (m_pWebView && IsWindow(m_pWebView->GetHWND()))
    MoveWindow(m_pWebView->GetHWND(), 0, kHeaderHeight, width, height, FALSE);
  // The toast is centred across the window and set 36 pixels below the middle of the page's
  // height. If either side is 130 or less it stays where it was.
  if (m_pLoadingToast && IsWindow(m_pLoadingToast->GetHWND()) && width > 130 && height > 130) {
    MoveWindow(m_pLoadingToast->GetHWND(), (width - kToastSize) / 2, (height - kToastSize) / 2 + 36, kToastSize,
               kToastSize, FALSE);
  }
}

LRESULT ui_webViewWrapper::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  Layout();
  return WindowImplBase::OnSize(uMsg, wParam, lParam, bHandled);
}

void ui_webViewWrapper::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CControlUI* sender = msg.pSender;
    if (sender == m_pBtnClose) {
      // Only the close button reports this; a page that closes itself through closeDialog does not
      // pass here.
      if (m_autoClose && m_title == L"评价老师")
        BiReporter::GetInstance().ReportWithArgs("not_send_evaluate_click", {{"cid", g_course_info.course_id}});
      // The code travels as the wParam of WM_CLOSE, so OnClose can keep it if the close has to
      // wait.
      Close(1);
      return;
    }
    if (sender == m_pBtnMin) {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return;
    }
    if (sender == m_pBtnMax) {
      SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      BiReporter::GetInstance().ReportWithArgs("do_homework.windows_max.click",
                                               {{"uid", std::to_string(g_classroom_info.uid)}});
      return;
    }
    if (sender == m_pBtnRestore) {
      SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

void ui_webViewWrapper::ApplyTitle(const std::wstring& title) {
  // The member follows the page, so the close button's report compares the latest title, not the
  // one given at construction.
  m_title = title;
  if (!title.empty()) {
    SetWindowTextW(m_hWnd, title.c_str());
    if (m_pTitle) {
      // Only the label replaces "im" by a readable text; the window's own caption and m_title keep
      // "im".
      m_pTitle->SetText(title == L"im" ? L"在线客服" : title.c_str());
      m_pTitle->SetVisible(true);
    }
    SetVisible(m_pLogo, false);
  } else {
    SetVisible(m_pLogo, true);
  }
  if (m_kind == kKindFeedback) {
    SetVisible(m_pTitle, false);
    SetVisible(m_pLogo, true);
  }
}

void ui_webViewWrapper::OpenDialog(const WebCommandParams& params) {
  auto* dialog = new ui_webViewWrapper(kKindPlain, AnsiToWide(params.text), L"");
  SIZE size = web_call::PageWindowSize(params.width, params.height, kPlainLayoutSize);
  if (!dialog->Create(m_hWnd, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, size.cx, size.cy)) {
    // A dialog that was created deletes itself in OnFinalMessage; one that failed to open is freed
    // here.
    delete dialog;
    return;
  }
  dialog->ShowWindow(true, true);
  MoveWindow(dialog->GetHWND(), 0, 0, size.cx, size.cy, TRUE);
  // Centring comes after the resize because it works from the window's current size.
  dialog->CenterWindow();
}

LRESULT ui_webViewWrapper::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  switch (uMsg) {
    case kWebCommandMessage:
      if (wParam == kHistoryLoaded) {
        if (m_pLoadingToast && IsWindow(m_pLoadingToast->GetHWND())) m_pLoadingToast->Close(1);
        // Dropped at once, so Layout stops moving the toast and a second finish message finds
        // nothing to close.
        m_pLoadingToast = nullptr;
      } else if (wParam == kOpenDialog && lParam) {
        // The record made in OnJsCall is owned from here on and freed when the branch ends.
        std::unique_ptr<WebCommandParams> params(reinterpret_cast<WebCommandParams*>(lParam));
        OpenDialog(*params);
      }
      return 0;
    case kTitleMessage: {
      std::wstring title;
      {
        // The lock covers just the copy, so the browser's side does not wait while controls
        // change. If several titles came quickly, each message applies the newest.
        std::lock_guard<std::mutex> g(m_marksLock);
        title = m_pendingTitle;
      }
      ApplyTitle(title);
      return 0;
    }
    case kBrowserGoneMessage:
      // The held close is sent again with its old code; m_browserFinished is set by now, so
      // OnClose lets it through.
      PostMessage(WM_CLOSE, wParam, 0);
      return 0;
    default:
      break;
  }
  bHandled = FALSE;
  return 0;
}

LRESULT ui_webViewWrapper::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // A started close of the browser lets the window go at once; with no
  // browser yet the close waits, unless the browser has ended already.
  bHandled = FALSE;
  if (!m_pWebView || m_pWebView->CloseBrowser()) return 0;
  // Testing one mark and setting the other under one lock leaves no gap: if the browser ended in
  // between, OnBrowserClosed would see no held close and the window would stay open.
  std::lock_guard<std::mutex> g(m_marksLock);
  if (m_browserFinished) return 0;
  m_closeHeld = true;
  m_heldCloseCode = wParam;
  bHandled = TRUE;
  return 0;
}

void ui_webViewWrapper::OnSetAddress(const std::string& url) { LOG(INFO) << "Load URL: " << url; }

void ui_webViewWrapper::OnSetTitle(const std::string& title) {
  LOG(WARNING) << "Set Title: " << title;
  // Controls belong to the kit's thread: it applies the latest title.
  {
    std::lock_guard<std::mutex> g(m_marksLock);
    m_pendingTitle = ::Utf8ToWide(title);
  }
  ::PostMessageW(m_hWnd, kTitleMessage, 0, 0);
}

void ui_webViewWrapper::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name == "closeDialog") {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  } else if (name == "openUrlBrowser") {
    client::OpenInSystemBrowser(web_call::Text(args, 0));
  } else if (name == "newDialog") {
    // The record goes with the message: HandleCustomMessage frees it after opening the dialog, or
    // OnFinalMessage if it is still queued then. The page passes address, width and height in that
    // order.
    auto* params = new WebCommandParams();
    params->text = web_call::Text(args, 0);
    params->width = web_call::Int(args, 1);
    params->height = web_call::Int(args, 2);
    PostWebCommand(m_hWnd, kWebCommandMessage, kOpenDialog, params);
  } else if (name == "sendMessage") {
    // Only SEND_HISTORY_FINISH has an effect; another text is ignored without a log line.
    if (web_call::Count(args) == 0) {
      LOG(WARNING) << "sendMessage args error";
    } else if (web_call::Text(args, 0) == "SEND_HISTORY_FINISH") {
      ::PostMessageW(m_hWnd, kWebCommandMessage, kHistoryLoaded, 0);
    }
  }
}

void ui_webViewWrapper::OnBrowserClosed() {
  std::lock_guard<std::mutex> g(m_marksLock);
  // Set even when no close is waiting, so that a later OnClose need not wait for a browser that
  // has ended.
  m_browserFinished = true;
  // A close held back for a browser that is gone now goes through.
  if (m_closeHeld) ::PostMessageW(m_hWnd, kBrowserGoneMessage, m_heldCloseCode, 0);
}

void ui_webViewWrapper::OnFinalMessage(HWND hWnd) {
  // A window without a name asks the notify window to reload, and SendMessage waits until that is
  // done. A named one tells its delegate instead.
  if (m_windowName.empty()) {
    if (m_hNotifyWnd && IsWindow(m_hNotifyWnd)) ::SendMessageW(m_hNotifyWnd, kReloadMessage, 0, 0);
  } else if (m_pDelegate) {
    m_pDelegate->OnWrapperWindowClosed(m_windowName);
  }
  // Further windows asked for but not opened yet are dropped with their records.
  FreeQueuedRecords(hWnd, kWebCommandMessage, kWebCommandMessage, [](const MSG& m) {
    if (m.wParam == kOpenDialog) delete reinterpret_cast<WebCommandParams*>(m.lParam);
  });
  WindowImplBase::OnFinalMessage(hWnd);
  // The view's window went before this one (children go first) and the
  // view reports nothing after that: whether or not its browser has ended,
  // no call of it can come any more, so this is the last of the two ends.
  WindowRegistry::GetInstance()->UnregisterWindow(WideToAnsi(m_url));
  delete this;
}
