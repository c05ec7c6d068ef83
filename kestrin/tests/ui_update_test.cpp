// The update window's offer page, notes, skip setting and refusals, and its
// failure box; headless, with the layouts from the program's skin.
#include <gtest/gtest.h>

#include <string>

#include "StartupChecks.h"
#include "kestrin/tests/report_test_support.h"
#include "kestrin/tests/update_window_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

using kit_test::Click;
using kit_test::Text;
using kit_test::Visible;
using update_test::Open;
using update_test::Outcome;

namespace {

bool IsSelected(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  auto* option = static_cast<DuiLib::COptionUI*>(wnd->m_PaintManager.FindControl(name));
  return option && option->IsSelected();
}

int Page(DuiLib::WindowImplBase* wnd) {
  auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(wnd->m_PaintManager.FindControl(L"mainSwitch"));
  return tabs ? tabs->GetCurSel() : -1;
}

TEST(UiUpdate, OfferShowsTheVersionAndNotesAndTheNotesResizeTheWindow) {
  testing_support::TempDataRoot root;
  Outcome outcome;
  auto* wnd = Open(&outcome, "https://127.0.0.1:1/setup.exe", false);
  HWND hwnd = wnd->GetHWND();
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"Zorbel1对1-更新");
  EXPECT_EQ(Page(wnd), ui_update::kPageOffer);
  EXPECT_EQ(Text(wnd, L"last_ver"), L"即将更新的版本：v3.2.1.0");
  // The notes' rich edits read their line break back as a paragraph mark.
  EXPECT_EQ(Text(wnd, L"update_log_frontpage"), L"1. 修复了白板卡顿\r2. 新增课堂回放");
  // The offer page and the install page have separate notes controls, and both are filled as soon
  // as the window opens.
  EXPECT_EQ(Text(wnd, L"update_log"), L"1. 修复了白板卡顿\r2. 新增课堂回放");
  EXPECT_TRUE(Visible(wnd, L"skip_version"));
  EXPECT_FALSE(IsSelected(wnd, L"update_check")) << "the layout ticks it; an optional offer starts unticked";
  EXPECT_FALSE(Visible(wnd, L"update_show_frontpage"));
  EXPECT_FALSE(Visible(wnd, L"update_show"));
  SIZE size = kit_test::WindowSize(hwnd);
  EXPECT_EQ(size.cx, 600);
  // The height before the first toggle. Closing the notes later gives 420, not this 426, so the
  // two values are not interchangeable.
  EXPECT_EQ(size.cy, 426);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  EXPECT_TRUE(testing_support::MatchesReferencePng(hwnd, kit_test::DataPath("ui_update_offer.png")));

  // The reference for both turns: the left and top edges must stay put, so the window grows and
  // shrinks only at its bottom.
  RECT before{};
  GetWindowRect(hwnd, &before);
  // The same button opens the notes on turn 0 and closes them on turn 1.
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    ASSERT_TRUE(Click(wnd, L"extend_option_frontpage"));
    RECT r{};
    GetWindowRect(hwnd, &r);
    bool open = turn == 0;
    EXPECT_EQ(r.bottom - r.top, open ? 540 : 420);
    EXPECT_EQ(r.left, before.left);
    EXPECT_EQ(r.top, before.top);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(Visible(wnd, L"update_show_frontpage"), open);
    if (open) {
      ASSERT_TRUE(kit_test::WaitPainted(hwnd));
      EXPECT_TRUE(testing_support::MatchesReferencePng(hwnd, kit_test::DataPath("ui_update_offer_notes.png")));
    }
  }
  ASSERT_TRUE(kit_test::PostClick(wnd, L"btnMin1"));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return IsIconic(hwnd) != FALSE; }));
  DestroyWindow(hwnd);
  EXPECT_TRUE(outcome.deleted);
}

