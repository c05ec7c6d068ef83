// The animated GIF control: frames advance on its timer and wrap around;
// with "loop" false it plays once and stops back on its first frame.
#include "UIlib.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kit_test_window.h"
#include "testing/temp_data_root.h"

using namespace DuiLib;
using kit_test::LayoutWnd;

namespace {

// Three 2 x 2 frames of one colour.
std::string ThreeFrames() {
  std::string gif = "GIF89a";
  gif += std::string("\x02\x00\x02\x00\x80\x00\x00", 7);
  gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
  for (int i = 0; i < 3; ++i) {
    gif += std::string("\x21\xf9\x04\x00\x05\x00\x00\x00", 8);  // 50 ms
    gif += std::string("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
    gif += std::string("\x02\x03\x4c\x12\x05\x00", 6);
  }
  return gif + ";";
}

void Tick(CControlUI* control) {
  TEventUI event;
  event.Type = UIEVENT_TIMER;
  event.pSender = control;
  event.wParam = 1;
  control->DoEvent(event);
}

TEST(GifAnim, LoopingWrapsAndPlayingOnceStopsOnTheFirstFrame) {
  testing_support::TempDataRoot root;
  const std::string file = root.path() + "/three.gif";
  std::ofstream(file, std::ios::binary) << ThreeFrames();
  const std::wstring name(file.begin(), file.end());
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    LayoutWnd w(L"<Window size=\"40,40\"><VerticalLayout><GifAnim name=\"g\" bkimage=\"" + name + L"\" loop=\"" +
                (loop ? L"true" : L"false") + L"\" /></VerticalLayout></Window>");
    ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    auto* gif = static_cast<CGifAnimUI*>(w.m_PaintManager.FindControl(L"g"));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->IsLoop(), loop);
    ASSERT_EQ(gif->GetFrameCount(), 3u);
    EXPECT_TRUE(gif->IsPlaying());
    std::vector<UINT> frames;
    for (int i = 0; i < 3; ++i) {
      Tick(gif);
      frames.push_back(gif->GetCurrentFrame());
    }
    EXPECT_EQ(frames, (std::vector<UINT>{1, 2, 0}));
    // Looping goes on; played once, its timer is gone.
    EXPECT_EQ(gif->IsPlaying(), loop);
    DestroyWindow(w.GetHWND());
  }
}

}  // namespace
