// Time from creating a browser to the page's first bridge call, through the
// runtime layer (the page calls `jvs`, the browser side gets the process
// message) and through a web view in a kit window (its delegate hears the
// call), each against a bare WebKitGTK program doing the same with a script
// message handler, in turn. All load the same local page in a 320 x 240
// off-screen window on a private Xvfb display; each run is one new browser.
// A last part times an injected mouse move to the page's bridge answer
// against the 16 ms of a 60 Hz frame, beside the bare program doing the
// same moves (injected into its view, answered by its message handler).
//
// The bare program is this executable run with --bare-webkit: GTK belongs
// to the runtime's UI thread here, so it cannot share the process.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_summary.h"
#include "cef/cef_app.h"
#include "cef/cef_client.h"
#include "testing/xvfb.h"
#include "web_browser/WebView.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kPage[] =
    "<!doctype html><html><body style=\"background:#fff;margin:0;height:240px\"><script>\n"
    "if (window.jvs) jvs.log('first');\n"
    "else window.webkit.messageHandlers.bridge.postMessage('first');\n"
    "document.addEventListener('mousemove', function (e) {\n"
    "  if (window.jvs) jvs.log('move', '' + e.clientX);\n"
    "  else window.webkit.messageHandlers.bridge.postMessage('move');\n"
    "});\n"
    "</script></body></html>\n";

// A bounded wait for one browser; a missing renderer extension must not
// hang the run.
constexpr auto kDeadline = std::chrono::seconds(30);

std::string g_page_url;

// ---- the bare WebKitGTK program (child side)

struct BareRun {
  GMainLoop* loop = nullptr;
  bool called = false;
  // The move part: the view, the moves still to make and their times.
  GtkWidget* view = nullptr;
  int moves_left = 0;
  int moved = 0;
  Clock::time_point moved_at;
  std::vector<double> move_ms;
};

// One injected pointer move over the bare view, as the layer injects them.
void BareMove(BareRun* run) {
  GdkWindow* win = gtk_widget_get_window(run->view);
  GdkEvent* ev = gdk_event_new(GDK_MOTION_NOTIFY);
  ev->any.window = GDK_WINDOW(g_object_ref(win));
  ev->any.send_event = TRUE;
  if (GdkDevice* dev = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(win))))
    gdk_event_set_device(ev, dev);
  ++run->moved;
  ev->motion.x = 10 + run->moved % 200;
  ev->motion.y = 10 + run->moved % 100;
  ev->motion.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  run->moved_at = Clock::now();
  gtk_widget_event(run->view, ev);
  gdk_event_free(ev);
}

void OnBridge(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* run = static_cast<BareRun*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = value ? jsc_value_to_string(value) : nullptr;
  bool move = text && std::strcmp(text, "move") == 0;
  g_free(text);
  if (!move) {
    run->called = true;
    if (run->moves_left == 0) g_main_loop_quit(run->loop);
    else BareMove(run);
    return;
  }
  run->move_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - run->moved_at).count());
  // The next move goes from the loop, as the layer's are posted to it.
  if (--run->moves_left == 0) {
    g_main_loop_quit(run->loop);
    return;
  }
  g_idle_add([](gpointer d) -> gboolean {
    BareMove(static_cast<BareRun*>(d));
    return G_SOURCE_REMOVE;
  }, run);
}

gboolean OnTimeout(gpointer data) {
  g_main_loop_quit(static_cast<BareRun*>(data)->loop);
  return G_SOURCE_REMOVE;
}

// Reads "go" lines on stdin; answers each with the microseconds from
// creating the view to the page's call, or -1. "moves N" answers with the
// median microseconds of N moves, each made once the page answered the one
// before, or -1.
int BareWebKitMain(const char* url) {
  gtk_init(nullptr, nullptr);
  char line[64];
  while (std::fgets(line, sizeof(line), stdin)) {
    int moves = 0;
    if (std::sscanf(line, "moves %d", &moves) == 1 && moves > 0) {
    } else if (std::strncmp(line, "go", 2) != 0) {
      break;
    }
    BareRun run;
    run.moves_left = moves;
    run.loop = g_main_loop_new(nullptr, FALSE);
    Clock::time_point start = Clock::now();
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::bridge", G_CALLBACK(OnBridge), &run);
    webkit_user_content_manager_register_script_message_handler(ucm, "bridge");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
    run.view = view;
    g_object_unref(ucm);
    // The layer's own view settings, so only the layer's cost differs.
    WebKitSettings* ws = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    guint timer = g_timeout_add_seconds(static_cast<guint>(kDeadline.count()), OnTimeout, &run);
    g_main_loop_run(run.loop);
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    bool done = run.called && run.moves_left == 0;
    if (done) g_source_remove(timer);
    gtk_widget_destroy(window);
    g_main_loop_unref(run.loop);
    if (moves > 0) us = done ? bench::Median(run.move_ms) * 1000 : -1.0;
    std::printf("%.0f\n", done ? us : -1.0);
    std::fflush(stdout);
  }
  return 0;
}

// ---- the bare program (parent side)

