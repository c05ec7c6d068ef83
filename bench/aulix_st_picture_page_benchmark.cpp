// A page turn on a picture page at 1000 x 725: the next page's 1920 x 1080
// JPEG read from the course folder through LoadPicture, the writing area's
// rebuild and paint, and the canvas showing the page's 50 shapes.
// Goal under 100 ms. Anchor: 0.1 s, the limit for a response that feels
// immediate.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "UIlib.h"
#include "bench/bench_summary.h"
#include "bench/classroom_owner.h"
#include "bench/kit_anchor.h"
#include "common/DownloadRecord.h"
#include "common/file_name.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "whiteboard/WhiteBoardPicImple.h"

namespace {

using bench::Ms;

constexpr double kAnchorMs = 100.0;

// A photo-like 1920 x 1080 picture: gradients with a grid, quality 85.
bool WriteJpeg(const std::string& path, int seed) {
  // The buffer holds w * h * 3 = 6,220,800 bytes, row by row without padding; the size_t cast
  // keeps the index arithmetic out of int.
  const int w = 1920, h = 1080;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // Grid lines are 3 pixels wide and repeat every 120, so x = 120, 121 and 122 are dark and
      // 123 is gradient again.
      const bool grid = x % 120 < 3 || y % 120 < 3;
      // The seed shifts red and blue so that the two pages differ. With seed 1 at x = 1919, red is
      // 254 + 60 = 314, which wraps to 58.
      p[0] = static_cast<unsigned char>(grid ? 40 : (x * 255 / w + seed * 60) % 256);
      p[1] = static_cast<unsigned char>(grid ? 40 : y * 255 / h);
      p[2] = static_cast<unsigned char>(grid ? 40 : ((x + y) / 8 + seed * 90) % 256);
    }
  tjhandle tj = tjInitCompress();
  // A null pointer and zero size let TurboJPEG allocate the output itself, which is why it is
  // released with tjFree and not free.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The pitch of 0 means tightly packed rows, matching the buffer above.
  const bool ok = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0) == 0;
  tjDestroy(tj);
  if (ok) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return ok;
}

// Builds one page's entry: 50 shapes in 10 columns and 5 rows, cycling through shape codes 0 to 2.
// Shape 49 sits in column 9, row 4, so it spans 7040 to 7640 across and 4600 to 5500 down. The
// page number goes into each uuid, which keeps the ids distinct between pages.
Json::Value Shapes(int page) {
  Json::Value shapes(Json::arrayValue);
  for (int i = 0; i < 50; ++i) {
    Json::Value s;
    s["shape"] = i % 3;
    s["uuid"] = "p" + std::to_string(page) + "s" + std::to_string(i);
    s["color"] = 4278229265u;
    s["width"] = 2;
    s["left"] = 200 + (i % 10) * 760;
    s["top"] = 200 + (i / 10) * 1100;
    s["right"] = 200 + (i % 10) * 760 + 600;
    s["bottom"] = 200 + (i / 10) * 1100 + 900;
    shapes.append(s);
  }
  Json::Value entry;
  entry["page_id"] = page;
  entry["graphics"] = shapes;
  return entry;
}

}  // namespace

int main() {
  DuiLib::CPaintManagerUI::SetInstance(bench::OwnModule());
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char root_template[] = "/tmp/picture-page-bench-XXXXXX";
  if (!mkdtemp(root_template)) return 1;
  setenv("KESTRIN_DATA_ROOT", root_template, 1);

  // Two pictures already downloaded into the course folder.
  const std::string folder = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/bench";
  CreateDirectories(folder);
  // This list names the files written below and is also the courseware given to the page, so both
  // sides refer to the same pictures.
  const std::vector<std::string> urls = {"http://127.0.0.1:1/board/page0.jpg", "http://127.0.0.1:1/board/page1.jpg"};
  DownloadRecord record;
  record.Load(folder);
  for (size_t i = 0; i < urls.size(); ++i) {
    const std::string name = FileNameFromUrl(urls[i], true);
    if (!WriteJpeg(folder + "/" + name, static_cast<int>(i))) return 1;
    record.MarkDone(name);
  }

  bench::ClassroomOwnerWnd owner;
  owner.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725);
  WhiteBoard* page = WhiteBoard::Create(TabInfo{2, "bench", 2, "", {}}, 1, owner.GetHWND());
  page->SetCourseId("bench");
  Json::Value courseware(Json::arrayValue);
  for (const std::string& url : urls) {
    Json::Value e;
    e["url"] = url;
    courseware.append(e);
  }
  page->SetCoursewareInfo(courseware);
  Json::Value board(Json::arrayValue);
  board.append(Shapes(0));
  board.append(Shapes(1));
  page->SetGraphics(board);
  page->Move(0, 0, 1000, 725);
  page->Show();
  // The cast is unchecked, so the board created above must be a picture page.
  auto* pic = static_cast<WhiteBoardPicImple*>(page);
  // Checked before timing, because turns without a loaded picture would give meaningless figures.
  if (!pic->writing_area() || !pic->writing_area()->picture()) {
    std::printf("the picture did not load\n");
    return 1;
  }

  std::vector<double> turns;
  for (int i = 0; i < 41; ++i) {
    // Alternates between pages 0 and 1, so every timed call really changes the page.
    const int next = 1 - page->GetCurrentPage();
    turns.push_back(Ms([&] {
      page->GotoPage(next, 0);
      // Both paints are forced inside the timed block; left to the message queue, they would fall
      // outside the measurement.
      pic->writing_area()->m_PaintManager.PaintNow();
      UpdateWindow(page->GetCanvasHwnd());
    }));
  }
  // After 41 turns both pages must still be there, and page 1 must still hold its 50 shapes, or
  // the figures are not reported.
  const Json::Value shown = page->GetGraphics();
  if (!shown.isArray() || shown.size() != 2 || shown[1]["graphics"].size() != 50) {
    std::printf("the canvas lost its shapes\n");
    return 1;
  }
  page->Close();
  DestroyWindow(owner.GetHWND());
  RemoveDirectoryTree(root_template);

  const double median = bench::Median(turns);
  // The ratio is the median over 100 ms, so a 40 ms median closes as 0.40.
  bench::PrintClosing(bench::Figure("page turn with a 1920x1080 JPEG and 50 shapes median", median, "ms") +
                          bench::Figure(", p90", bench::Percentile(turns, 0.9), "ms") + " (goal 100 ms)" +
                          bench::Figure("; anchor: a response that feels immediate", kAnchorMs, "ms", 0),
                      median / kAnchorMs, "<= 1.00");
  return 0;
}
