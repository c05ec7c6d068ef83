/*
 * Hosts the test page in a child web view and carries its events to the classroom. Browser
 * callbacks arrive on the runtime's thread and post messages to the window; HandleCustomMessage
 * then updates the title, runs the page's command or tells the delegate on the kit's thread.
 * Window and browser end separately, and m_ends decides which of the two endings frees the object.
 */
#include "windows/TempWebBrowser.h"

#include <glog/logging.h>
#include <json/json.h>

#include <memory>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "web_browser/ClientHandler.h"
#include "web_browser/web_call_args.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

// A "sendMessage" call of the page, run on the kit's thread.
struct TempWebBrowser::PageCommand {
  // Argument 0 of the call, compared with the command names in RunCommand.
  std::string command;
  std::string data;  // argument 1
};

namespace {

constexpr int kHeaderHeight = 46;

void SendToTeacher(const Json::Value& body) {
  // Without a publisher the message is dropped.
  if (g_zone_wrapper.publisher) g_zone_wrapper.publisher->send_st_common_cmd(body);
}

}  // namespace

Json::Value TempWebBrowser::PreTest(int cmd) {
  Json::Value body(Json::objectValue);
  body["action"] = "PreTest";
  body["cmd"] = cmd;
  return body;
}

TempWebBrowser::TempWebBrowser(std::string start_url) : m_strStartUrl(std::move(start_url)) {}

void TempWebBrowser::LoadUrl(std::string url) {
  if (m_pWebView) m_pWebView->LoadUrl(std::move(url));
}

void TempWebBrowser::ExecuteJavaScript(std::string code) {
  if (m_pWebView) m_pWebView->ExecuteJavaScript(std::move(code));
}

std::string TempWebBrowser::GetUrl() { return m_pWebView ? m_pWebView->GetUrl() : std::string(); }

void TempWebBrowser::InitWindow() {
  SetIcon(107);
  m_pMinBtn = m_PaintManager.FindControl(L"btnMin");
  m_pMaxBtn = m_PaintManager.FindControl(L"btnMax");
  m_pRestoreBtn = m_PaintManager.FindControl(L"btnRestore");
  m_pCloseBtn = m_PaintManager.FindControl(L"btnClose");
  m_pTitle = m_PaintManager.FindControl(L"lbTitle");
  m_pLogo = m_PaintManager.FindControl(L"logo");
  m_pCaption = m_PaintManager.FindControl(L"window_caption");
  if (m_pCloseBtn) m_pCloseBtn->SetVisible(false);
  m_pWebView = new WebView(this, m_strStartUrl);
  if (!m_pWebView->Create(m_hWnd, L"", WebView::kChildStyle, 0)) {
    LOG(ERROR) << "TempWebBrowser: no web view for " << m_strStartUrl;
    // The window stays open without a page; LoadUrl and ExecuteJavaScript then do nothing and
    // GetUrl returns an empty string.
    m_pWebView = nullptr;
    return;
  }
  ::ShowWindow(m_pWebView->GetHWND(), SW_SHOW);
}

void TempWebBrowser::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == m_pCloseBtn) {
      Close(1);
    } else if (msg.pSender == m_pMinBtn) {
      // The system command makes Windows minimise as it would from the window menu; maximise and
      // restore work the same way.
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    } else if (msg.pSender == m_pMaxBtn) {
      SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    } else if (msg.pSender == m_pRestoreBtn) {
      SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    }
    return;
  }
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // Raises the window only; the two flags make Windows ignore the zero position and size.
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  WindowImplBase::Notify(msg);
}

LRESULT TempWebBrowser::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled) {
  // The private messages end here; WM_SIZE and unknown messages set this back to FALSE so that
  // normal processing goes on.
  bHandled = TRUE;
  switch (uMsg) {
    case WM_SIZE:
      if (m_pWebView && IsWindow(m_pWebView->GetHWND())) {
        RECT rc;
        GetClientRect(m_hWnd, &rc);
        // The page fills the client area below the header, less one pixel row at the bottom. A
        // client area of 1000 by 700 gives a page of 1000 by 653 at y = 46.
        MoveWindow(m_pWebView->GetHWND(), 0, kHeaderHeight, rc.right - rc.left,
                   rc.bottom - rc.top - kHeaderHeight - 1, FALSE);
      }
      bHandled = FALSE;
      return 0;
    case kTitleMessage: {
      // Takes ownership first, so the string is freed even when there is no title control.
      std::unique_ptr<std::string> title(reinterpret_cast<std::string*>(lParam));
      if (m_pTitle && title) m_pTitle->SetText(::Utf8ToWide(*title).c_str());
      return 0;
    }
    case kCommandMessage: {
      std::unique_ptr<PageCommand> command(reinterpret_cast<PageCommand*>(lParam));
      if (command) RunCommand(*command);
      return 0;
    }
    case kLoadedMessage:
      // Reports the start address, even if the page has since moved to another one.
      if (m_pDelegate) m_pDelegate->OnTempPageLoaded(0, m_strStartUrl);
      return 0;
    default:
      bHandled = FALSE;
      return 0;
  }
}

