// The web-process extension: WebKit loads it into every web process, where
// it plays the renderer process of the runtime.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/variant.h"
#include "cef/cef_renderer_entry.h"
#include "renderer.h"

namespace cef_internal {
namespace {

CefRefPtr<CefApp> g_app;
// Null when the app is null or supplies no handler, so calls through it are guarded.
CefRefPtr<CefRenderProcessHandler> g_handler;
// Filled once at start-up from the browser's user data and matched against request URIs in
// OnSendRequest.
std::vector<std::string> g_prefixes;
WebKitScriptWorld* g_internal_world = nullptr;

class RendererBrowser;
// Live pages by page id, from OnPageCreated until OnPageGone. The map is never deleted, so no
// static destructor takes it down while the process exits.
std::map<guint64, CefRefPtr<RendererBrowser>>& Browsers() {
  static auto* m = new std::map<guint64, CefRefPtr<RendererBrowser>>();
  return *m;
}

// Wraps a WebKit frame and holds a reference to it. It also holds its browser, which holds it in
// frames_; that cycle lasts until Destroyed clears the map. Loading calls do nothing on this side.
class RendererFrame : public CefFrame {
 public:
  RendererFrame(WebKitFrame* f, CefRefPtr<CefBrowser> b) : frame_(WEBKIT_FRAME(g_object_ref(f))), browser_(b) {}
  ~RendererFrame() override { g_object_unref(frame_); }
  bool IsValid() override { return valid_; }
  bool IsMain() override { return webkit_frame_is_main_frame(frame_); }
  int64_t GetIdentifier() override { return static_cast<int64_t>(webkit_frame_get_id(frame_)); }
  CefString GetURL() override {
    const char* u = webkit_frame_get_uri(frame_);
    return u ? u : "";
  }
  CefString GetName() override { return CefString(); }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  void LoadURL(const CefString&) override {}
  void LoadString(const CefString&, const CefString&) override {}
  // Runs the code in the frame's default world and drops the result. The exception is cleared so
  // that a failing script leaves none pending on the context; the URL and line arguments are
  // ignored.
  void ExecuteJavaScript(const CefString& code, const CefString&, int) override {
    JSCContext* c = webkit_frame_get_js_context(frame_);
    JSCValue* r = jsc_context_evaluate(c, code.c_str(), static_cast<gssize>(code.length()));
    if (r) g_object_unref(r);
    jsc_context_clear_exception(c);
    g_object_unref(c);
  }
  CefRefPtr<CefV8Context> GetV8Context() override { return context_; }

  CefRefPtr<CefV8Context> context_;  // of the default world, while it lives
  bool valid_ = true;

 private:
  WebKitFrame* frame_;
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(RendererFrame);
};

// Stands for one web page and owns its frame wrappers. It can outlive the page if a handler keeps
// a reference; after Destroyed, page_ is null, GetMainFrame returns null and SendProcessMessage
// returns false. Navigation calls are no-ops and the state queries give fixed answers.
class RendererBrowser : public CefBrowser {
 public:
  explicit RendererBrowser(WebKitWebPage* page) : page_(page), id_(webkit_web_page_get_id(page)) {}
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  int GetIdentifier() override { return static_cast<int>(id_); }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == GetIdentifier(); }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return false; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  CefRefPtr<CefFrame> GetMainFrame() override {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Still the only way to the main frame of a page in this API version.
    return page_ ? FrameFor(webkit_web_page_get_main_frame(page_)) : nullptr;
#pragma GCC diagnostic pop
  }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    // Only the browser process can be addressed from here. A true result means the message was
    // handed to WebKit, not that it arrived.
    if (!page_ || target != PID_BROWSER || !message) return false;
    GVariant* params =
        g_variant_new("(s@av)", message->GetName().c_str(), ListToVariant(message->GetArgumentList()));
    webkit_web_page_send_message_to_view(page_, webkit_user_message_new("cef.pm", params), nullptr, nullptr,
                                         nullptr);
    return true;
  }

