/*
 * Runs WebKitGTK pages in off-screen GTK windows and presents each as a browser with a host, a
 * main frame and handler callbacks. Calls that act on a page become tasks for the UI thread, where
 * views, widgets and dialogs are touched; WebKit's signals arrive there too and are passed to the
 * client's handlers. The last frame, the host area and the last address are kept as copies under
 * locks, so that other threads can read them. A browser lives from Embed, which enters it in the
 * table of browsers, to Destroy, which removes it and reports OnBeforeClose.
 */
#include "browser.h"

#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <gdi/gdi.h>
#include <windows.h>

#include "../common/variant.h"
#include "browser_parts.h"
#include "cef/cef_task.h"
#include "runtime.h"

namespace cef_internal {
namespace {

class BrowserImpl;
void ConnectDownloads(WebKitWebContext* context);

// As the runtime's address fix-up does: a bare absolute path is the file
// at that path.
std::string LoadableUri(const std::string& url) {
  // The path /tmp/a b.html gets the file scheme and its space becomes %20. A text that starts with
  // two slashes, or a path that GLib cannot convert, passes through unchanged.
  if (!url.empty() && url[0] == '/' && url.compare(0, 2, "//") != 0) {
    gchar* uri = g_filename_to_uri(url.c_str(), nullptr, nullptr);
    if (uri) {
      std::string out = uri;
      g_free(uri);
      return out;
    }
  }
  return url;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// WebKit's own menu entries still carry their action only this way.
void ActivateOwnItem(WebKitContextMenuItem* item) {
  if (GtkAction* a = webkit_context_menu_item_get_action(item)) gtk_action_activate(a);
}
#pragma GCC diagnostic pop

// UI thread only.
std::map<int, CefRefPtr<BrowserImpl>>& Browsers() {
  // Allocated once and not deleted, so no destructor of the map runs at process exit, when GTK and
  // WebKit may already be gone. The references in the map keep a browser alive when the host holds
  // none.
  static auto* m = new std::map<int, CefRefPtr<BrowserImpl>>();
  return *m;
}

// Name under which a view carries its plain BrowserImpl pointer. Create sets it and Destroy clears
// it, so BrowserForView finds none for a view whose browser has ended.
const char kBrowserKey[] = "cef-browser";

// ---- closed views kept for their web process
//
// WebKit answers some of a page's requests to its web process (the next
// presentation update a full-screen change waits for) on the view itself,
// and it may do so when the process ends after the page closed. A view
// freed before then is read as a null view inside WebKit. A closed view is
// therefore kept, disposed but not finalized, until the process that
// showed it has ended and a little after, so that late answer finds it.

struct KeptView {
  // Holds one reference, taken in KeepClosedView and given back by CheckKeptViews or
  // ReleaseClosedViews.
  WebKitWebView* view;
  int pid;           // 0: unknown, the view is kept for kKeepUnknown
  gint64 closed;     // monotonic microseconds
  gint64 ended = 0;  // when the process was first seen ended
};

// In microseconds, like the monotonic clock: half a second after the process was seen ended, or
// five seconds after the closing when there is no process id to watch.
constexpr gint64 kKeepAfterEnd = 500 * 1000;  // WebKit waits up to 100 ms for a frame
constexpr gint64 kKeepUnknown = 5 * 1000 * 1000;

// UI thread only.
std::vector<KeptView>& KeptViews() {
  static auto* v = new std::vector<KeptView>();
  return *v;
}

// Signal 0 only asks whether the process exists. ESRCH means that it does not; after any other
// result the state in /proc decides.
bool ProcessEnded(int pid) {
  if (pid <= 0) return true;
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  // A child WebKit has not reaped yet is ended too.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return true;
  // The state letter follows the command name in parentheses, and the name may hold parentheses
  // itself, so the last one counts. In "42 (a) b) S 1" that is the one before S, and close + 2 is
  // the letter. A line too short to have one counts as ended.
  size_t close = line.rfind(')');
  char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 'X';
  return state == 'Z' || state == 'X';
}

// Timer of the UI loop, every 100 ms while views are kept. The first check that finds a view's
// process gone notes the time, and a check at least 500 ms later drops the reference: seen ended
// at 1000 ms, the view goes at about 1500 ms.
gboolean CheckKeptViews(gpointer) {
  gint64 now = g_get_monotonic_time();
  auto& kept = KeptViews();
  for (auto it = kept.begin(); it != kept.end();) {
    bool release = false;
    if (it->pid > 0) {
      // Once ended is set the process is not asked for again, so a new process that gets the same
      // number cannot hold the view longer.
      if (!it->ended && ProcessEnded(it->pid)) it->ended = now;
      release = it->ended && now - it->ended >= kKeepAfterEnd;
    } else {
      release = now - it->closed >= kKeepUnknown;
    }
    if (release) {
      g_object_unref(it->view);
      // erase gives the element after the removed one, so the iterator is advanced only in the
      // other branch.
      it = kept.erase(it);
    } else {
      ++it;
    }
  }
  // An empty list ends the timer; KeepClosedView starts another with the next first view.
  return kept.empty() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Takes its reference before the caller destroys the off-screen window, so that the destruction
// disposes of the view without freeing it.
void KeepClosedView(WebKitWebView* view, int pid) {
  auto& kept = KeptViews();
  kept.push_back(KeptView{WEBKIT_WEB_VIEW(g_object_ref(view)), pid, g_get_monotonic_time()});
  // One timer serves the whole list, so only the view that makes it non-empty starts one.
  if (kept.size() == 1) g_timeout_add(100, CheckKeptViews, nullptr);
}

// The one frame a browser shows to its client. The client may hold it longer than the browser
// lives, so it keeps a plain pointer that Detach clears, and the methods use that pointer under
// lock_. After that the getters give empty values and the load calls do nothing.
class MainFrame : public CefFrame {
 public:
  explicit MainFrame(BrowserImpl* b) : browser_(b) {}
  bool IsValid() override;
  bool IsMain() override { return true; }
  int64_t GetIdentifier() override;
  CefString GetURL() override;
  CefString GetName() override { return CefString(); }
  CefRefPtr<CefBrowser> GetBrowser() override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  // Script contexts live in the web process, so there is none to give here.
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  // Called by Destroy. It waits on lock_ for a call in progress, so no frame method uses the old
  // pointer once this has returned.
  void Detach() {
    std::lock_guard<std::mutex> g(lock_);
    browser_ = nullptr;
  }

 private:
  std::mutex lock_;
  BrowserImpl* browser_;  // cleared when the browser ends
  IMPLEMENT_REFCOUNTING(MainFrame);
};

// Browser and host in one object, around a WebKit view or around the page of another view's
// inspector. The constructor only stores its arguments; Create or AdoptInspector then sets up the
// widget on the UI thread. widget_ is set while the browser lives and none after Destroy, so
// posted tasks test it or view_ first: they may run after the end.
class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(const CefWindowInfo& info, CefRefPtr<CefClient> client, const CefBrowserSettings& settings)
      : info_(info), client_(client), settings_(settings) {
    // A missing size falls back for each side on its own: 1024 by 0 becomes 1024 by 600. The
    // position is taken as given.
    area_ = CefRect(info.x, info.y, info.width > 0 ? info.width : 800, info.height > 0 ? info.height : 600);
    frame_ = new MainFrame(this);
  }

  // UI thread. A browser around the inspector's own page, which WebKit made
  // for `inspected`: it paints and takes input like any other, but loads
  // nothing itself.
  void AdoptInspector(GtkWidget* inspector_view, BrowserImpl* inspected) {
    // Inspector browsers count down from -1, apart from the positive page ids Create takes from
    // WebKit, so both kinds fit in one table.
    static int next_devtools_id = -1;
    id_ = next_devtools_id--;
    inspected_ = inspected;
    // Only widget_ is set. With view_ left none, page commands that go through OnUi, such as
    // Reload, do nothing here, while input and painting need just the widget.
    widget_ = inspector_view;
    Embed();
  }

  // UI thread.
  void Create(const CefString& url) {
    // The settings are filled in before the view is made, so they hold from its first page on. The
    // view takes its own reference, and this one is dropped afterwards.
    WebKitSettings* ws = webkit_settings_new();
    // Software drawing keeps the off-screen pixels readable under Xvfb.
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The inspector needs this: WebKit offers it only with the developer extras on.
    webkit_settings_set_enable_developer_extras(ws, TRUE);
    // A page from the back-forward cache would keep a bridge whose context
    // has been released: history loads pages afresh.
    g_object_set(ws, "enable-page-cache", FALSE, nullptr);
    // This setting and the two below are touched only for an explicit state; otherwise WebKit's
    // own default stands.
    if (settings_.javascript == STATE_DISABLED) webkit_settings_set_enable_javascript(ws, FALSE);
    if (settings_.file_access_from_file_urls == STATE_ENABLED)
      webkit_settings_set_allow_file_access_from_file_urls(ws, TRUE);
    if (settings_.universal_access_from_file_urls == STATE_ENABLED)
      webkit_settings_set_allow_universal_access_from_file_urls(ws, TRUE);
    const std::string& ua = Settings().user_agent.ToString();
    if (!ua.empty()) webkit_settings_set_user_agent(ws, ua.c_str());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext(), "settings", ws, nullptr));
    g_object_unref(ws);
    // The browser's colour wins over the runtime's, and 0 means not set. 0x80FF0000 in a
    // windowless browser gives red 1.0 with alpha 128 / 255, about 0.5; in a window the same value
    // gets alpha 1.0.
    cef_color_t bg = settings_.background_color ? settings_.background_color : Settings().background_color;
    if (bg) {
      // A browser in a window is opaque whatever the alpha byte says.
      double alpha = info_.windowless_rendering_enabled ? ((bg >> 24) & 0xFF) / 255.0 : 1.0;
      GdkRGBA c{((bg >> 16) & 0xFF) / 255.0, ((bg >> 8) & 0xFF) / 255.0, (bg & 0xFF) / 255.0, alpha};
      webkit_web_view_set_background_color(view_, &c);
    }
    id_ = static_cast<int>(webkit_web_view_get_page_id(view_));
    widget_ = GTK_WIDGET(view_);
    // Plain pointers to this browser go into the view here and into the signals below. Destroy
    // removes both before the object can be freed.
    g_object_set_data(G_OBJECT(view_), kBrowserKey, this);
    ConnectDownloads(WebContext());
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(OnUri), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(OnUserMessage), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreatePopup), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(OnLeaveFullscreen), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(OnDragMotion), this);
    // Comes before the load, so that the browser is in the table and OnAfterCreated has run before
    // the first load signal for the address.
    Embed();
    if (!url.empty()) webkit_web_view_load_uri(view_, LoadableUri(url.ToString()).c_str());
  }

  // UI thread. Ends the browser at once.
  void Destroy() {
    // A second call ends here. That matters because closing an inspector and closing the page it
    // inspects can both lead to the same browser.
    if (!widget_) return;
    // Erasing the table entry may drop the last other reference; this one keeps the object until
    // OnBeforeClose has returned.
    CefRefPtr<BrowserImpl> keep(this);
    // The inspector goes before the page it inspects.
    if (devtools_) {
      CefRefPtr<BrowserImpl> tools = devtools_;
      // Emptied before the nested call, so that callbacks during the inspector's end no longer
      // find it here, while tools keeps it alive.
      devtools_ = nullptr;
      tools->Destroy();
    }
    if (inspector_) {
      // The inspector is borrowed from the view. Its handlers are removed so that a late "closed"
      // signal cannot reach this browser.
      g_signal_handlers_disconnect_by_data(inspector_, this);
      inspector_ = nullptr;
    }
    if (inspector_window_) {
      gtk_widget_destroy(inspector_window_);
      inspector_window_ = nullptr;
    }
    has_devtools_ = false;
    // This is an inspector's own browser: the page forgets it, so that ShowDevTools can open
    // another one.
    if (inspected_) {
      if (inspected_->devtools_.get() == this) inspected_->devtools_ = nullptr;
      inspected_->has_devtools_ = false;
      inspected_ = nullptr;
    }
    // Unanswered page dialogs end as cancelled while the page still exists.
    for (WebKitScriptDialog* d : dialogs_) {
      // Once the list is cleared below, an answer that a handler gives later finds no dialog in
      // AnswerDialog and does nothing.
      webkit_script_dialog_close(d);
      webkit_script_dialog_unref(d);
    }
    dialogs_.clear();
    // The dialog's "destroy" handler cancels a download that has no destination yet.
    if (save_dialog_) gtk_widget_destroy(save_dialog_);
    if (popup_menu_) {
      g_signal_handlers_disconnect_by_data(popup_menu_, this);
      gtk_widget_destroy(popup_menu_);
      popup_menu_ = nullptr;
    }
    // After this the widgets' signals no longer reach this browser, so destroying them cannot call
    // back into an object that is half taken apart.
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_signal_handlers_disconnect_by_data(offscreen_, this);
    if (view_) {
      g_object_set_data(G_OBJECT(view_), kBrowserKey, nullptr);
      webkit_web_view_try_close(view_);
      // Has to come before the window is destroyed: the extra reference is what keeps the view
      // from being freed with it.
      KeepClosedView(view_, web_pid_);
    }
    // The window takes the widget inside it along. The pointers are cleared next, so that tasks
    // still waiting see an ended browser.
    gtk_widget_destroy(offscreen_);
    offscreen_ = nullptr;
    view_ = nullptr;
    widget_ = nullptr;
    // Frames the client still holds become invalid here. OnBeforeClose comes last, when the page
    // is gone but GetIdentifier still gives the old id.
    frame_->Detach();
    Browsers().erase(id_);
    if (auto ls = client_ ? client_->GetLifeSpanHandler() : nullptr) ls->OnBeforeClose(this);
  }

  WebKitWebView* view() { return view_; }
  std::string LastUri() {
    std::lock_guard<std::mutex> g(uri_lock_);
    return uri_;
  }
  CefRefPtr<CefClient> client() { return client_; }

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return false; }
  // The load flags are atomics written by the load signals, so other threads can read them without
  // a task. They show the state at the last such signal.
  bool IsLoading() override { return loading_; }
  bool CanGoBack() override { return can_go_back_; }
  void GoBack() override { OnUi([](WebKitWebView* v) { webkit_web_view_go_back(v); }); }
  bool CanGoForward() override { return can_go_forward_; }
  void GoForward() override { OnUi([](WebKitWebView* v) { webkit_web_view_go_forward(v); }); }
  void Reload() override { OnUi([](WebKitWebView* v) { webkit_web_view_reload(v); }); }
  void ReloadIgnoreCache() override { OnUi([](WebKitWebView* v) { webkit_web_view_reload_bypass_cache(v); }); }
  void StopLoad() override { OnUi([](WebKitWebView* v) { webkit_web_view_stop_loading(v); }); }
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return frame_.get(); }
  bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    if (target != PID_RENDERER || !message) return false;
    // Copied at once, so the caller may change its message while the task waits.
    CefRefPtr<CefProcessMessage> copy = message->Copy();
    return OnUi([copy](WebKitWebView* v) {
      // Name and arguments travel as a pair of a string and an array of variants, the same shape
      // OnUserMessage reads in the other direction.
      GVariant* params = g_variant_new("(s@av)", copy->GetName().c_str(), ListToVariant(copy->GetArgumentList()));
      webkit_web_view_send_message_to_page(v, webkit_user_message_new("cef.pm", params), nullptr, nullptr, nullptr);
    });
  }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  // The end comes in a later task, not during this call. Without force_close the life span handler
  // can return true from DoClose to keep the browser open, and it then stays until another close.
  void CloseBrowser(bool force_close) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, force_close] {
      if (!self->widget_) return;
      if (self->inspected_ && self->inspected_->inspector_) {
        // WebKit tears the inspector's page down; "closed" ends this browser.
        webkit_web_inspector_close(self->inspected_->inspector_);
        // Closing the inspector may already have ended this browser through OnInspectorClosed; if
        // not, it is ended here. DoClose is not asked on this path.
        if (self->widget_) self->Destroy();
        return;
      }
      if (!force_close) {
        auto ls = self->client_ ? self->client_->GetLifeSpanHandler() : nullptr;
        if (ls && ls->DoClose(self.get())) return;
      }
      self->Destroy();
    });
  }
  HWND GetWindowHandle() override { return info_.parent_window; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  void SetFocus(bool focus) override { SendFocusEvent(focus); }
  void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint&) override {
    CefRefPtr<BrowserImpl> self(this);
    // The arguments are captured by value, because the caller's references may be gone when the
    // task runs.
    CefPostTask(TID_UI, [self, window_info, client, settings] { self->ShowDevToolsNow(window_info, client, settings); });
  }
  void CloseDevTools() override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self] {
      if (self->inspector_) webkit_web_inspector_close(self->inspector_);
    });
  }
  bool HasDevTools() override { return has_devtools_; }
  // The area is stored at once, so GetHostArea and the next CopyFrame use it even before the task
  // has resized the window.
  void SetHostArea(const CefRect& area) override {
    {
      std::lock_guard<std::mutex> g(pixels_lock_);
      area_ = area;
    }
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, area] {
      if (!self->offscreen_) return;
      // An off-screen window is never smaller than its default size.
      int w = area.width > 0 ? area.width : 1, h = area.height > 0 ? area.height : 1;
      // The sides are at least 1, since GTK does not accept a window size of 0. The default size
      // changes together with the size itself, or the window could not shrink: going from 800 by
      // 600 to 400 by 300, the old default would hold it at 800 by 600.
      gtk_window_set_default_size(GTK_WINDOW(self->offscreen_), w, h);
      gtk_window_resize(GTK_WINDOW(self->offscreen_), w, h);
    });
  }
  CefRect GetHostArea() override {
    std::lock_guard<std::mutex> g(pixels_lock_);
    return area_;
  }
  // Copies out the last frame: rows from the top without gaps, each pixel 32 bits of premultiplied
  // ARGB. False until a first frame has been taken, and the arguments are then left as they were.
  bool GetFramePixels(std::vector<uint32_t>& pixels, int& width, int& height) override {
    std::lock_guard<std::mutex> g(pixels_lock_);
    if (pixels_.empty()) return false;
    pixels = pixels_;
    width = pixels_w_;
    height = pixels_h_;
    return true;
  }
  bool PaintInto(HDC dc, int x, int y) override {
    std::lock_guard<std::mutex> g(pixels_lock_);
    if (pixels_.empty() || !dc) return false;
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = pixels_w_;
    // The negative height says that the rows run from the top down, as they are stored. A positive
    // one would paint the page upside down.
    bmi.bmiHeader.biHeight = -pixels_h_;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    // The call returns the number of rows it set, so 0 means that nothing was drawn.
    return SetDIBitsToDevice(dc, x, y, pixels_w_, pixels_h_, 0, 0, 0, pixels_h_, pixels_.data(), &bmi,
                             DIB_RGB_COLORS) > 0;
  }
  // Writes the visible part of the page to a PNG file and reports through done. The Job belongs to
  // whichever end is reached: the snapshot has finished, the view was gone when the task ran, or
  // the task could not be posted. Each of them calls done and deletes the Job; the last one does
  // so on the caller's thread.
  void SaveSnapshot(const CefString& png_path, std::function<void(bool)> done) override {
    struct Job {
      std::string path;
      std::function<void(bool)> done;
    };
    auto* job = new Job{png_path.ToString(), std::move(done)};
    bool posted = OnUi([job](WebKitWebView* v) {
      webkit_web_view_get_snapshot(
          v, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* j = static_cast<Job*>(data);
            // A null surface stands for a failed snapshot. The error is not asked for; done just
            // gets false.
            cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
            bool ok = s && cairo_surface_write_to_png(s, j->path.c_str()) == CAIRO_STATUS_SUCCESS;
            if (s) cairo_surface_destroy(s);
            if (j->done) j->done(ok);
            delete j;
          },
          job);
    }, [job] {
      if (job->done) job->done(false);
      delete job;
    });
    if (!posted) {
      if (job->done) job->done(false);
      delete job;
    }
  }

  void SendMouseClickEvent(const CefMouseEvent& e, MouseButtonType type, bool up, int clicks) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, e, type, up, clicks] {
      if (!self->widget_) return;
      // The click count matters for presses only: a release is the same event whatever the count,
      // a press with a count of 2 or more is sent as a double press, and one with less as a plain
      // press.
      GdkEventType t = up ? GDK_BUTTON_RELEASE : clicks >= 2 ? GDK_2BUTTON_PRESS : GDK_BUTTON_PRESS;
      // WebKit counts quick presses itself; a press the host counts as a
      // first one must look late enough to start a new count.
      if (t == GDK_BUTTON_PRESS) self->time_offset_ms_ += 1000 + self->DoubleClickTime();
      // NewEvent adds the offset that a plain press has just raised: with a double-click time of
      // 400 ms each such press adds 1400 ms. The offset only grows, so later events do not carry
      // earlier times.
      GdkEvent* ev = self->NewEvent(t);
      if (!ev) return;
      ev->button.x = e.x;
      ev->button.y = e.y;
      // An off-screen window has no place on the screen, so the root position repeats the one in
      // the page.
      ev->button.x_root = e.x;
      ev->button.y_root = e.y;
      ev->button.button = type == MBT_LEFT ? 1 : type == MBT_MIDDLE ? 2 : 3;
      ev->button.state = Modifiers(e.modifiers);
      self->Deliver(ev);
      if (t == GDK_2BUTTON_PRESS) {
        // GTK reports a double click after a plain press.
      }
    });
  }
  void SendMouseMoveEvent(const CefMouseEvent& e, bool leave) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, e, leave] {
      if (!self->widget_) return;
      // Leaving the page is a different kind of GDK event with a structure of its own, so the two
      // branches below fill different members.
      GdkEvent* ev = self->NewEvent(leave ? GDK_LEAVE_NOTIFY : GDK_MOTION_NOTIFY);
      if (!ev) return;
      if (leave) {
        ev->crossing.x = e.x;
        ev->crossing.y = e.y;
        ev->crossing.mode = GDK_CROSSING_NORMAL;
        ev->crossing.detail = GDK_NOTIFY_ANCESTOR;
      } else {
        ev->motion.x = e.x;
        ev->motion.y = e.y;
        ev->motion.x_root = e.x;
        ev->motion.y_root = e.y;
        ev->motion.state = Modifiers(e.modifiers);
      }
      self->Deliver(ev);
    });
  }
  void SendMouseWheelEvent(const CefMouseEvent& e, int dx, int dy) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, e, dx, dy] {
      if (!self->widget_) return;
      GdkEvent* ev = self->NewEvent(GDK_SCROLL);
      if (!ev) return;
      ev->scroll.x = e.x;
      ev->scroll.y = e.y;
      ev->scroll.direction = GDK_SCROLL_SMOOTH;
      // A wheel notch is 120 units on the host side.
      ev->scroll.delta_x = -dx / 120.0;
      // The signs are turned round, since GDK's deltas grow downwards. A dy of 120 gives -1.0, one
      // step up, and a dy of -60 gives 0.5, half a step down.
      ev->scroll.delta_y = -dy / 120.0;
      ev->scroll.state = Modifiers(e.modifiers);
      self->Deliver(ev);
    });
  }
  void SendKeyEvent(const CefKeyEvent& e) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, e] {
      if (!self->widget_) return;
      CefKeyEvent event = e;
      // Changed in a copy: the handler is to see whether a text field has the focus, which the web
      // process reports through OnUserMessage.
      event.focus_on_editable_field = self->editable_focus_;
      if (auto kh = self->client_ ? self->client_->GetKeyboardHandler() : nullptr) {
        bool shortcut = false;
        // True means that the handler used the key, and the page does not get it.
        if (kh->OnPreKeyEvent(self.get(), event, nullptr, &shortcut)) return;
      }
      guint keyval = KeyvalOf(e);
      if (!keyval) return;
      // A key-down already yields its character in GTK; a separate char
      // event only carries one when no key-down came before it.
      bool down = e.type != KEYEVENT_KEYUP;
      // A key-down for a stores keyval 97. The char event that follows maps to 97 as well and is
      // dropped, or the page would get the letter twice. A key-up sets the stored value back to 0,
      // so a char event that comes alone is sent as a press.
      if (e.type == KEYEVENT_CHAR && self->last_down_keyval_ == keyval) return;
      GdkEvent* ev = self->NewEvent(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
      if (!ev) return;
      ev->key.keyval = keyval;
      ev->key.state = Modifiers(e.modifiers);
      // Finds a hardware key that yields this keyval in the current keyboard layout, the first one
      // if there are several. Without a match the keycode stays 0 and the event is still sent.
      GdkKeymapKey* keys = nullptr;
      gint n = 0;
      if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                            &n) && n > 0) {
        ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      }
      g_free(keys);
      self->last_down_keyval_ = down ? keyval : 0;
      self->Deliver(ev);
    });
  }
  void SendFocusEvent(bool set_focus) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, set_focus] {
      if (!self->widget_) return;
      // The grab makes the widget the focus inside its window. The event tells WebKit that the
      // window itself gained or lost the focus, which no window manager does for an off-screen
      // window.
      if (set_focus) gtk_widget_grab_focus(self->widget_);
      GdkEvent* ev = self->NewEvent(GDK_FOCUS_CHANGE);
      if (!ev) return;
      ev->focus_change.in = set_focus;
      self->Deliver(ev);
    });
  }

  // Posts fn to the UI thread with the view, if the browser still lives.
  bool OnUi(std::function<void(WebKitWebView*)> fn, std::function<void()> gone = nullptr) {
    // The reference keeps the object alive while the task waits, and view_ is tested when the task
    // runs. The result says only that the task was posted, not that fn ran: if the view has gone
    // by then, gone is called in its place.
    CefRefPtr<BrowserImpl> self(this);
    return CefPostTask(TID_UI, [self, fn, gone] {
      if (self->view_) {
        fn(self->view_);
      } else if (gone) {
        gone();
      }
    });
  }

 private:
  // Translates the host's flags bit by bit into GDK's state mask, where MOD1 is Alt. Flags without
  // a line here are dropped.
  static guint Modifiers(uint32_t m) {
    guint s = 0;
    if (m & EVENTFLAG_SHIFT_DOWN) s |= GDK_SHIFT_MASK;
    if (m & EVENTFLAG_CONTROL_DOWN) s |= GDK_CONTROL_MASK;
    if (m & EVENTFLAG_ALT_DOWN) s |= GDK_MOD1_MASK;
    if (m & EVENTFLAG_LEFT_MOUSE_BUTTON) s |= GDK_BUTTON1_MASK;
    if (m & EVENTFLAG_MIDDLE_MOUSE_BUTTON) s |= GDK_BUTTON2_MASK;
    if (m & EVENTFLAG_RIGHT_MOUSE_BUTTON) s |= GDK_BUTTON3_MASK;
    return s;
  }

  // Finds the GDK key in three steps: special keys by their code, then the character if the event
  // has one, then digits and letters by their code. 0 means that nothing matched, and SendKeyEvent
  // drops the key.
  static guint KeyvalOf(const CefKeyEvent& e) {
    switch (e.windows_key_code) {
      case 0x08: return GDK_KEY_BackSpace;
      case 0x09: return GDK_KEY_Tab;
      case 0x0D: return GDK_KEY_Return;
      case 0x1B: return GDK_KEY_Escape;
      case 0x20: return GDK_KEY_space;
      case 0x25: return GDK_KEY_Left;
      case 0x26: return GDK_KEY_Up;
      case 0x27: return GDK_KEY_Right;
      case 0x28: return GDK_KEY_Down;
      case 0x2E: return GDK_KEY_Delete;
      case 0x24: return GDK_KEY_Home;
      case 0x23: return GDK_KEY_End;
      case 0x7B: return GDK_KEY_F12;
      default: break;
    }
    if (e.character) return gdk_unicode_to_keyval(e.character);
    int k = e.windows_key_code;
    // Letters come as the codes of their capitals. Code 65 without Shift gives 65 + 32 = 97, a
    // small a, and with Shift it stays 65. Digits lie below the letters and are passed as they
    // are.
    if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z'))
      return gdk_unicode_to_keyval((e.modifiers & EVENTFLAG_SHIFT_DOWN) || k < 'A' ? k : k + 32);
    return 0;
  }

  int DoubleClickTime() {
    gint ms = 400;
    g_object_get(gtk_widget_get_settings(widget_), "gtk-double-click-time", &ms, nullptr);
    return ms;
  }

  // Makes an event with the parts the kinds share: window, device and time. The caller fills in
  // the rest and hands it to Deliver. None while the widget has no GDK window, so callers test the
  // result.
  GdkEvent* NewEvent(GdkEventType type) {
    GdkWindow* win = gtk_widget_get_window(widget_);
    if (!win) return nullptr;
    GdkEvent* ev = gdk_event_new(type);
    // gdk_event_free releases the window, so the event needs a reference of its own.
    ev->any.window = GDK_WINDOW(g_object_ref(win));
    ev->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(win));
    // A focus change is given the keyboard as its device, like the key events; the other kinds get
    // the pointer.
    bool keyboard = type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE || type == GDK_FOCUS_CHANGE;
    GdkDevice* dev = keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
    if (dev) gdk_event_set_device(ev, dev);
    // The monotonic clock counts microseconds. They become milliseconds, get the offset made by
    // SendMouseClickEvent, and are cut to the 32 bits GDK has for a time. Each kind of event
    // stores it in a different member.
    guint32 now = static_cast<guint32>(g_get_monotonic_time() / 1000 + time_offset_ms_);
    switch (type) {
      case GDK_BUTTON_PRESS:
      case GDK_2BUTTON_PRESS:
      case GDK_BUTTON_RELEASE: ev->button.time = now; break;
      case GDK_MOTION_NOTIFY: ev->motion.time = now; break;
      case GDK_SCROLL: ev->scroll.time = now; break;
      case GDK_KEY_PRESS:
      case GDK_KEY_RELEASE: ev->key.time = now; break;
      case GDK_LEAVE_NOTIFY: ev->crossing.time = now; break;
      default: break;
    }
    return ev;
  }

  // Hands the event straight to the widget, past GDK's queue, then frees it together with its
  // window reference.
  void Deliver(GdkEvent* ev) {
    gtk_widget_event(widget_, ev);
    gdk_event_free(ev);
  }

  // Takes the window's current picture into pixels_ and asks the host window to repaint that part.
  // OnDamage posts it to the UI thread.
  void CopyFrame() {
    // Reset first, so that damage arriving from here on posts another copy.
    frame_pending_ = false;
    if (!offscreen_) return;
    cairo_surface_t* s = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(offscreen_));
    if (!s) return;
    int w = 0, h = 0;
    CefRect area;
    {
      // The lock is held only to read the area, so the drawing below does not hold up a thread
      // that reads the pixels.
      std::lock_guard<std::mutex> g(pixels_lock_);
      area = area_;
    }
    // The image has the size of the host area, not of the window. A frame taken before a resize
    // has gone through is therefore cut off, or filled up with transparent pixels.
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height);
    cairo_t* cr = cairo_create(img);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixels are read directly.
    cairo_surface_flush(img);
    w = cairo_image_surface_get_width(img);
    h = cairo_image_surface_get_height(img);
    int stride = cairo_image_surface_get_stride(img);
    const unsigned char* data = cairo_image_surface_get_data(img);
    RECT r{};
    HWND parent = info_.parent_window;
    {
      std::lock_guard<std::mutex> g(pixels_lock_);
      pixels_.resize(static_cast<size_t>(w) * h);
      // Cairo may pad its rows up to the stride, while pixels_ has none, so rows are copied one by
      // one: row y starts at byte y * stride in the image and at pixel y * w in pixels_.
      for (int y = 0; y < h; ++y) std::memcpy(&pixels_[static_cast<size_t>(y) * w], data + y * stride, w * 4);
      pixels_w_ = w;
      pixels_h_ = h;
      // In the coordinates of the parent window: an area at 10, 20 of 300 by 200 gives the corners
      // 10, 20 and 310, 220.
      r = RECT{area.x, area.y, area.x + w, area.y + h};
    }
    cairo_surface_destroy(img);
    // Done after the lock has been released, since the repaint leads the host to PaintInto, which
    // takes the same lock.
    if (parent) InvalidateRect(parent, &r, FALSE);
  }

  static gboolean OnDamage(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    // Many damages arrive per frame; copy once when the loop is idle.
    if (!self->frame_pending_) {
      self->frame_pending_ = true;
      CefRefPtr<BrowserImpl> keep(self);
      CefPostTask(TID_UI, [keep] { keep->CopyFrame(); });
    }
    return FALSE;
  }

  static void OnLoadChanged(WebKitWebView* v, WebKitLoadEvent ev, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    // A handler may close the browser from inside these calls; the reference keeps self usable
    // until the function ends.
    CefRefPtr<BrowserImpl> keep(self);
    auto lh = self->client_ ? self->client_->GetLoadHandler() : nullptr;
    // Refreshed at each load signal, also at those between start and finish that are not reported
    // to the client.
    self->can_go_back_ = webkit_web_view_can_go_back(v);
    self->can_go_forward_ = webkit_web_view_can_go_forward(v);
    if (ev == WEBKIT_LOAD_STARTED) {
      self->loading_ = true;
      // The order differs at the two ends: here the loading state is told before OnLoadStart,
      // while at the finish it comes after OnLoadEnd.
      if (lh) {
        lh->OnLoadingStateChange(self, true, self->can_go_back_, webkit_web_view_can_go_forward(v));
        lh->OnLoadStart(self, self->frame_.get());
      }
    } else if (ev == WEBKIT_LOAD_FINISHED) {
      self->loading_ = false;
      // Stays 0 when the page has no main resource or that resource has no response.
      int status = 0;
      if (WebKitWebResource* res = webkit_web_view_get_main_resource(v)) {
        if (WebKitURIResponse* resp = webkit_web_resource_get_response(res))
          status = static_cast<int>(webkit_uri_response_get_status_code(resp));
      }
      if (lh) {
        // A load that failed has already been told through OnLoadError, so OnLoadEnd is left out.
        // The flag is cleared below for the next load.
        if (!self->load_failed_) lh->OnLoadEnd(self, self->frame_.get(), status);
        lh->OnLoadingStateChange(self, false, self->can_go_back_, webkit_web_view_can_go_forward(v));
      }
      self->load_failed_ = false;
    }
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    self->load_failed_ = true;
    auto lh = self->client_ ? self->client_->GetLoadHandler() : nullptr;
    // With no load handler to react to the error, FALSE lets WebKit show its own error page.
    if (!lh) return FALSE;
    // What matches no test below stays ERR_FAILED. A cancelled load and one interrupted by a
    // policy decision, such as one turned into a download, both count as aborted.
    ErrorCode code = ERR_FAILED;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) code = ERR_ABORTED;
    else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST))
      code = ERR_FILE_NOT_FOUND;
    else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      code = ERR_ABORTED;
    else if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CONNECTION_REFUSED)
      code = ERR_CONNECTION_REFUSED;
    else if (error && error->domain == G_RESOLVER_ERROR)
      code = ERR_NAME_NOT_RESOLVED;
    else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
             g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
      code = ERR_UNKNOWN_URL_SCHEME;
    lh->OnLoadError(self, self->frame_.get(), code, error ? error->message : "", uri ? uri : "");
    // The program shows its own page for a failed load, not WebKit's.
    return TRUE;
  }

  static void OnTitle(WebKitWebView* v, GParamSpec*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    if (auto dh = self->client_ ? self->client_->GetDisplayHandler() : nullptr) {
      const char* t = webkit_web_view_get_title(v);
      dh->OnTitleChange(self, t ? t : "");
    }
  }

  static void OnUri(WebKitWebView* v, GParamSpec*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    const char* u = webkit_web_view_get_uri(v);
    {
      // Stored before the handler is told, so that a handler asking the frame for its URL gets the
      // new address. The lock is let go before that call, because LastUri takes it again.
      std::lock_guard<std::mutex> g(self->uri_lock_);
      self->uri_ = u ? u : "";
    }
    if (auto dh = self->client_ ? self->client_->GetDisplayHandler() : nullptr) dh->OnAddressChange(self, self->frame_.get(), u ? u : "");
  }

  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    // The web process tells whether a text field has the focus. Parameters of another type count
    // as no.
    if (std::strcmp(webkit_user_message_get_name(message), "cef.focus") == 0) {
      GVariant* p = webkit_user_message_get_parameters(message);
      self->editable_focus_ = p && g_variant_is_of_type(p, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(p);
      return TRUE;
    }
    if (std::strcmp(webkit_user_message_get_name(message), "cef.pid") == 0) {
      // A new process shows the page (it moves on some navigations).
      GVariant* p = webkit_user_message_get_parameters(message);
      // KeepClosedView later watches this process. Until the first report the id is 0, and a
      // closed view is then kept for a fixed time.
      if (p && g_variant_is_of_type(p, G_VARIANT_TYPE_INT32)) self->web_pid_ = g_variant_get_int32(p);
      return TRUE;
    }
    // FALSE leaves unknown messages to other handlers. A message with this name but parameters of
    // the wrong shape is taken and dropped.
    if (std::strcmp(webkit_user_message_get_name(message), "cef.pm") != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sav)"))) return TRUE;
    const gchar* name = nullptr;
    GVariant* args = nullptr;
    // &s borrows the name from params, while @av hands over a reference to the list; that is why
    // args is released below and name is not.
    g_variant_get(params, "(&s@av)", &name, &args);
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(name);
    // If the arguments cannot be converted, the message does not reach the client at all.
    bool ok = VariantToList(args, msg->GetArgumentList());
    g_variant_unref(args);
    CefRefPtr<BrowserImpl> keep(self);
    if (ok && self->client_) self->client_->OnProcessMessageReceived(self, PID_RENDERER, msg);
    return TRUE;
  }

  // The client learns of two cases only: a crash, and everything else, such as a process that went
  // over its memory limit, as killed.
  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    auto rh = self->client_ ? self->client_->GetRequestHandler() : nullptr;
    if (rh)
      rh->OnRenderProcessTerminated(self, reason == WEBKIT_WEB_PROCESS_CRASHED ? TS_PROCESS_CRASHED
                                                                              : TS_PROCESS_WAS_KILLED);
  }

 public:
  // UI thread. The page dialog `d` is answered (once) unless the browser
  // already ended it.
  void AnswerDialog(WebKitScriptDialog* d, bool success, const std::string& input) {
    // The list shows whether the dialog is still open. After Destroy or an earlier answer it is no
    // longer there, and d is not touched.
    auto it = std::find(dialogs_.begin(), dialogs_.end(), d);
    if (it == dialogs_.end()) return;
    dialogs_.erase(it);
    switch (webkit_script_dialog_get_dialog_type(d)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(d, success);
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A cancelled prompt gets no text, so the page's script receives null and not an empty
        // string.
        if (success) webkit_script_dialog_prompt_set_text(d, input.c_str());
        break;
      default:
        break;
    }
    // Closing lets the page's script go on. The unref gives back the reference taken in
    // OnScriptDialog.
    webkit_script_dialog_close(d);
    webkit_script_dialog_unref(d);
    if (auto jh = client_ ? client_->GetJSDialogHandler() : nullptr) jh->OnDialogClosed(this);
  }

  // UI thread. Runs a command of the context menu: the handler first, then
  // the runtime's own.
  void RunMenuCommand(int id) {
    // Stops commands that arrive after the end, and those for an inspector's browser, which has no
    // view.
    if (!view_) return;
    CefRefPtr<BrowserImpl> keep(this);
    shown_menu_.clear();  // a chosen menu is gone
    if (popup_menu_) gtk_menu_popdown(GTK_MENU(popup_menu_));
    auto mh = client_ ? client_->GetContextMenuHandler() : nullptr;
    // True means that the program carried out the command itself, also one with a number of the
    // runtime's own.
    if (mh && mh->OnContextMenuCommand(this, frame_.get(), menu_params_, id, 0)) return;
    const char* editing = nullptr;
    switch (id) {
      // Navigation commands act at once and return. The editing ones only choose WebKit's command
      // name, which the call after the switch runs. Other ids do nothing.
      case MENU_ID_BACK: webkit_web_view_go_back(view_); return;
      case MENU_ID_FORWARD: webkit_web_view_go_forward(view_); return;
      case MENU_ID_RELOAD: webkit_web_view_reload(view_); return;
      case MENU_ID_RELOAD_NOCACHE: webkit_web_view_reload_bypass_cache(view_); return;
      case MENU_ID_STOPLOAD: webkit_web_view_stop_loading(view_); return;
      case MENU_ID_UNDO: editing = WEBKIT_EDITING_COMMAND_UNDO; break;
      case MENU_ID_REDO: editing = WEBKIT_EDITING_COMMAND_REDO; break;
      case MENU_ID_CUT: editing = WEBKIT_EDITING_COMMAND_CUT; break;
      case MENU_ID_COPY: editing = WEBKIT_EDITING_COMMAND_COPY; break;
      case MENU_ID_PASTE: editing = WEBKIT_EDITING_COMMAND_PASTE; break;
      case MENU_ID_SELECT_ALL: editing = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
      case MENU_ID_DELETE: editing = "Delete"; break;
      default: return;
    }
    webkit_web_view_execute_editing_command(view_, editing);
  }

  // UI thread: the entries of the menu last offered (for tests, which cannot
  // click a menu of an off-screen page).
  std::vector<std::pair<int, std::string>> ShownMenu() { return shown_menu_; }

  // UI thread. Continues a download the handler placed.
  void PlaceDownload(WebKitDownload* d, const std::string& path, bool show_dialog, const std::string& suggested);

 private:
  // Puts the widget into an off-screen window and makes the browser known. Shared by pages and
  // inspectors; id_ and widget_ must be set before.
  void Embed() {
    offscreen_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(offscreen_), area_.width, area_.height);
    gtk_container_add(GTK_CONTAINER(offscreen_), widget_);
    g_signal_connect(offscreen_, "damage-event", G_CALLBACK(OnDamage), this);
    gtk_widget_show_all(offscreen_);
    // From here the table keeps the browser alive until Destroy.
    Browsers()[id_] = this;
    if (auto ls = client_ ? client_->GetLifeSpanHandler() : nullptr) ls->OnAfterCreated(this);
  }

  void ShowDevToolsNow(const CefWindowInfo& info, CefRefPtr<CefClient> client, const CefBrowserSettings& settings) {
    // Without a view the browser has ended, or it is an inspector's own one, which cannot be
    // inspected in turn.
    if (!view_) return;
    if (!inspector_) {
      // The inspector belongs to the view and stays the same one when it is closed and shown
      // again, so its signals are connected on the first call only.
      inspector_ = webkit_web_view_get_inspector(view_);
      g_signal_connect(inspector_, "open-window", G_CALLBACK(OnInspectorOpenWindow), this);
      // WebKit asks to attach the inspector to the page's own window when
      // the view is large enough; an offscreen view has nowhere to show it,
      // so it opens the same way as in a window.
      g_signal_connect(inspector_, "attach", G_CALLBACK(OnInspectorOpenWindow), this);
      g_signal_connect(inspector_, "closed", G_CALLBACK(OnInspectorClosed), this);
    }
    // WebKit asks for a place by a signal after the show, so the wanted place waits in
    // pending_devtools_ for OnInspectorOpenWindow. When the inspector is already open the new
    // arguments are ignored and it is only shown again.
    if (!devtools_ && !has_devtools_) {
      // Only a request with a host window leads to a hosted inspector; without one the inspector
      // gets a top-level window.
      pending_devtools_.set = info.parent_window != nullptr;
      pending_devtools_.info = info;
      pending_devtools_.client = client ? client : client_;
      pending_devtools_.settings = settings;
    }
    webkit_web_inspector_show(inspector_);
  }

  static gboolean OnInspectorOpenWindow(WebKitWebInspector* inspector, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    // TRUE in each branch after this tells WebKit that the inspector has its place, so WebKit
    // opens no window itself.
    self->has_devtools_ = true;
    // An attach may be followed by an open request: one place is enough.
    if (self->inspector_window_ || self->devtools_) return TRUE;
    if (!self->pending_devtools_.set) {
      // A window of the screen of its own, which goes when the inspector
      // closes (WebKit's would only hide and keep its page running).
      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window), "Web Inspector");
      gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
      gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webkit_web_inspector_get_web_view(inspector)));
      // The close button closes the inspector and not the window: TRUE stops GTK from destroying
      // it, and OnInspectorClosed does that when WebKit reports the closing.
      g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer i) -> gboolean {
                         webkit_web_inspector_close(WEBKIT_WEB_INSPECTOR(i));
                         return TRUE;
                       }),
                       inspector);
      gtk_widget_show_all(window);
      self->inspector_window_ = window;
      return TRUE;
    }
    PendingDevTools p = self->pending_devtools_;
    // A request is used once. The reset also lets go of the client it held.
    self->pending_devtools_ = PendingDevTools();
    CefRefPtr<BrowserImpl> tools = new BrowserImpl(p.info, p.client, p.settings);
    // Set before AdoptInspector, which calls OnAfterCreated: another open or attach signal during
    // that call then finds the inspector placed.
    self->devtools_ = tools;
    tools->AdoptInspector(GTK_WIDGET(webkit_web_inspector_get_web_view(inspector)), self);
    return TRUE;
  }

  static void OnInspectorClosed(WebKitWebInspector*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    self->has_devtools_ = false;
    if (self->inspector_window_) {
      gtk_widget_destroy(self->inspector_window_);
      self->inspector_window_ = nullptr;
    }
    if (self->devtools_) {
      CefRefPtr<BrowserImpl> tools = self->devtools_;
      self->devtools_ = nullptr;
      tools->Destroy();
    }
  }

  // Picks one code when several flags are set, in the order of the tests. An expired certificate
  // of an unknown authority carries both flags and gives ERR_CERT_AUTHORITY_INVALID. Flags without
  // a test of their own end as ERR_CERT_INVALID.
  static int CertificateErrorCode(GTlsCertificateFlags errors) {
    if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA) return ERR_CERT_AUTHORITY_INVALID;
    if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return ERR_CERT_COMMON_NAME_INVALID;
    if (errors & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return ERR_CERT_DATE_INVALID;
    return ERR_CERT_INVALID;
  }

  // True when the authorities of KESTRIN_CA_FILE sign `cert` for `host`.
  static bool TrustedByExtraAuthorities(GTlsCertificate* cert, const std::string& host) {
    // With the variable unset or empty there are no extra authorities, and OnTlsErrors goes on to
    // report the error.
    const char* file = std::getenv("KESTRIN_CA_FILE");
    if (!file || !*file || !cert) return false;
    GTlsDatabase* db = g_tls_file_database_new(file, nullptr);
    if (!db) return false;
    // The identity makes the check cover the host name as well as the chain of signatures. A
    // result of 0 means that no flag was raised for either.
    GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
    GTlsCertificateFlags flags =
        g_tls_database_verify_chain(db, cert, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
                                    G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    g_object_unref(identity);
    g_object_unref(db);
    return flags == 0;
  }

  // The exception is registered first and the address then loaded anew, because the earlier load
  // has been refused. It counts for this certificate and host in the web context that the views
  // here share.
  void AllowCertificateAndLoad(GTlsCertificate* cert, const std::string& host, const std::string& uri) {
    if (!view_) return;
    webkit_web_context_allow_tls_certificate_for_host(WebContext(), cert, host.c_str());
    webkit_web_view_load_uri(view_, uri.c_str());
  }

  void ReportLoadError(int code, const std::string& text, const std::string& uri) {
    load_failed_ = true;
    if (auto lh = client_ ? client_->GetLoadHandler() : nullptr)
      lh->OnLoadError(this, frame_.get(), static_cast<ErrorCode>(code), text, uri);
  }

  static gboolean OnTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* cert, GTlsCertificateFlags errors,
                              gpointer data);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
  static GtkWidget* OnCreatePopup(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data);
  static gboolean OnEnterFullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    if (auto dh = self->client_ ? self->client_->GetDisplayHandler() : nullptr) dh->OnFullscreenModeChange(self, true);
    // FALSE lets WebKit carry on with the change to full screen.
    return FALSE;
  }
  static gboolean OnLeaveFullscreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    if (auto dh = self->client_ ? self->client_->GetDisplayHandler() : nullptr) dh->OnFullscreenModeChange(self, false);
    return FALSE;
  }
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                                gpointer data);
  static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
  static gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data);

  // Opens a page the handlers let through as a browser of its own.
  void OpenPopup(const std::string& url, const std::string& frame_name, WindowOpenDisposition disposition,
                 bool user_gesture);

  CefWindowInfo info_;
  CefRefPtr<CefClient> client_;
  CefBrowserSettings settings_;
  CefRefPtr<MainFrame> frame_;
  // 0 until Create or AdoptInspector has run; then positive for a page and negative for an
  // inspector.
  int id_ = 0;
  WebKitWebView* view_ = nullptr;  // UI thread; owned by offscreen_; none for the inspector's page
  GtkWidget* widget_ = nullptr;    // what paints and takes input: the view, or the inspector's page
  GtkWidget* offscreen_ = nullptr;
  std::atomic<bool> loading_{false};
  std::atomic<bool> can_go_back_{false};
  std::atomic<bool> can_go_forward_{false};
  std::atomic<bool> has_devtools_{false};
  bool editable_focus_ = false;  // UI thread: a text field of the page has the focus
  int web_pid_ = 0;              // UI thread: the web process showing the page, once it told
  int64_t time_offset_ms_ = 0;   // UI thread: added to the time of injected events
  std::mutex uri_lock_;
  std::string uri_;
  // UI thread: the inspector of this page and the browser showing it, or
  // for that browser the page it inspects.
  WebKitWebInspector* inspector_ = nullptr;
  CefRefPtr<BrowserImpl> devtools_;
  GtkWidget* inspector_window_ = nullptr;  // the inspector's own window, when no host window was given
  // A plain pointer, since the page's devtools_ already holds a reference to this browser and a
  // counted one back would keep both alive. It does not outlive the page, because Destroy ends the
  // inspector's browser first.
  BrowserImpl* inspected_ = nullptr;
  struct PendingDevTools {
    bool set = false;
    CefWindowInfo info;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
  } pending_devtools_;
  std::vector<WebKitScriptDialog*> dialogs_;  // UI thread: answered later by a handler
  GtkWidget* save_dialog_ = nullptr;
  GtkWidget* popup_menu_ = nullptr;  // the context menu on the screen
  std::vector<std::pair<int, std::string>> shown_menu_;  // UI thread: the last menu offered
  // Made for the last context menu. RunMenuCommand passes them to the handler along with the
  // chosen command.
  CefRefPtr<CefContextMenuParams> menu_params_;
  // Only compared with the context of the next motion to tell one drag from another; no reference
  // is held.
  GdkDragContext* last_drag_ = nullptr;
  bool drag_refused_ = false;
  bool load_failed_ = false;
  bool frame_pending_ = false;
  guint last_down_keyval_ = 0;
  std::mutex pixels_lock_;  // guards area_ and the pixels
  CefRect area_;
  std::vector<uint32_t> pixels_;
  int pixels_w_ = 0, pixels_h_ = 0;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

