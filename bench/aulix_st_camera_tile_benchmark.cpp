// The classroom's two video tiles fed 640 x 480 frames at 30 frames a
// second, each from a source thread of its own while the UI thread runs
// the tiles' timers: the time of the copy in OnFrame; and the paint that
// stretches a queued frame over a 224 x 168 tile. Goal: copy under 1 ms,
// paint under 2 ms. Anchor: the camera library's conversion of a 720p
// I420 camera sample into its 320 x 240 RGB24 frame, measured in the same
// run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "UIlib.h"
#include "bench/bench_summary.h"
#include "bench/classroom_owner.h"
#include "controls/CameraControlUI.h"
#include "optivo/IOptivoUtil.h"
#include "optivo/SampleConverter.h"
#include "windows/AulixSkin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 640, kHeight = 480, kFps = 30;
constexpr int kRounds = 9, kBatch = 20;
constexpr std::chrono::milliseconds kLiveTime(600);

class TilesWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"bench_tiles"; }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"224,336\"><VerticalLayout>"
           L"<CameraControl name=\"remote_cam\" height=\"168\" /><CameraControl name=\"local_cam\" height=\"168\" />"
           L"</VerticalLayout></Window>";
  }
  AULIX_SKIN_WINDOW
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    return std::wcscmp(name, L"CameraControl") == 0 ? new CCameraControlUI : nullptr;
  }
  void OnFinalMessage(HWND) override {}
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Both sources at 30 frames a second for a while, the UI loop running:
// the median time of one OnFrame call.
double LiveCopyMs(CCameraControlUI* tiles[2], const std::vector<uint8_t>& frame) {
  std::mutex lock;
  std::vector<double> copies;
  std::atomic<bool> stop{false};
  auto source = [&](CCameraControlUI* tile) {
    auto next = Clock::now();
    while (!stop) {
      const auto start = Clock::now();
      tile->OnFrame(frame.data(), kWidth, kHeight, 1);
      const double ms = Ms(Clock::now() - start);
      {
        std::lock_guard<std::mutex> guard(lock);
        copies.push_back(ms);
      }
      next += std::chrono::microseconds(1000000 / kFps);
      std::this_thread::sleep_until(next);
    }
  };
  std::thread a(source, tiles[0]), b(source, tiles[1]);
  const auto until = Clock::now() + kLiveTime;
  while (Clock::now() < until) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  a.join();
  b.join();
  Pump();
  std::lock_guard<std::mutex> guard(lock);
  return bench::Median(copies);
}

// One tile's paint with a frame queued: the tile invalidates itself, as its
// timer does, and the window paints what is invalid.
double PaintMs(TilesWnd* wnd, CCameraControlUI* tile, const std::vector<uint8_t>& frame) {
  std::vector<double> paints;
  // What the live run left queued goes first.
  for (int i = 0; i < 4 && tile->queued_frames() != 0; ++i) {
    tile->Invalidate();
    UpdateWindow(wnd->GetHWND());
  }
  for (int i = 0; i < kBatch; ++i) {
    tile->OnFrame(frame.data(), kWidth, kHeight, 1);
    tile->Invalidate();
    const auto start = Clock::now();
    UpdateWindow(wnd->GetHWND());
    paints.push_back(Ms(Clock::now() - start));
    if (tile->queued_frames() != 0) return -1;
  }
  return bench::Median(paints);
}

}  // namespace

int main() {
  DuiLib::CPaintManagerUI::SetInstance(bench::OwnModule());
  TilesWnd wnd;
  if (!wnd.Create(nullptr, L"tiles", WS_POPUP | WS_VISIBLE, 0, 0, 0, 224, 336)) {
    std::fprintf(stderr, "cannot create the tiles\n");
    return 1;
  }
  CCameraControlUI* tiles[2] = {static_cast<CCameraControlUI*>(wnd.m_PaintManager.FindControl(L"remote_cam")),
                                static_cast<CCameraControlUI*>(wnd.m_PaintManager.FindControl(L"local_cam"))};
  if (!tiles[0] || !tiles[1]) {
    std::fprintf(stderr, "no tiles\n");
    return 1;
  }
  wnd.m_PaintManager.PaintNow();
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);

  // The anchor: a 720p I420 sample through the camera library's converter.
  constexpr int kAw = 1280, kAh = 720;
  std::vector<uint8_t> sample(size_t(kAw) * kAh * 3 / 2);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i * 13);
  optivo::SampleConverter converter;
  converter.Allocate(kAw, kAh, 320, 240);
  optivo::SimpleLock frame_lock;
  std::vector<uint8_t> rgb(320 * 240 * 3);
  auto anchor = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (!converter.Convert(Kavmo::kCameraFormatI420, sample.data(), sample.size(), sample.data(), kAw, rgb.data(),
                             &frame_lock))
        return -1.0;
      benchmark::DoNotOptimize(rgb.data());
    }
    return Ms(Clock::now() - start) / kBatch;
  };

  std::vector<double> copy, paint, conversion;
  for (int round = 0; round < kRounds; ++round) {
    copy.push_back(LiveCopyMs(tiles, frame));
    const double remote = PaintMs(&wnd, tiles[0], frame), local = PaintMs(&wnd, tiles[1], frame);
    if (remote < 0 || local < 0) {
      std::fprintf(stderr, "a paint left its frame queued\n");
      return 1;
    }
    paint.push_back((remote + local) / 2);
    const double ms = anchor();
    if (ms < 0) {
      std::fprintf(stderr, "the camera library's conversion failed\n");
      return 1;
    }
    conversion.push_back(ms);
  }
  const double copy_ms = bench::Median(copy), paint_ms = bench::Median(paint), anchor_ms = bench::Median(conversion);
  const SIZE bitmap = tiles[0]->bitmap_size();
  if (bitmap.cx != kWidth || bitmap.cy != kHeight) {
    std::fprintf(stderr, "the tile never painted a frame\n");
    return 1;
  }
  // The closing ratio: the nearer of the two to its goal, against it.
  const double worst = std::max(copy_ms / 1.0, paint_ms / 2.0);
  char share[64];
  std::snprintf(share, sizeof share, " copy / conversion %.2f, paint / conversion %.2f;", copy_ms / anchor_ms,
                paint_ms / anchor_ms);
  bench::PrintClosing(bench::Figure("medians: copy 640x480", copy_ms, "ms,", 3) +
                          bench::Figure(" paint into 224x168", paint_ms, "ms,", 3) +
                          bench::Figure(" camera library 720p I420 to 320x240 RGB24", anchor_ms, "ms;", 3) + share +
                          " max(copy / 1 ms, paint / 2 ms)",
                      worst, "< 1.00, copy under 1 ms, paint under 2 ms");
  DestroyWindow(wnd.GetHWND());
  return 0;
}
