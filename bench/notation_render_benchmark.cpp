// Leaving an annotated note picture: the notes window's reduced writing area
// renders the 800 x 580 picture with 2,000 ink segments and writes the
// JPEG that is uploaded (on the UI thread). Goal: under 50 ms.
// Anchor, measured in turn in the same run: libjpeg-turbo encoding the same
// 800 x 580 bitmap alone, the floor under any render-and-write.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "tvrpdf.h"
#include "whiteboard/SuperClassViewNew.h"

namespace {

// Builds one window, one picture and one set of ink, then times two steps in turn through
// bench::Interleave. The first step renders into a new frame, writes the JPEG and swaps the frame
// into bits; the second encodes whatever bits holds, so both work on the same kind of pixels. Each
// step reports milliseconds, or -1 on failure, through Millis. Window and folder are cleared away
// before the result is judged, and the closing ratio compares the first step with kBudgetMs.
constexpr int kWidth = 800, kHeight = 580;
constexpr int kSegments = 2000;
constexpr int kRounds = 25;
constexpr double kBudgetMs = 50.0;

// f returns a bool. The clock never runs backwards, so -1 cannot be mistaken for a measured time.
template <class F>
double Millis(F f) {
  auto start = std::chrono::steady_clock::now();
  if (!f()) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A null window handle takes messages for every window of this thread. The loop ends when the
// queue is empty instead of waiting for more.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A note picture: bands and lines as a photographed page has them.
std::string WritePicture(const std::string& path) {
  std::vector<uint8_t> bits(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &bits[(static_cast<size_t>(y) * kWidth + x) * 4];
      // Grey where y is 0, 40, 80 and so on, and where x ^ y is a multiple of 97, which includes
      // the diagonal x == y.
      const bool line = y % 40 == 0 || (x ^ y) % 97 == 0;
      p[0] = line ? 120 : 240;
      p[1] = line ? 120 : static_cast<uint8_t>(230 + (x % 20));
      p[2] = line ? 120 : 245;
      p[3] = 0xFF;
    }
  tvrsave_bmpbits_to_jpg(kWidth, kHeight, bits.data(), path.c_str());
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  const auto folder = std::filesystem::temp_directory_path() / "notation_render_benchmark";
  std::filesystem::create_directories(folder);
  const std::string picture = WritePicture((folder / "n1.jpg").string());
  const std::string marked = (folder / "marked_0.jpg").string();

  auto* area = new SuperClassViewNew(0);
  if (!area->Create(nullptr, L"notes area", WS_POPUP | WS_VISIBLE, 0)) return 1;
  SetWindowPos(area->GetHWND(), nullptr, 0, 0, 632, 458, SWP_NOZORDER | SWP_NOACTIVATE);
  area->m_PaintManager.PaintNow();
  Pump();
  area->LoadPicture(0, picture);
  // The fixed seed gives the same ink on every run, so figures from different runs describe the
  // same work.
  std::mt19937 rng(7);
  int x = 3450, y = 2400;
  for (int i = 0; i < kSegments; ++i) {
    // Every 50 segments the pen jumps to a new place: 2,000 segments make 40 strokes.
    if (i % 50 == 0) {
      x = static_cast<int>(rng() % 6900);
      y = static_cast<int>(rng() % 4800);
    }
    // The cast comes before the subtraction because rng() is unsigned and a draw below 30 would
    // wrap. Steps run from -30 to 30: x = 6890 with a draw of 55 gives 6915, clamped to 6900.
    const int nx = std::clamp(x + static_cast<int>(rng() % 61) - 30, 0, 6900);
    const int ny = std::clamp(y + static_cast<int>(rng() % 61) - 30, 0, 4800);
    area->DrawInkCommand(InkCommand::Make(0, InkCommand::kLine, 0, 2, x, y, nx, ny));
    x = nx;
    y = ny;
  }
  // Messages posted while loading and drawing are handled here, outside the timed rounds.
  Pump();

  std::vector<uint8_t> bits(static_cast<size_t>(kWidth) * kHeight * 4);
  const std::wstring wide(picture.begin(), picture.end());
  tjhandle encoder = tjInitCompress();
  const bench::Paired runs = bench::Interleave(
      kRounds,
      [&] {
        return Millis([&] {
          // As the window does it: a fresh buffer for each render.
          std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
          area->RenderToBitmap(frame.data(), kWidth, kHeight, nullptr, wide, 0);
          const bool ok = tvrsave_bmpbits_to_jpg(kWidth, kHeight, frame.data(), marked.c_str()) == 1;
          // Swapping exchanges the buffers without copying pixels, so handing the frame to the
          // other step adds almost nothing to this time.
          bits.swap(frame);
          return ok;
        });
      },
      [&] {
        return Millis([&] {
          // A null pointer makes TurboJPEG allocate the output itself, so tjFree has to release it
          // each round.
          unsigned char* jpeg = nullptr;
          unsigned long size = 0;
          const bool ok = tjCompress2(encoder, bits.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRX, &jpeg, &size,
                                      TJSAMP_420, 90, TJFLAG_ACCURATEDCT) == 0;
          tjFree(jpeg);
          return ok;
        });
      });
  tjDestroy(encoder);
  // Destroying the window sends it messages while it closes, so the object behind it has to be
  // deleted afterwards.
  DestroyWindow(area->GetHWND());
  delete area;
  std::filesystem::remove_all(folder);
  if (runs.failed) {
    std::fprintf(stderr, "a step failed\n");
    return 1;
  }
  std::printf("800x580 note picture, %d ink segments; medians of %d rounds\n", kSegments, kRounds);
  std::printf("  render + write JPEG %8.2f ms   libjpeg-turbo encode alone %8.2f ms\n", runs.Ours(), runs.Anchor());
  bench::PrintClosing(bench::Figure("leave picture", runs.Ours(), "ms") + bench::Figure(" of", kBudgetMs, "ms", 0) +
                          bench::Figure("; anchor: JPEG encode", runs.Anchor(), "ms"),
                      runs.Ours() / kBudgetMs, "<= 1.00");
  return 0;
}