bool MainFrame::IsValid() {
  std::lock_guard<std::mutex> g(lock_);
  return browser_ != nullptr;
}
int64_t MainFrame::GetIdentifier() {
  std::lock_guard<std::mutex> g(lock_);
  return browser_ ? browser_->GetIdentifier() : 0;
}
CefString MainFrame::GetURL() {
  // The address the view last reported, from any thread.
  std::lock_guard<std::mutex> g(lock_);
  return browser_ ? browser_->LastUri() : std::string();
}
CefRefPtr<CefBrowser> MainFrame::GetBrowser() {
  std::lock_guard<std::mutex> g(lock_);
  return browser_;
}
void MainFrame::LoadURL(const CefString& url) {
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_) return;
  std::string u = LoadableUri(url.ToString());
  // Posted while lock_ is held: OnUi takes its own reference to the browser before Detach can
  // clear the pointer.
  browser_->OnUi([u](WebKitWebView* v) { webkit_web_view_load_uri(v, u.c_str()); });
}
void MainFrame::LoadString(const CefString& string, const CefString& url) {
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_) return;
  std::string html = string.ToString(), u = url.ToString();
  browser_->OnUi([html, u](WebKitWebView* v) {
    // A given address serves both as the one shown for the page and as the base of its relative
    // links. Without one there is no base.
    webkit_web_view_load_alternate_html(v, html.c_str(), u.c_str(), u.empty() ? nullptr : u.c_str());
  });
}

void MainFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int) {
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_) return;
  std::string c = code.ToString(), u = script_url.ToString();
  // The page's web process runs it: a script engine in this process would
  // only be there for the call.
  browser_->OnUi([c, u](WebKitWebView* v) {
    // The message carries the code and the address of the script; the start line is not passed on.
    webkit_web_view_send_message_to_page(v, webkit_user_message_new("cef.js", g_variant_new("(ss)", c.c_str(), u.c_str())),
                                         nullptr, nullptr, nullptr);
  });
}


// ---- answers the handlers give later, from any thread

class DialogCallback : public CefJSDialogCallback {
 public:
  // Holds a reference to the browser but none to the dialog. The dialog's reference is the one in
  // dialogs_, and AnswerDialog leaves the pointer alone unless it is still listed there.
  DialogCallback(BrowserImpl* b, WebKitScriptDialog* d) : browser_(b), dialog_(d) {}
  // A callback dropped without an answer counts as cancelled, so the page's script is not left
  // waiting.
  ~DialogCallback() override { Answer(false, std::string()); }
  void Continue(bool success, const CefString& input) override { Answer(success, input.ToString()); }

 private:
  void Answer(bool success, const std::string& input) {
    std::lock_guard<std::mutex> g(lock_);
    // The first answer wins; the destructor of an answered callback ends here.
    if (done_) return;
    done_ = true;
    CefRefPtr<BrowserImpl> b = browser_;
    WebKitScriptDialog* d = dialog_;
    CefPostTask(TID_UI, [b, d, success, input] { b->AnswerDialog(d, success, input); });
  }
  std::mutex lock_;
  bool done_ = false;
  CefRefPtr<BrowserImpl> browser_;
  WebKitScriptDialog* dialog_;
  IMPLEMENT_REFCOUNTING(DialogCallback);
};

