// A seek in a two-hour lesson replay: 300,000 pen records over 7,200 s on
// 60 pages of two minutes each, the audio replay window showing them. Each
// round seeks to the end (not timed), then back to the middle: the view's
// ClearInk and the bulk redraw of the 150,000 records before it, on the UI
// thread, as ui_player::Seek does it. Median of 15 rounds; goal under
// 150 ms. Anchor: half a second of stillness after a seek feels broken,
// 500 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "replay/ui_player.h"
#include "whiteboard/SuperClassView.h"

class ui_playerTestAccess {
 public:
  static SuperClassView* View(ui_player* p) { return p->m_pView; }
  static void StopRender(ui_player* p) { p->StopRenderThread(); }
};

namespace {

constexpr int kRecords = 300000;
constexpr int kLessonMs = 7200 * 1000;
constexpr int kPageMs = 120 * 1000;
constexpr double kAnchorMs = 500;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::vector<PenRecord> Lesson() {
  std::mt19937 rng(7);
  std::vector<PenRecord> pens;
  pens.reserve(kRecords);
  int x = 3000, y = 2000;
  for (int i = 0; i < kRecords; ++i) {
    const uint32_t time = static_cast<uint32_t>(static_cast<int64_t>(i) * kLessonMs / kRecords);
    if (i % 40 == 0) {
      x = static_cast<int>(rng() % 6900);
      y = static_cast<int>(rng() % 4900);
    }
    const int nx = std::clamp(x + static_cast<int>(rng() % 61) - 30, 0, 6900);
    const int ny = std::clamp(y + static_cast<int>(rng() % 61) - 30, 0, 4900);
    PenRecord r;
    r.time = time;
    r.command = InkCommand::Make(static_cast<int>(time / kPageMs), InkCommand::kLine, (i / 1000) % 2, 1 + i % 2, x,
                                 y, nx, ny);
    pens.push_back(r);
    x = nx;
    y = ny;
  }
  return pens;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  // The replay folder goes to a data root of the run's own.
  char root[] = "/tmp/kestrin_replay_seek_XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("KESTRIN_DATA_ROOT", root, 1);
  auto* player = new ui_player("C_bench", "", "", "");
  HWND hwnd = player->Create(nullptr, L"", UI_WNDSTYLE_FRAME, 0);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOW);
  SuperClassView* view = ui_playerTestAccess::View(player);
  MoveWindow(view->GetHWND(), 1, 46, 976, 634, TRUE);
  ShowWindow(view->GetHWND(), SW_SHOW);
  Pump();

  std::vector<OrderRecord> orders;
  for (int page = 0; page < 60; ++page) {
    OrderRecord o;
    o.idx = page;
    o.time = page * kPageMs;
    orders.push_back(o);
  }
  std::vector<PenRecord> pens = Lesson();
  std::vector<TipRecord> tips;
  player->OnParseFinished(true, orders, pens, tips);
  Pump();

  std::vector<double> back;
  for (int round = 0; round < 15; ++round) {
    player->Seek(7200);
    ui_playerTestAccess::StopRender(player);
    Pump();
    const auto start = std::chrono::steady_clock::now();
    player->Seek(3600);
    back.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ui_playerTestAccess::StopRender(player);
    Pump();
  }
  size_t drawn = 0;
  for (const auto& page : view->GetPaperInk())
    for (const auto& role : page.second) drawn += role.second.size();
  DestroyWindow(hwnd);
  Pump();
  std::filesystem::remove_all(root);
  if (drawn < kRecords / 2) {
    std::printf("the seek drew %zu records, not the lesson's first half\n", drawn);
    return 1;
  }
  const double ours = bench::Median(back);
  bench::PrintClosing(bench::Figure("seek back to the middle of 300,000 records, median", ours, "ms", 1) +
                          bench::Figure(", p90", bench::Percentile(back, 0.9), "ms", 1) + " (goal 150 ms)" +
                          bench::Figure(" beside the stillness that feels broken", kAnchorMs, "ms", 0),
                      ours / 150.0, "<= 1.00");
  return 0;
}
