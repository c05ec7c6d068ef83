// Time from creating a browser to the page's first bridge call, through the
// runtime layer (the page calls `jvs`, the browser side gets the process
// message), against a bare WebKitGTK program doing the same with a script
// message handler. Both load the same local page in a 320 x 240 off-screen
// window on a private Xvfb display; each iteration is one new browser.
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
#include <string>

#include "bench/bench_summary.h"
#include "cef/cef_app.h"
#include "cef/cef_client.h"
#include "testing/xvfb.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kPage[] =
    "<!doctype html><html><body style=\"background:#fff\"><script>\n"
    "if (window.jvs) jvs.log('first');\n"
    "else window.webkit.messageHandlers.bridge.postMessage('first');\n"
    "</script></body></html>\n";

// A bounded wait for one browser; a missing renderer extension must not
// hang the run.
constexpr auto kDeadline = std::chrono::seconds(30);

std::string g_page_url;

// ---- the bare WebKitGTK program (child side)

struct BareRun {
  GMainLoop* loop = nullptr;
  bool called = false;
};

void OnBridge(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* run = static_cast<BareRun*>(data);
  run->called = true;
  g_main_loop_quit(run->loop);
}

gboolean OnTimeout(gpointer data) {
  g_main_loop_quit(static_cast<BareRun*>(data)->loop);
  return G_SOURCE_REMOVE;
}

// Reads "go" lines on stdin; answers each with the microseconds from
// creating the view to the page's call, or -1.
int BareWebKitMain(const char* url) {
  gtk_init(nullptr, nullptr);
  char line[64];
  while (std::fgets(line, sizeof(line), stdin)) {
    if (std::strncmp(line, "go", 2) != 0) break;
    BareRun run;
    run.loop = g_main_loop_new(nullptr, FALSE);
    Clock::time_point start = Clock::now();
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::bridge", G_CALLBACK(OnBridge), &run);
    webkit_user_content_manager_register_script_message_handler(ucm, "bridge");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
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
    if (run.called) g_source_remove(timer);
    gtk_widget_destroy(window);
    g_main_loop_unref(run.loop);
    std::printf("%.0f\n", run.called ? us : -1.0);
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
  double Run() {
    if (std::fputs("go\n", to_) < 0 || std::fflush(to_) != 0) return -1;
    char line[64];
    if (!std::fgets(line, sizeof(line), from_)) return -1;
    return std::atof(line);
  }

 private:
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

    bench::Paired runs;
    if (g_runtime_up) {
      // One new browser each, the two in turn.
      BareChild bare(g_page_url);
      runs = bench::Interleave(12, RuntimeFirstCallMs, [&bare] {
        double us = bare.Run();
        if (us < 0) std::fprintf(stderr, "the bare WebKit page made no call\n");
        return us < 0 ? -1 : us / 1000;
      });
      cef_shutdown();
      context->SetShutdown();
    } else {
      std::fprintf(stderr, "the runtime did not start\n");
    }
    if (!g_runtime_up || runs.failed) {
      rc = 1;
    } else {
      bench::PrintClosing(bench::Figure("first bridge call, medians of 12: runtime layer", runs.Ours(), "ms", 1) + "," +
                              bench::Figure(" bare WebKit", runs.Anchor(), "ms", 1),
                          runs.Ours() / runs.Anchor(), "<= 1.20");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