  // The browser side keeps the page's key events from a text field apart
  // from the others by this.
  void ReportEditableFocus(bool editable) {
    if (!page_) return;
    webkit_web_page_send_message_to_view(page_, webkit_user_message_new("cef.focus", g_variant_new_boolean(editable)),
                                         nullptr, nullptr, nullptr);
  }

  // Returns the same wrapper for the same frame id, which is how OnWindowObjectCleared finds the
  // context of the previous document. Entries stay until the page is destroyed.
  CefRefPtr<RendererFrame> FrameFor(WebKitFrame* f) {
    if (!f) return nullptr;
    guint64 id = webkit_frame_get_id(f);
    auto it = frames_.find(id);
    if (it != frames_.end()) return it->second;
    CefRefPtr<RendererFrame> rf = new RendererFrame(f, this);
    frames_[id] = rf;
    return rf;
  }

  // Borrows the frame: the caller holds it, so no reference of ours can be
  // the last one while the frame is still used afterwards.
  void ReleaseContext(RendererFrame* frame) {
    if (!frame->context_) return;
    // old keeps the context alive while the frame forgets it. Clearing context_ before the handler
    // runs means a nested call returns at the check above, and GetV8Context already gives null.
    CefRefPtr<CefV8Context> old = frame->context_;
    frame->context_ = nullptr;
    // The handler runs with the old context current, and unregistering waits until it has finished
    // with that context.
    PushContext(old);
    if (g_handler) g_handler->OnContextReleased(this, frame, old);
    PopContext();
    UnregisterContext(UnwrapContext(old));
  }

  void Destroyed() {
    // Clearing frames_ drops the frames' references to this browser, so one is held here until the
    // method ends.
    CefRefPtr<RendererBrowser> keep(this);
    for (auto& kv : frames_) {
      ReleaseContext(kv.second.get());
      // Handlers may still hold the frame, so it is marked invalid rather than assumed gone.
      kv.second->valid_ = false;
    }
    frames_.clear();
    page_ = nullptr;
    if (g_handler) g_handler->OnBrowserDestroyed(this);
  }

 private:
  WebKitWebPage* page_;  // cleared when WebKit drops the page
  guint64 id_;
  std::map<guint64, CefRefPtr<RendererFrame>> frames_;
  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

// A snapshot taken when focus changed; it has no link to the live element.
class DomNode : public CefDOMNode {
 public:
  DomNode(bool editable, std::string tag) : editable_(editable), tag_(std::move(tag)) {}
  bool IsEditable() override { return editable_; }
  CefString GetElementTagName() override { return tag_; }

 private:
  bool editable_;
  std::string tag_;
  IMPLEMENT_REFCOUNTING(DomNode);
};

// Carries ids instead of pointers, so a report that comes after the page has gone finds no browser
// and is dropped.
struct FocusData {
  guint64 page_id;
  guint64 frame_id;
};

// Called by the script below through its report function. Focusing a text input arrives as (true,
// true, "INPUT"); losing focus with no new target arrives as (false, false, "") and gives the
// handler a null node.
void OnFocus(gboolean has_node, gboolean editable, const char* tag, gpointer data) {
  auto* fd = static_cast<FocusData*>(data);
  auto it = Browsers().find(fd->page_id);
  if (it == Browsers().end()) return;
  CefRefPtr<RendererBrowser> b = it->second;
  CefRefPtr<CefFrame> frame = b->GetMainFrame();
  CefRefPtr<CefDOMNode> node = has_node ? new DomNode(editable, tag ? tag : "") : nullptr;
  b->ReportEditableFocus(has_node && editable);
  if (g_handler) g_handler->OnFocusedNodeChanged(b.get(), frame, node);
}

// Focus is watched from a world of our own, out of the page's reach.
const char kFocusWatch[] = R"JS((function(report){
  function editable(n){
    if(!n||n.nodeType!==1) return false;
    if(n.isContentEditable) return true;
    var t=(n.tagName||'').toUpperCase();
    if(n.readOnly||n.disabled) return false;
    if(t==='TEXTAREA') return true;
    if(t!=='INPUT') return false;
    var ty=(n.getAttribute('type')||'text').toLowerCase();
    return ['text','search','url','tel','email','password','number','date','datetime-local','month','time','week'].indexOf(ty)>=0;
  }
  window.addEventListener('focusin',function(e){report(true,editable(e.target),e.target&&e.target.tagName||'');},true);
  window.addEventListener('focusout',function(e){if(!e.relatedTarget)report(false,false,'');},true);
}))JS";

