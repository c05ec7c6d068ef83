// One keystroke in a canvas text box holding 140 characters, from the key
// message through the text change, the fit to the text, the change report
// and the repaint of what changed (the text drawn twice and the alpha
// pass). Goal: under 8 ms, so a keystroke shows within one 60 Hz frame
// (16.7 ms) with room to spare. The anchor, measured in the same run, is
// the kit's full repaint of a window of 200 controls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "CanvasContainerUI.h"
#include "TextTool3UI.h"
#include "VellixImpl.h"
#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"

namespace {

using bench::Ms;

// Half Chinese, half Latin, as a lesson's notes are.
std::wstring Text140() {
  std::wstring t;
  const std::wstring words[] = {L"分数 ", L"fraction ", L"三加四等于七 ", L"3 + 4 = 7 "};
  for (int i = 0; t.size() < 140; ++i) t += words[i % 4];
  t.resize(140);
  return t;
}

struct Box {
  Vellix* v = nullptr;
  vellix::MainCanvas* canvas = nullptr;
  DuiLib3::CTextTool3UI* box = nullptr;
  HWND hwnd = nullptr;
  bool typed = false;
  Box() {
    v = CreateVellix(nullptr, nullptr);
    v->Create(8000, 5800);
    v->SetTool(11);
    v->Move(0, 0, 1000, 725);
    v->SetPage(1);
    v->Show();
    hwnd = v->GetHwnd();
    canvas = static_cast<vellix::VellixImpl*>(v)->canvas();
    box = DuiLib3::CTextTool3UI::Create(0xFF000000, 1, static_cast<float>(canvas->Scale()));
    box->SetOwner(canvas);
    canvas->Container()->Add(box);
    box->Place(RECT{100, 100, 120, 100 + box->MeasureLine().bottom});
    canvas->Store().AddShape(box, true);
    canvas->PaintManager()->SetFocus(box);
    box->SetText(Text140().c_str());
    canvas->PaintManager()->PaintNow();
  }
  ~Box() {
    DestroyVellix(v);
    MSG msg;
    while (IsWindow(hwnd) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // A character, then Backspace: the box holds 140 and 141 in turn.
  void Keystroke() {
    SendMessageW(hwnd, WM_CHAR, typed ? 8 : L'字', 1);
    typed = !typed;
    UpdateWindow(hwnd);
  }
};

void BM_KeystrokeInA140CharacterBox(benchmark::State& state) {
  Box b;
  for (auto _ : state) b.Keystroke();
}
BENCHMARK(BM_KeystrokeInA140CharacterBox)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  constexpr double kGoal = 8;
  Box b;
  bench::KitAnchorWnd anchor;
  anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();
  const bench::Paired keys = bench::Interleave(
      41, [&] { return Ms([&] { b.Keystroke(); }); }, [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  DestroyWindow(anchor.GetHWND());
  const std::wstring text = b.box->GetText().GetData();
  if (keys.failed || (text.size() != 140 && text.size() != 141)) {
    std::printf("the box does not hold its text (%zu characters)\n", text.size());
    return 1;
  }
  bench::PrintClosing(bench::Figure("keystroke to painted box", keys.Ours(), "ms") +
                          bench::Figure(" of", kGoal, "ms", 0) +
                          bench::Figure("; anchor: kit repaint of 200 controls", keys.Anchor(), "ms"),
                      keys.Ours() / kGoal, "<= 1.00");
  return 0;
}
