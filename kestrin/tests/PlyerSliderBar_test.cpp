// The replay control bar and its speed popup, headless: times, the last
// second, tip markers and their tooltip, the play button, dragging, the
// popup's place and picks (with the analytics event on the stand-in), and
// pictures of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "replay/PlayerSliderBarPOP.h"
#include "replay/PlyerSliderBar.h"
#include "testing/devserver_fixture.h"
#include "testing/report_test_support.h"
#include "testing/window_png.h"
#include "common/windows/Tooltip.h"

using namespace DuiLib;

// Gives the tests the bar's popup, tooltip and markers, which they check directly. Markers returns
// a reference to the bar's own list, so it shows the current buttons, but a button pointer taken
// from it is only good until the bar builds its markers again.
class PlyerSliderBarTestAccess {
 public:
  static PlayerSliderBarPOP* Popup(PlyerSliderBar* bar) { return bar->m_pSpeedPopup; }
  static Tooltip* Tip(PlyerSliderBar* bar) { return bar->m_pTooltip; }
  static const std::vector<CButtonUI*>& Markers(PlyerSliderBar* bar) { return bar->m_markers; }
};

namespace {

using Access = PlyerSliderBarTestAccess;

// Writes each delegate call down as a short text in the order it came. One comparison of the list
// then checks which calls were made, with what argument, in what order, and that there were no
// others.
class Calls : public PlyerSliderBar::Delegate {
 public:
  void Play() override { seen.push_back("play"); }
  void Pause() override { seen.push_back("pause"); }
  void Seek(int second) override { seen.push_back("seek " + std::to_string(second)); }
  void SetSpeed1() override { seen.push_back("speed 1.0"); }
  void SetSpeed1_5() override { seen.push_back("speed 1.5"); }
  void SetSpeed2() override { seen.push_back("speed 2.0"); }
  void SetSpeed1_25() override { seen.push_back("speed 1.25"); }
  // The swap empties the record, so each check sees only what happened since the one before. An
  // expected Seen{} means that no call was made in that time.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(seen);
    return out;
  }
  std::vector<std::string> seen;
};

using Seen = std::vector<std::string>;

// Handles everything waiting, including messages posted by the handlers it runs, and returns when
// the queue is empty instead of blocking for more.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Posts the message and empties the queue at once, so its effects are there when the call returns.
// The point is in client coordinates. keys must hold MK_LBUTTON for a move that is part of a drag,
// as Windows would report it.
void Mouse(HWND hwnd, UINT message, POINT at, WPARAM keys = 0) {
  PostMessageW(hwnd, message, keys, MAKELPARAM(at.x, at.y));
  Pump();
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

// Makes a real bar window for each test, with calls_ as its delegate. Members are declared so that
// calls_ and deleted_ exist before the bar that points to them.
class SliderBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No smart pointer holds the bar: destroying its window also deletes the object, and Tracked
    // sets deleted_ when that happens. TearDown relies on the flag to avoid touching a bar that is
    // already gone.
    bar_ = new kit_test::Tracked<PlyerSliderBar>(&deleted_, &calls_);
    // Width and height are given as 0, yet the first test finds 690 by 40: the size comes from the
    // bar's layout.
    ASSERT_NE(bar_->Create(nullptr, L"player_slider_bar", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0),
              nullptr);
    ::SetWindowPos(bar_->GetHWND(), nullptr, 100, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Pump();
    // Controls get their places from the layout pass. Running it here means GetPos is usable
    // before the window has painted.
    bar_->m_PaintManager.UpdateLayout();
  }
  void TearDown() override {
    if (!deleted_) DestroyWindow(bar_->GetHWND());
    EXPECT_TRUE(deleted_);
  }
  CControlUI* Find(const wchar_t* name) { return bar_->m_PaintManager.FindControl(name); }
  std::wstring Text(const wchar_t* name) { return kit_test::Text(bar_, name); }
  CSliderUI* Slider() { return static_cast<CSliderUI*>(Find(L"sliderPlay")); }
  // The layout is brought up to date first, so the three messages hit the place where the control
  // is now. The move comes before the press as with a real mouse, and press and release share one
  // point.
  void Click(CControlUI* control) {
    bar_->m_PaintManager.UpdateLayout();
    Mouse(bar_->GetHWND(), WM_MOUSEMOVE, Centre(control->GetPos()));
    Mouse(bar_->GetHWND(), WM_LBUTTONDOWN, Centre(control->GetPos()), MK_LBUTTON);
    Mouse(bar_->GetHWND(), WM_LBUTTONUP, Centre(control->GetPos()));
  }
  // The tests write a tip as time in milliseconds and then text, while TipRecord takes the text
  // first, so the two are swapped here.
  std::vector<TipRecord> Tips(std::vector<std::pair<int, std::string>> list) {
    std::vector<TipRecord> tips;
    for (auto& t : list) tips.push_back(TipRecord{t.second, t.first});
    return tips;
  }

  Calls calls_;
  bool deleted_ = false;
  PlyerSliderBar* bar_ = nullptr;
};