// Evaluating kFocusWatch yields a function, which is then called with report to add the listeners.
// A focusout with a relatedTarget is not reported, so moving between two fields gives one report
// instead of an off and an on. An input without a type counts as text, while read-only and
// disabled inputs are not editable.
void InstallFocusWatch(WebKitFrame* frame, guint64 page_id) {
  JSCContext* c = webkit_frame_get_js_context_for_script_world(frame, g_internal_world);
  auto* fd = new FocusData{page_id, webkit_frame_get_id(frame)};
  // The function owns fd and deletes it through the destroy callback. The three listed types must
  // match the first three parameters of OnFocus.
  JSCValue* report = jsc_value_new_function(c, "report", G_CALLBACK(OnFocus), fd,
                                            [](gpointer d) { delete static_cast<FocusData*>(d); }, G_TYPE_NONE, 3,
                                            G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_STRING);
  JSCValue* installer = jsc_context_evaluate(c, kFocusWatch, -1);
  if (installer && jsc_value_is_function(installer)) {
    // G_TYPE_NONE ends the argument list; the only argument passed is report.
    JSCValue* r = jsc_value_function_call(installer, JSC_TYPE_VALUE, report, G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  if (installer) g_object_unref(installer);
  g_object_unref(report);
  jsc_context_clear_exception(c);
  g_object_unref(c);
}

// Runs when a frame gets a fresh window object, and swaps the frame's context: release the old
// one, register the new one, tell the handler, then watch focus.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  auto it = Browsers().find(webkit_web_page_get_id(page));
  if (it == Browsers().end()) return;
  CefRefPtr<RendererBrowser> b = it->second;
  CefRefPtr<RendererFrame> f = b->FrameFor(frame);
  // Must come before context_ is overwritten, or the handler would not hear of the old context's
  // release and it would stay registered.
  b->ReleaseContext(f.get());
  JSCContext* c = webkit_frame_get_js_context_for_script_world(frame, world);
  f->context_ = RegisterContext(c, b.get(), f.get());
  g_object_unref(c);
  // Values are made in the current context, as handlers expect here.
  PushContext(f->context_);
  if (g_handler) g_handler->OnContextCreated(b.get(), f.get(), f->context_);
  PopContext();
  // The earlier listeners belonged to the previous window, so they are added again for the new
  // one.
  InstallFocusWatch(frame, webkit_web_page_get_id(page));
}

// Marks matching requests by putting a scheme in front of the whole URI: with the prefix "app:",
// app:x becomes cef-intercept:app:x. Returning FALSE lets the load go on with the changed URI;
// TRUE would stop it.
gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  for (const auto& p : g_prefixes) {
    if (std::strncmp(uri, p.c_str(), p.size()) == 0) {
      std::string rewritten = std::string("cef-intercept:") + uri;
      webkit_uri_request_set_uri(request, rewritten.c_str());
      break;
    }
  }
  return FALSE;
}

