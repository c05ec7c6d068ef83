// The classroom chat's start over a stored conversation of 500 messages
// (400 texts and 100 pictures of the course's folder): from Create, which
// runs InitWindow and shows the history, to the list laid out and painted;
// median, goal under 300 ms. Anchor measured in turn with ours in the same
// run: the kit's full repaint of a 1000 x 664 window of 200 buttons.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SessionRecords.h"
#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "classroom/chat_wnd.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "record_db.h"

namespace {

using bench::Ms;

// A w x h PNG in one colour.
void WritePng(const std::string& path, int w, int h) {
  std::vector<uint8_t> dib(40 + static_cast<size_t>(w) * h * 4, 0);
  const int32_t head[3] = {40, w, h};
  std::memcpy(dib.data(), head, sizeof head);
  dib[12] = 1;
  dib[14] = 32;
  for (size_t i = 40; i < dib.size(); i += 4) dib[i] = 0xC0, dib[i + 1] = 0x80, dib[i + 2] = 0x40, dib[i + 3] = 0xFF;
  std::vector<uint8_t> png;
  win32_DibToPng(dib.data(), dib.size(), &png);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int main() {
  char root[] = "/tmp/kestrin_chat_bench_XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("KESTRIN_DATA_ROOT", root, 1);
  // Nothing answers there: the avatar and phrase requests fail at once.
  g_http_business.set_base_url("http://127.0.0.1:9");
  g_course_info.course_id = "bench-77";
  OpenChatRecordDb(GetUserDataPath(L"tvrjorvo_st/classinfo/"));
  const std::string folder = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/Images/")) + "bench-77/";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 500; ++i) {
    if (i % 5 == 4) {
      const std::string picture = folder + "p" + std::to_string(i) + ".png";
      WritePng(picture, 200 + i % 7 * 40, 120 + i % 3 * 60);
      InsertChatRecord({i % 2 ? "tc" : "st", "bench-77", L"/c[\"" + AnsiToWide(picture) + L"\"]"});
    } else {
      InsertChatRecord({i % 2 ? "tc" : "st", "bench-77",
                        L"第" + std::to_wstring(i) + L"条消息：老师，这道题的第二步我没有听懂，可以再讲一遍吗？"});
    }
  }

  bench::KitAnchorWnd anchor;
  HWND anchor_hwnd = anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();
  int shown = 0;
  const bench::Paired start = bench::Interleave(
      15,
      [&] {
        ui_chat_wnd* wnd = nullptr;
        const double ms = Ms([&] {
          wnd = new ui_chat_wnd();
          wnd->Create(nullptr, L"", WS_POPUP, 0, 0, 0, 0, 0);
          wnd->ShowWindow(true, false);
          wnd->m_PaintManager.PaintNow();
        });
        shown = wnd->conversation() ? wnd->conversation()->GetCount() : 0;
        DestroyWindow(wnd->GetHWND());
        Pump();
        return shown == 500 ? ms : -1.0;
      },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  DestroyWindow(anchor_hwnd);
  std::filesystem::remove_all(root);
  if (start.failed) {
    std::printf("the window showed %d of the 500 stored messages\n", shown);
    return 1;
  }
  const double ours = start.Ours();
  bench::PrintClosing(bench::Figure("chat window start with 500 stored messages, median", ours, "ms") +
                          " (goal 300 ms)" +
                          bench::Figure(" beside the kit's full repaint of 200 controls", start.Anchor(), "ms"),
                      ours / 300.0, "<= 1.00");
  return 0;
}
