// The picture viewer opening a 4032 x 3024 JPEG, as phones send chat
// pictures: from the frame's creation to the surface's first paint of the
// fitted picture (the conversion to a temporary BMP, its load, the fit and
// its scaled copy), then one zoom step from the fitted zoom with its paint.
// Anchor, in the same run and in turns: decoding the same file alone with
// stb_image. Goals: the opening within twice the decode, a zoom step under
// 100 ms (where a response stops feeling immediate).

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/photo_jpeg.h"
#include "common/string_util.h"
#include "whiteboard/ui_view_picture.h"

namespace {

constexpr int kWidth = 4032, kHeight = 3024, kRounds = 7;
constexpr double kOpenRatioGoal = 2.0, kZoomBudgetMs = 100;

double Millis(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = work();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ok ? ms : -1;
}

bool StbDecode(const std::string& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
  const bool ok = pixels && w == kWidth && h == kHeight;
  stbi_image_free(pixels);
  return ok;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int main() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("picture_viewer_benchmark." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // The viewer's temporary pictures go to a data root of the run's own.
  setenv("KESTRIN_DATA_ROOT", (folder / "data").c_str(), 1);
  const std::string path = (folder / "photo.jpg").string();
  if (!bench::WritePhotoJpeg(path, kWidth, kHeight, 58)) {
    std::fprintf(stderr, "cannot write the picture\n");
    return 1;
  }
  const std::wstring wide = Utf8ToWide(path);

  ui_view_picture* viewer = nullptr;
  auto open = [&] {
    viewer = new ui_view_picture(wide, 0);
    HWND hwnd = viewer->Create(nullptr, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0);
    if (!hwnd) return false;
    viewer->ShowWindow(true, true);
    MoveWindow(hwnd, 0, 0, ui_view_picture::kMinWidth, ui_view_picture::kMinHeight, TRUE);
    UpdateWindow(viewer->surface->GetHWND());
    return viewer->surface->zoom() == 0.25f && viewer->surface->picture().Width() == kWidth;
  };
  auto close = [&] {
    if (viewer) DestroyWindow(viewer->GetHWND());
    viewer = nullptr;
    Pump();
  };
  const bench::Paired opening = bench::Interleave(
      kRounds,
      [&] {
        const double ms = Millis(open);
        close();
        return ms;
      },
      [&] { return Millis([&] { return StbDecode(path); }); });

  // Zoom steps from the fitted zoom, each on a freshly fitted viewer.
  std::vector<double> steps;
  bool zoom_ok = true;
  for (int i = 0; i < kRounds && zoom_ok; ++i) {
    zoom_ok = open();
    Pump();
    const double ms = Millis([&] {
      viewer->OnZoomOut();
      UpdateWindow(viewer->surface->GetHWND());
      return viewer->surface->zoom() == 0.5f && viewer->surface->picture().Width() == kWidth;
    });
    zoom_ok = zoom_ok && ms >= 0;
    steps.push_back(ms);
    close();
  }
  std::filesystem::remove_all(folder);
  if (opening.failed || !zoom_ok) {
    std::fprintf(stderr, "a step failed\n");
    return 1;
  }
  const double zoom = bench::Median(steps);
  std::printf("4032x3024 JPEG, medians of %d turns each\n", kRounds);
  std::printf("  open to first paint %8.2f ms   stb_image decode alone %8.2f ms\n", opening.Ours(), opening.Anchor());
  std::printf("  zoom step 25%%->50%%  %8.2f ms   budget %.0f ms\n", zoom, kZoomBudgetMs);
  const double open_share = opening.Ours() / opening.Anchor() / kOpenRatioGoal;
  bench::PrintClosing(bench::Figure("open", opening.Ours(), "ms") + bench::Figure(" against stb_image", opening.Anchor(), "ms") +
                          bench::Figure(" (x", kOpenRatioGoal, "allowed),", 0) + bench::Figure(" zoom step", zoom, "ms") +
                          bench::Figure(" of", kZoomBudgetMs, "ms", 0) + "; the larger share of its goal",
                      std::max(open_share, zoom / kZoomBudgetMs), "<= 1.00");
  return 0;
}
