// Time from the HTML5 whiteboard's Init to the player page's init call
// handled on the classroom window's thread (its windows made, the player
// loaded from the stand-in, its call posted and handed back), against the
// web view's own time from creation to the same page's first bridge call,
// in turn, medians of 10, on a private Xvfb display. Each run is a new
// board (or view) with a new browser.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "SessionRecords.h"
#include "bench/bench_devserver.h"
#include "bench/bench_summary.h"
#include "cef/cef_app.h"
#include "http-helper/HttpBusiness.h"
#include "testing/ui_loop.h"
#include "testing/xvfb.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"
#include "whiteboard/WhiteBoardHtmlImpl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr int kRuns = 10;

bench::DevServer g_stand;
std::string g_player;  // the player page, told to report its pages at once

// A moment, set once, waited for by the benchmark's thread.
class Moment {
 public:
  void Set() {
    std::lock_guard<std::mutex> g(lock_);
    if (set_) return;
    set_ = true;
    at_ = Clock::now();
    cv_.notify_all();
  }
  bool Wait(Clock::time_point* at) {
    std::unique_lock<std::mutex> g(lock_);
    if (!cv_.wait_for(g, kDeadline, [&] { return set_; })) return false;
    *at = at_;
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool set_ = false;
  Clock::time_point at_;
};

// The board, telling when its browser is gone.
class Board : public WhiteBoardHtmlImpl {
 public:
  using WhiteBoardHtmlImpl::WhiteBoardHtmlImpl;
  void OnBrowserClosed() override { closed.Set(); }
  Moment closed;
};

// Plays the classroom window: hands the board its messages back and marks
// the moment the player's init call has been handled.
class Classroom : public DuiLib::CWindowWnd {
 public:
  Board* board = nullptr;
  Moment init_handled;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"bench_whiteboard_classroom"; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_WHITEBOARD_BRIDGE || message == WM_WHITEBOARD_DOWNLOAD) {
      board->HandleWindowMessage(message, static_cast<int>(wParam), lParam);
      if (message == WM_WHITEBOARD_BRIDGE && wParam == WhiteBoardHtmlImpl::kPlayerInit) init_handled.Set();
      return 0;
    }
    if (message == WM_HTTP_RESPONSE) {
      auto* result = reinterpret_cast<HttpRequestResult*>(lParam);
      if (wParam == RSP_FLAG_GET_QRCODE) board->OnHttpResponse(static_cast<int>(wParam), result);
      delete result;
      return 0;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
  }
};

// Milliseconds from Init to the init call handled; -1 when it never came.
double BoardRun(testing_support::UiThread& ui) {
  Classroom room;
  auto board = std::make_unique<Board>("BENCH71");
  Clock::time_point start, handled;
  ui.Run([&] {
    room.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 1104, 805);
    room.board = board.get();
    start = Clock::now();
    board->SetParentWnd(room.GetHWND());
    board->Move(52, 40, 1052, 765);
  });
  const bool ok = room.init_handled.Wait(&handled);
  if (!ok) std::fprintf(stderr, "the player's init call was not handled\n");
  bool closing = false;
  ui.Run([&] { closing = board->web_view() && board->web_view()->CloseBrowser(); });
  Clock::time_point closed;
  if (closing) board->closed.Wait(&closed);
  ui.Run([&] {
    board.reset();
    DestroyWindow(room.GetHWND());
  });
  return ok ? std::chrono::duration<double, std::milli>(handled - start).count() : -1;
}

class ViewDelegate : public WebView::Delegate {
 public:
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string&) override {}
  void OnJsCall(const std::string&, CefRefPtr<CefListValue>) override { first_call.Set(); }
  void OnBrowserClosed() override { closed.Set(); }
  Moment first_call, closed;
};

// Milliseconds from making a web view on the same page to its delegate
// hearing the page's first bridge call.
double ViewRun(testing_support::UiThread& ui) {
  Classroom room;
  ViewDelegate delegate;
  WebView* view = nullptr;  // frees itself
  Clock::time_point start, called;
  ui.Run([&] {
    room.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 1104, 805);
    start = Clock::now();
    view = new WebView(&delegate, g_player + "&uid=" + std::to_string(g_user_info.uid));
    view->Create(room.GetHWND(), L"", WebView::kChildStyle, 0);
    MoveWindow(view->GetHWND(), 52, 40, 1000, 725, TRUE);
  });
  const bool ok = delegate.first_call.Wait(&called);
  if (!ok) std::fprintf(stderr, "the web view's page made no call\n");
  bool closing = false;
  ui.Run([&] { closing = view->CloseBrowser(); });
  Clock::time_point closed;
  if (closing) delegate.closed.Wait(&closed);
  ui.Run([&] { DestroyWindow(room.GetHWND()); });
  return ok ? std::chrono::duration<double, std::milli>(called - start).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!g_stand.MakeDir("whiteboard-html-bench") || !g_stand.Start(DEVSERVER_DATA_DIR)) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    g_stand.Stop();
    return 1;
  }
  // Data and caches in the benchmark's own folder; the stand-in is the
  // service, so its pages may call the bridge.
  setenv("KESTRIN_DATA_ROOT", (g_stand.dir + "/data").c_str(), 1);
  setenv("KESTRIN_SERVICE_URL", g_stand.BaseUrl().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  SetHttpBaseUrl(g_stand.BaseUrl());
  g_player = g_stand.BaseUrl() + "/player/index.html?autoinit=3";
  g_classroom_info.courseware.play_url = g_player;
  g_user_info.uid = 7171;

  int rc = 0;
  {
    testing_support::XvfbDisplay display;
    CefMainArgs args(argc, argv);
    CefRefPtr<CefApp> app = new client::ClientAppBrowser();
    cef_execute_process(args, app, nullptr);
    auto context = std::make_unique<client::MainContextImpl>(cef_command_line_get_global());
    CefSettings settings = client::BuildRuntimeSettings(context.get());
    if (!context->Initialize(args, settings, app, nullptr)) {
      std::fprintf(stderr, "the runtime did not start\n");
      rc = 1;
    } else {
      bench::Paired runs;
      {
        testing_support::UiThread ui;
        // One of each first: the page and the runtime warm up outside the figures.
        if (BoardRun(ui) < 0 || ViewRun(ui) < 0) rc = 1;
        if (rc == 0) runs = bench::Interleave(kRuns, [&ui] { return BoardRun(ui); }, [&ui] { return ViewRun(ui); });
      }
      cef_shutdown();
      context->SetShutdown();
      if (rc != 0 || runs.failed) {
        rc = 1;
      } else {
        bench::PrintClosing(bench::Figure("HTML5 whiteboard, Init to the player's init handled, median of 10:",
                                          runs.Ours(), "ms", 1) +
                                "," + bench::Figure(" web view to the same page's first bridge call", runs.Anchor(),
                                                    "ms", 1),
                            runs.Ours() / runs.Anchor(), "<= 1.20");
      }
    }
  }
  g_stand.Stop();
  return rc;
}