// One yes/no answer run on the UI thread; let go of unanswered it says no.
class OnceCallback : public CefRequestCallback, public CefGeolocationCallback {
 public:
  explicit OnceCallback(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
  ~OnceCallback() override { Answer(false); }
  void Continue(bool allow) override { Answer(allow); }
  void Cancel() override { Answer(false); }
  IMPLEMENT_REFCOUNTING(OnceCallback);

 private:
  void Answer(bool allow) {
    std::function<void(bool)> fn;
    {
      std::lock_guard<std::mutex> g(lock_);
      // Taking the function out under the lock leaves fn_ empty, so a second answer or the
      // destructor finds nothing to run. The task is posted after the lock is released.
      fn.swap(fn_);
    }
    if (fn) CefPostTask(TID_UI, [fn, allow] { fn(allow); });
  }
  std::mutex lock_;
  std::function<void(bool)> fn_;
};

// Given to RunContextMenu for a menu that the program shows itself. The chosen command takes the
// same way through RunMenuCommand as an entry of the GTK menu.
class MenuCallback : public CefRunContextMenuCallback {
 public:
  explicit MenuCallback(BrowserImpl* b) : browser_(b) {}
  void Continue(int command_id, int) override {
    CefRefPtr<BrowserImpl> b = browser_;
    CefPostTask(TID_UI, [b, command_id] { b->RunMenuCommand(command_id); });
  }
  // Nothing waits for the choice, so a menu closed without one needs no action.
  void Cancel() override {}

