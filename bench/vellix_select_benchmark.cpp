// Dragging a selection of 100 shapes on a 1000 x 725 canvas: one mouse
// move through the select mode's MoveSelection and the repaint it causes.
// Goal: under 8 ms per move, so the shapes keep up with the pointer (one
// 60 Hz frame is 16.7 ms; a selection a frame behind is seen to lag). The
// anchor, measured in the same run, is the kit's full repaint of a window
// of 200 controls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "VellixImpl.h"
#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"

namespace {

using bench::Ms;

// 100 rectangles of 60 x 40 pixels in a 10 x 10 grid (board units at 1/8).
std::string Board() {
  std::string g;
  for (int i = 0; i < 100; ++i) {
    const int x = 40 + (i % 10) * 95, y = 40 + (i / 10) * 66;
    g += std::string(i ? "," : "") + "{\"shape\":" + std::to_string((i % 2) ? 0 : 1) + ",\"uuid\":\"" +
         std::to_string(10000000 + i) + "\",\"color\":4294901760,\"width\":2,\"left\":" + std::to_string(x * 8) +
         ",\"top\":" + std::to_string(y * 8) + ",\"right\":" + std::to_string((x + 60) * 8) +
         ",\"bottom\":" + std::to_string((y + 40) * 8) + "}";
  }
  return "[{\"page_id\":1,\"graphics\":[" + g + "]}]";
}

struct Selection {
  Vellix* v = nullptr;
  HWND hwnd = nullptr;
  int step = 0;
  Selection() {
    v = CreateVellix(nullptr, nullptr);
    v->Create(8000, 5800);
    v->Move(0, 0, 1000, 725);
    v->LoadAll(Board());
    v->SetPage(1);
    v->Show();
    hwnd = v->GetHwnd();
    static_cast<vellix::VellixImpl*>(v)->canvas()->PaintManager()->PaintNow();
    v->SetTool(12);
    // A sweep over everything, then a press on the first shape's body.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 400));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(998, 723));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(998, 723));
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(70, 60));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(70, 60));
    UpdateWindow(hwnd);
  }
  ~Selection() {
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(70, 60));
    DestroyVellix(v);
    MSG msg;
    while (IsWindow(hwnd) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  int Selected() { return static_cast<vellix::VellixImpl*>(v)->canvas()->Store().SelectionCount(); }
  // Back and forth by 4 pixels: every move is a real move.
  void Move() {
    const int x = 70 + ((step++ % 2) ? 0 : 4);
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 60 + (step % 2) * 4));
    UpdateWindow(hwnd);
  }
};

void BM_MoveASelectionOf100(benchmark::State& state) {
  Selection s;
  for (auto _ : state) s.Move();
}
BENCHMARK(BM_MoveASelectionOf100)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  constexpr double kGoal = 8;
  Selection s;
  if (s.Selected() != 100) {
    std::printf("the sweep selected %d shapes, not 100\n", s.Selected());
    return 1;
  }
  bench::KitAnchorWnd anchor;
  anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();
  const bench::Paired moves = bench::Interleave(
      41, [&] { return Ms([&] { s.Move(); }); }, [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  DestroyWindow(anchor.GetHWND());
  bench::PrintClosing(bench::Figure("move of 100 selected shapes + repaint", moves.Ours(), "ms") +
                          bench::Figure(" of", kGoal, "ms", 0) +
                          bench::Figure("; anchor: kit repaint of 200 controls", moves.Anchor(), "ms"),
                      moves.Ours() / kGoal, "<= 1.00");
  return 0;
}
