/*
 * Opens browser windows on request from web pages, in two steps. PostJsCommand packs the call's
 * arguments into a heap UIMessage and posts it to the calling window; OnUIMessage, reached from
 * that window's queue, checks the address and creates the window. The JSON params are the only
 * link between the steps, so their keys and types must match on both sides.
 */
#include "web/BrowserManager.h"

#include <glog/logging.h>

#include <cstdint>
#include <memory>

#include "web/WebBrowser.h"
#include "web_browser/bridge_origin.h"
#include "web_browser/web_call_args.h"

namespace {

// The size of "web_browser_st.xml", for a page that asks for none.
constexpr SIZE kLayoutSize{1024, 730};

}  // namespace

BrowserManager* BrowserManager::GetInstance() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static BrowserManager manager;
  return &manager;
}

void BrowserManager::PostJsCommand(const std::string& name, CefRefPtr<CefListValue> args, HWND hwnd) {
  if (name != "newDialog2" && name != "newPopupBrowser") return;
  auto* message = new UIMessage();
  message->name = name;
  message->receiver = this;
  Json::Value& params = message->params;
  params["url"] = web_call::Text(args, 0);
  params["width"] = web_call::Int(args, 1);
  params["height"] = web_call::Int(args, 2);
  if (name == "newPopupBrowser") {
    params["full_screen"] = web_call::Bool(args, 3);
    // The fifth argument is optional; without it the key stays unset.
    if (web_call::Count(args) >= 5) params["name"] = web_call::Text(args, 4);
  }
  // JSON has no pointer type, so the handle travels as a 64-bit integer and OnUIMessage reverses
  // the casts.
  params["hwnd"] = static_cast<Json::Int64>(reinterpret_cast<intptr_t>(hwnd));
  PostUIMessage(hwnd, message);
}

void BrowserManager::OnUIMessage(UIMessage* record) {
  // Ownership is taken before the first check, so every return below frees the record.
  std::unique_ptr<UIMessage> message(record);
  const bool popup = message->name == "newPopupBrowser";
  if (!popup && message->name != "newDialog2") return;
  const Json::Value& params = message->params;
  const std::string url = params["url"].asString();
  // A page opens web pages only: never a local file or a script address.
  if (client::WebOriginOf(url).empty()) {
    LOG(WARNING) << message->name << ": not a web address, nothing opened: " << url;
    return;
  }
  HWND parent = reinterpret_cast<HWND>(static_cast<intptr_t>(params["hwnd"].asInt64()));
  const SIZE size = web_call::PageWindowSize(params["width"].asInt(), params["height"].asInt(), kLayoutSize);
  auto* browser = new WebBrowser(url, 0);
  // A window that fails in its creation has freed itself already.
  if (!browser->Create(parent, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, size.cx, size.cy)) return;
  browser->ShowWindow(true, true);
  MoveWindow(browser->GetHWND(), 0, 0, size.cx, size.cy, TRUE);
  browser->CenterWindow();
  if (!popup) return;
  if (params["full_screen"].asBool()) browser->ShowMaximized();
  // A missing name reads as JSON null, which JsonCpp turns into an empty string.
  browser->SetWindowName(params["name"].asString());
}
