// The classroom chat holding 500 bubbles (texts of both sides with a
// picture every tenth): one more own text bubble laid out, painted and
// scrolled to the end; one more received picture bubble with its size read
// from the file, laid out, painted and scrolled to the end.
// Goal: each under 16.7 ms. Anchor: one 60 Hz frame.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UIlib.h"
#include "bench/bench_summary.h"
#include "bench/classroom_owner.h"
#include "bench/kit_anchor.h"
#include "bench/photo_jpeg.h"
#include "common/string_util.h"
#include "windows/chat/ChatWnd.h"

namespace {

constexpr int kBubbles = 500, kRounds = 21;
constexpr double kFrameMs = 1000.0 / 60.0;

// The scroll ticks the chat's timer would bring, all at once.
void FinishScroll(ChatWnd* chat) {
  // With six ticks the bound allows eight messages and ends the loop even if the scroll never
  // does; they are sent, not posted, so no timer wait enters the timing.
  for (int i = 0; i <= ChatWnd::kScrollTicks + 1 && chat->scrolling(); ++i)
    SendMessageW(chat->GetHWND(), WM_TIMER, ChatWnd::kScrollTimer, 0);
}

bool AtEnd(ChatWnd* chat) {
  const SIZE pos = chat->bubbles()->GetScrollPos(), range = chat->bubbles()->GetScrollRange();
  // A list too short to scroll has position and range both 0; the first test keeps that from
  // passing as the end.
  return range.cy > 0 && pos.cy == range.cy;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int main() {
  DuiLib::CPaintManagerUI::SetInstance(bench::OwnModule());
  // The process id keeps runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("aulix_chat_benchmark." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("KESTRIN_DATA_ROOT", (folder / "data").c_str(), 1);

  bench::ClassroomOwnerWnd owner;
  owner.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725);
  // There is no publisher, so every message below is added with send false.
  auto* chat = new ChatWnd(nullptr);
  // Needed before ChatFolder is called, as the course is part of its path.
  chat->room.course_id = "C61";
  HWND hwnd = chat->Create(owner.GetHWND(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  if (!hwnd || !chat->bubbles()) {
    std::fprintf(stderr, "cannot create the chat\n");
    return 1;
  }
  MoveWindow(hwnd, 520, 61, 480, 664, TRUE);
  UpdateWindow(hwnd);

  std::filesystem::create_directories(chat->ChatFolder());
  // It lies in the lesson's chat folder because a received picture form has to name a file there.
  const std::string picture = chat->ChatFolder() + "/photo.png.jpg";
  if (!bench::WritePhotoJpeg(picture, 640, 480, 61)) {
    std::fprintf(stderr, "cannot write the picture\n");
    return 1;
  }
  const std::wstring picture_form = L"/c[\"" + Utf8ToWide(picture) + L"\"]";
  const std::wstring texts[] = {L"老师好", L"这道题我不会做，可以再讲一遍吗？",
                                L"看第3题，先把已知条件写出来，再想想用哪个公式", L"好的//谢谢老师"};
  for (int i = 0; i < kBubbles; ++i) {
    // Pictures fall on 9, 19 up to 499, 50 in all. They take odd places, leaving 250 texts of role
    // 0 and 200 of role 1.
    if (i % 10 == 9)
      chat->AddMessage(picture_form, 0, false);
    else
      chat->AddMessage(texts[i % 4], i % 2, false);
  }
  UpdateWindow(hwnd);
  FinishScroll(chat);
  UpdateWindow(hwnd);
  Pump();
  bool ok = chat->bubbles()->GetCount() == kBubbles && AtEnd(chat);

  // UpdateWindow paints at once instead of leaving it to the message loop, so the timed call holds
  // both paints: the new bubble's first one and the one at the final scroll position.
  auto add = [&](const std::wstring& text, int role) {
    chat->AddMessage(text, role, false);
    UpdateWindow(hwnd);
    FinishScroll(chat);
    UpdateWindow(hwnd);
  };
  // Runs outside the timing and brings the list back to 500, so each round adds to the same
  // length.
  auto drop_last = [&] {
    chat->bubbles()->RemoveAt(chat->bubbles()->GetCount() - 1);
    UpdateWindow(hwnd);
    Pump();
  };
  std::vector<double> texts_ms, pictures_ms;
  for (int i = 0; i < kRounds && ok; ++i) {
    // The round's number makes each text differ from the earlier ones.
    texts_ms.push_back(bench::Ms([&] { add(L"老师，第" + std::to_wstring(i) + L"题的答案是多少？", 1); }));
    // Plain assignment loses no failure, since the loop only enters with ok true; the picture's
    // check below must keep this result.
    ok = chat->bubbles()->GetCount() == kBubbles + 1 && AtEnd(chat);
    drop_last();
    pictures_ms.push_back(bench::Ms([&] { add(picture_form, 0); }));
    ok = ok && chat->bubbles()->GetCount() == kBubbles + 1 && AtEnd(chat);
    drop_last();
  }
  DestroyWindow(hwnd);
  DestroyWindow(owner.GetHWND());
  Pump();
  std::filesystem::remove_all(folder);
  // Tested after the cleanup, so a failed step still removes the folder.
  if (!ok) {
    std::fprintf(stderr, "a step failed\n");
    return 1;
  }
  const double text_ms = bench::Median(texts_ms), picture_ms = bench::Median(pictures_ms);
  std::printf("chat of %d bubbles, medians of %d rounds\n", kBubbles, kRounds);
  std::printf("  text bubble, scrolled to the end     %7.2f ms   goal %.1f ms\n", text_ms, kFrameMs);
  std::printf("  picture bubble, size read, scrolled  %7.2f ms   goal %.1f ms\n", picture_ms, kFrameMs);
  // The slower bubble decides: medians of 5 and 10 ms give 10 / 16.67, a share of 0.60.
  bench::PrintClosing(bench::Figure("text bubble", text_ms, "ms") + bench::Figure(", picture bubble", picture_ms, "ms") +
                          bench::Figure("; anchor: one 60 Hz frame", kFrameMs, "ms", 1) +
                          "; the larger share of the frame",
                      std::max(text_ms, picture_ms) / kFrameMs, "<= 1.00");
  return 0;
}
