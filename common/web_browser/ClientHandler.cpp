/*
 * Turns the runtime's browser callbacks into notifications to the window and into fixed answers.
 * Callbacks that concern the window fetch the delegate through GetDelegate and skip the
 * notification once it is detached; popups and script dialogs then fall back to an answer given
 * here. Geolocation, quota, certificate and key callbacks are decided without asking the window.
 * MainContext supplies the download path, the program folder and the debug flag.
 */
#include "web_browser/ClientHandler.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <windows.h>

#include "common/string_util.h"
#include "web_browser/MainContext.h"
#include "web_browser/VirturlCefResourceHandler.h"

namespace client {
namespace {

// The one message name that OnProcessMessageReceived reports as handled.
const char kFocusedNodeChanged[] = "ClientRenderer.FocusedNodeChanged";
const char kCrashUrl[] = "chrome://crash";

// Each byte is taken as unsigned char because tolower is undefined for the negative values that
// non-ASCII bytes have where char is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The developer test page whose loads run "js.txt": a setting, empty by
// default, so the hook never fires in a normal start.
std::string DeveloperTestPage() {
  const char* page = std::getenv("KESTRIN_DEV_TEST_PAGE");
  return page ? page : "";
}

}  // namespace

bool IsWebAddress(const std::string& url) {
  const std::string l = Lower(url.substr(0, 8));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

bool OpenInSystemBrowser(const std::string& url) {
  // The "open" verb also starts local files and other registered protocols, so the scheme is
  // checked before the shell sees the address.
  if (!IsWebAddress(url)) return false;
  // The returned handle is really a status number: above 32 means success, anything lower is an
  // error code.
  return reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", Utf8ToWide(url).c_str(), nullptr, nullptr,
                                                  SW_SHOW)) > 32;
}

ClientHandler::ClientHandler(Delegate* delegate, const std::string& startup_url)
    : startup_url_(startup_url), delegate_(delegate) {}

// The runtime holds references to the handler, so it can outlive its window; the pointer is
// therefore cleared explicitly and not left to the destructor.
void ClientHandler::DetachDelegate() {
  std::lock_guard<std::mutex> g(lock_);
  delegate_ = nullptr;
}

// The lock covers only the copy of the pointer. Delegate calls run after it is released, so one
// that comes back into DetachDelegate does not deadlock on this non-recursive mutex.
ClientHandler::Delegate* ClientHandler::GetDelegate() {
  std::lock_guard<std::mutex> g(lock_);
  return delegate_;
}

void ClientHandler::ShowDevTools(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  browser->GetHost()->ShowDevTools(CefWindowInfo(), nullptr, CefBrowserSettings(), CefPoint(0, 0));
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
  // The router has no handlers: its own queries go unanswered, as unhandled.
  if (Delegate* d = GetDelegate()) d->OnProcessMessage(browser, source_process, message);
  // The delegate's own result is not used; the message name alone decides what the runtime is
  // told.
  return message && message->GetName().ToString() == kFocusedNodeChanged;
}

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  // A menu with neither flag keeps the runtime's own entries.
  if (!(params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME))) return;
  model->Clear();
  model->AddItem(kReloadCommand, "刷新页面");
  MainContext* context = MainContext::Get();
  // The flag is looked up each time a menu opens, so adding or removing debug.txt takes effect
  // without a restart.
  if (context && context->IsDebugEnabled()) model->AddItem(kShowDevToolsCommand, "&Show DevTools");
}

bool ClientHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams>, int command_id, int) {
  // False passes the command back to the runtime, which performs the reload itself because
  // kReloadCommand is one of its built-in ids.
  if (command_id != kShowDevToolsCommand) return false;
  if (Delegate* d = GetDelegate()) d->OnShowDevTools(browser);
  return true;
}

void ClientHandler::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& url) {
  // Embedded frames navigate too; without this test their addresses would replace the page's own
  // in the window.
  if (!frame || !frame->IsMain()) return;
  if (Delegate* d = GetDelegate()) d->OnSetAddress(url.ToString());
}

void ClientHandler::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) {
  if (Delegate* d = GetDelegate()) d->OnSetTitle(title.ToString());
}

void ClientHandler::OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) {
  if (Delegate* d = GetDelegate()) d->OnSetFullscreen(fullscreen);
}

void ClientHandler::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                     const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
  MainContext* context = MainContext::Get();
  std::string path = context ? context->DownloadPathFor(suggested_name.ToString()) : std::string();
  // True asks for a save dialog, so the path is only a proposal. It is empty without a context or
  // a Documents folder, which leaves the location to the runtime.
  callback->Continue(path, true);
}

bool ClientHandler::OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData>, DragOperationsMask mask) {
  // True cancels the drag: one that allows copy and link is refused, one that allows only copy
  // goes on to the page.
  return (mask & DRAG_OPERATION_LINK) != 0;
}

void ClientHandler::OnDraggableRegionsChanged(CefRefPtr<CefBrowser>, const std::vector<CefDraggableRegion>& regions) {
  if (Delegate* d = GetDelegate()) d->OnSetDraggableRegions(regions);
}

bool ClientHandler::OnRequestGeolocationPermission(CefRefPtr<CefBrowser>, const CefString&, int,
                                                   CefRefPtr<CefGeolocationCallback> callback) {
  // No page of the program needs the user's position.
  callback->Continue(false);
  // True tells the runtime that the callback has been answered here.
  return true;
}

bool ClientHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle,
                                  bool*) {
  // Keys pressed in an editable field go to the page untouched; otherwise no space could be typed
  // there. F12 does nothing special there either.
  if (event.focus_on_editable_field) return false;
  if (event.windows_key_code == kDevToolsKey) {
    ShowDevTools(browser);
    return true;
  }
  // True keeps the key from the page, where a space would normally scroll.
  return event.windows_key_code == kSwallowedKey;
}

