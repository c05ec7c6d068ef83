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
// The bare program is this executable run as bench/bare_webkit.h says.

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_webkit.h"
#include "bench/bench_summary.h"
#include "bench/browser_runtime.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "cef/cef_app.h"
#include "cef/cef_client.h"
#include "web_browser/WebView.h"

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

}  // namespace

int main(int argc, char** argv) {
  const int bare_rc = bench::BareWebKitMainArgs(argc, argv);
  if (bare_rc >= 0) return bare_rc;

  int rc = 0;
  try {
    bench::BrowserRuntime runtime(argc, argv, "cef_first_bridge_call");
    // The plug-ins' folder under the data root: a local place whose pages
    // may call the bridge.
    std::string page = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/")) + "first_call.html";
    std::ofstream(page) << kPage;
    g_page_url = "file://" + page;
    g_runtime_up = runtime.up();

    bench::Paired runs, views;
    std::vector<double> moves;
    double bare_moves_ms = -1;
    if (g_runtime_up) {
      // One new browser each, with the bare program in turn.
      bench::BareChild bare(g_page_url);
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
      runtime.Shutdown();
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
  return rc;
}