TEST_F(SliderBarTest, TheLayoutPutsTheTrackWhereTheMarkersGo) {
  EXPECT_EQ(kit_test::WindowSize(bar_->GetHWND()).cx, 690);
  EXPECT_EQ(kit_test::WindowSize(bar_->GetHWND()).cy, 40);
  wchar_t title[64] = {0};
  GetWindowTextW(bar_->GetHWND(), title, 64);
  EXPECT_EQ(std::wstring(title), L"player_slider_bar");
  RECT track = Slider()->GetPos();
  // The markers are placed from these two constants and the track from the layout. If only one of
  // them changes, the markers no longer stand over the slider's seconds, and this check shows it.
  EXPECT_EQ(track.left, PlyerSliderBar::kMarkerLeft);
  EXPECT_EQ(track.right, 690 - PlyerSliderBar::kMarkerRightGap);
  EXPECT_EQ(track.bottom - track.top, 20);
  EXPECT_EQ(Find(L"start")->GetPos().right - Find(L"start")->GetPos().left, 47);
  EXPECT_EQ(Find(L"play_speed")->GetPos().right - Find(L"play_speed")->GetPos().left, 40);
  EXPECT_EQ(Find(L"play_speed")->GetPos().right, 690 - 2 - 22);
  EXPECT_EQ(Text(L"play_speed"), L"倍速");
  // Disabled until the audio opened.
  EXPECT_FALSE(Find(L"start")->IsEnabled());
  EXPECT_FALSE(Slider()->IsEnabled());
  EXPECT_TRUE(Slider()->GetCanSendMove());
  // A click on the disabled button must not reach the delegate at all.
  Click(Find(L"start"));
  EXPECT_EQ(calls_.Take(), Seen{});
}

