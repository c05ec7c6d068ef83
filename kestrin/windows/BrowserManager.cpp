/*
 * Carries a page's command across threads and opens the window it names. BuildUIMessage turns
 * positional arguments into named JSON members, PostUIMessage queues the record on the calling
 * window, and that window's message handler gives it back to OnUIMessage, which picks the handler
 * by name. The command names stand in BuildUIMessage and OnUIMessage alike, and the members
 * written in the one are read in the handlers, so a change to a command touches both halves.
 */
#include "windows/BrowserManager.h"

#include <glog/logging.h>

#include <cstdint>
#include <memory>

#include "common/string_util.h"
#include "WindowRegistry.h"
#include "replay/ReplayEntry.h"
#include "windows/CrystalWebViewWnd.h"
#include "windows/WebBrowser.h"
#include "windows/ui_webViewWrapper.h"
#include "web_browser/web_call_args.h"

namespace {

constexpr DWORD kFramedPopup = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;
constexpr SIZE kWrapperLayoutSize{1024, 730};
constexpr int kDialog3LeftMargin = 80;
// Title-bar modes of the web browser window.
constexpr int kTitleBarClose = 0;
constexpr int kTitleBarNone = 2;

// The page's window may go while the command waits in the queue; a dead handle becomes null, and
// the new window then opens without an owner.
HWND OwnerOf(const Json::Value& params) {
  HWND owner = reinterpret_cast<HWND>(static_cast<intptr_t>(params["hwnd"].asInt64()));
  return owner && IsWindow(owner) ? owner : nullptr;
}

}  // namespace

BrowserManager* BrowserManager::GetInstance() {
  // Made once even if two threads arrive together, which matters as posting and running happen on
  // different threads.
  static BrowserManager manager;
  return &manager;
}

UIMessage* BrowserManager::BuildUIMessage(const std::string& name, CefRefPtr<CefListValue> args, HWND window) {
  Json::Value params(Json::objectValue);
  // Kept as a 64-bit integer, since JSON holds no pointers; OwnerOf turns it back.
  params["hwnd"] = static_cast<Json::Int64>(reinterpret_cast<intptr_t>(window));
  if (name == "newDialog" || name == "newDialog2" || name == "commonDialog") {
    params["url"] = web_call::Text(args, 0);
    params["width"] = web_call::Int(args, 1);
    params["height"] = web_call::Int(args, 2);
  } else if (name == "newDialog3") {
    params["url"] = web_call::Text(args, 0);
  } else if (name == "newPopupBrowser") {
    params["url"] = web_call::Text(args, 0);
    params["width"] = web_call::Int(args, 1);
    params["height"] = web_call::Int(args, 2);
    params["full_screen"] = web_call::Bool(args, 3);
    // Left out when the page gives no fifth argument; it then reads as an empty name.
    if (web_call::Count(args) > 4) params["name"] = web_call::Text(args, 4);
  } else if (name == "startReplay") {
    params["course_id"] = web_call::Text(args, 0);
  } else {
    return nullptr;
  }
  auto* message = new UIMessage();
  message->name = name;
  message->params = std::move(params);
  message->receiver = this;
  return message;
}

bool BrowserManager::PostUIMessage(const std::string& name, CefRefPtr<CefListValue> args, HWND window) {
  UIMessage* message = BuildUIMessage(name, args, window);
  // Not an error: the page window passes its other calls here too, closeDialog among them.
  if (!message) return false;
  if (window && IsWindow(window) &&
      ::PostMessageW(window, CrystalWebViewWnd::kUIMessage, reinterpret_cast<WPARAM>(message), 0)) {
    // From here the queue owns the record, which may already have been run and freed, so it must
    // not be touched. If the window ends first, CrystalWebViewWnd::OnFinalMessage frees it.
    return true;
  }
  delete message;
  return false;
}

