// One frame of the 800 x 600 beans animation with its caption, from the
// control's timer event to the window's surface painted: the next frame of
// the ending part selected, decoded and drawn with the two caption lines.
// Median, goal under 5 ms (inside the shortest frame delay, 30 ms). Anchor
// measured in turn with it in the same run: the kit's full repaint of a
// 1000 x 664 window of 200 buttons.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "controls/BeansAnimUI.h"

namespace {

using bench::Ms;

void Tick(DuiLib::CBeansAnimUI* gif) {
  DuiLib::TEventUI event;
  event.Type = DuiLib::UIEVENT_TIMER;
  event.pSender = gif;
  event.wParam = DuiLib::CBeansAnimUI::kFrameTimer;
  gif->DoEvent(event);
}

void Paint(ZorbelBeansWnd* wnd) {
  InvalidateRect(wnd->GetHWND(), nullptr, FALSE);
  wnd->m_PaintManager.PaintNow();
}

// Back to frame 95 of a fresh play, painted, so the next frame is measured
// going forward as it plays.
void Rewind(ZorbelBeansWnd* wnd, DuiLib::CBeansAnimUI* gif) {
  gif->StopGif();
  wnd->ShowBeans(3);
  while (gif->GetCurrentFrame() != 95) {
    Tick(gif);
    Paint(wnd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  bench::KitAnchorWnd anchor;
  HWND anchor_hwnd = anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();

  auto* wnd = new ZorbelBeansWnd();
  HWND hwnd = wnd->Create(nullptr, L"beans", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  DuiLib::CBeansAnimUI* gif = wnd->GetGif();
  if (!hwnd || !gif) {
    std::printf("the beans window did not open\n");
    return 1;
  }
  wnd->ShowBeans(3);
  if (!gif->HasImage()) {
    std::printf("the beans animation did not load\n");
    return 1;
  }
  Rewind(wnd, gif);
  const bench::Paired frame = bench::Interleave(
      400,
      [&] {
        if (gif->GetCurrentFrame() >= 150) Rewind(wnd, gif);
        return Ms([&] {
          Tick(gif);
          Paint(wnd);
        });
      },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  DestroyWindow(hwnd);
  DestroyWindow(anchor_hwnd);
  if (frame.failed) return 1;

  bench::PrintClosing(bench::Figure("beans frame with caption to surface, median", frame.Ours(), "ms") +
                          bench::Figure(", p99", bench::Percentile(frame.ours, 0.99), "ms") + " (goal 5 ms)" +
                          bench::Figure(" beside the kit's full repaint of 200 controls", frame.Anchor(), "ms"),
                      frame.Ours() / 5.0, "<= 1.00");
  return 0;
}
