/*
 * Starts and stops the two threads of the browser process and routes posted tasks to them.
 * cef_initialize starts the IO worker, then the UI thread, and blocks on a promise until
 * UiThreadMain has built the WebKit context and main loop. Posted UI tasks become GLib sources on
 * the default main context, while other accepted tasks go into the IO worker's queue. cef_shutdown
 * quits the loop, lets the UI thread tear down the browsers and WebKit, and only then stops the IO
 * worker. The state both sides share sits in the one Runtime returned by R().
 */
#include "runtime.h"

#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "../common/variant.h"
#include "cef/cef_client.h"
#include "cef/cef_task.h"
#include "common/path_util.h"

void SetGlobalCommandLineForRuntime(CefRefPtr<CefCommandLine> line);

namespace cef_internal {

const char kInterceptScheme[] = "cef-intercept";

namespace {

using Clock = std::chrono::steady_clock;

// The IO worker: tasks in order, delayed ones by due time.
class IoThread {
 public:
  void Start() {
    // Run takes the same lock first, so no task executes before id_ is set.
    std::lock_guard<std::mutex> g(lock_);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    id_ = thread_.get_id();
  }
  // Lets the running task finish and drops those still queued. It must not be called on the worker
  // itself, which cannot join itself.
  void Stop() {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!thread_.joinable()) return;
      stop_ = true;
    }
    cv_.notify_all();
    // Joined without the lock, because Run needs it to see stop_ and return.
    thread_.join();
    std::lock_guard<std::mutex> g(lock_);
    tasks_.clear();
    id_ = std::thread::id();
  }
  bool Post(CefRefPtr<CefTask> task, int64_t delay_ms) {
    std::lock_guard<std::mutex> g(lock_);
    if (!thread_.joinable() || stop_) return false;
    // Tasks with equal due times stay in posting order, because a multimap inserts after equal
    // keys. A task due in 50 ms is overtaken by one posted 10 ms later with no delay. Negative
    // delays count as 0.
    tasks_.emplace(Clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms), task);
    // The worker may be sleeping until a later due time and has to look at the new first entry.
    cv_.notify_all();
    return true;
  }
  bool IsCurrent() {
    std::lock_guard<std::mutex> g(lock_);
    return thread_.joinable() && std::this_thread::get_id() == id_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      if (stop_) return;
      if (tasks_.empty()) {
        cv_.wait(g);
        continue;
      }
      // A copy, because the entry could change its place in the queue while the wait has released
      // the lock. After each wait the loop starts over, which also covers spurious wakeups and a
      // stop.
      auto due = tasks_.begin()->first;
      if (due > Clock::now()) {
        cv_.wait_until(g, due);
        continue;
      }
      CefRefPtr<CefTask> task = tasks_.begin()->second;
      tasks_.erase(tasks_.begin());
      // Runs the task without the lock, so that it can post further tasks. It is also released
      // before locking again, because destroying what it captured may run code that posts.
      g.unlock();
      task->Execute();
      task = nullptr;
      g.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, CefRefPtr<CefTask>> tasks_;
  std::thread thread_;
  std::thread::id id_;
  bool stop_ = false;
};

// The lock guards the two flags and the list of prefixes. Settings and app are set before the UI
// thread starts, and context and loop before it fulfils the promise that cef_initialize waits on.
struct Runtime {
  std::mutex lock;
  bool initialized = false;  // cef_initialize succeeded and shutdown has not run
  bool ever_initialized = false;
  std::thread ui_thread;
  std::thread::id ui_id;
  std::thread::id init_thread;
  GMainLoop* loop = nullptr;
  CefSettings settings;
  CefRefPtr<CefApp> app;
  WebKitWebContext* context = nullptr;
  std::vector<std::string> prefixes;
  IoThread io;
};

Runtime& R() {
  static Runtime* r = new Runtime();  // lives to the end of the process
  return *r;
}

struct PostedTask {
  CefRefPtr<CefTask> task;
};

// Removes its source after one run. GLib then calls FreePosted, as it also does for a source
// destroyed before it ran, so the task is released either way.
gboolean RunPosted(gpointer data) {
  auto* p = static_cast<PostedTask*>(data);
  p->task->Execute();
  return G_SOURCE_REMOVE;
}

void FreePosted(gpointer data) { delete static_cast<PostedTask*>(data); }

// The sub-process path from the settings is used as the directory of the web extension; if it is
// empty, "webext" beside the executable is used.
std::string ExtensionDirectory(const CefSettings& s) {
  if (!s.browser_subprocess_path.empty()) return s.browser_subprocess_path.ToString();
  return GetExeDirectory() + "/webext";
}

// Runs whenever WebKit is about to start a web process. A prefix registered later therefore
// reaches only web processes started after that.
void OnInitializeWebProcess(WebKitWebContext* context, gpointer) {
  Runtime& r = R();
  CefRefPtr<CefListValue> extra = CefListValue::Create();
  if (r.app) {
    if (auto bph = r.app->GetBrowserProcessHandler()) bph->OnRenderProcessThreadCreated(extra);
  }
  GVariantBuilder pb;
  g_variant_builder_init(&pb, G_VARIANT_TYPE("as"));
  for (const auto& p : r.prefixes) g_variant_builder_add(&pb, "s", p.c_str());
  // The tuple holds the prefixes as strings and then the client's list, which "@av" takes as a
  // finished variant of exactly that type. The extension has to unpack the same shape.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(as@av)", &pb, ListToVariant(extra)));
}

