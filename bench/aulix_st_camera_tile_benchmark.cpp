// The classroom's two video tiles fed 640 x 480 frames at 30 frames a
// second, each from a source thread of its own while the UI thread runs
// the tiles' timers: the time of the copy in OnFrame; and the paint that
// stretches a queued frame over a 224 x 168 tile. Goal: copy under 1 ms,
// paint under 2 ms. Anchor: the camera library's conversion of a 720p
// I420 frame to RGB24 (libyuv), measured in the same run.
#include <benchmark/benchmark.h>
#include <libyuv.h>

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

// One tile's paint with a frame queued: the kit paints the tile's rectangle.
double PaintMs(TilesWnd* wnd, CCameraControlUI* tile, const std::vector<uint8_t>& frame) {
  std::vector<double> paints;
  const RECT r = tile->GetPos();
  for (int i = 0; i < kBatch; ++i) {
    tile->OnFrame(frame.data(), kWidth, kHeight, 1);
    InvalidateRect(wnd->GetHWND(), &r, FALSE);
    const auto start = Clock::now();
    wnd->m_PaintManager.PaintNow();
    paints.push_back(Ms(Clock::now() - start));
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

  // The anchor's 720p I420 frame.
  constexpr int kAw = 1280, kAh = 720;
  std::vector<uint8_t> y(size_t(kAw) * kAh, 90), u(y.size() / 4, 110), v(y.size() / 4, 150), rgb(y.size() * 3);
  auto anchor = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      libyuv::I420ToRGB24(y.data(), kAw, u.data(), kAw / 2, v.data(), kAw / 2, rgb.data(), kAw * 3, kAw, kAh);
      benchmark::DoNotOptimize(rgb.data());
    }
    return Ms(Clock::now() - start) / kBatch;
  };

  std::vector<double> copy, paint, conversion;
  for (int round = 0; round < kRounds; ++round) {
    copy.push_back(LiveCopyMs(tiles, frame));
    paint.push_back((PaintMs(&wnd, tiles[0], frame) + PaintMs(&wnd, tiles[1], frame)) / 2);
    conversion.push_back(anchor());
  }
  const double copy_ms = bench::Median(copy), paint_ms = bench::Median(paint), anchor_ms = bench::Median(conversion);
  const SIZE bitmap = tiles[0]->bitmap_size();
  if (bitmap.cx != kWidth || bitmap.cy != kHeight) {
    std::fprintf(stderr, "the tile never painted a frame\n");
    return 1;
  }
  bench::PrintClosing(bench::Figure("medians: copy 640x480", copy_ms, "ms,", 3) +
                          bench::Figure(" paint into 224x168", paint_ms, "ms,", 3) +
                          bench::Figure(" libyuv 720p I420 to RGB24", anchor_ms, "ms;", 3) + " paint / libyuv",
                      paint_ms / anchor_ms, "copy under 1 ms, paint under 2 ms");
  DestroyWindow(wnd.GetHWND());
  return 0;
}
