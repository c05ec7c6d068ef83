// Pen to pixels in the first-generation classroom: virtual-pen samples
// through the classroom's pen listener, message 6124 and the picture board
// into the writing area's surface. Each sample is timed from the vendor
// library's report until its segment is drawn; median and 99th percentile
// of 10,000, goal median under 8 ms and p99 under 16.7 ms (one 60 Hz
// frame). Anchor, in turn with ours in the same run (the classroom writing
// with the mouse meanwhile, so that it posts nothing): the same samples
// from the vendor report to a bare window's handler of a posted record.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

#include "SessionRecords.h"
#include "bench/bench_summary.h"
#include "classroom/PenManager.h"
#include "classroom/classroom.h"
#include "http-helper/HttpBusiness.h"
#include "pens/RobotVirtualPen.h"
#include "whiteboard/PenPointRecord.h"
#include "whiteboard/SuperClassView.h"

namespace {

constexpr int kSamples = 10000;
constexpr int kBlock = 1000;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

size_t InkOf(SuperClassView* area) {
  size_t n = 0;
  for (const auto& page : area->view_ink())
    for (const auto& role : page.second) n += role.second.size();
  return n;
}

// The anchor: a listener that posts each move to a bare window.
std::atomic<int> g_anchor_handled{0};
LRESULT CALLBACK AnchorProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PEN_SEGMENT) {
    delete reinterpret_cast<PenPointRecord*>(lparam);
    ++g_anchor_handled;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
class AnchorListener : public Stylor::Stylor::Delegate {
 public:
  explicit AnchorListener(HWND window) : window_(window) {}
  void OnPenDown() override {}
  void OnPenUp() override {}
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int) override { PostPenPoint(window_, PenPointRecord::kMove, x, y); }
  void OnPenHover(int, int) override {}
  void OnDeviceConnected(std::string) override {}
  void OnDeviceDisconnected(std::string) override {}

 private:
  HWND window_;
};

// A row of samples across the paper (raw 16000 x 11600), one stroke.
template <class Done>
bool Stroke(int block, std::vector<double>* out, Done done_after) {
  // 30 raw units a step: past the engine's 8-unit filter of small moves.
  const int y = 800 + (block % 20) * 500;
  RobotVirtualPen_Down(940, y);
  RobotVirtualPen_Move(970, y);
  RobotVirtualPen_WaitIdle(5000);
  Pump();
  for (int i = 0; i < kBlock; ++i) {
    const int x = 1000 + (i % 450) * 30;
    const double start = NowMs();
    const auto check = done_after();
    RobotVirtualPen_Move(x, y + (i / 450) * 90);
    const double deadline = start + 2000;
    while (!check()) {
      MSG msg;
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (NowMs() > deadline) return false;
    }
    out->push_back(NowMs() - start);
  }
  RobotVirtualPen_Up(15000, y);
  RobotVirtualPen_WaitIdle(5000);
  Pump();
  return true;
}

}  // namespace

int main() {
  char root[] = "/tmp/kestrin_classroom_pen_bench_XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("KESTRIN_DATA_ROOT", root, 1);
  g_http_business.set_base_url("http://127.0.0.1:9");
  g_course_info.course_id = "bench-80";
  g_classroom_info.courseware.courseware_type = 0;
  g_classroom_info.course_grade = 7;

  RobotVirtualPen_Reset();
  RobotVirtualPen_Plug("bench", 7, 16000, 11600);
  Stylor::Stylor* engine = Stylor::CreateDigitalPen();
  engine->SetMode(1);
  PenManager::Instance()->SetEngine(engine);
  RobotVirtualPen_WaitIdle(5000);

  ClassRoom* room = new ClassRoom(8001, 7, "", "", L"", "bench-80");
  room->CreateAndShow();
  while (!room->window_inited()) {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) break;
    DispatchMessageW(&msg);
  }
  SuperClassView* area = room->writing_area();
  const double ready_by = NowMs() + 10000;
  while (area && !area->back_buffer() && NowMs() < ready_by) Pump();
  if (!area || !area->back_buffer()) {
    std::printf("the classroom has no writing area\n");
    return 1;
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = AnchorProc;
  wc.lpszClassName = L"classroom_pen_anchor";
  RegisterClassW(&wc);
  HWND anchor_window =
      CreateWindowExW(0, L"classroom_pen_anchor", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  AnchorListener anchor(anchor_window);

  std::vector<double> ours, anchors;
  bool failed = false;
  for (int block = 0; block < kSamples / kBlock && !failed; ++block) {
    // Ours: the classroom writes with the pen.
    room->OnPaletteColor(1, block % 2 ? 2 : 1);
    failed = !Stroke(block, &ours, [&] {
      const size_t before = InkOf(area);
      return [area, before] { return InkOf(area) > before; };
    });
    if (failed) break;
    // The anchor, the classroom writing with the mouse meanwhile.
    room->OnPaletteColor(2, block % 2 ? 3 : 4);
    engine->AddDelegate(&anchor, false);
    failed = !Stroke(block, &anchors, [&] {
      const int before = g_anchor_handled.load();
      return [before] { return g_anchor_handled.load() > before; };
    });
    engine->RemoveDelegate(&anchor);
  }
  const size_t drawn = InkOf(area);
  const int connected = engine->GetConnectedCount();
  DestroyWindow(room->GetHWND());
  Pump();
  DestroyWindow(anchor_window);
  PenManager::Instance()->SetEngine(nullptr);
  Stylor::DestroyDigitalStylor(engine);
  RobotVirtualPen_Reset();
  std::filesystem::remove_all(root);
  if (failed || ours.size() != kSamples) {
    std::printf("a pen sample never reached the board (%zu drawn, %zu timed, %d at the anchor, %d pens)\n", drawn,
                ours.size(), g_anchor_handled.load(), connected);
    return 1;
  }
  const double median = bench::Median(ours), p99 = bench::Percentile(ours, 0.99);
  bench::PrintClosing(bench::Figure("pen sample to the board's pixels, 10,000 samples: median", median, "ms", 3) +
                          bench::Figure(", p99", p99, "ms", 3) + " (goals 8 ms and 16.7 ms)" +
                          bench::Figure(" beside vendor report to a bare window's handler: median",
                                        bench::Median(anchors) * 1000, "us", 1) +
                          bench::Figure(", p99", bench::Percentile(anchors, 0.99) * 1000, "us", 1) +
                          "; the larger of median / 8 ms and p99 / 16.7 ms",
                      std::max(median / 8.0, p99 / 16.7), "<= 1.00");
  return 0;
}