// Begin sends 102; end sends 103 and then 104 and reports the usage event; transfer sends 200 with
// the page's data and leaves the test state alone. Other commands are ignored.
void TempWebBrowser::RunCommand(const PageCommand& command) {
  if (command.command == "COURSE_TEST_BEGIN") {
    SendToTeacher(PreTest(102));
    m_nTestState = kTestBegun;
  } else if (command.command == "COURSE_TEST_END") {
    SendToTeacher(PreTest(103));
    SendToTeacher(PreTest(104));
    BiReporter::GetInstance().ReportWithArgs(
        "before_test.report.view", {{"uid", std::to_string(g_user_info.uid)}, {"course_id", g_classroom_info.cid}});
    m_nTestState = kTestEnded;
  } else if (command.command == "COURSE_TEST_TRANSFER") {
    Json::Value body = PreTest(200);
    body["transfer"] = command.data;
    SendToTeacher(body);
  }
}

LRESULT TempWebBrowser::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // A started browser close lets the window go at once; a browser still
  // being made is waited for (its creation closes again).
  if ((!m_pWebView || !m_pWebView->CloseBrowser()) && m_ends.WaitForBrowser(m_pWebView)) {
    // Marked as handled and kept from the base, the close does not destroy the window yet; a
    // browser callback posts WM_CLOSE again when the waiting close is taken.
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void TempWebBrowser::OnFinalMessage(HWND hWnd) {
  // Titles and commands still in the queue own heap memory that no handler will now receive, so
  // they are freed here.
  FreeQueuedRecords(hWnd, kTitleMessage, kTitleMessage,
                    [](const MSG& m) { delete reinterpret_cast<std::string*>(m.lParam); });
  FreeQueuedRecords(hWnd, kCommandMessage, kCommandMessage,
                    [](const MSG& m) { delete reinterpret_cast<PageCommand*>(m.lParam); });
  // Only a window that was given a name reports its closing.
  if (!m_strWindowName.empty() && m_pDelegate) m_pDelegate->OnTempBrowserClosed(m_strWindowName);
  WindowImplBase::OnFinalMessage(hWnd);
  if (m_ends.MarkWindowAndBrowser()) Free();
}

void TempWebBrowser::Free() {
  // The start address is the registry key and a member, so it must be used before the delete.
  WindowRegistry::GetInstance()->UnregisterWindow(m_strStartUrl);
  delete this;
}

void TempWebBrowser::OnSetAddress(const std::string& url) { LOG(INFO) << "Load URL: " << url; }

void TempWebBrowser::OnSetTitle(const std::string& title) {
  LOG(INFO) << "Set Title: " << title;
  // The handler runs later on another thread, so it gets its own heap copy of the title.
  PostRecord(m_hWnd, kTitleMessage, 0, new std::string(title));
}

void TempWebBrowser::OnLoadingStateChange(bool isLoading, bool, bool) {
  if (!isLoading && IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, kLoadedMessage, 0, 0);
}

void TempWebBrowser::OnBrowserCreated() {
  if (m_ends.TakeWaitingClose()) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void TempWebBrowser::OnBrowserClosed() {
  if (m_ends.TakeWaitingClose()) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  // Free may delete the object, so it comes after the last use of m_ends and m_hWnd.
  if (m_ends.Mark(false)) Free();
}

void TempWebBrowser::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name == "closeDialog") {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  } else if (name == "openUrlBrowser") {
    // Web addresses only, handed over as one argument.
    client::OpenInSystemBrowser(web_call::Text(args, 0));
  } else if (name == "sendMessage") {
    PostRecord(m_hWnd, kCommandMessage, 0, new PageCommand{web_call::Text(args, 0), web_call::Text(args, 1)});
  }
}
