// A 1000 x 664 kit window with about 200 controls: full repaint and relayout.
// Their goals are budgets, not an anchor: under 4 ms for a repaint and under
// 1 ms for a relayout (a 60 Hz frame is 16.7 ms). The closing line takes
// the two in turn and gives the larger share of its budget.
#include "UIlib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/bench_summary.h"

using namespace DuiLib;

namespace {

// The rows fit the window: 20 of 28 plus 19 gaps of 4 make 636, and the insets bring it to 652 of
// 664. Changing the row count or height can push rows out of view and change what a repaint costs.
std::wstring Layout() {
  std::wstring x = L"<Window size=\"1000,664\"><Font id=\"0\" name=\"微软雅黑\" size=\"14\" />"
                   L"<VerticalLayout bkcolor=\"#FFF5F6F7\" inset=\"8,8,8,8\" childpadding=\"4\">";
  // 20 rows of 9 controls, plus the rows themselves: about 200.
  for (int row = 0; row < 20; ++row) {
    x += L"<HorizontalLayout height=\"28\" childpadding=\"6\" bkcolor=\"#FFFFFFFF\">";
    x += L"<Label text=\"第" + std::to_wstring(row) + L"行\" width=\"80\" textcolor=\"#FF333333\" />";
    for (int i = 0; i < 4; ++i)
      x += L"<Button text=\"按钮\" width=\"70\" bkcolor=\"#FF2D8CF0\" textcolor=\"#FFFFFFFF\" />";
    // Each row has a group of its own, g0 to g19, so selecting an option does not clear those of
    // other rows.
    x += L"<Option text=\"选项\" width=\"60\" group=\"g" + std::to_wstring(row) + L"\" />";
    x += L"<Edit width=\"160\" text=\"可以编辑\" bordersize=\"1\" bordercolor=\"#FFCCCCCC\" />";
    x += L"<Progress width=\"120\" value=\"40\" forecolor=\"#FF19BE6B\" bkcolor=\"#FFE8EAEC\" />";
    // With no width given, this control takes what the row has left: 984 inside the insets, less
    // 700 of fixed widths and 48 of gaps, is 236.
    x += L"<Control />";
    x += L"</HorizontalLayout>";
  }
  x += L"</VerticalLayout></Window>";
  return x;
}

class BenchWnd : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return L"duilib_bench_wnd"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return layout_.c_str(); }
  // Built once with the window object, outside the timed loops; GetSkinFile reads from it.
  std::wstring layout_ = Layout();
};

void BM_FullRepaint(benchmark::State& state) {
  BenchWnd w;
  w.Create(nullptr, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  // One untimed paint first keeps first-time work out of the measured loop.
  w.m_PaintManager.PaintNow();
  for (auto _ : state) w.m_PaintManager.PaintNow();
  // The window must go before w leaves scope, since its messages are handled by w.
  DestroyWindow(w.GetHWND());
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Relayout(benchmark::State& state) {
  BenchWnd w;
  w.Create(nullptr, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  w.m_PaintManager.UpdateLayout();
  for (auto _ : state) {
    // Marks the layout as out of date again; without it the following UpdateLayout would have
    // nothing to redo.
    w.m_PaintManager.NeedUpdate();
    w.m_PaintManager.UpdateLayout();
  }
  DestroyWindow(w.GetHWND());
}
BENCHMARK(BM_Relayout)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Milliseconds per call, the mean of a batch.
template <class Call>
double BatchMs(int batch, Call call) {
  // The clock is read only twice per batch, which spreads its cost over the calls: 100 calls in 50
  // ms give 0.5. The batch must be above zero.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < batch; ++i) call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / batch;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;

  constexpr double kRepaintBudgetMs = 4, kRelayoutBudgetMs = 1;
  BenchWnd w;
  w.Create(nullptr, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  w.m_PaintManager.PaintNow();
  // Relayout sits in the anchor slot only to take turns with repaint, so runs.Anchor() below is
  // the relayout time and not a reference. Relayout gets the larger batch because its single calls
  // are expected to be shorter.
  const bench::Paired runs = bench::Interleave(
      25, [&] { return BatchMs(10, [&] { w.m_PaintManager.PaintNow(); }); },
      [&] {
        return BatchMs(100, [&] {
          w.m_PaintManager.NeedUpdate();
          w.m_PaintManager.UpdateLayout();
        });
      });
  DestroyWindow(w.GetHWND());
  const double repaint = runs.Ours(), relayout = runs.Anchor();
  // Each time is divided by its own budget and the larger result is printed: a 2 ms repaint is
  // 0.50 and a 0.3 ms relayout 0.30, so the line gives 0.50. At or below 1.00 both are within
  // budget.
  bench::PrintClosing(bench::Figure("full repaint", repaint, "ms") + bench::Figure(" of", kRepaintBudgetMs, "ms,", 0) +
                          bench::Figure(" relayout", relayout, "ms", 3) + bench::Figure(" of", kRelayoutBudgetMs, "ms;", 0) +
                          " the larger share of its budget",
                      std::max(repaint / kRepaintBudgetMs, relayout / kRelayoutBudgetMs), "<= 1.00");
  return 0;
}
