// The first-generation lesson window's start with picture courseware: from
// the constructor through Create, InitWindow and the "windowinit" entry
// (no zone: the join is skipped) to the first painted frame; median, goal
// under 500 ms (a window taking a second feels slow). Anchor measured in
// turn with ours in the same run: the kit's full repaint of a 1000 x 664
// window of 200 buttons.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "SessionRecords.h"
#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "classroom/classroom.h"
#include "http-helper/HttpBusiness.h"

namespace {

using bench::Ms;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int main() {
  char root[] = "/tmp/kestrin_classroom_bench_XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("KESTRIN_DATA_ROOT", root, 1);
  // Nothing answers there: the classroom's requests fail at once.
  g_http_business.set_base_url("http://127.0.0.1:9");
  g_course_info.course_id = "bench-78";
  g_classroom_info.courseware.courseware_type = 0;
  g_classroom_info.course_grade = 7;

  bench::KitAnchorWnd anchor;
  HWND anchor_hwnd = anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();
  bool entered = false;
  const bench::Paired start = bench::Interleave(
      15,
      [&] {
        ClassRoom* room = nullptr;
        const double ms = Ms([&] {
          room = new ClassRoom(7801, 7, "", "", L"", "bench-78");
          room->CreateAndShow();
          while (!room->window_inited()) {
            MSG msg;
            if (!GetMessageW(&msg, nullptr, 0, 0)) break;
            DispatchMessageW(&msg);
          }
          room->m_PaintManager.PaintNow();
        });
        entered = room->window_inited();
        DestroyWindow(room->GetHWND());
        Pump();
        return entered ? ms : -1.0;
      },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  DestroyWindow(anchor_hwnd);
  std::filesystem::remove_all(root);
  if (start.failed) {
    std::printf("the classroom window never handled its windowinit\n");
    return 1;
  }
  const double ours = start.Ours();
  bench::PrintClosing(bench::Figure("classroom window start to its first frame, median", ours, "ms") +
                          " (goal 500 ms)" +
                          bench::Figure(" beside the kit's full repaint of 200 controls", start.Anchor(), "ms"),
                      ours / 500.0, "<= 1.00");
  return 0;
}