TEST_F(SliderBarTest, DurationPositionAndTheLastSecond) {
  // 3725 s are 1 hour (3600), 2 minutes (120) and 5 seconds, hence 01:02:05. The duration is given
  // in seconds, while SetPosition below takes milliseconds.
  bar_->SetDuration(3725);
  EXPECT_EQ(Text(L"time1"), L"00:00:00");
  EXPECT_EQ(Text(L"time2"), L"01:02:05");
  EXPECT_EQ(Slider()->GetMaxValue(), 3725);
  EXPECT_EQ(Slider()->GetValue(), 0);

  // Milliseconds are cut to whole seconds: 61500 gives 61, shown as 00:01:01.
  bar_->SetPosition(61500);
  EXPECT_EQ(Text(L"time1"), L"00:01:01");
  EXPECT_EQ(bar_->GetSliderValue(), 61);
  // A second position in the same second changes nothing...
  Slider()->SetValue(5);
  // 61999 is still second 61. The 5 put into the slider by hand is a trace: it would be
  // overwritten if the bar set the slider again for the same second.
  bar_->SetPosition(61999);
  EXPECT_EQ(bar_->GetSliderValue(), 5);
  // ...but second 0 always shows.
  bar_->SetPosition(0);
  Slider()->SetValue(5);
  // 999 ms is second 0 again, the same as the position before, but here the 5 must be replaced by
  // 0.
  bar_->SetPosition(999);
  EXPECT_EQ(bar_->GetSliderValue(), 0);
  EXPECT_EQ(Text(L"time1"), L"00:00:00");
  bar_->SetPosition(-4000);  // never shown as a negative time
  EXPECT_EQ(Text(L"time1"), L"00:00:00");
  EXPECT_EQ(calls_.Take(), Seen{});

  bar_->SetStartSelected(true);
  // 3725000 ms is exactly the duration. Reaching it pauses the player and releases the start
  // button, and the time label still moves on to the last second.
  bar_->SetPosition(3725000);
  EXPECT_EQ(calls_.Take(), Seen{"pause"});
  EXPECT_FALSE(bar_->IsStartSelected());
  EXPECT_EQ(Text(L"time1"), L"01:02:05");

  struct Case {
    int seconds;
    const wchar_t* shown;
  } cases[] = {{0, L"00:00:00"}, {59, L"00:00:59"}, {3600, L"01:00:00"}, {359999, L"99:59:59"}, {-1, L"00:00:00"}};
  // 359999 is 99 hours, 59 minutes and 59 seconds, the largest time with two digits for the hours.
  // A negative number is shown as zero.
  for (const Case& c : cases) EXPECT_EQ(PlyerSliderBar::FormatTime(c.seconds), c.shown) << c.seconds;
}

TEST_F(SliderBarTest, StartPlaysAndPausesAndDraggingPausesThenSeeks) {
  bar_->SetDuration(100);
  bar_->EnableControls();
  Click(Find(L"start"));
  EXPECT_EQ(calls_.Take(), Seen{"play"});
  EXPECT_TRUE(bar_->IsStartSelected());
  Click(Find(L"start"));
  EXPECT_EQ(calls_.Take(), Seen{"pause"});
  EXPECT_FALSE(bar_->IsStartSelected());

  // A thumb 14 pixels wide has its centre 7 pixels in, so the centre can travel 412 - 14 = 398
  // pixels. A move of 199 gives 199 / 398 * 100 = 50 s, and the full 398 gives 100 s, shown as
  // 00:01:40.
  RECT track = Slider()->GetPos();
  int y = (track.top + track.bottom) / 2;
  HWND hwnd = bar_->GetHWND();
  Mouse(hwnd, WM_MOUSEMOVE, POINT{track.left + 7, y});
  Mouse(hwnd, WM_LBUTTONDOWN, POINT{track.left + 7, y}, MK_LBUTTON);  // on the thumb at 0: no change
  // The track is 412 pixels, the thumb 14: the middle of the span is 50 s.
  Mouse(hwnd, WM_MOUSEMOVE, POINT{track.left + 7 + 199, y}, MK_LBUTTON);
  // Each move that changes the value pauses the player and updates the label, but no seek is sent
  // while the button is held. Only the release sends one, with the final second.
  EXPECT_EQ(calls_.Take(), Seen{"pause"});
  EXPECT_EQ(Text(L"time1"), L"00:00:50");
  Mouse(hwnd, WM_MOUSEMOVE, POINT{track.left + 7 + 398, y}, MK_LBUTTON);
  EXPECT_EQ(calls_.Take(), Seen{"pause"});
  EXPECT_EQ(Text(L"time1"), L"00:01:40");
  Mouse(hwnd, WM_LBUTTONUP, POINT{track.left + 7 + 398, y});
  EXPECT_EQ(calls_.Take(), Seen{"seek 100"});
}

