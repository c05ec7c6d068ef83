// An HTML5 courseware page at 1000 x 725 over the stand-in's player page,
// on a private Xvfb display, with the kit on this thread as the classroom
// window's:
// - start: from SetCoursewareInfo (web view, writing area, canvas, load
//   watch) to the player's "SEND_PLAYER_INIT" handled on the UI thread,
//   each run a new page, against a bare WebKitGTK program loading the same
//   player page from the same stand-in to its first bridge call, in turn.
//   Goal: at most 1.2 times the bare program (the project's page-load
//   goal).
// - page turn: from GotoPage to the player's "SEND_PLAYER_PAGE" answer
//   handled. Goal under 50 ms; anchor 0.1 s, a response that feels
//   immediate.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "bench/bare_webkit.h"
#include "bench/bench_devserver.h"
#include "bench/bench_summary.h"
#include "bench/browser_runtime.h"
#include "bench/classroom_owner.h"
#include "common/JsonRead.h"
#include "whiteboard/WhiteBoardH5Imple.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTurnAnchorMs = 100.0;
// Starts vary with the machine's load; the medians of this many hold.
constexpr int kStarts = 24;
constexpr int kTurns = 41;

// The page, noting when the player's messages have been handled.
class TimedPage : public WhiteBoardH5Imple {
 public:
  TimedPage(HWND parent, bool* gone) : WhiteBoardH5Imple(1, parent, TabInfo{3, "bench", 2, "", {}}), gone_(gone) {}
  void OnUIMessage(UIMessage* message) override {
    std::string cmd;
    json_read::Text(message->params, "cmd", &cmd);
    const bool sent = message->name == "sendMessage";
    WhiteBoardH5Imple::OnUIMessage(message);
    if (!sent) return;
    if (cmd == "SEND_PLAYER_INIT") init_at = Clock::now();
    if (cmd == "SEND_PLAYER_PAGE") {
      page_at = Clock::now();
      ++pages;
    }
  }
  Clock::time_point init_at{}, page_at{};
  int pages = 0;

 protected:
  ~TimedPage() override { *gone_ = true; }

 private:
  bool* gone_;
};

bool Pump(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + bench::kBareDeadline;
  MSG msg;
  while (Clock::now() < deadline) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (done()) return true;
    }
    if (done()) return true;
    win32_WaitMessageTimeout(5);
  }
  return done();
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One new page to its player's start; with `turns`, then that many page
// turns on it. Negative when the player did not answer.
double StartPage(HWND owner, const std::string& url, int turns, std::vector<double>* turn_ms) {
  bool gone = false;
  auto* page = new TimedPage(owner, &gone);
  Json::Value courseware(Json::arrayValue);
  courseware.append(Json::Value(Json::objectValue));
  courseware[0]["url"] = url;
  const Clock::time_point start = Clock::now();
  page->SetCoursewareInfo(courseware);
  page->Move(0, 0, 1000, 725);
  page->Show();
  double ms = -1;
  if (Pump([&] { return page->init_at != Clock::time_point{}; })) ms = Ms(start, page->init_at);
  for (int i = 0; ms >= 0 && i < turns; ++i) {
    const int answered = page->pages;
    const int next = 1 + i % 10;
    const Clock::time_point asked = Clock::now();
    page->GotoPage(next, 0);
    if (!Pump([&] { return page->pages > answered; })) {
      std::fprintf(stderr, "the player did not answer a page turn\n");
      ms = -1;
      break;
    }
    turn_ms->push_back(Ms(asked, page->page_at));
  }
  page->Close();
  if (!Pump([&] { return gone; })) std::fprintf(stderr, "a page did not go\n");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int bare_rc = bench::BareWebKitMainArgs(argc, argv);
  if (bare_rc >= 0) return bare_rc;

  int rc = 1;
  bench::DevServer server;
  try {
    bench::BrowserRuntime runtime(argc, argv, "aulix_st_h5_page");
    if (!runtime.up()) throw std::runtime_error("the runtime did not start");
    if (!server.MakeDir("aulix-st-h5-page") || !server.Start(DEVSERVER_DATA_DIR))
      throw std::runtime_error("the stand-in service did not start");
    // The player starts at once; its host is an origin of its own.
    const std::string url =
        "http://localhost:" + std::to_string(server.port) + "/classroom/player.html?id=bench&init=12,1";

    DuiLib::CPaintManagerUI::SetInstance(bench::OwnModule());
    BiReporter::GetInstance()->Start(server.BaseUrl() + "/event", 1, 1);
    bench::ClassroomOwnerWnd owner;
    owner.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725);

    std::vector<double> turns;
    bench::Paired starts;
    {
      bench::BareChild bare(url + "&role=STUDENT", 1000, 725);
      int run = 0;
      starts = bench::Interleave(
          kStarts,
          [&] {
            // The last page also turns its pages.
            const bool last = ++run == kStarts;
            return StartPage(owner.GetHWND(), url, last ? kTurns : 0, &turns);
          },
          [&bare] {
            const double us = bare.Run();
            if (us < 0) std::fprintf(stderr, "the bare WebKit player made no call\n");
            return us < 0 ? -1 : us / 1000;
          });
    }
    DestroyWindow(owner.GetHWND());
    BiReporter::GetInstance()->Stop();
    runtime.Shutdown();

    if (starts.failed || turns.size() != static_cast<size_t>(kTurns)) {
      std::fprintf(stderr, "the runs did not complete\n");
    } else {
      const double turn = bench::Median(turns);
      std::printf("page turn to the player's answer, median of %d: %.2f ms, p90 %.2f ms (goal < 50 ms; anchor: "
                  "%.0f ms feels immediate, ratio %.2f)\n",
                  kTurns, turn, bench::Percentile(turns, 0.9), kTurnAnchorMs, turn / kTurnAnchorMs);
      const std::string label = "courseware to the player's start, medians of " + std::to_string(kStarts) + ": page";
      bench::PrintClosing(bench::Figure(label, starts.Ours(), "ms", 1) + "," +
                              bench::Figure(" bare WebKit", starts.Anchor(), "ms", 1),
                          starts.Ours() / starts.Anchor(), "<= 1.20");
      rc = 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  server.Stop();
  return rc;
}
