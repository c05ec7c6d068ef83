// The main program's writing area at 1000 x 725 over a page picture:
// (a) one pen segment from DrawInkCommand to its dirty rectangle painted on
//     the window's surface, the flush called directly; median, goal under
//     1 ms (within the 2 ms of our own work a pen segment may take); the
//     host's 50 ms flush period comes on top and is measured apart;
// (b) RebuildBackBuffer of a page holding 10,000 segments, median, goal
//     under one 60 Hz frame, 16.7 ms.
// Anchors measured in turn with ours in the same run: the kit repainting a
// rectangle of the same size on a 1000 x 664 window of 200 buttons, beside
// (a); the kit's full repaint of that window, beside (b).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "whiteboard/SuperClassView.h"

namespace {

using bench::Ms;

constexpr int kWidth = 1000, kHeight = 725;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Pens writing over the page in short steps: strokes of 40 segments with
// the pen lifted between them; each role writes 1,000 segments at a time,
// in a colour kept for 2,000.
std::vector<InkCommand> Strokes(int count, int page, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<InkCommand> out;
  int x = 3450, y = 2400;
  for (int i = 0; i < count; ++i) {
    if (i % 40 == 0) {
      x = static_cast<int>(rng() % 6900);
      y = static_cast<int>(rng() % 4900);
    }
    const int nx = std::clamp(x + static_cast<int>(rng() % 61) - 30, 0, 6900);
    const int ny = std::clamp(y + static_cast<int>(rng() % 61) - 30, 0, 4900);
    out.push_back(InkCommand::Make(page, InkCommand::kLine, (i / 1000) % 2, (i / 2000) % 7, x, y, nx, ny));
    x = nx;
    y = ny;
  }
  return out;
}

// A page picture as the courseware sends them: 800 x 580 with shapes.
std::wstring WritePage() {
  const std::wstring path = L"/tmp/kestrin_writing_area_benchmark_page.bmp";
  Gdiplus::Bitmap bitmap(800, 580, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(255, 245, 247, 250));
    Gdiplus::SolidBrush blue(Gdiplus::Color(255, 42, 137, 255));
    for (int i = 0; i < 12; ++i) g.FillRectangle(&blue, 40 + (i % 4) * 190, 60 + (i / 4) * 170, 150, 110);
  }
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i)
    if (std::wstring(codecs[i].MimeType) == L"image/bmp") bitmap.Save(path.c_str(), &codecs[i].Clsid);
  return path;
}

SuperClassView* Open(const std::wstring& picture) {
  auto* v = new SuperClassView(0);
  HWND h = v->Create(nullptr, L"writing area", WS_POPUP | WS_VISIBLE, 0);
  SetWindowPos(h, nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  v->LoadPicture(picture, 0);
  v->m_PaintManager.PaintNow();  // the picture's cross-fade, once
  return v;
}

void Close(SuperClassView* v) {
  DestroyWindow(v->GetHWND());
  delete v;
}

void BM_DrawInkCommand(benchmark::State& state) {
  SuperClassView* v = Open(WritePage());
  const std::vector<InkCommand> segments = Strokes(10000, 0, 1);
  size_t i = 0;
  for (auto _ : state) v->DrawInkCommand(segments[i++ % segments.size()]);
  Close(v);
}
BENCHMARK(BM_DrawInkCommand)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  const std::wstring picture = WritePage();
  bench::KitAnchorWnd anchor;
  HWND anchor_hwnd = anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();

  // (a): a page already written on, then one segment at a time.
  SuperClassView* v = Open(picture);
  HWND h = v->GetHWND();
  for (const InkCommand& c : Strokes(2000, 0, 2)) v->DrawInkCommand(c);
  v->FlushDirtyArea(true);
  v->m_PaintManager.PaintNow();
  const std::vector<InkCommand> pen = Strokes(4000, 0, 3);
  size_t next = 0;
  RECT dirty{};
  const bench::Paired segment = bench::Interleave(
      2000,
      [&] {
        const InkCommand& c = pen[next++ % pen.size()];
        return Ms([&] {
          v->DrawInkCommand(c);
          v->FlushDirtyArea(false);
          GetUpdateRect(h, &dirty, FALSE);
          UpdateWindow(h);
        });
      },
      [&] {
        RECT same = dirty;
        return Ms([&] {
          InvalidateRect(anchor_hwnd, &same, TRUE);
          UpdateWindow(anchor_hwnd);
        });
      });
  RECT left{};
  const bool painted = !GetUpdateRect(h, &left, FALSE);

  // The host's 50 ms timer 0 in between, apart: from the record to the
  // painted surface.
  SetTimer(h, 0, 50, nullptr);
  std::vector<double> with_timer;
  for (int k = 0; k < 20; ++k) {
    const auto start = std::chrono::steady_clock::now();
    v->DrawInkCommand(pen[next++ % pen.size()]);
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      Pump();
      if (v->change_count() == 0 && !GetUpdateRect(h, &left, FALSE)) break;
      Sleep(0);
    }
    with_timer.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Sleep(7 * k % 50);
  }
  Close(v);

  // (b): 10,000 segments on the page shown.
  v = Open(picture);
  for (const InkCommand& c : Strokes(10000, 0, 4)) v->DrawInkCommand(c);
  RECT client{0, 0, kWidth, kHeight};
  const bench::Paired rebuild = bench::Interleave(
      31, [&] { return Ms([&] { v->RebuildBackBuffer(client); }); },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  Close(v);
  DestroyWindow(anchor_hwnd);
  if (!painted) {
    std::printf("the segments' rectangles were not painted\n");
    return 1;
  }

  const double a = segment.Ours(), b = rebuild.Ours();
  const double ratio = std::max(a / 1.0, b / 16.7);
  bench::PrintClosing(bench::Figure("(a) segment to surface median", a, "ms", 3) +
                          bench::Figure(", p99", bench::Percentile(segment.ours, 0.99), "ms", 3) + " (goal 1 ms)" +
                          bench::Figure(" beside the kit's repaint of the same rectangle", segment.Anchor(), "ms", 3) +
                          bench::Figure("; with the 50 ms flush period, median", bench::Median(with_timer), "ms", 1) +
                          bench::Figure("; (b) RebuildBackBuffer of 10,000 segments", b, "ms") + " (goal 16.7 ms)" +
                          bench::Figure(" beside the kit's full repaint of 200 controls", rebuild.Anchor(), "ms"),
                      ratio, "<= 1.00");
  return 0;
}