 private:
  CefRefPtr<BrowserImpl> browser_;
  IMPLEMENT_REFCOUNTING(MenuCallback);
};

// Lets the download handler name the file now or later, from any thread. The download has no
// destination until Continue has been called, and releasing the callback without that cancels it.
class DownloadCallback : public CefBeforeDownloadCallback {
 public:
  DownloadCallback(BrowserImpl* b, WebKitDownload* d, std::string suggested)
      : browser_(b), download_(WEBKIT_DOWNLOAD(g_object_ref(d))), suggested_(std::move(suggested)) {}
  ~DownloadCallback() override {
    // Never placed: the download stops.
    if (!done_) {
      WebKitDownload* d = download_;
      // The last reference may go on any thread while the download belongs to the UI thread, so
      // cancel and unref are posted there. If the UI thread no longer runs, only the reference is
      // given back, here.
      if (!CefPostTask(TID_UI, [d] {
            webkit_download_cancel(d);
            g_object_unref(d);
          })) {
        g_object_unref(d);
      }
    } else {
      WebKitDownload* d = download_;
      if (!CefPostTask(TID_UI, [d] { g_object_unref(d); })) g_object_unref(d);
    }
  }
  void Continue(const CefString& path, bool show_dialog) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      // Only the first Continue counts. The flag also tells the destructor not to cancel.
      if (done_) return;
      done_ = true;
    }
    CefRefPtr<BrowserImpl> b = browser_;
    // A second reference for the task, since this callback and its own reference may be gone
    // before the task runs.
    WebKitDownload* d = WEBKIT_DOWNLOAD(g_object_ref(download_));
    std::string p = path.ToString(), s = suggested_;
    CefPostTask(TID_UI, [b, d, p, show_dialog, s] {
      b->PlaceDownload(d, p, show_dialog, s);
      g_object_unref(d);
    });
  }

 private:
  std::mutex lock_;
  bool done_ = false;
  CefRefPtr<BrowserImpl> browser_;
  WebKitDownload* download_;
  std::string suggested_;
  IMPLEMENT_REFCOUNTING(DownloadCallback);
};