// Children of ours that WebKit started (web and network processes), not
// yet reaped.
// With `signal_number`, each one is sent that signal.
int LiveWebKitChildren(int signal_number = 0) {
  int count = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  pid_t self = getpid();
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // A process may end between readdir and this read; its entry is then skipped.
    if (!std::getline(f, line)) continue;
    // The name in parentheses may itself contain spaces or parentheses, so the last ')' ends it.
    // From "412 (WebKitWebProces) S 400" comm becomes "WebKitWebProces", state 'S' and ppid 400.
    // The kernel cuts names to 15 characters, which the test on the "WebKit" prefix tolerates.
    size_t close = line.rfind(')');
    size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    char state = 0;
    long ppid = 0;
    if (sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == self && comm.rfind("WebKit", 0) == 0) {
      ++count;
      if (signal_number) kill(static_cast<pid_t>(std::atol(e->d_name)), signal_number);
    }
  }
  closedir(d);
  return count;
}

void UiThreadMain(std::promise<bool>* ready) {
  Runtime& r = R();
  // GTK is initialized on the thread that will use it. Failure, for instance without a display, is
  // reported through the promise, and cef_initialize then joins this thread.
  if (!gtk_init_check(nullptr, nullptr)) {
    ready->set_value(false);
    return;
  }
  std::string cache = r.settings.cache_path.ToString();
  WebKitWebsiteDataManager* data = nullptr;
  if (cache.empty()) {
    // Without a cache path, website data stays in memory and no cookie file is set up.
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    CreateDirectories(cache);
    data = webkit_website_data_manager_new("base-data-directory", cache.c_str(), "base-cache-directory",
                                           (cache + "/cache").c_str(), nullptr);
  }
  r.context = webkit_web_context_new_with_website_data_manager(data);
  if (!cache.empty()) {
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 (cache + "/Cookies").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  g_object_unref(data);
  webkit_web_context_set_cache_model(r.context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  webkit_web_context_set_web_extensions_directory(r.context, ExtensionDirectory(r.settings).c_str());
  g_signal_connect(r.context, "initialize-web-extensions", G_CALLBACK(OnInitializeWebProcess), nullptr);
  RegisterInterceptScheme(r.context);
  r.loop = g_main_loop_new(nullptr, FALSE);
  if (r.app) {
    if (auto bph = r.app->GetBrowserProcessHandler()) {
      // Runs once the loop turns, after cef_initialize has returned true.
      CefRefPtr<CefBrowserProcessHandler> h = bph;
      // Uses the same priority as cef_post_delayed_task, so the callback keeps its place in order
      // among posted tasks.
      g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted,
                      new PostedTask{new CefFunctionTask([h] { h->OnContextInitialized(); })}, FreePosted);
    }
  }
  {
    std::lock_guard<std::mutex> g(r.lock);
    // From here on UI tasks are accepted; the loop runs them once it starts.
    r.initialized = true;
  }
  ready->set_value(true);
  g_main_loop_run(r.loop);

  // Shutdown: browsers first, then the context, then wait until WebKit's
  // processes have ended so none outlives the runtime.
  CloseAllBrowsers();
  // Every unanswered request gets its error while the context still exists. The iterations after
  // it run what is still queued, including late Deliver calls.
  CancelPendingResourceJobs();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ReleaseClosedViews();
  g_object_unref(r.context);
  r.context = nullptr;
  // The inspector's pages run in processes of WebKit's own that outlive
  // every context: after a short grace whatever is left is asked to end.
  auto wait_until = [](Clock::time_point deadline) {
    while (LiveWebKitChildren() > 0 && Clock::now() < deadline) {
      // The main loop has quit, so events from the ending processes are handled only by these
      // iterations.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // Waits up to 2 seconds, then sends SIGTERM to what is left and waits up to 8 more, so a process
  // that hangs cannot block shutdown forever.
  wait_until(Clock::now() + std::chrono::seconds(2));
  if (LiveWebKitChildren(SIGTERM) > 0) wait_until(Clock::now() + std::chrono::seconds(8));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(r.loop);
  r.loop = nullptr;
}

class Registrar : public CefSchemeRegistrar {
 public:
  // Refuses every scheme, so a client that checks the result sees that none was added.
  bool AddCustomScheme(const CefString&, bool, bool, bool) override { return false; }
  IMPLEMENT_REFCOUNTING(Registrar);
};

}  // namespace

WebKitWebContext* WebContext() { return R().context; }
const CefSettings& Settings() { return R().settings; }
CefRefPtr<CefApp> Application() { return R().app; }

// Returns a copy, so callers can go through it without holding the lock.
std::vector<std::string> InterceptPrefixes() {
  std::lock_guard<std::mutex> g(R().lock);
  return R().prefixes;
}

int LiveWebKitChildrenForTests() { return LiveWebKitChildren(); }

}  // namespace cef_internal

using namespace cef_internal;

void cef_register_request_interception(const CefString& url_prefix) {
  // Every URL starts with the empty string, so an empty prefix would match all of them.
  if (url_prefix.empty()) return;
  std::lock_guard<std::mutex> g(R().lock);
  for (const auto& p : R().prefixes)
    if (p == url_prefix.ToString()) return;
  R().prefixes.push_back(url_prefix.ToString());
}

// Returns 0 for a start with a "type" switch, after which the caller should exit, and -1 when it
// should go on to cef_initialize. In that case the parsed line becomes the global one.
int cef_execute_process(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(args.argc, args.argv);
  if (line->HasSwitch("type")) {
    // WebKit starts its own web processes; a sub-process start of ours has
    // no work left to do.
    if (application) application->OnBeforeCommandLineProcessing(line->GetSwitchValue("type"), line);
    return 0;
  }
  SetGlobalCommandLineForRuntime(line);
  return -1;
}

bool cef_initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*) {
  Runtime& r = R();
  {
    std::lock_guard<std::mutex> g(r.lock);
    if (r.ever_initialized) return false;
  }
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  // Parses the arguments only if the global line is still blank, because InitFromArgv would wipe
  // what cef_execute_process or the client put there.
  if (line->GetProgram().empty() && !line->HasSwitches() && args.argc > 0) line->InitFromArgv(args.argc, args.argv);
  if (application) {
    application->OnBeforeCommandLineProcessing(CefString(), line);
    CefRefPtr<CefSchemeRegistrar> reg = new Registrar();
    application->OnRegisterCustomSchemes(reg);
  }
  // Accessibility goes over the session bus, which tests and CI lack.
  setenv("NO_AT_BRIDGE", "1", 0);
  // Pages are drawn in software into offscreen windows, so no GL is needed;
  // without these GTK and WebKit each bring up a GL driver first, which
  // took most of the runtime's start (about a second on a busy machine).
  setenv("GDK_GL", "disable", 0);
  // The last argument, 0, keeps a value the user has already set. These variables are set before
  // the runtime starts its own threads, which read the environment.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  r.settings = settings;
  r.app = application;
  r.init_thread = std::this_thread::get_id();
  // Started before the UI thread, so requests intercepted there find a worker that accepts tasks.
  r.io.Start();
  std::promise<bool> ready;
  std::future<bool> result = ready.get_future();
  r.ui_thread = std::thread(UiThreadMain, &ready);
  r.ui_id = r.ui_thread.get_id();
  // Blocks until UiThreadMain reports. It uses the promise on this stack no further after that.
  bool ok = result.get();
  if (!ok) {
    r.ui_thread.join();
    r.io.Stop();
    r.app = nullptr;
  }
  std::lock_guard<std::mutex> g(r.lock);
  // Set after a failure too: the runtime can be started only once per process, and later calls
  // return false.
  r.ever_initialized = true;
  if (!ok) {
    r.ui_id = std::thread::id();
    return false;
  }
  r.initialized = true;
  return true;
}