bool ClientHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  const CefString& target_url, const CefString& target_frame_name,
                                  WindowOpenDisposition target_disposition, bool user_gesture,
                                  const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                                  CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                  bool* no_javascript_access) {
  // The delegate may also fill in the window info, client and settings, which are passed on by
  // reference.
  if (Delegate* d = GetDelegate())
    return d->OnBeforePopup(browser, frame, target_url, target_frame_name, target_disposition, user_gesture,
                            popupFeatures, windowInfo, client, settings, no_javascript_access);
  // With no window left to decide, a web address goes to the system browser, any other address is
  // dropped, and true cancels the popup.
  OpenInSystemBrowser(target_url.ToString());
  return true;
}

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  ++browser_count_;
  if (Delegate* d = GetDelegate()) d->OnBrowserCreated(browser);
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  if (Delegate* d = GetDelegate()) d->OnBrowserClosing(browser);
  // False lets the runtime go on with its normal close; true would leave destroying the window to
  // the program.
  return false;
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  --browser_count_;
  if (Delegate* d = GetDelegate()) d->OnBrowserClosed(browser);
}

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool canGoBack, bool canGoForward) {
  if (Delegate* d = GetDelegate()) d->OnSetLoadingState(isLoading, canGoBack, canGoForward);
}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
  std::string page = DeveloperTestPage();
  MainContext* context = MainContext::Get();
  // The tests run from cheap to costly: the debug flag, which opens a file, is reached only when
  // the frame's address equals the setting exactly. The null checks must stay ahead of the calls
  // they guard.
  if (page.empty() || !frame || frame->GetURL().ToString() != page || !context || !context->IsDebugEnabled()) return;
  std::ifstream in(context->ProgramDirectory() + "js.txt", std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return;
  // The frame's own address is given as the script's source, so script errors are reported against
  // that page.
  frame->ExecuteJavaScript(text.str(), frame->GetURL(), 0);
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                const CefString& errorText, const CefString& failedUrl) {
  // A load that is stopped or replaced by another navigation ends as aborted, which is no failure
  // to show.
  if (errorCode == ERR_ABORTED) return;
  if (Delegate* d = GetDelegate()) d->OnLoadError(frame, failedUrl.ToString(), errorCode, errorText.ToString());
}

bool ClientHandler::OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool) {
  // False lets the navigation proceed, redirects included.
  return false;
}

bool ClientHandler::OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                     WindowOpenDisposition target_disposition, bool) {
  // True cancels the navigation, so a middle click or Ctrl+click opens no tab; other dispositions
  // proceed.
  return target_disposition == WOD_NEW_FOREGROUND_TAB || target_disposition == WOD_NEW_BACKGROUND_TAB;
}

bool ClientHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64_t new_size,
                                   CefRefPtr<CefRequestCallback> callback) {
  // The limit itself is still granted: 20971520 bytes pass, 20971521 do not.
  callback->Continue(new_size <= kQuotaLimit);
  return true;
}

bool ClientHandler::OnCertificateError(CefRefPtr<CefBrowser>, ErrorCode, const CefString& request_url,
                                       CefRefPtr<CefSSLInfo> ssl_info, CefRefPtr<CefRequestCallback>) {
  // The certificate can be missing; the log line then carries empty names.
  CefRefPtr<CefX509Certificate> cert = ssl_info ? ssl_info->GetX509Certificate() : nullptr;
  LOG(WARNING) << "certificate refused: " << request_url.ToString()
               << " subject: " << (cert ? cert->GetSubjectName().ToString() : std::string())
               << " issuer: " << (cert ? cert->GetIssuerName().ToString() : std::string());
  // False cancels the request, so the callback is left unused.
  return false;
}

void ClientHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
  // The window hears of the crash first; the return to the start page below does not depend on a
  // delegate.
  if (Delegate* d = GetDelegate()) d->OnRenderProcessTerminated(browser, status);
  if (startup_url_.empty() || startup_url_ == kCrashUrl || !browser) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame) return;
  std::string current = frame->GetURL().ToString();
  if (current.empty()) return;
  // The start page itself crashed: loading it again could crash in a loop.
  if (Lower(current).rfind(Lower(startup_url_), 0) == 0) return;
  frame->LoadURL(startup_url_);
}

CefRefPtr<CefResourceHandler> ClientHandler::GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                CefRefPtr<CefRequest> request) {
  // A null result means that the runtime loads the address in the usual way.
  return request ? CreateMathJaxResourceHandler(request->GetURL().ToString()) : nullptr;
}

bool ClientHandler::OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                               const CefString& accept_lang, JSDialogType dialog_type, const CefString& message_text,
                               const CefString& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                               bool& suppress_message) {
  suppress_message = false;
  // False leaves a prompt to the runtime's own dialog; the yes-or-no answer used below could not
  // carry the typed text.
  if (dialog_type == JSDIALOGTYPE_PROMPT) return false;
  Delegate* d = GetDelegate();
  int flag = dialog_type == JSDIALOGTYPE_CONFIRM ? 1 : 0;
  // Stays false, a cancelled confirm, when there is no delegate or the delegate does not set it.
  bool answer = false;
  if (d && d->OnJSDialog(browser, origin_url.ToString(), accept_lang.ToString(), flag, message_text.ToString(),
                         default_prompt_text.ToString(), callback, answer))
    return true;
  // An alert ends when its callback goes; a confirm gets the answer flag.
  if (flag == 1) callback->Continue(answer, CefString());
  return true;
}

}  // namespace client