TEST_F(SliderBarTest, MarkersSitOnTheTrackAndSeekToTheirSecond) {
  // The quotes would end an attribute if the tip were pasted into layout markup, and the rest
  // would then rename and hide a control. The text must arrive unchanged as a tooltip, and the
  // real start button must stay visible.
  const std::string tricky = "a\" name=\"start\" visible=\"false";
  // The tip at 100000 ms lies exactly on the end of the 100 s and is kept. The one at 100001 ms is
  // dropped, although both are second 100 when cut to seconds, so the limit has to be compared in
  // milliseconds.
  bar_->SetTips(Tips({{0, "开始"}, {50000, "一半"}, {100000, tricky}, {100001, "after"}}));
  EXPECT_TRUE(Access::Markers(bar_).empty());  // no duration yet
  bar_->SetDuration(100);
  bar_->EnableControls();
  bar_->m_PaintManager.UpdateLayout();
  const std::vector<CButtonUI*>& markers = Access::Markers(bar_);
  ASSERT_EQ(markers.size(), 3u);
  // x is the track's left edge plus the tip's share of its 412 pixels: 50000 of 100000 ms gives
  // 192 + 206. The tag is the tip's second plus one, so second 0 has tag 1 and second 50 has tag
  // 51.
  struct Expected {
    int x;
    UINT_PTR tag;
    std::wstring tip;
  } expected[] = {{192, 1, L"开始"}, {192 + 206, 51, L"一半"}, {192 + 412, 101, ::Utf8ToWide(tricky)}};
  for (size_t i = 0; i < markers.size(); ++i) {
    RECT r = markers[i]->GetPos();
    // A marker is 10 pixels wide and centred on x. Its 6 pixels of height, from 17 to 23, sit
    // around the middle of the 40 pixel bar.
    EXPECT_EQ(r.left, expected[i].x - 5) << i;
    EXPECT_EQ(r.right, expected[i].x + 5) << i;
    EXPECT_EQ(r.top, 17);
    EXPECT_EQ(r.bottom, 23);
    EXPECT_EQ(markers[i]->GetTag(), expected[i].tag);
    EXPECT_EQ(markers[i]->GetName(), L"seek_cp");
    EXPECT_EQ(markers[i]->GetToolTip().str(), expected[i].tip);
  }
  // The recorded text set nothing else.
  EXPECT_TRUE(Find(L"start")->IsVisible());

  Click(markers[0]);
  // The seek uses the tag and not the tip's own second, so the marker at second 0 seeks to 1.
  EXPECT_EQ(calls_.Take(), Seen{"seek 1"});
  EXPECT_EQ(bar_->GetSliderValue(), 1);
  // The last marker's second is past the duration: it only moves the slider.
  Click(markers[2]);
  EXPECT_EQ(calls_.Take(), Seen{});
  // Tag 101 is more than the slider's maximum, so the value ends at 100.
  EXPECT_EQ(bar_->GetSliderValue(), 100);

  // The tooltip goes above the marker the mouse enters, and away when it leaves.
  RECT bar_rect{};
  GetWindowRect(bar_->GetHWND(), &bar_rect);
  RECT marker = markers[1]->GetPos();
  Mouse(bar_->GetHWND(), WM_MOUSEMOVE, Centre(marker));
  HWND tip = Access::Tip(bar_)->GetHWND();
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(kit_test::Text(Access::Tip(bar_), L"tiptext_label"), L"一半");
  RECT tip_rect{};
  GetWindowRect(tip, &tip_rect);
  // The marker's place is relative to the bar, the tooltip's to the screen, so the bar's corner is
  // added. The extra 5 is half a marker, which puts the tooltip's left edge on the marker's
  // centre.
  EXPECT_EQ(tip_rect.left, bar_rect.left + marker.left + 5);
  EXPECT_EQ(tip_rect.top, bar_rect.top + marker.top - 40);
  // The point lies far left of the first marker, which starts at 187.
  Mouse(bar_->GetHWND(), WM_MOUSEMOVE, POINT{20, 20});
  EXPECT_FALSE(IsWindowVisible(tip));

  // A wider bar spreads them over its longer track; the old ones go.
  ::SetWindowPos(bar_->GetHWND(), nullptr, 0, 0, 890, 40, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  // The list is read again after the resize because the earlier button pointers no longer belong
  // to the bar.
  ASSERT_EQ(Access::Markers(bar_).size(), 3u);
  // The container has seven children of its own. Old markers left behind would raise the count
  // above ten.
  EXPECT_EQ(static_cast<CContainerUI*>(Find(L"slider_bar"))->GetCount(), 7 + 3);
  bar_->m_PaintManager.UpdateLayout();
  // The bar grew by 200 pixels, so the track is 612 long and its middle is at 306.
  EXPECT_EQ(Access::Markers(bar_)[1]->GetPos().left, 192 + 306 - 5);
  EXPECT_EQ(Access::Markers(bar_)[2]->GetPos().left, 192 + 612 - 5);
}

// Adds one server for the whole suite to the bar fixture. The reporter is a single object that
// outlives each test, so the address it sends to has to outlive them too, while the bar is still
// new for every test.
class SpeedPopupTest : public SliderBarTest {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    // The reporter must stop before the server it sends to is deleted.
    BiReporter::GetInstance().Stop();
    delete server_;
    server_ = nullptr;
  }
  static testing_support::DevServer* server_;
};
testing_support::DevServer* SpeedPopupTest::server_ = nullptr;