void cef_shutdown() {
  Runtime& r = R();
  {
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.initialized) return;
    // Cleared first, so no new UI tasks are accepted and a second call returns at once.
    r.initialized = false;
  }
  GMainLoop* loop = r.loop;
  g_main_context_invoke(nullptr, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  // Must not run on the UI thread, which would wait for itself. The join covers the whole teardown
  // at the end of UiThreadMain.
  r.ui_thread.join();
  r.ui_id = std::thread::id();
  r.io.Stop();
  r.app = nullptr;
}

bool cef_post_delayed_task(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (!task) return false;
  Runtime& r = R();
  if (thread_id == TID_UI) {
    // Held until the source is attached, so cef_shutdown cannot begin between the check and the
    // attach.
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.initialized) return false;
    GSource* src = delay_ms > 0 ? g_timeout_source_new(static_cast<guint>(delay_ms)) : g_idle_source_new();
    // Idle sources default to a lower priority and could be held up by steady GTK events.
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(src, RunPosted, new PostedTask{task}, FreePosted);
    g_source_attach(src, nullptr);
    g_source_unref(src);
    return true;
  }
  if (thread_id == TID_RENDERER) return false;
  // Every id other than the UI and renderer ones shares the single IO worker.
  return r.io.Post(task, delay_ms);
}

bool cef_post_task(CefThreadId thread_id, CefRefPtr<CefTask> task) { return cef_post_delayed_task(thread_id, task, 0); }

bool cef_currently_on(CefThreadId thread_id) {
  Runtime& r = R();
  if (thread_id == TID_UI) {
    std::lock_guard<std::mutex> g(r.lock);
    // False from the moment cef_shutdown begins, even on the UI thread.
    return r.initialized && std::this_thread::get_id() == r.ui_id;
  }
  if (thread_id == TID_RENDERER) return false;
  return r.io.IsCurrent();
}
