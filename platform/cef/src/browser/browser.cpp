#include "browser.h"

#include <gtk/gtk.h>

#include <cstring>
#include <map>
#include <mutex>

#include <gdi/gdi.h>
#include <windows.h>

#include "../common/variant.h"
#include "cef/cef_task.h"
#include "runtime.h"

namespace cef_internal {
namespace {

class BrowserImpl;

// UI thread only.
std::map<int, CefRefPtr<BrowserImpl>>& Browsers() {
  static auto* m = new std::map<int, CefRefPtr<BrowserImpl>>();
  return *m;
}

const char kBrowserKey[] = "cef-browser";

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
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void Detach() {
    std::lock_guard<std::mutex> g(lock_);
    browser_ = nullptr;
  }

 private:
  std::mutex lock_;
  BrowserImpl* browser_;  // cleared when the browser ends
  IMPLEMENT_REFCOUNTING(MainFrame);
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(const CefWindowInfo& info, CefRefPtr<CefClient> client, const CefBrowserSettings& settings)
      : info_(info), client_(client), settings_(settings) {
    area_ = CefRect(info.x, info.y, info.width > 0 ? info.width : 800, info.height > 0 ? info.height : 600);
    frame_ = new MainFrame(this);
  }

  // UI thread.
  void Create(const CefString& url) {
    WebKitSettings* ws = webkit_settings_new();
    // Software drawing keeps the off-screen pixels readable under Xvfb.
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(ws, TRUE);
    if (settings_.javascript == STATE_DISABLED) webkit_settings_set_enable_javascript(ws, FALSE);
    if (settings_.file_access_from_file_urls == STATE_ENABLED)
      webkit_settings_set_allow_file_access_from_file_urls(ws, TRUE);
    if (settings_.universal_access_from_file_urls == STATE_ENABLED)
      webkit_settings_set_allow_universal_access_from_file_urls(ws, TRUE);
    const std::string& ua = Settings().user_agent.ToString();
    if (!ua.empty()) webkit_settings_set_user_agent(ws, ua.c_str());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext(), "settings", ws, nullptr));
    g_object_unref(ws);
    cef_color_t bg = settings_.background_color ? settings_.background_color : Settings().background_color;
    if (bg) {
      GdkRGBA c{((bg >> 16) & 0xFF) / 255.0, ((bg >> 8) & 0xFF) / 255.0, (bg & 0xFF) / 255.0, ((bg >> 24) & 0xFF) / 255.0};
      webkit_web_view_set_background_color(view_, &c);
    }
    id_ = static_cast<int>(webkit_web_view_get_page_id(view_));
    g_object_set_data(G_OBJECT(view_), kBrowserKey, this);
    offscreen_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(offscreen_), area_.width, area_.height);
    gtk_container_add(GTK_CONTAINER(offscreen_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(OnUri), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(OnUserMessage), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
    g_signal_connect(offscreen_, "damage-event", G_CALLBACK(OnDamage), this);
    gtk_widget_show_all(offscreen_);
    Browsers()[id_] = this;
    if (auto ls = client_ ? client_->GetLifeSpanHandler() : nullptr) ls->OnAfterCreated(this);
    if (!url.empty()) webkit_web_view_load_uri(view_, url.c_str());
  }

  // UI thread. Ends the browser at once.
  void Destroy() {
    if (!view_) return;
    CefRefPtr<BrowserImpl> keep(this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(offscreen_, this);
    g_object_set_data(G_OBJECT(view_), kBrowserKey, nullptr);
    webkit_web_view_try_close(view_);
    gtk_widget_destroy(offscreen_);
    offscreen_ = nullptr;
    view_ = nullptr;
    frame_->Detach();
    Browsers().erase(id_);
    if (auto ls = client_ ? client_->GetLifeSpanHandler() : nullptr) ls->OnBeforeClose(this);
  }

  WebKitWebView* view() { return view_; }
  CefRefPtr<CefClient> client() { return client_; }

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return false; }
  bool IsLoading() override { return loading_; }
  bool CanGoBack() override { return can_go_back_; }
  void GoBack() override { OnUi([](WebKitWebView* v) { webkit_web_view_go_back(v); }); }
  void Reload() override { OnUi([](WebKitWebView* v) { webkit_web_view_reload(v); }); }
  void ReloadIgnoreCache() override { OnUi([](WebKitWebView* v) { webkit_web_view_reload_bypass_cache(v); }); }
  void StopLoad() override { OnUi([](WebKitWebView* v) { webkit_web_view_stop_loading(v); }); }
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return frame_.get(); }
  bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    if (target != PID_RENDERER || !message) return false;
    CefRefPtr<CefProcessMessage> copy = message->Copy();
    return OnUi([copy](WebKitWebView* v) {
      GVariant* params = g_variant_new("(s@av)", copy->GetName().c_str(), ListToVariant(copy->GetArgumentList()));
      webkit_web_view_send_message_to_page(v, webkit_user_message_new("cef.pm", params), nullptr, nullptr, nullptr);
    });
  }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, force_close] {
      if (!self->view_) return;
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
  void ShowDevTools() override {
    OnUi([](WebKitWebView* v) { webkit_web_inspector_show(webkit_web_view_get_inspector(v)); });
  }
  void SetHostArea(const CefRect& area) override {
    {
      std::lock_guard<std::mutex> g(pixels_lock_);
      area_ = area;
    }
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, area] {
      if (self->offscreen_) gtk_window_resize(GTK_WINDOW(self->offscreen_), area.width, area.height);
    });
  }
  CefRect GetHostArea() override {
    std::lock_guard<std::mutex> g(pixels_lock_);
    return area_;
  }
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
    bmi.bmiHeader.biHeight = -pixels_h_;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return SetDIBitsToDevice(dc, x, y, pixels_w_, pixels_h_, 0, 0, 0, pixels_h_, pixels_.data(), &bmi,
                             DIB_RGB_COLORS) > 0;
  }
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
      if (!self->view_) return;
      GdkEventType t = up ? GDK_BUTTON_RELEASE : clicks >= 2 ? GDK_2BUTTON_PRESS : GDK_BUTTON_PRESS;
      GdkEvent* ev = self->NewEvent(t);
      if (!ev) return;
      ev->button.x = e.x;
      ev->button.y = e.y;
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
      if (!self->view_) return;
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
      if (!self->view_) return;
      GdkEvent* ev = self->NewEvent(GDK_SCROLL);
      if (!ev) return;
      ev->scroll.x = e.x;
      ev->scroll.y = e.y;
      ev->scroll.direction = GDK_SCROLL_SMOOTH;
      // A wheel notch is 120 units on the host side.
      ev->scroll.delta_x = -dx / 120.0;
      ev->scroll.delta_y = -dy / 120.0;
      ev->scroll.state = Modifiers(e.modifiers);
      self->Deliver(ev);
    });
  }
  void SendKeyEvent(const CefKeyEvent& e) override {
    CefRefPtr<BrowserImpl> self(this);
    CefPostTask(TID_UI, [self, e] {
      if (!self->view_) return;
      guint keyval = KeyvalOf(e);
      if (!keyval) return;
      // A key-down already yields its character in GTK; a separate char
      // event only carries one when no key-down came before it.
      bool down = e.type != KEYEVENT_KEYUP;
      if (e.type == KEYEVENT_CHAR && self->last_down_keyval_ == keyval) return;
      GdkEvent* ev = self->NewEvent(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
      if (!ev) return;
      ev->key.keyval = keyval;
      ev->key.state = Modifiers(e.modifiers);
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
      if (!self->view_) return;
      if (set_focus) gtk_widget_grab_focus(GTK_WIDGET(self->view_));
      GdkEvent* ev = self->NewEvent(GDK_FOCUS_CHANGE);
      if (!ev) return;
      ev->focus_change.in = set_focus;
      self->Deliver(ev);
    });
  }

  // Posts fn to the UI thread with the view, if the browser still lives.
  bool OnUi(std::function<void(WebKitWebView*)> fn, std::function<void()> gone = nullptr) {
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
    if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z'))
      return gdk_unicode_to_keyval((e.modifiers & EVENTFLAG_SHIFT_DOWN) || k < 'A' ? k : k + 32);
    return 0;
  }

  GdkEvent* NewEvent(GdkEventType type) {
    GdkWindow* win = gtk_widget_get_window(GTK_WIDGET(view_));
    if (!win) return nullptr;
    GdkEvent* ev = gdk_event_new(type);
    ev->any.window = GDK_WINDOW(g_object_ref(win));
    ev->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(win));
    bool keyboard = type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE || type == GDK_FOCUS_CHANGE;
    GdkDevice* dev = keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
    if (dev) gdk_event_set_device(ev, dev);
    guint32 now = static_cast<guint32>(g_get_monotonic_time() / 1000);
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

  void Deliver(GdkEvent* ev) {
    gtk_widget_event(GTK_WIDGET(view_), ev);
    gdk_event_free(ev);
  }

  void CopyFrame() {
    frame_pending_ = false;
    if (!offscreen_) return;
    cairo_surface_t* s = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(offscreen_));
    if (!s) return;
    int w = 0, h = 0;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area_.width, area_.height);
    cairo_t* cr = cairo_create(img);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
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
      for (int y = 0; y < h; ++y) std::memcpy(&pixels_[static_cast<size_t>(y) * w], data + y * stride, w * 4);
      pixels_w_ = w;
      pixels_h_ = h;
      r = RECT{area_.x, area_.y, area_.x + w, area_.y + h};
    }
    cairo_surface_destroy(img);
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
    CefRefPtr<BrowserImpl> keep(self);
    auto lh = self->client_ ? self->client_->GetLoadHandler() : nullptr;
    self->can_go_back_ = webkit_web_view_can_go_back(v);
    if (ev == WEBKIT_LOAD_STARTED) {
      self->loading_ = true;
      if (lh) {
        lh->OnLoadingStateChange(self, true, self->can_go_back_, webkit_web_view_can_go_forward(v));
        lh->OnLoadStart(self, self->frame_.get());
      }
    } else if (ev == WEBKIT_LOAD_FINISHED) {
      self->loading_ = false;
      int status = 0;
      if (WebKitWebResource* res = webkit_web_view_get_main_resource(v)) {
        if (WebKitURIResponse* resp = webkit_web_resource_get_response(res))
          status = static_cast<int>(webkit_uri_response_get_status_code(resp));
      }
      if (lh) {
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
    if (!lh) return FALSE;
    ErrorCode code = ERR_FAILED;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) code = ERR_ABORTED;
    else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST))
      code = ERR_FILE_NOT_FOUND;
    else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      code = ERR_ABORTED;
    else if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CONNECTION_REFUSED)
      code = ERR_CONNECTION_REFUSED;
    lh->OnLoadError(self, self->frame_.get(), code, error ? error->message : "", uri ? uri : "");
    return FALSE;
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
    if (auto dh = self->client_ ? self->client_->GetDisplayHandler() : nullptr) {
      const char* u = webkit_web_view_get_uri(v);
      dh->OnAddressChange(self, self->frame_.get(), u ? u : "");
    }
  }

  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    if (std::strcmp(webkit_user_message_get_name(message), "cef.pm") != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sav)"))) return TRUE;
    const gchar* name = nullptr;
    GVariant* args = nullptr;
    g_variant_get(params, "(&s@av)", &name, &args);
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(name);
    bool ok = VariantToList(args, msg->GetArgumentList());
    g_variant_unref(args);
    CefRefPtr<BrowserImpl> keep(self);
    if (ok && self->client_) self->client_->OnProcessMessageReceived(self, PID_RENDERER, msg);
    return TRUE;
  }

  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<BrowserImpl*>(data);
    auto rh = self->client_ ? self->client_->GetRequestHandler() : nullptr;
    if (rh)
      rh->OnRenderProcessTerminated(self, reason == WEBKIT_WEB_PROCESS_CRASHED ? TS_PROCESS_CRASHED
                                                                              : TS_PROCESS_WAS_KILLED);
  }

  CefWindowInfo info_;
  CefRefPtr<CefClient> client_;
  CefBrowserSettings settings_;
  CefRefPtr<MainFrame> frame_;
  int id_ = 0;
  WebKitWebView* view_ = nullptr;  // UI thread; owned by offscreen_
  GtkWidget* offscreen_ = nullptr;
  std::atomic<bool> loading_{false};
  std::atomic<bool> can_go_back_{false};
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
  // The view's address is read on the UI thread; elsewhere the last one the
  // display callbacks saw is not kept, so callers on other threads get none.
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_ || !cef_currently_on(TID_UI) || !browser_->view()) return CefString();
  const char* u = webkit_web_view_get_uri(browser_->view());
  return u ? u : "";
}
CefRefPtr<CefBrowser> MainFrame::GetBrowser() {
  std::lock_guard<std::mutex> g(lock_);
  return browser_;
}
void MainFrame::LoadURL(const CefString& url) {
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_) return;
  std::string u = url.ToString();
  browser_->OnUi([u](WebKitWebView* v) { webkit_web_view_load_uri(v, u.c_str()); });
}
void MainFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int) {
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_) return;
  std::string c = code.ToString(), u = script_url.ToString();
  browser_->OnUi([c, u](WebKitWebView* v) {
    webkit_web_view_evaluate_javascript(v, c.c_str(), static_cast<gssize>(c.size()), nullptr,
                                        u.empty() ? nullptr : u.c_str(), nullptr, nullptr, nullptr);
  });
}

}  // namespace

CefRefPtr<CefBrowser> BrowserForView(WebKitWebView* view) {
  return static_cast<BrowserImpl*>(g_object_get_data(G_OBJECT(view), kBrowserKey));
}

CefRefPtr<CefClient> ClientOf(CefRefPtr<CefBrowser> browser) {
  return browser ? browser->GetHost()->GetClient() : nullptr;
}

void CloseAllBrowsers() {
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
  if (!cef_currently_on(TID_UI) || !WebContext()) return nullptr;
  CefRefPtr<BrowserImpl> b = new BrowserImpl(window_info, client, settings);
  b->Create(url);
  return b.get();
}

bool cef_browser_host_create_browser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                     const CefString& url, const CefBrowserSettings& settings,
                                     CefRefPtr<CefRequestContext> request_context) {
  return CefPostTask(TID_UI, [=] {
    cef_browser_host_create_browser_sync(window_info, client, url, settings, request_context);
  });
}