// Gives the host alone, without scheme, port or path, as the certificate calls need it. Empty when
// the address cannot be parsed or has no host.
std::string HostOf(const std::string& uri) {
  GUri* u = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::string();
  const char* h = g_uri_get_host(u);
  std::string host = h ? h : "";
  g_uri_unref(u);
  return host;
}

// GLib gives no documents folder when the user has none set up; the home folder takes its place.
std::string DocumentsFolder() {
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return docs ? docs : g_get_home_dir();
}

// ---- signal handlers

gboolean BrowserImpl::OnTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* cert, GTlsCertificateFlags errors,
                                  gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  CefRefPtr<BrowserImpl> keep(self);
  std::string url = uri ? uri : "", host = HostOf(url);
  // A certificate signed by the extra authorities is let through without asking the program. Each
  // return of this function is TRUE, so WebKit shows no error page of its own.
  if (TrustedByExtraAuthorities(cert, host)) {
    self->AllowCertificateAndLoad(cert, host, url);
    return TRUE;
  }
  int code = CertificateErrorCode(errors);
  gchar* subject = cert ? g_tls_certificate_get_subject_name(cert) : nullptr;
  gchar* issuer = cert ? g_tls_certificate_get_issuer_name(cert) : nullptr;
  CefRefPtr<SSLInfo> info = new SSLInfo(static_cast<int>(errors), new Certificate(subject ? subject : "", issuer ? issuer : ""));
  g_free(subject);
  g_free(issuer);
  const char* text = "the server's certificate is not trusted";
  auto rh = self->client_ ? self->client_->GetRequestHandler() : nullptr;
  if (rh) {
    // The answer may come long after this signal, so the callback holds the browser, the
    // certificate and copies of the texts. Either answer gives the certificate's reference back.
    GTlsCertificate* held = G_TLS_CERTIFICATE(g_object_ref(cert));
    CefRefPtr<OnceCallback> cb = new OnceCallback([keep, held, host, url, code, text](bool allow) {
      if (allow) keep->AllowCertificateAndLoad(held, host, url);
      else keep->ReportLoadError(code, text, url);
      g_object_unref(held);
    });
    if (rh->OnCertificateError(self, static_cast<ErrorCode>(code), url, info, cb.get())) return TRUE;
    // The handler did not take the question, so the answer is no and the load error is reported
    // from a task. If the handler kept cb, a later Continue finds it used up.
    cb->Cancel();
    return TRUE;
  }
  self->ReportLoadError(code, text, url);
  return TRUE;
}

gboolean BrowserImpl::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  auto jh = self->client_ ? self->client_->GetJSDialogHandler() : nullptr;
  if (!jh) return FALSE;
  JSDialogType type = JSDIALOGTYPE_ALERT;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: type = JSDIALOGTYPE_ALERT; break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: type = JSDIALOGTYPE_CONFIRM; break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: type = JSDIALOGTYPE_PROMPT; break;
    default: return FALSE;  // leaving the page: WebKit asks itself
  }
  CefRefPtr<BrowserImpl> keep(self);
  // Listed before the handler is called, since AnswerDialog answers listed dialogs only. The
  // reference keeps the dialog open after this signal has returned, and the page's script waits
  // meanwhile.
  self->dialogs_.push_back(webkit_script_dialog_ref(dialog));
  const char* message = webkit_script_dialog_get_message(dialog);
  const char* prompt = type == JSDIALOGTYPE_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
  CefRefPtr<DialogCallback> cb = new DialogCallback(self, dialog);
  bool suppress = false;
  bool handled = jh->OnJSDialog(self, self->LastUri(), "", type, message ? message : "", prompt ? prompt : "",
                                cb.get(), suppress);
  if (handled) return TRUE;
  // Not taken: WebKit shows its own dialog unless asked to keep quiet.
  auto it = std::find(self->dialogs_.begin(), self->dialogs_.end(), dialog);
  // Taken off the list, so that the cancel sent when cb is released finds nothing and cannot close
  // the dialog WebKit shows itself.
  if (it != self->dialogs_.end()) {
    self->dialogs_.erase(it);
    webkit_script_dialog_unref(dialog);
  }
  return suppress ? TRUE : FALSE;
}

