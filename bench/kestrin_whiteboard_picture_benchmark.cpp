// A page turn of the picture whiteboard at 1000 x 725: ShowPage to a page
// whose 1600 x 1160 JPEG is already in the course folder and which holds
// 5,000 ink segments, the picture read, turned and laid out with the ink
// in the writing area's back buffer. Goal under 100 ms, the limit for a
// response that feels immediate. The paint that follows runs the writing
// area's cross-fade, 19 blends 10 ms apart (190 ms fixed): measured apart.
// Anchor measured in turn with ours in the same run: the bare decode of the
// same JPEG through the drawing layer, which any page turn has to do.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "common/DownloadRecord.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "whiteboard/WhiteBoardPictureImpl.h"

namespace {

using bench::Ms;

constexpr int kWidth = 1000, kHeight = 725;
constexpr int kPictureW = 1600, kPictureH = 1160;

// A scanned-page-like picture: paper with ruled lines, a title band and
// coloured blocks, quality 85.
bool WriteJpeg(const std::string& path, int seed) {
  std::vector<unsigned char> rgb(static_cast<size_t>(kPictureW) * kPictureH * 3);
  for (int y = 0; y < kPictureH; ++y)
    for (int x = 0; x < kPictureW; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * kPictureW + x) * 3];
      const bool line = y % 58 < 2, band = y < 180, block = y > 300 && y < 900 && (x / 200) % 2 == seed % 2;
      p[0] = static_cast<unsigned char>(band ? 42 : block ? 243 : line ? 200 : 246 - (x + y) % 7);
      p[1] = static_cast<unsigned char>(band ? 137 : block ? 119 : line ? 210 : 247 - (x * 3 + y) % 5);
      p[2] = static_cast<unsigned char>(band ? 255 : block ? 25 : line ? 230 : 250);
    }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool ok = tjCompress2(tj, rgb.data(), kPictureW, 0, kPictureH, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0) == 0;
  tjDestroy(tj);
  if (ok) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return ok;
}

// The student's handwriting: strokes of 40 segments over the page.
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
    out.push_back(InkCommand::Make(page, InkCommand::kLine, i % 2, 1 + (i / 1000) % 5, x, y, nx, ny));
    x = nx;
    y = ny;
  }
  return out;
}

class ClassroomWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"bench_picture_classroom"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"1104,805\"><VerticalLayout bkcolor=\"#FF2B3A4E\" /></Window>";
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The QR code's request has nowhere to go here.
    if (message == WM_HTTP_RESPONSE) {
      delete reinterpret_cast<HttpRequestResult*>(lParam);
      return 0;
    }
    return WindowImplBase::HandleMessage(message, wParam, lParam);
  }
};

}  // namespace

int main() {
  char root_template[] = "/tmp/whiteboard-picture-bench-XXXXXX";
  if (!mkdtemp(root_template)) return 1;
  setenv("KESTRIN_DATA_ROOT", root_template, 1);
  // Nothing listens there: the board's one request fails at once.
  SetHttpBaseUrl("http://127.0.0.1:1");

  // Two pages already downloaded into the course folder.
  const std::string folder = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/bench/";
  CreateDirectories(folder);
  DownloadRecord record;
  record.Load(folder);
  for (int i = 0; i < 2; ++i) {
    const std::string name = "page" + std::to_string(i) + ".jpg";
    if (!WriteJpeg(folder + name, i)) return 1;
    record.MarkDone(name);
  }

  ClassroomWnd room;
  room.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1104, 805);
  auto board = std::make_unique<WhiteBoardPictureImpl>("bench");
  board->SetParentWnd(room.GetHWND());
  board->Move(52, 40, 52 + kWidth, 40 + kHeight);
  for (int i = 0; i < 2; ++i) {
    Json::Value msg;
    msg["url"] = "http://127.0.0.1:1/courseware/page" + std::to_string(i) + ".jpg";
    msg["idx"] = 0;
    msg["pageid"] = i - 1;
    msg["rot"] = 0;
    msg["sub_type"] = 0;
    board->AddPicturePage(msg);
  }
  SuperClassView* area = board->GetWritingArea();
  for (int page = 0; page < 2; ++page)
    for (const InkCommand& c : Strokes(5000, page, 7 + page)) area->DrawInkCommand(c);
  board->ShowPage(0);
  area->m_PaintManager.PaintNow();

  std::vector<double> fades;
  const std::wstring file0 = AnsiToWide(folder + "page0.jpg");
  const bench::Paired turn = bench::Interleave(
      31,
      [&] {
        const int next = 1 - board->cur_page_id();
        const double ms = Ms([&] { board->ShowPage(next); });
        if (board->cur_page_id() != next || !area->picture() || area->picture()->GetWidth() != kPictureW) return -1.0;
        fades.push_back(Ms([&] { area->m_PaintManager.PaintNow(); }));
        return ms;
      },
      [&] {
        return Ms([&] {
          Gdiplus::Bitmap bitmap(file0.c_str());
          Gdiplus::BitmapData data;
          Gdiplus::Rect all(0, 0, static_cast<INT>(bitmap.GetWidth()), static_cast<INT>(bitmap.GetHeight()));
          if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) == Gdiplus::Ok)
            bitmap.UnlockBits(&data);
        });
      });
  board->StopDownloads();
  board.reset();
  DestroyWindow(room.GetHWND());
  RemoveDirectoryTree(root_template);
  if (turn.failed) {
    std::printf("the page did not turn to its picture\n");
    return 1;
  }

  const double median = turn.Ours();
  bench::PrintClosing(bench::Figure("page turn (ShowPage) to a 1600x1160 JPEG with 5,000 segments median", median, "ms") +
                          bench::Figure(", p90", bench::Percentile(turn.ours, 0.9), "ms") + " (goal 100 ms)" +
                          bench::Figure(" beside the bare decode of the same JPEG", turn.Anchor(), "ms") +
                          bench::Figure("; the paint after it with the cross-fade, apart", bench::Median(fades), "ms"),
                      median / 100.0, "<= 1.00");
  return 0;
}