class BareChild {
 public:
  explicit BareChild(const std::string& url) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string self = "/proc/self/exe";
    char a0[] = "bare", a1[] = "--bare-webkit";
    std::string u = url;
    char* argv[] = {a0, a1, &u[0], nullptr};
    int rc = posix_spawn(&pid_, self.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
      close(in[1]);
      close(out[0]);
      throw std::runtime_error("cannot start the bare program");
    }
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~BareChild() {
    if (to_) std::fclose(to_);  // end of input ends the child
    if (from_) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Microseconds of one run; negative on failure.
  double Run() { return Ask("go\n"); }
  // The median microseconds of `n` moves to the page's answer.
  double Moves(int n) { return Ask("moves " + std::to_string(n) + "\n"); }

 private:
  double Ask(const std::string& command) {
    if (std::fputs(command.c_str(), to_) < 0 || std::fflush(to_) != 0) return -1;
    char line[64];
    if (!std::fgets(line, sizeof(line), from_)) return -1;
    return std::atof(line);
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// ---- the runtime layer

class FirstCallClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    std::lock_guard<std::mutex> g(lock_);
    browser_ = b;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    cv_.notify_all();
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
    if (m->GetName().ToString() != "log") return false;
    std::lock_guard<std::mutex> g(lock_);
    if (!called_) {
      called_ = true;
      called_at_ = Clock::now();
      cv_.notify_all();
    }
    return true;
  }
  bool WaitCall(Clock::time_point& at) {
    std::unique_lock<std::mutex> g(lock_);
    if (!cv_.wait_for(g, kDeadline, [&] { return called_; })) return false;
    at = called_at_;
    return true;
  }
  void Close() {
    CefRefPtr<CefBrowser> b;
    {
      std::unique_lock<std::mutex> g(lock_);
      cv_.wait_for(g, kDeadline, [&] { return browser_ != nullptr; });
      b = browser_;
    }
    if (!b) return;
    b->GetHost()->CloseBrowser(true);
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait_for(g, kDeadline, [&] { return closed_; });
    browser_ = nullptr;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  CefRefPtr<CefBrowser> browser_;
  bool called_ = false;
  bool closed_ = false;
  Clock::time_point called_at_;
  IMPLEMENT_REFCOUNTING(FirstCallClient);
};

bool g_runtime_up = false;

// Milliseconds from creating one browser to its page's first call; -1 when
// the call never came.
double RuntimeFirstCallMs() {
  CefRefPtr<FirstCallClient> client = new FirstCallClient();
  CefWindowInfo info;
  info.width = 320;
  info.height = 240;
  Clock::time_point start = Clock::now();
  Clock::time_point called;
  bool created = cef_browser_host_create_browser(info, client.get(), g_page_url, CefBrowserSettings(), nullptr);
  bool ok = created && client->WaitCall(called);
  if (created) client->Close();
  if (!ok) {
    std::fprintf(stderr, "the page made no bridge call (is bin/webext built?)\n");
    return -1;
  }
  return std::chrono::duration<double, std::milli>(called - start).count();
}

// ---- the web view in a kit window

// A thread with a message loop that runs closures, as the kit's thread.
class KitThread {
 public:
  KitThread() {
    std::promise<DWORD> id;
    thread_ = std::thread([this, &id] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here
      id.set_value(GetCurrentThreadId());
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!msg.hwnd && msg.message == kRun) {
          auto* fn = reinterpret_cast<std::function<void()>*>(msg.lParam);
          (*fn)();
          delete fn;
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    });
    id_ = id.get_future().get();
  }
  ~KitThread() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  void Run(const std::function<void()>& task) {
    std::promise<void> done;
    auto* fn = new std::function<void()>([&] {
      task();
      done.set_value();
    });
    if (!PostThreadMessageW(id_, kRun, 0, reinterpret_cast<LPARAM>(fn))) {
      delete fn;
      return;
    }
    done.get_future().get();
  }

 private:
  static constexpr UINT kRun = WM_APP + 1;
  std::thread thread_;
  DWORD id_ = 0;
};

class Owner : public DuiLib::CWindowWnd {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"bench_web_view_owner"; }
};