void BrowserImpl::OpenPopup(const std::string& url, const std::string& frame_name, WindowOpenDisposition disposition,
                            bool user_gesture) {
  auto ls = client_ ? client_->GetLifeSpanHandler() : nullptr;
  // Nobody to host a new page: it is not opened.
  if (!ls) return;
  CefPopupFeatures features;
  CefWindowInfo info;
  // The handler gets copies that it may change: the popup can have another client, window or
  // settings, and those of this browser stay as they are.
  CefRefPtr<CefClient> client = client_;
  CefBrowserSettings settings = settings_;
  bool no_script = false;
  CefRefPtr<BrowserImpl> keep(this);
  if (ls->OnBeforePopup(this, frame_.get(), url, frame_name, disposition, user_gesture, features, info, client,
                        settings, &no_script))
    return;
  cef_browser_host_create_browser_sync(info, client ? client : client_, url, settings, nullptr);
}

GtkWidget* BrowserImpl::OnCreatePopup(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* u = req ? webkit_uri_request_get_uri(req) : nullptr;
  // The new page opens apart from its opener (no window.opener).
  self->OpenPopup(u ? u : "", "", WOD_NEW_FOREGROUND_TAB, webkit_navigation_action_is_user_gesture(action));
  // With none returned WebKit makes no page of its own. The browser opened above is a separate
  // one, so the script's window.open gives null.
  return nullptr;
}

gboolean BrowserImpl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  // FALSE leaves the decision to WebKit; TRUE is returned only after the decision has been made
  // here, by download or by ignore.
  auto* self = static_cast<BrowserImpl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // As the runtime does: what a page cannot show, or a reply sent as an
    // attachment, is downloaded (WebKit would drop it).
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Only the page itself can turn into a download. Images, scripts and inner frames are left to
    // WebKit.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    // Compares the first 10 characters without regard to case, so "Attachment; filename=a.zip"
    // matches and "inline" does not.
    bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
    if (!attachment && webkit_response_policy_decision_is_mime_type_supported(rd)) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  CefRefPtr<BrowserImpl> keep(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* u = req ? webkit_uri_request_get_uri(req) : nullptr;
  std::string url = u ? u : "";
  auto rh = self->client_ ? self->client_->GetRequestHandler() : nullptr;
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    guint button = webkit_navigation_action_get_mouse_button(action);
    guint mods = webkit_navigation_action_get_modifiers(action);
    bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
    // The middle button or Ctrl opens the link in a new browser. Ctrl with Shift asks for the
    // foreground; Ctrl alone, or the middle button without Ctrl, asks for the background.
    if (button == 2 || ctrl) {
      // A new tab's worth of link: the handler may keep it from opening.
      WindowOpenDisposition d = ctrl && (mods & GDK_SHIFT_MASK) ? WOD_NEW_FOREGROUND_TAB : WOD_NEW_BACKGROUND_TAB;
      // Ignored before the handler is asked: whatever it answers, the link does not load in this
      // page.
      webkit_policy_decision_ignore(decision);
      bool gesture = webkit_navigation_action_is_user_gesture(action);
      if (rh && rh->OnOpenURLFromTab(self, self->frame_.get(), url, d, gesture)) return TRUE;
      self->OpenPopup(url, "", d, gesture);
      return TRUE;
    }
  }
  if (rh) {
    // The handler sees the address and the method only. The headers are not filled in, and changes
    // it makes to the request do not go back to WebKit.
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    const char* method = req ? webkit_uri_request_get_http_method(req) : nullptr;
    if (method) request->SetMethod(method);
    if (rh->OnBeforeBrowse(self, self->frame_.get(), request, webkit_navigation_action_is_redirect(action))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean BrowserImpl::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                                    gpointer data) {
  // The menu is first built as a model from WebKit's entries, which the handler may edit. Then
  // either the handler shows it or a GTK menu is made from it. Each return is TRUE, which keeps
  // WebKit from showing its own.
  auto* self = static_cast<BrowserImpl*>(data);
  auto mh = self->client_ ? self->client_->GetContextMenuHandler() : nullptr;
  CefRefPtr<BrowserImpl> keep(self);
  int flags = 0;
  std::string link;
  if (hit) {
    if (webkit_hit_test_result_context_is_link(hit)) {
      flags |= CM_TYPEFLAG_LINK;
      const char* l = webkit_hit_test_result_get_link_uri(hit);
      link = l ? l : "";
    }
    if (webkit_hit_test_result_context_is_image(hit) || webkit_hit_test_result_context_is_media(hit))
      flags |= CM_TYPEFLAG_MEDIA;
    if (webkit_hit_test_result_context_is_selection(hit)) flags |= CM_TYPEFLAG_SELECTION;
    if (webkit_hit_test_result_context_is_editable(hit)) flags |= CM_TYPEFLAG_EDITABLE;
  }
  // PAGE stands alone, for a click that hit nothing special. The other flags add up: a selected
  // link gives LINK and SELECTION together.
  if (flags == 0) flags = CM_TYPEFLAG_PAGE;
  double x = 0, y = 0;
  if (event) gdk_event_get_coords(event, &x, &y);
  self->menu_params_ = new ContextMenuParams(static_cast<int>(x), static_cast<int>(y), flags, link, self->LastUri());

  // WebKit's entries as the runtime's commands; the ones without a command
  // of ours keep their own action under a private number.
  struct Known {
    WebKitContextMenuAction action;
    int id;
  };
  static const Known kKnown[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, MENU_ID_BACK},   {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, MENU_ID_FORWARD},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, MENU_ID_RELOAD},  {WEBKIT_CONTEXT_MENU_ACTION_STOP, MENU_ID_STOPLOAD},
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, MENU_ID_CUT},        {WEBKIT_CONTEXT_MENU_ACTION_COPY, MENU_ID_COPY},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, MENU_ID_PASTE},    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, MENU_ID_DELETE},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, MENU_ID_SELECT_ALL},
  };
  constexpr int kOwnFirst = 1000;  // WebKit's other entries
  CefRefPtr<MenuModel> model = new MenuModel();
  // A choice comes back as a number only, so WebKit's item is kept here under that number, with a
  // reference.
  std::map<int, WebKitContextMenuItem*> own;
  int next_own = kOwnFirst;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      model->AddSeparator();
      continue;
    }
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const char* label = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GtkAction* gtk_action = webkit_context_menu_item_get_action(item);
    if (gtk_action) label = gtk_action_get_label(gtk_action);
#pragma GCC diagnostic pop
    int id = -1;
    for (const Known& k : kKnown)
      if (k.action == action) id = k.id;
    if (id < 0) {
      // The first entry without a known command gets 1000, the next 1001.
      id = next_own++;
      own[id] = WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item));
    }
    model->AddItem(id, label ? label : "");
  }
  if (mh) mh->OnBeforeContextMenu(self, self->frame_.get(), self->menu_params_, model);
  self->shown_menu_.clear();
  // Recorded after the handler has edited the model, so these are the entries the user is offered.
  for (const auto& it : model->items()) self->shown_menu_.push_back({it.id, it.label});
  // Gives back the references in own. Each way out of the function from here on has to call it
  // once.
  auto release_own = [&own] {
    for (auto& kv : own) g_object_unref(kv.second);
  };
  // A handler that has emptied the model wants no menu.
  if (model->GetCount() == 0) {
    release_own();
    return TRUE;
  }
  if (mh && mh->RunContextMenu(self, self->frame_.get(), self->menu_params_, model, new MenuCallback(self))) {
    release_own();
    return TRUE;
  }
  // WebKit cannot pop a menu up over an off-screen page: the menu is ours,
  // on the screen at the pointer. WebKit's own entries keep their action.
  GtkWidget* popup = gtk_menu_new();
  for (const auto& it : model->items()) {
    // A negative id marks a separator in the model.
    if (it.id < 0) {
      gtk_menu_shell_append(GTK_MENU_SHELL(popup), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(it.label.c_str());
    struct Target {
      CefRefPtr<BrowserImpl> browser;
      int id;
      WebKitContextMenuItem* own;
    };
    auto o = own.find(it.id);
    // The entry takes a reference of its own to WebKit's item, since release_own runs before the
    // user can choose anything.
    auto* target = new Target{self, it.id, o != own.end() ? WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(o->second)) : nullptr};
    g_signal_connect_data(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                            auto* t = static_cast<Target*>(d);
                            // The runtime's commands, and entries the handler added, go through
                            // RunMenuCommand and so reach the handler first. WebKit's own entries
                            // act directly, without asking it.
                            if (!t->own) return t->browser->RunMenuCommand(t->id);
                            t->browser->shown_menu_.clear();
                            ActivateOwnItem(t->own);
                          }),
                          target, [](gpointer d, GClosure*) {
                            // Runs when the entry is destroyed, so the target is freed whether or
                            // not the entry was chosen.
                            auto* t = static_cast<Target*>(d);
                            if (t->own) g_object_unref(t->own);
                            delete t;
                          },
                          GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(popup), entry);
  }
  release_own();
  // One menu at a time: a menu that is still up is removed before the new one is remembered.
  if (self->popup_menu_) gtk_widget_destroy(self->popup_menu_);
  self->popup_menu_ = popup;
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer data) {
                     auto* b = static_cast<BrowserImpl*>(data);
                     // Cleared only if this menu is still the current one, as a newer menu may
                     // have taken its place.
                     if (b->popup_menu_ == GTK_WIDGET(m)) b->popup_menu_ = nullptr;
                     // After the chosen entry's action has run.
                     g_idle_add([](gpointer w) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(w));
                       return G_SOURCE_REMOVE;
                     }, m);
                   }),
                   self);
  gtk_widget_show_all(popup);
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkScreen* screen = nullptr;
  gint px = 0, py = 0;
  if (pointer) gdk_device_get_position(pointer, &screen, &px, &py);
  GdkWindow* root = gdk_get_default_root_window();
  // One pixel at the pointer. With the two gravities below, the menu's top left corner is put at
  // the bottom right corner of this pixel.
  GdkRectangle at{px, py, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), root, &at, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return TRUE;
}

