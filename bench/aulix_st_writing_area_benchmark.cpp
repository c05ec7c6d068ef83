// The writing area at the laid-out size of 1024 x 720:
// (a) one ink segment through DrawPenSegment into the back buffer, median
//     and 99th percentile over 100,000 segments; goal under 2 ms, the
//     budget for our own work on top of the 50 ms repaint period;
// (b) from DrawPenSegment to the window's surface showing the segment,
//     through timer 0 and the paint (bounded by the 50 ms refresh);
// (c) a page change with 20,000 stored segments (RecalcLayout and the
//     paint), goal under one 60 Hz frame, 16.7 ms;
// (d) a paint at the laid-out size, goal under 1 ms.
// Anchors: people notice about 50 ms of lag while writing; one 60 Hz frame
// is 16.7 ms. The kit's repaint of a 1024 x 720 window of 200 controls is
// measured beside (c) and (d) in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "windows/canvas/SuperClassView.h"

namespace {

using bench::Ms;

HMODULE OwnModule() {
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

// Strokes wandering over the board in short steps, as pens write: each
// writer's segments follow on, 1,000 at a time, in a colour kept for 2,000.
std::vector<PenSegment> Strokes(int count, int page, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<PenSegment> out;
  int x = 4000, y = 2900;
  for (int i = 0; i < count; ++i) {
    const int nx = std::clamp(x + static_cast<int>(rng() % 41) - 20, 0, 7999);
    const int ny = std::clamp(y + static_cast<int>(rng() % 41) - 20, 0, 5799);
    out.push_back(PenSegment::Make(page, 1, PenSegment::kInk, (i / 1000) % 2, (i / 2000) % 7, x, y, nx, ny));
    x = nx;
    y = ny;
  }
  return out;
}

SuperClassView* Open() {
  DuiLib::CPaintManagerUI::SetInstance(OwnModule());
  auto* v = new SuperClassView(false);
  HWND h = v->Create(nullptr, L"writing area", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  SetTimer(h, 0, 50, nullptr);
  return v;
}

void BM_DrawPenSegment(benchmark::State& state) {
  SuperClassView* v = Open();
  const std::vector<PenSegment> segments = Strokes(10000, 0, 1);
  size_t i = 0;
  for (auto _ : state) v->DrawPenSegment(segments[i++ % segments.size()]);
  DestroyWindow(v->GetHWND());
}
BENCHMARK(BM_DrawPenSegment)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  SuperClassView* v = Open();
  HWND h = v->GetHWND();

  // (a)
  std::vector<double> per_segment;
  for (const PenSegment& s : Strokes(100000, 0, 2)) per_segment.push_back(Ms([&] { v->DrawPenSegment(s); }));

  // (b): a long red line far from the others, watched on the window's surface.
  std::vector<double> to_screen;
  for (int k = 0; k < 10; ++k) {
    const int y = 300 + k * 500;
    const auto start = std::chrono::steady_clock::now();
    v->DrawPenSegment(PenSegment::Make(3, 1, PenSegment::kInk, 1, 1, 200, y, 7800, y));
    if (k == 0) v->SetCurrentPage(3);
    const int py = static_cast<int>((y - 2900) * v->scaler().scale + v->scaler().view_centre.y);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      HDC dc = GetDC(h);
      for (int dy = -1; dy <= 1 && !shown; ++dy) {
        COLORREF c = GetPixel(dc, 512, py + dy);
        shown = c != CLR_INVALID && GetRValue(c) > 0x80 && GetGValue(c) < 0xC0;
      }
      ReleaseDC(h, dc);
      if (!shown) Sleep(1);
    }
    if (!shown) {
      std::printf("the segment never reached the window\n");
      return 1;
    }
    if (k > 0) to_screen.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }

  // (c), (d) on an area holding 20,000 segments, with the kit's repaint of
  // 200 controls beside them.
  DestroyWindow(h);
  v = Open();
  h = v->GetHWND();
  for (const PenSegment& s : Strokes(20000, 1, 3)) v->DrawPenSegment(s);
  bench::KitAnchorWnd anchor;
  anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();
  // To the page of 20,000 from an empty one.
  const bench::Paired change = bench::Interleave(
      21,
      [&] {
        v->SetCurrentPage(0);
        return Ms([&] {
          v->SetCurrentPage(1);
          v->m_PaintManager.PaintNow();
        });
      },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  const bench::Paired paint = bench::Interleave(
      41, [&] { return Ms([&] { v->m_PaintManager.PaintNow(); }); },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  DestroyWindow(anchor.GetHWND());
  DestroyWindow(h);

  const double a50 = bench::Median(per_segment), a99 = bench::Percentile(per_segment, 0.99);
  const double ratio = std::max({a99 / 2.0, change.Ours() / 16.7, paint.Ours() / 1.0});
  bench::PrintClosing(bench::Figure("(a) DrawPenSegment median", a50, "ms", 4) + bench::Figure(", p99", a99, "ms", 4) +
                          " (goal 2 ms)" + bench::Figure("; (b) segment to screen median", bench::Median(to_screen), "ms", 1) +
                          " (50 ms refresh)" + bench::Figure("; (c) page change of 20,000 segments", change.Ours(), "ms") +
                          " (goal 16.7 ms)" + bench::Figure("; (d) paint at laid-out size", paint.Ours(), "ms", 3) +
                          " (goal 1 ms)" + bench::Figure("; anchor: kit repaint of 200 controls", paint.Anchor(), "ms"),
                      ratio, "<= 1.00");
  return 0;
}