class ViewDelegate : public WebView::Delegate {
 public:
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string&) override {}
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    if (name != "log" || args->GetSize() < 1) return;
    std::lock_guard<std::mutex> g(lock_);
    if (args->GetString(0).ToString() == "first" && !first_) {
      first_ = true;
      first_at_ = Clock::now();
    } else if (args->GetString(0).ToString() == "move") {
      ++moves_;
      move_at_ = Clock::now();
    }
    cv_.notify_all();
  }
  void OnBrowserClosed() override {
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    cv_.notify_all();
  }
  bool WaitFirst(Clock::time_point& at) {
    std::unique_lock<std::mutex> g(lock_);
    if (!cv_.wait_for(g, kDeadline, [&] { return first_; })) return false;
    at = first_at_;
    return true;
  }
  bool WaitMoves(int count, Clock::time_point& at) {
    std::unique_lock<std::mutex> g(lock_);
    if (!cv_.wait_for(g, kDeadline, [&] { return moves_ >= count; })) return false;
    at = move_at_;
    return true;
  }
  void WaitClosed() {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait_for(g, kDeadline, [&] { return closed_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool first_ = false, closed_ = false;
  int moves_ = 0;
  Clock::time_point first_at_, move_at_;
};

// One web view in a window of its own, for one run.
struct ViewRun {
  explicit ViewRun(KitThread& kit) : kit_(kit) {}
  // Milliseconds from making the view to its delegate hearing the call.
  double Open() {
    Clock::time_point start = Clock::now();
    kit_.Run([&] {
      owner_.Create(nullptr, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, 320, 240);
      view_ = new WebView(&delegate_, g_page_url);
      view_->Create(owner_.GetHWND(), L"", WebView::kChildStyle, 0);
      MoveWindow(view_->GetHWND(), 0, 0, 320, 240, TRUE);
    });
    Clock::time_point called;
    if (!delegate_.WaitFirst(called)) return -1;
    return std::chrono::duration<double, std::milli>(called - start).count();
  }
  // Milliseconds from an injected move to the page's answer.
  double Move(int n) {
    Clock::time_point start = Clock::now(), answered;
    kit_.Run([&] { view_->SendMouseEvent(WM_MOUSEMOVE, 10 + n % 200, 10 + n % 100, 0); });
    if (!delegate_.WaitMoves(n, answered)) return -1;
    return std::chrono::duration<double, std::milli>(answered - start).count();
  }
  ~ViewRun() {
    kit_.Run([&] {
      if (view_ && view_->CloseBrowser()) return;
    });
    delegate_.WaitClosed();
    kit_.Run([&] {
      if (IsWindow(owner_.GetHWND())) DestroyWindow(owner_.GetHWND());
    });
  }

  KitThread& kit_;
  Owner owner_;
  ViewDelegate delegate_;
  WebView* view_ = nullptr;  // frees itself
};

std::string MakeTempFolder() {
  char dir[] = "/tmp/cef_first_bridge_call.XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("no temporary folder");
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare-webkit") == 0) return BareWebKitMain(argv[2]);

  // The cookie store and caches go to a data root of our own.
  std::string root = MakeTempFolder();
  setenv("KESTRIN_DATA_ROOT", root.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  signal(SIGPIPE, SIG_IGN);  // a bare program that died shows as a failed run
  std::string page = root + "/first_call.html";
  std::ofstream(page) << kPage;
  g_page_url = "file://" + page;

  int rc = 0;
  try {
    testing_support::XvfbDisplay display;
    CefMainArgs args(argc, argv);
    CefRefPtr<CefApp> app = new client::ClientAppBrowser();
    cef_execute_process(args, app, nullptr);
    auto context = std::make_unique<client::MainContextImpl>(cef_command_line_get_global());
    CefSettings settings = client::BuildRuntimeSettings(context.get());
    g_runtime_up = context->Initialize(args, settings, app, nullptr);

    bench::Paired runs, views;
    std::vector<double> moves;
    double bare_moves_ms = -1;
    if (g_runtime_up) {
      // One new browser each, with the bare program in turn.
      BareChild bare(g_page_url);
      auto bare_ms = [&bare] {
        double us = bare.Run();
        if (us < 0) std::fprintf(stderr, "the bare WebKit page made no call\n");
        return us < 0 ? -1 : us / 1000;
      };
      runs = bench::Interleave(12, RuntimeFirstCallMs, bare_ms);
      KitThread kit;
      views = bench::Interleave(12, [&kit] {
        ViewRun run(kit);
        double ms = run.Open();
        if (ms < 0) std::fprintf(stderr, "the web view's page made no call\n");
        return ms;
      }, bare_ms);
      {
        ViewRun run(kit);
        if (run.Open() >= 0) {
          for (int n = 1; n <= 200; ++n) {
            double ms = run.Move(n);
            if (ms < 0) break;
            moves.push_back(ms);
          }
        }
      }
      double bare_us = bare.Moves(200);
      if (bare_us >= 0) bare_moves_ms = bare_us / 1000;
      else std::fprintf(stderr, "the bare WebKit page did not answer its moves\n");
      cef_shutdown();
      context->SetShutdown();
    } else {
      std::fprintf(stderr, "the runtime did not start\n");
    }
    if (!g_runtime_up || runs.failed || views.failed || moves.size() != 200 || bare_moves_ms < 0) {
      rc = 1;
    } else {
      std::printf("first bridge call, medians of 12: runtime layer %.1f ms, bare WebKit %.1f ms, ratio %.2f (goal <= 1.20)\n",
                  runs.Ours(), runs.Anchor(), runs.Ours() / runs.Anchor());
      std::printf("mouse move to bridge answer, median of 200: web view %.2f ms, 99th percentile %.2f ms, "
                  "bare WebKit %.2f ms (goal < 16 ms)\n",
                  bench::Median(moves), bench::Percentile(moves, 0.99), bare_moves_ms);
      bench::PrintClosing(bench::Figure("web view to first bridge call, medians of 12: web view", views.Ours(), "ms", 1) +
                              "," + bench::Figure(" bare WebKit", views.Anchor(), "ms", 1),
                          views.Ours() / views.Anchor(), "<= 1.10");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
