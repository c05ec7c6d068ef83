// The HTML replay's two heavy moments, in its window with a live web view:
// one flush of 200 pending pen points to the page (the text of each point,
// the HANDLE_POINT_ARRAY call, each role's last command to the overlay), as
// the UI thread does it after a tick, pen=false and pen=true; and the
// replay actions of a two-hour lesson, 10,000 order records on 60 pages
// (the page list, the action text through the JSON writer, the call).
// Medians of 30 flushes and of 10 action sends. Goals: under 5 ms a flush,
// under 200 ms the actions. Anchors: the render thread's tick of 33 ms for
// the flush; for the actions, the browser layer's creation-to-first-bridge-
// call (195-266 ms when it landed), measured here through the replay window
// itself: from its creation to the page's SEND_REPLAY_BEGIN heard, median of
// 5 new windows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/browser_runtime.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "replay/ui_player_html.h"
#include "testing/ui_loop.h"

class ui_player_htmlTestAccess {
 public:
  static bool Alive(ui_player_html* p) { return p->WebViewAlive(); }
  static void Flush(ui_player_html* p, const std::vector<InkCommand>& commands, bool filtered) {
    if (filtered) {
      p->SendPenPointsFiltered(commands);
    } else {
      p->SendPenPoints(commands);
    }
  }
  static void Lesson(ui_player_html* p, const std::vector<OrderRecord>& orders, int pages) {
    std::lock_guard<std::mutex> lock(p->m_dataLock);
    p->m_orders = orders;
    p->m_pens.clear();
    p->m_pagePens.clear();
    p->m_pageList.clear();
    for (int i = 0; i < pages; ++i) p->m_pageList[i] = i;
  }
  static void Actions(ui_player_html* p) { p->SendReplayActions(); }
  static bool Began(ui_player_html* p) { return p->m_bPageBegan; }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTickMs = 33;

// A page that tells its host it began as soon as it runs, in the plug-ins'
// folder (a local place whose pages may call the bridge).
constexpr char kBeginPage[] =
    "<!DOCTYPE html><html><body><script>jvs.sendMessage('SEND_REPLAY_BEGIN', '');</script></body></html>";

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

std::vector<InkCommand> Points(std::mt19937* rng) {
  std::vector<InkCommand> points;
  for (int i = 0; i < 200; ++i) {
    // Lines mostly, some hovers and positions, both roles.
    const int status = i % 25 == 0 ? InkCommand::kHover : (i % 40 == 0 ? InkCommand::kPosition : InkCommand::kLine);
    const uint16_t x = static_cast<uint16_t>((*rng)() % 6900), y = static_cast<uint16_t>((*rng)() % 4900);
    points.push_back(InkCommand::Make(1, status, (i / 50) % 2, 1 + i % 3, x, y, static_cast<uint16_t>(x + 20),
                                      static_cast<uint16_t>(y + 10)));
  }
  return points;
}

std::vector<OrderRecord> Orders() {
  std::vector<OrderRecord> orders;
  for (int i = 0; i < 10000; ++i) {
    OrderRecord o;
    o.time = static_cast<int>(static_cast<int64_t>(i) * 7200 * 1000 / 10000);
    o.idx = i * 60 / 10000;
    o.pageid = o.idx;
    o.stepid = i % 7;
    if (i % 5 == 0) {
      o.action = "goto";
    } else {
      o.action = "step";
      o.message = "{\"say\":\"step " + std::to_string(i) + "\",\"at\":" + std::to_string(o.time) + "}";
    }
    orders.push_back(o);
  }
  return orders;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  bench::BrowserRuntime runtime(argc, argv, "kestrin_replay_html");
  if (!runtime.up()) {
    std::fprintf(stderr, "the runtime did not start\n");
    return 1;
  }
  std::vector<double> filtered, all, actions, first_calls;
  bool ok = true;
  {
    testing_support::UiThread ui;
    const std::string page = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/")) + "replay_begin.html";
    std::ofstream(page) << kBeginPage;
    for (int round = 0; round < 5 && ok; ++round) {
      ui_player_html* p = nullptr;
      HWND h = nullptr;
      Clock::time_point start, heard;
      ui.Run([&] {
        start = Clock::now();
        p = new ui_player_html("C_bench_html", "", "", "42", "file://" + page);
        h = p->Create(nullptr, L"", UI_WNDSTYLE_FRAME, 0);
        if (h) ShowWindow(h, SW_SHOW);
      });
      ok = h && testing_support::PumpUntilOn(
                    ui,
                    [&] {
                      heard = Clock::now();
                      return ui_player_htmlTestAccess::Began(p);
                    },
                    std::chrono::seconds(30));
      if (ok) first_calls.push_back(std::chrono::duration<double, std::milli>(heard - start).count());
      ui.Run([&] {
        if (h && IsWindow(h)) DestroyWindow(h);
      });
    }
    if (!ok) std::fprintf(stderr, "the replay page made no bridge call\n");
    ui_player_html* player = nullptr;
    HWND hwnd = nullptr;
    ui.Run([&] {
      player = new ui_player_html("C_bench_html", "", "", "42", "about:blank");
      hwnd = player->Create(nullptr, L"", UI_WNDSTYLE_FRAME, 0);
      if (hwnd) ShowWindow(hwnd, SW_SHOW);
    });
    bool alive = false;
    ui.Run([&] { alive = hwnd && ui_player_htmlTestAccess::Alive(player); });
    if (ok && !alive) {
      std::fprintf(stderr, "no replay window with a web view\n");
      ok = false;
    } else if (ok) {
      std::mt19937 rng(11);
      const std::vector<OrderRecord> orders = Orders();
      for (int round = 0; round < 31; ++round) {
        const std::vector<InkCommand> points = Points(&rng);
        ui.Run([&] {
          Clock::time_point start = Clock::now();
          ui_player_htmlTestAccess::Flush(player, points, true);
          if (round > 0) filtered.push_back(Ms(start));  // the first warms up
          start = Clock::now();
          ui_player_htmlTestAccess::Flush(player, points, false);
          if (round > 0) all.push_back(Ms(start));
        });
      }
      for (int round = 0; round < 11; ++round) {
        ui.Run([&] {
          ui_player_htmlTestAccess::Lesson(player, orders, 60);
          const Clock::time_point start = Clock::now();
          ui_player_htmlTestAccess::Actions(player);
          if (round > 0) actions.push_back(Ms(start));
        });
      }
    }
    ui.Run([&] {
      if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    });
  }
  runtime.Shutdown();
  if (!ok) return 1;
  const double flush = std::max(bench::Median(filtered), bench::Median(all)), sent = bench::Median(actions),
               first_call = bench::Median(first_calls);
  char shares[96];
  std::snprintf(shares, sizeof shares, "; flush / tick %.3f, actions / first bridge call %.2f", flush / kTickMs,
                sent / first_call);
  bench::PrintClosing(bench::Figure("HTML replay, a flush of 200 points, median", bench::Median(filtered), "ms", 3) +
                          "," + bench::Figure(" with pen=true", bench::Median(all), "ms", 3) + "," +
                          bench::Figure(" the actions of 10,000 records", sent, "ms", 1) + " (goals 5 ms, 200 ms)," +
                          bench::Figure(" beside the tick", kTickMs, "ms", 0) + " and" +
                          bench::Figure(" the browser layer's creation-to-first-bridge-call", first_call, "ms", 1) +
                          shares + "; the larger share of its goal",
                      std::max(flush / 5.0, sent / 200.0), "< 1.00");
  return 0;
}
