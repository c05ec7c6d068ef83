// The level wave control as the classroom library carries it: built from
// the library's own skin archive, with the program's source.
#include <gtest/gtest.h>

#include <cwchar>

#include "aulix_st/tests/window_support.h"
#include "common/ui/AudioWaveControlUI.h"
#include "testing/window_png.h"
#include "windows/AulixSkin.h"

using namespace DuiLib;

namespace {

class WaveHost : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"wave_host"; }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"120,40\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
           L"<AudioWaveControl name=\"wave\" /></VerticalLayout></Window>";
  }
  AULIX_SKIN_WINDOW
  CControlUI* CreateControl(LPCTSTR name) override {
    return std::wcscmp(name, L"AudioWaveControl") == 0 ? new CAudioWaveControlUI : nullptr;
  }
  void OnFinalMessage(HWND) override {}
};

TEST(AudioWaveControlInTheLibrary, BuildsFromTheLibrarySkinAndDrawsTheLevel) {
  aulix_test::UseLibrarySkin();
  WaveHost host;
  ASSERT_NE(host.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  auto* wave = static_cast<CAudioWaveControlUI*>(host.m_PaintManager.FindControl(L"wave"));
  ASSERT_NE(wave, nullptr);
  // "audio_wave_control.xml" came out of the library's archive.
  EXPECT_EQ(wave->GetCount(), 1);
  wave->red_ = 0xFF;
  host.m_PaintManager.UpdateLayout();
  wave->level_ = 50;
  // The owner's timers: 101 samples, 100 repaints.
  host.m_PaintManager.SetTimer(wave, CAudioWaveControlUI::kSampleTimer, 20);
  host.m_PaintManager.SetTimer(wave, CAudioWaveControlUI::kRepaintTimer, 20);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wave->SampleCount() >= 4; }));
  host.m_PaintManager.KillTimer(wave);
  host.m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(host.GetHWND(), &p));
  // The newest sample's bar at x 15, half of the 40 rows on the middle line.
  EXPECT_EQ(p.At(15, 20), 0xFFFF0000u);
  EXPECT_EQ(p.At(15, 5), 0xFFFFFFFFu);
  EXPECT_EQ(p.At(15, 35), 0xFFFFFFFFu);
  DestroyWindow(host.GetHWND());
}

}  // namespace