gboolean BrowserImpl::OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  if (!WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return FALSE;
  auto gh = self->client_ ? self->client_->GetGeolocationHandler() : nullptr;
  // The answer may come later, so the request is held until the callback has allowed or denied it.
  WebKitPermissionRequest* held = WEBKIT_PERMISSION_REQUEST(g_object_ref(request));
  CefRefPtr<OnceCallback> cb = new OnceCallback([held](bool allow) {
    if (allow) webkit_permission_request_allow(held);
    else webkit_permission_request_deny(held);
    g_object_unref(held);
  });
  static int next_request = 1;
  // A missing handler, or one that returns false, means no. The number is counted up only when a
  // handler is asked.
  if (!gh || !gh->OnRequestGeolocationPermission(self, self->LastUri(), next_request++, cb.get())) cb->Cancel();
  return TRUE;
}

gboolean BrowserImpl::OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  if (context != self->last_drag_) {
    // Asked once per drag, when it first comes over the page.
    self->last_drag_ = context;
    self->drag_refused_ = false;
    auto dh = self->client_ ? self->client_->GetDragHandler() : nullptr;
    if (dh) {
      // The actions the drag's source offers become the runtime's mask: a source that allows copy
      // and move gives DRAG_OPERATION_COPY and DRAG_OPERATION_MOVE together.
      GdkDragAction a = gdk_drag_context_get_actions(context);
      int mask = 0;
      if (a & GDK_ACTION_COPY) mask |= DRAG_OPERATION_COPY;
      if (a & GDK_ACTION_LINK) mask |= DRAG_OPERATION_LINK;
      if (a & GDK_ACTION_MOVE) mask |= DRAG_OPERATION_MOVE;
      if (a & GDK_ACTION_PRIVATE) mask |= DRAG_OPERATION_PRIVATE;
      self->drag_refused_ = dh->OnDragEnter(self, new DragData((a & GDK_ACTION_LINK) != 0, ""), mask);
    }
  }
  // A refusal holds for later motions of the same drag. The status without an action tells the
  // source that a drop is not taken, and TRUE keeps WebKit from answering otherwise.
  if (!self->drag_refused_) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

void BrowserImpl::PlaceDownload(WebKitDownload* d, const std::string& path, bool show_dialog,
                                const std::string& suggested) {
  // With an empty path and the suggested name a.pdf, the target is a.pdf in the documents folder.
  // A given path is used as it is.
  std::string target = path.empty() ? DocumentsFolder() + "/" + suggested : path;
  if (!show_dialog) {
    // WebKit is given the destination as a file URI. A path that cannot be made into one, such as
    // a relative path, cancels the download.
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (uri) webkit_download_set_destination(d, uri);
    else webkit_download_cancel(d);
    g_free(uri);
    return;
  }
  // One save dialog at a time: destroying an earlier one cancels the download that was waiting in
  // it.
  if (save_dialog_) gtk_widget_destroy(save_dialog_);
  GtkWidget* dlg = gtk_file_chooser_dialog_new("Save File", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                               GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  save_dialog_ = dlg;
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dlg), FALSE);
  gchar* folder = g_path_get_dirname(target.c_str());
  gchar* base = g_path_get_basename(target.c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg), base);
  g_free(folder);
  g_free(base);
  struct Pending {
    CefRefPtr<BrowserImpl> browser;
    WebKitDownload* download;
  };
  // Owned by the closure of the response handler, whose release function below drops both
  // references when the dialog goes away.
  auto* pending = new Pending{this, WEBKIT_DOWNLOAD(g_object_ref(d))};
  g_signal_connect_data(dlg, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                          auto* p = static_cast<Pending*>(data);
                          gchar* uri = response == GTK_RESPONSE_ACCEPT
                                           ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))
                                           : nullptr;
                          // Cancel, or closing the dialog, leaves no address, and the download
                          // ends.
                          if (uri) webkit_download_set_destination(p->download, uri);
                          else webkit_download_cancel(p->download);
                          g_free(uri);
                          // Forgotten before the dialog is destroyed, so that a later download or
                          // the end of the browser does not destroy it again. The test leaves a
                          // newer dialog in place.
                          if (p->browser->save_dialog_ == GTK_WIDGET(dialog)) p->browser->save_dialog_ = nullptr;
                          gtk_widget_destroy(GTK_WIDGET(dialog));
                        }),
                        pending, [](gpointer data, GClosure*) {
                          auto* p = static_cast<Pending*>(data);
                          g_object_unref(p->download);
                          delete p;
                        },
                        GConnectFlags(0));
  // A destroyed dialog (the browser ended first) cancels the download.
  g_signal_connect(dlg, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* dl = static_cast<WebKitDownload*>(data);
                     // The test lets a saved download go on: the response handler sets the
                     // destination before it destroys the dialog. The reference in pending keeps
                     // the download alive up to here.
                     if (!webkit_download_get_destination(dl)) webkit_download_cancel(dl);
                   }),
                   d);
  gtk_widget_show_all(dlg);
  gtk_window_present(GTK_WINDOW(dlg));
}

gboolean OnDecideDestination(WebKitDownload* d, gchar* suggested, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(d);
  // A view whose browser has ended gives none, and the download is then cancelled like one without
  // a handler.
  CefRefPtr<CefBrowser> b = view ? BrowserForView(view) : nullptr;
  auto* impl = static_cast<BrowserImpl*>(b.get());
  CefRefPtr<CefClient> client = impl ? impl->client() : nullptr;
  auto dh = client ? client->GetDownloadHandler() : nullptr;
  if (!dh) {
    webkit_download_cancel(d);
    return TRUE;
  }
  std::string name = suggested ? suggested : "download";
  // No destination is set here. PlaceDownload sets it once the handler calls Continue, and if the
  // handler lets the callback go without that, its destructor cancels the download.
  dh->OnBeforeDownload(b, new DownloadItem(d, name), name, new DownloadCallback(impl, d, name));
  return TRUE;
}

void ConnectDownloads(WebKitWebContext* context) {
  // Create calls this for each view, but the views share one context. A second connection would
  // ask the handler twice about one download, so a context already connected is passed over.
  static WebKitWebContext* connected = nullptr;
  if (!context || connected == context) return;
  connected = context;
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                     g_signal_connect(d, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
                   }),
                   nullptr);
}

}  // namespace

CefRefPtr<CefBrowser> BrowserForView(WebKitWebView* view) {
  // The stored pointer becomes a counted one for the caller. It is none for a view that carries no
  // browser. Meant for the UI thread, where the pointer is set and cleared.
  return static_cast<BrowserImpl*>(g_object_get_data(G_OBJECT(view), kBrowserKey));
}

std::vector<std::pair<int, std::string>> ShownContextMenuForTests(CefRefPtr<CefBrowser> browser) {
  std::vector<std::pair<int, std::string>> out;
  if (!browser || browser->GetIdentifier() == 0) return out;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  CefRefPtr<BrowserImpl> b = static_cast<BrowserImpl*>(browser.get());
  // The task writes into this function's locals, so the function cannot return before done is set.
  // It is for threads other than the UI thread, which would otherwise wait here for a task that it
  // has to run itself.
  if (!CefPostTask(TID_UI, [&] {
        std::lock_guard<std::mutex> g(m);
        out = b->ShownMenu();
        done = true;
        cv.notify_all();
      }))
    return out;
  std::unique_lock<std::mutex> g(m);
  // The condition also covers a task that finished before the wait began, and wake-ups without a
  // cause.
  cv.wait(g, [&] { return done; });
  return out;
}

void RunContextMenuCommandForTests(CefRefPtr<CefBrowser> browser, int command_id) {
  if (!browser) return;
  CefRefPtr<BrowserImpl> b = static_cast<BrowserImpl*>(browser.get());
  CefPostTask(TID_UI, [b, command_id] { b->RunMenuCommand(command_id); });
}

CefRefPtr<CefClient> ClientOf(CefRefPtr<CefBrowser> browser) {
  return browser ? browser->GetHost()->GetClient() : nullptr;
}

void ReleaseClosedViews() {
  // Their processes end soon after the pages closed; the checks let go of
  // each view in the loop. What is left after that is let go at once.
  gint64 deadline = g_get_monotonic_time() + 3 * 1000 * 1000;
  // Turns the UI loop by hand, as CheckKeptViews is a timer of that loop, for three seconds at
  // most. When the loop has nothing to do it sleeps 5 ms, so as not to take up the processor.
  while (!KeptViews().empty() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  for (const KeptView& k : KeptViews()) g_object_unref(k.view);
  KeptViews().clear();
}

void CloseAllBrowsers() {
  // A copy of the table, since Destroy erases entries and would break a loop over the table
  // itself. Ending a page also ends its inspector's browser, whose own turn then does nothing.
  std::vector<CefRefPtr<BrowserImpl>> all;
  for (auto& kv : Browsers()) all.push_back(kv.second);
  for (auto& b : all) b->Destroy();
}

}  // namespace cef_internal

using namespace cef_internal;

CefRefPtr<CefBrowser> cef_browser_host_create_browser_sync(const CefWindowInfo& window_info,
                                                           CefRefPtr<CefClient> client, const CefString& url,
                                                           const CefBrowserSettings& settings,
                                                           CefRefPtr<CefRequestContext>) {
  // A view can be made only on the UI thread and with a web context; otherwise the caller gets
  // none.
  if (!cef_currently_on(TID_UI) || !WebContext()) return nullptr;
  CefRefPtr<BrowserImpl> b = new BrowserImpl(window_info, client, settings);
  b->Create(url);
  return b.get();
}

bool cef_browser_host_create_browser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                     const CefString& url, const CefBrowserSettings& settings,
                                     CefRefPtr<CefRequestContext> request_context) {
  // The arguments are copied into the task, as the caller's references may be gone when it runs.
  // True says that the task was posted, not that a browser was made; the client learns of the
  // browser from OnAfterCreated.
  return CefPostTask(TID_UI, [=] {
    cef_browser_host_create_browser_sync(window_info, client, url, settings, request_context);
  });
}