TEST(UiUpdate, ClosingWritesTheSkippedVersionOnlyForATickedOptionalOffer) {
  testing_support::TempDataRoot root;
  struct Case {
    const char* name;
    bool forced;
    bool tick;
    const wchar_t* close;
    std::string stored;
  } cases[] = {
      {"optional, ticked, 退出", false, true, L"btnClose1", "3.2.1.0"},
      {"optional, ticked, close", false, true, L"btnCancel", "3.2.1.0"},
      {"optional, unticked", false, false, L"btnClose1", ""},
      {"forced", true, false, L"btnCancel", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSkippedVersion("");
    Outcome outcome;
    report_test::LogLines log("ui_update.cpp");
    auto* wnd = Open(&outcome, "https://127.0.0.1:1/setup.exe", c.forced);
    EXPECT_EQ(Visible(wnd, L"skip_version"), !c.forced);
    if (c.tick) {
      ASSERT_TRUE(Click(wnd, L"update_check"));
    }
    // A forced offer hides the option but leaves the layout's tick in place, so it reads as
    // selected here while nothing may be stored below. The tick alone therefore must not decide
    // the write; whether the offer is forced counts too.
    EXPECT_EQ(IsSelected(wnd, L"update_check"), c.tick || c.forced);
    ASSERT_TRUE(kit_test::PostClick(wnd, c.close));
    EXPECT_TRUE(testing_support::PumpUntil([&] { return outcome.deleted; }));
    EXPECT_EQ(outcome.closed_with, ui_update::kClosed);
    EXPECT_EQ(ReadSkippedVersion(), c.stored);
    // The log line goes with the write: one when a version is stored, none otherwise. The
    // collector is made anew for each case, so counts do not add up across cases.
    EXPECT_EQ(log.Starting("Skip Version: 3.2.1.0").size(), c.stored.empty() ? 0u : 1u);
  }
}

TEST(UiUpdate, AnHttpInstallerAddressIsRefusedWithTheFailureBox) {
  testing_support::TempDataRoot root;
  // Shared by both cases, so the hit count read after the loop covers the two refusals together.
  testing_support::DevServer server;
  const std::string path = "/files/size/64";
  struct Case {
    const wchar_t* box_click;
    std::string reference;
  } cases[] = {{L"btnCancle", "ui_download_state.png"}, {L"btnClose", ""}};
  for (const Case& c : cases) {
    Outcome outcome;
    // Both buttons have to give up: one box and then a closed window, with no second attempt.
    outcome.box_clicks = {c.box_click};
    outcome.box_reference = c.reference;
    report_test::LogLines log("ui_update.cpp");
    // base_url() is the plain http address, unlike the https_base_url() used by the download
    // tests.
    auto* wnd = Open(&outcome, server.base_url() + path, false);
    ASSERT_TRUE(Click(wnd, L"btnUpdate"));
    EXPECT_TRUE(testing_support::PumpUntil([&] { return outcome.deleted; }));
    EXPECT_EQ(outcome.boxes, 1);
    EXPECT_EQ(outcome.closed_with, ui_update::kClosed);
    EXPECT_EQ(log.Starting("installer address refused").size(), 1u);
  }
  std::string hits;
  ASSERT_EQ(server.Get("/_test/files/hits?path=" + path, &hits), 200);
  EXPECT_EQ(hits, "0") << "nothing was asked for";
}

TEST(UiUpdate, AProgressReportWithoutATotalIsOnlyLogged) {
  testing_support::TempDataRoot root;
  Outcome outcome;
  auto* wnd = Open(&outcome, "https://127.0.0.1:1/setup.exe", false);
  report_test::LogLines log("ui_update.cpp");
  // Called directly with a total of 0 and 5 bytes done, from which no percentage can be worked
  // out.
  wnd->OnDownloadProgress(0, 5, 0, "https://127.0.0.1:1/setup.exe", "");
  MSG msg;
  // Looks only for the progress message and leaves the queue as it is. Nothing is pumped between
  // the call and this check, so a posted report would still be found.
  EXPECT_FALSE(PeekMessage(&msg, wnd->GetHWND(), ui_update::kDownloadMessage, ui_update::kDownloadMessage, PM_NOREMOVE));
  EXPECT_EQ(log.Starting("toal=0,cur=5").size(), 1u);
  // Queued records are freed with the window.
  wnd->OnDownloadProgress(3, 1, 0, "", "");
  wnd->OnDownloadProgress(3, 2, 0, "", "");
  // Destroyed without pumping, so the reports of 1 and 2 out of 3 are still waiting when the
  // window goes.
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(outcome.deleted);
}

}  // namespace