void BrowserManager::OnUIMessage(UIMessage* record) {
  // Takes ownership at once; params and name below refer into the record, so it has to outlive the
  // handler.
  std::unique_ptr<UIMessage> message(record);
  if (!message) return;
  const Json::Value& params = message->params;
  HWND owner = OwnerOf(params);
  const std::string& name = message->name;
  if (name == "newDialog") {
    NewDialog(owner, params);
  } else if (name == "newDialog2") {
    NewDialog2(owner, params);
  } else if (name == "newDialog3") {
    NewDialog3(owner, params);
  } else if (name == "newPopupBrowser") {
    NewPopupBrowser(owner, params);
  } else if (name == "commonDialog") {
    CommonDialog(owner, params);
  } else if (name == "startReplay") {
    StartReplay(owner, params);
  }
}

void BrowserManager::NewDialog(HWND owner, const Json::Value& params) {
  SIZE size = web_call::PageWindowSize(params["width"].asInt(), params["height"].asInt(), kWrapperLayoutSize);
  auto* wnd = new ui_webViewWrapper(ui_webViewWrapper::kKindPopup, AnsiToWide(params["url"].asString()), L"");
  if (!wnd->Create(owner, L"", kFramedPopup, 0, 0, 0, size.cx, size.cy)) {
    delete wnd;
    return;
  }
  MoveWindow(wnd->GetHWND(), 0, 0, size.cx, size.cy, TRUE);
  wnd->CenterWindow();
  wnd->ShowWindow(true, true);
}

void BrowserManager::NewDialog3(HWND owner, const Json::Value& params) {
  std::string url = params["url"].asString();
  auto* wnd = new CrystalWebViewWnd();
  // Set before Create, because InitWindow opens the first page from this address and falls back to
  // about:blank without one.
  wnd->LoadUrl(url);
  if (!wnd->Create(owner, L"newDialog3", kFramedPopup | WS_VISIBLE, 0)) {
    delete wnd;
    return;
  }
  wnd->LoadUrl(url);
  wnd->ShowCornerButtons();
  // Over the owner, less its leftmost strip.
  RECT rc;
  // The right edges stay in line: an owner from 100 to 1380 gives left 180 and width 1200. The
  // move also sends WM_MOVE, which places the return button again.
  if (owner && GetWindowRect(owner, &rc)) {
    MoveWindow(wnd->GetHWND(), rc.left + kDialog3LeftMargin, rc.top, rc.right - rc.left - kDialog3LeftMargin,
               rc.bottom - rc.top, TRUE);
  }
  wnd->ShowWindow(true, true);
}

void BrowserManager::NewDialog2(HWND owner, const Json::Value& params) {
  WebBrowser::Open(owner, params["url"].asString(), kTitleBarClose, params["width"].asInt(), params["height"].asInt());
}

void BrowserManager::NewPopupBrowser(HWND owner, const Json::Value& params) {
  WebBrowser* browser = WebBrowser::Open(owner, params["url"].asString(), kTitleBarClose, params["width"].asInt(),
                                         params["height"].asInt());
  if (!browser) return;
  if (params["full_screen"].asBool()) browser->ShowMaximized();
  browser->SetWindowName(params["name"].asString());
}

void BrowserManager::CommonDialog(HWND owner, const Json::Value& params) {
  // One common dialog per address: a second ask brings the first forward.
  std::string url = params["url"].asString();
  WindowRegistry* registry = WindowRegistry::GetInstance();
  // The exact address text is the key; a new width and height are ignored for a window already
  // open.
  if (registry->IsWindowOpen(url)) {
    registry->ActivateWindow(url);
    return;
  }
  // No owner: it stays when the page that asked for it goes.
  WebBrowser* browser =
      WebBrowser::Open(nullptr, url, kTitleBarNone, params["width"].asInt(), params["height"].asInt());
  if (!browser) return;
  browser->SetNotifyWindow(owner);
  browser->SetWindowName("common_dialog");
  // Registered last, so a failed open leaves no entry and the next ask tries again.
  registry->RegisterWindow(browser->GetHWND(), url);
}

void BrowserManager::StartReplay(HWND owner, const Json::Value& params) {
  LOG(INFO) << "startReplay course_id: " << params["course_id"].asString();
  const ReplayOpener opener(params["course_id"].asString());
  std::string message;
  if (!opener.OpenReplayWindow(message)) ShowReplayFailure(owner, message);
}