// Takes two messages from the browser side: "cef.js" runs a script in the main frame and "cef.pm"
// carries a process message. Malformed ones, or ones for an unknown page, are still answered TRUE
// as handled; other names return FALSE.
gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), "cef.js") == 0) {
    GVariant* params = webkit_user_message_get_parameters(message);
    auto it = Browsers().find(webkit_web_page_get_id(page));
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")) || it == Browsers().end()) return TRUE;
    const gchar* code = nullptr;
    const gchar* url = nullptr;
    // Both strings are borrowed from params and must not be freed.
    g_variant_get(params, "(&s&s)", &code, &url);
    CefRefPtr<RendererBrowser> b = it->second;
    if (CefRefPtr<CefFrame> f = b->GetMainFrame()) f->ExecuteJavaScript(code, url, 0);
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), "cef.pm") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sav)"))) return TRUE;
  auto it = Browsers().find(webkit_web_page_get_id(page));
  if (it == Browsers().end()) return TRUE;
  const gchar* name = nullptr;
  GVariant* args = nullptr;
  // name is borrowed, while "@av" returns a new reference that is released below.
  g_variant_get(params, "(&s@av)", &name, &args);
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(name);
  bool ok = VariantToList(args, msg->GetArgumentList());
  g_variant_unref(args);
  // Keeps the browser alive even if its map entry goes while the handler runs. A message whose
  // arguments were only partly read is not delivered.
  CefRefPtr<RendererBrowser> b = it->second;
  if (ok && g_handler) g_handler->OnProcessMessageReceived(b.get(), PID_BROWSER, msg);
  return TRUE;
}

// Weak-reference callback: the page is already being torn down, so its id comes packed in the data
// pointer instead of being asked from the page.
void OnPageGone(gpointer data, GObject*) {
  guint64 id = reinterpret_cast<guintptr>(data);
  auto it = Browsers().find(id);
  if (it == Browsers().end()) return;
  CefRefPtr<RendererBrowser> b = it->second;
  // Erased first, so lookups made by handlers during Destroyed no longer find this page.
  Browsers().erase(it);
  b->Destroyed();
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  guint64 id = webkit_web_page_get_id(page);
  CefRefPtr<RendererBrowser> b = new RendererBrowser(page);
  Browsers()[id] = b;
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
  // A weak reference reports the end of the page without prolonging its life.
  g_object_weak_ref(G_OBJECT(page), OnPageGone, reinterpret_cast<gpointer>(static_cast<guintptr>(id)));
  // The browser side keeps a closed view until the process showing it has
  // ended (see the browser's Destroy).
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("cef.pid", g_variant_new_int32(getpid())),
                                       nullptr, nullptr, nullptr);
  // Comes last, when the browser is in the map and the signals are connected.
  if (g_handler) g_handler->OnBrowserCreated(b.get());
}

}  // namespace
}  // namespace cef_internal

using namespace cef_internal;

// Entry point that WebKit looks up by name, hence the C linkage and default visibility. User data
// is a list of URI prefixes and the extra info for the handler; with any other shape both stay
// empty.
extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  CefRefPtr<CefListValue> extra = CefListValue::Create();
  GVariant* data = const_cast<GVariant*>(user_data);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(asav)"))) {
    GVariant* prefixes = g_variant_get_child_value(data, 0);
    GVariant* info = g_variant_get_child_value(data, 1);
    GVariantIter it;
    g_variant_iter_init(&it, prefixes);
    const gchar* p = nullptr;
    while (g_variant_iter_next(&it, "&s", &p)) g_prefixes.push_back(p);
    VariantToList(info, extra);
    g_variant_unref(prefixes);
    g_variant_unref(info);
  }
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromString("renderer --type=renderer");
  g_app = cef_renderer_create_app(line);
  if (g_app) g_handler = g_app->GetRenderProcessHandler();
  // Must exist before a page appears, since InstallFocusWatch uses it for new window objects.
  g_internal_world = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  if (g_handler) {
    g_handler->OnRenderThreadCreated(extra);
    g_handler->OnWebKitInitialized();
  }
}