TEST_F(SpeedPopupTest, OpensAboveTheBarClosesOnASecondClickAndAPickSetsTheSpeed) {
  ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=player"));
  PlayerSliderBarPOP* popup = Access::Popup(bar_);
  ASSERT_NE(popup, nullptr);
  // The popup window exists from the start and is only shown and hidden, so this handle stays good
  // for the whole test.
  HWND pop = popup->GetHWND();
  EXPECT_FALSE(IsWindowVisible(pop));
  RECT bar_rect{};
  GetWindowRect(bar_->GetHWND(), &bar_rect);

  Click(Find(L"play_speed"));
  EXPECT_TRUE(IsWindowVisible(pop));
  EXPECT_TRUE(bar_->IsPopupOpen());
  RECT r{};
  GetWindowRect(pop, &r);
  // The popup ends flush with the bar's right edge. Its top is 168 above the bar and it is 160
  // high, which leaves a gap of 8 pixels between them.
  EXPECT_EQ(r.left, bar_rect.right - 66);
  EXPECT_EQ(r.top, bar_rect.top - 168);
  EXPECT_EQ(r.right - r.left, 66);
  EXPECT_EQ(r.bottom - r.top, 160);
  Click(Find(L"play_speed"));
  EXPECT_FALSE(IsWindowVisible(pop));
  EXPECT_FALSE(bar_->IsPopupOpen());

  // speed is the code sent with the analytics event, 1 to 4 from the slowest to the fastest. slot
  // is the text that Calls records for the same pick.
  struct Pick {
    const wchar_t* button;
    const wchar_t* text;
    std::string speed;
    std::string slot;
  } picks[] = {
      {L"play_speed_1.5", L"1.5x", "3", "speed 1.5"},
      {L"play_speed_2", L"2.0x", "4", "speed 2.0"},
      {L"play_speed_1.25", L"1.25x", "2", "speed 1.25"},
      {L"play_speed_1", L"1.0x", "1", "speed 1.0"},
  };
  // The picks are not made in order of speed, so the event list 3, 4, 2, 1 checked at the end also
  // proves that events arrive in the order of the clicks.
  for (const Pick& p : picks) {
    SCOPED_TRACE(::WideToUtf8(p.button));
    Click(Find(L"play_speed"));
    ASSERT_TRUE(IsWindowVisible(pop));
    popup->m_PaintManager.UpdateLayout();
    CControlUI* button = popup->m_PaintManager.FindControl(p.button);
    ASSERT_NE(button, nullptr);
    // Four buttons of 40 pixels fill the popup's height of 160.
    EXPECT_EQ(button->GetPos().bottom - button->GetPos().top, 40);
    ASSERT_TRUE(kit_test::Click(popup, p.button));
    EXPECT_EQ(Text(L"play_speed"), p.text);
    EXPECT_FALSE(bar_->IsPopupOpen());
    EXPECT_FALSE(IsWindowVisible(pop));
    // The pause has to come before the new speed, and both must come from the one click.
    EXPECT_EQ(calls_.Take(), (Seen{"pause", p.slot}));
  }

  // The bar moving takes the open popup along to the same place.
  Click(Find(L"play_speed"));
  ::SetWindowPos(bar_->GetHWND(), nullptr, 300, 600, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Pump();
  GetWindowRect(pop, &r);
  EXPECT_EQ(r.left, 300 + 690 - 66);
  EXPECT_EQ(r.top, 600 - 168);
  EXPECT_EQ(r.bottom - r.top, 160);

  std::vector<std::string> speeds;
  // Events arrive some time after the click, so the server is asked again until four are there.
  // Each round starts with an empty list, or the events of earlier rounds would be counted twice.
  EXPECT_TRUE(report_test::WaitFor([&] {
    speeds.clear();
    Json::Value events = report_test::GetJson(*server_, "/_test/analytics/events")["events"];
    for (const auto& e : events) {
      Json::Value body;
      // The server keeps whatever was reported. Entries that do not parse or carry another event
      // name are passed over.
      if (!json_read::Parse(e["body"].asString(), &body)) continue;
      if (body["event_name"].asString() != "pc.1v1.fdstudent.play_speed.click") continue;
      speeds.push_back(body["event_args"]["speed"].asString());
    }
    return speeds.size() >= 4;
  }));
  EXPECT_EQ(speeds, (std::vector<std::string>{"3", "4", "2", "1"}));
}

TEST_F(SpeedPopupTest, Pictures) {
  bar_->SetDuration(3725);
  bar_->SetTips(Tips({{0, "开始"}, {600000, "讲解例题"}, {1800000, "练习"}, {3000000, "总结"}}));
  bar_->EnableControls();
  bar_->SetStartSelected(true);
  // 1234 of 3725 s is about a third of the track, which puts the thumb near x = 330. The pixel
  // read at 200 is then in the played part and the one at 560 ahead of it, and both keep clear of
  // the four markers.
  bar_->SetPosition(1234000);
  Click(Find(L"play_speed"));
  HWND pop = Access::Popup(bar_)->GetHWND();
  ASSERT_TRUE(IsWindowVisible(pop));
  EXPECT_TRUE(kit_test::WaitPainted(bar_->GetHWND()));
  EXPECT_TRUE(kit_test::WaitPainted(pop));
  EXPECT_TRUE(testing_support::SaveWindowPng(bar_->GetHWND(), ScreenshotPath("player_slider_bar")));
  EXPECT_TRUE(testing_support::SaveWindowPng(pop, ScreenshotPath("player_speed_popup")));
  // The track's played part is blue, the rest light; the thumb sits between.
  testing_support::WindowPixels px;
  ASSERT_TRUE(testing_support::ReadWindowPixels(bar_->GetHWND(), &px));
  uint32_t played = px.At(200, 20), ahead = px.At(560, 20);
  // Blue is the lowest byte of a pixel and red the third. The limits are wide, so the check is
  // about the kind of colour and not an exact shade.
  EXPECT_GT(played & 0xFF, 0xC0u) << std::hex << played;
  EXPECT_LT((played >> 16) & 0xFF, 0x80u) << std::hex << played;
  EXPECT_GT((ahead >> 16) & 0xFF, 0x60u) << std::hex << ahead;
}

}  // namespace
