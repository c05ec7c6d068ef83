// The classroom's picture windows with a 4000 x 3000 JPEG: the viewer from
// its creation to the display window's first paint of the fitted picture,
// one zoom step and one quarter turn with their paints; the editor's
// preview turning a drag's release into the saved 1600 x 1160 file.
// Goals: zoom step and drag release under 100 ms, open and turn under
// 300 ms. Anchor: 0.1 s, the limit for a response that feels immediate.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "UIlib.h"
#include "bench/bench_summary.h"
#include "bench/classroom_owner.h"
#include "bench/kit_anchor.h"
#include "bench/photo_jpeg.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "windows/ImageDisplayer.h"
#include "windows/PictureViewerWnd.h"

namespace {

using bench::Ms;

constexpr int kWidth = 4000, kHeight = 3000, kRounds = 9;
constexpr double kAnchorMs = 100.0, kOpenGoalMs = 300, kZoomGoalMs = 100, kTurnGoalMs = 300, kReleaseGoalMs = 100;

// Counts the editor's callbacks, so the drag loop can tell that a release produced exactly one
// edit.
struct Edits : ImageDisplayer::Delegate {
  int count = 0;
  std::string saved;
  void OnPictureEdited(const ZoomInfo& info) override {
    ++count;
    saved = info.edited_path;
  }
};

// Drains what is queued and returns without waiting for more.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int main() {
  DuiLib::CPaintManagerUI::SetInstance(bench::OwnModule());
  // The process id keeps runs at the same time in separate folders.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("aulix_picture_viewer_benchmark." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("KESTRIN_DATA_ROOT", (folder / "data").c_str(), 1);
  const std::string path = (folder / "photo.jpg").string();
  if (!bench::WritePhotoJpeg(path, kWidth, kHeight, 59)) {
    std::fprintf(stderr, "cannot write the picture\n");
    return 1;
  }
  const std::wstring wide = Utf8ToWide(path);

  PictureViewerWnd* viewer = nullptr;
  // Opens a viewer at its minimum tracking size and forces the first paint, so the caller's timing
  // includes it. It reports success only if the picture was fitted at 0.25 and is still 4000 wide,
  // meaning unturned. Comparing floats exactly works because 0.25 and 0.5 have exact binary forms.
  auto open = [&] {
    viewer = new PictureViewerWnd(wide, 0);
    HWND hwnd = viewer->Create(nullptr, L"", WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    if (!hwnd) return false;
    viewer->ShowViewer(SW_SHOWNORMAL);
    MoveWindow(hwnd, 0, 0, PictureViewerWnd::kMinTrackWidth, PictureViewerWnd::kMinTrackHeight, TRUE);
    UpdateWindow(viewer->displayer()->GetHWND());
    return viewer->displayer()->zoom() == 0.25f && viewer->displayer()->picture().Width() == kWidth;
  };
  // Clears the pointer before pumping, so nothing here reaches the viewer once its window is
  // destroyed.
  auto close = [&] {
    if (viewer) DestroyWindow(viewer->GetHWND());
    viewer = nullptr;
    Pump();
  };
  bool ok = true;
  std::vector<double> opens, zooms, turns, releases;
  for (int i = 0; i < kRounds && ok; ++i) {
    bool opened = false;
    // Ms gives back only the time, so the result of opening leaves through the captured flag.
    opens.push_back(Ms([&] { opened = open(); }));
    // Handles leftover messages between measurements, so they are not charged to the zoom step.
    Pump();
    zooms.push_back(Ms([&] {
      // Despite its name, this step is expected to enlarge the picture, from 0.25 to 0.5, as the
      // check below requires.
      viewer->OnZoomOut();
      UpdateWindow(viewer->displayer()->GetHWND());
    }));
    turns.push_back(Ms([&] {
      viewer->OnRotate();
      UpdateWindow(viewer->displayer()->GetHWND());
    }));
    // Checks all three steps at once: the zoom must have doubled and survived the turn, and a
    // quarter turn swaps the sides, so the width must now be 3000.
    ok = opened && viewer->displayer()->zoom() == 0.5f && viewer->displayer()->picture().Width() == kHeight;
    close();
  }

  // The editor's preview: the picture fitted, then dragged by 20 pixels.
  Edits edits;
  // The preview keeps a raw pointer to edits, which is declared first and outlives the window
  // destroyed below.
  auto* preview = new ImageDisplayer(true, L"");
  preview->delegate = &edits;
  HWND hwnd = preview->Create(nullptr, L"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 0, 476, 344);
  MoveWindow(hwnd, 0, 0, 476, 344, TRUE);
  ZoomInfo fresh;
  fresh.zoom = -1;
  fresh.source_path = path;
  fresh.edited_path = (folder / "edited.jpg").string();
  preview->ApplyZoomInfo(fresh);
  Pump();
  for (int i = 0; i < kRounds && ok; ++i) {
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    // Even rounds drag right to x = 120 and odd rounds left to x = 80, so the sideways moves
    // alternate and do not pile up in one direction.
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100 + (i % 2 ? -20 : 20), 110));
    // Paints the move now, so the release is timed without it.
    UpdateWindow(hwnd);
    // Every round saves to the same path. Removing the old file first means a file found
    // afterwards came from this release; in the first round there is nothing to remove, which is
    // not an error.
    std::filesystem::remove(fresh.edited_path);
    const int before = edits.count;
    // SendMessageW returns only when the window has handled the release, so the count and the file
    // can be checked right after it.
    releases.push_back(Ms([&] { SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(120, 110)); }));
    ok = edits.count == before + 1 && std::filesystem::file_size(fresh.edited_path) > 0;
  }
  DestroyWindow(hwnd);
  Pump();
  // Cleanup comes before the failure check, so a failed step leaves no folder behind either.
  std::filesystem::remove_all(folder);
  if (!ok) {
    std::fprintf(stderr, "a step failed\n");
    return 1;
  }
  const double open_ms = bench::Median(opens), zoom_ms = bench::Median(zooms), turn_ms = bench::Median(turns),
               release_ms = bench::Median(releases);
  std::printf("4000x3000 JPEG, medians of %d rounds\n", kRounds);
  std::printf("  viewer open to first paint %8.2f ms   goal %.0f ms\n", open_ms, kOpenGoalMs);
  std::printf("  zoom step 25%%->50%%         %8.2f ms   goal %.0f ms\n", zoom_ms, kZoomGoalMs);
  std::printf("  quarter turn               %8.2f ms   goal %.0f ms\n", turn_ms, kTurnGoalMs);
  std::printf("  editor drag release, saved %8.2f ms   goal %.0f ms\n", release_ms, kReleaseGoalMs);
  // Goals differ, so each median is divided by its own. An open of 150 ms gives 0.5 and a zoom
  // step of 60 ms gives 0.6; the larger counts, and a result up to 1.00 means that all four goals
  // are met.
  const double share = std::max({open_ms / kOpenGoalMs, zoom_ms / kZoomGoalMs, turn_ms / kTurnGoalMs,
                                 release_ms / kReleaseGoalMs});
  bench::PrintClosing(bench::Figure("open", open_ms, "ms") + bench::Figure(", zoom step", zoom_ms, "ms") +
                          bench::Figure(", turn", turn_ms, "ms") + bench::Figure(", drag release", release_ms, "ms") +
                          bench::Figure("; anchor: a response that feels immediate", kAnchorMs, "ms", 0) +
                          "; the largest share of its goal",
                      share, "<= 1.00");
  return 0;
}
