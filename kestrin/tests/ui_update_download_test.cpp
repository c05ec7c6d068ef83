// The update window's download over the stand-in's https listener: progress,
// the install page, the installer run, failures with new attempts, and a
// close in the middle of a download.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/report_test_support.h"
#include "kestrin/tests/update_window_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

using kit_test::Click;
using kit_test::Text;
using kit_test::Visible;
using update_test::Open;
using update_test::Outcome;
namespace fs = std::filesystem;

namespace {

// Drives a real update window by clicks and pumped messages, and judges it by its pages and texts,
// by the files on disk and by the Outcome its test subclass fills in. The fixture writes the
// served files, starts the server and then sets KESTRIN_CA_FILE to that server's authority, so
// windows are opened only after SetUp. The tests click btnUpdate, pump until a page, a text or the
// window's deletion shows up, and then check the installer path. The Outcome has to outlive the
// window, whose destructor writes to it.
int Page(DuiLib::WindowImplBase* wnd) {
  auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(wnd->m_PaintManager.FindControl(L"mainSwitch"));
  return tabs ? tabs->GetCurSel() : -1;
}

int Bar(DuiLib::WindowImplBase* wnd) {
  auto* bar = static_cast<DuiLib::CProgressUI*>(wnd->m_PaintManager.FindControl(L"progress"));
  return bar ? bar->GetValue() : -1;
}

// The stand-in over https with an installer among its static files, and
// every libcurl client trusting its authority.
class UpdateDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string serve = root_.path() + "/serve";
    fs::create_directories(serve + "/www");
    // Records that it ran, beside itself.
    std::ofstream(serve + "/www/installer.sh") << "#!/bin/sh\necho ran > \"$0.ran\"\n";
    std::ofstream(serve + "/www/index.html") << "<html></html>";
    testing_support::DevServer::Options options;
    options.root = serve;
    options.https = true;
    server_ = std::make_unique<testing_support::DevServer>(options);
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. had_ca_ keeps "unset" apart from "set but empty", so TearDown can restore either.
    const char* previous = std::getenv("KESTRIN_CA_FILE");
    had_ca_ = previous != nullptr;
    if (previous) previous_ca_ = previous;
    setenv("KESTRIN_CA_FILE", server_->ca_file().c_str(), 1);
    update_dir_ = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/update/"));
  }
  void TearDown() override {
    if (had_ca_) setenv("KESTRIN_CA_FILE", previous_ca_.c_str(), 1);
    else unsetenv("KESTRIN_CA_FILE");
  }
  std::string Url(const std::string& path) const { return server_->https_base_url() + path; }
  // "<update folder><tick>_<name>"
  void ExpectTickName(const std::string& path, const std::string& name) const {
    // An ASSERT here ends only this helper, not the calling test.
    ASSERT_EQ(path.compare(0, update_dir_.size(), update_dir_), 0) << path;
    std::string rest = path.substr(update_dir_.size());
    size_t underscore = rest.find('_');
    ASSERT_NE(underscore, std::string::npos) << path;
    EXPECT_GT(underscore, 0u);
    // Together with the check above, this means one or more digits and nothing else before the
    // first underscore. For "123_installer.sh" both positions are 3; for "12a_x" they are 2 and 3,
    // and the check fails. Later underscores belong to the name.
    EXPECT_EQ(rest.find_first_not_of("0123456789"), underscore) << path;
    EXPECT_EQ(rest.substr(underscore + 1), name);
  }

  // Declared before server_, so it is destroyed after it: the server goes first, then the folder
  // it serves from.
  testing_support::TempDataRoot root_;
  std::unique_ptr<testing_support::DevServer> server_;
  // Ends with its slash, so what follows it in an installer path starts at the tick.
  std::string update_dir_;
  bool had_ca_ = false;
  std::string previous_ca_;
};

TEST_F(UpdateDownload, ProgressThenTheInstallPage) {
  // The expected name is all that follows the last slash, query included; the root address
  // therefore gives an empty name and a path ending in the underscore. An empty reference also
  // turns off the checks that only the slow download can meet.
  struct Case {
    std::string path;
    std::string file_name;
    std::string progress_reference;  // taken at 33%
    std::string install_reference;
  } cases[] = {
      {"/files/slow/3?chunk=1&delay_ms=300", "3?chunk=1&delay_ms=300", "ui_update_progress.png",
       "ui_update_install.png"},
      {"/", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome outcome;
    auto* wnd = Open(&outcome, Url(c.path), false);
    HWND hwnd = wnd->GetHWND();
    // Opens the notes first, so that the click on btnUpdate also has to bring the height back from
    // 540 to 420.
    ASSERT_TRUE(Click(wnd, L"extend_option_frontpage"));
    EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 540);
    ASSERT_TRUE(Click(wnd, L"btnUpdate"));
    EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 420);
    EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 600);
    // A small page can be whole before the click returns: only the slow one
    // is sure to be seen in progress.
    if (!c.progress_reference.empty()) {
      EXPECT_EQ(Page(wnd), ui_update::kPageProgress);
    }
    std::set<std::wstring> seen;
    bool bar_at_33 = false;
    EXPECT_TRUE(testing_support::PumpUntil(
        [&] {
          std::wstring text = Text(wnd, L"progress_text");
          // The predicate runs many times; insert().second is true only for the first sighting, so
          // the picture is taken once. One byte of three gives 100 / 3 = 33.
          if (text == L"33%" && seen.insert(text).second) {
            // Read in the same pass as the text, before another progress message can move the bar.
            bar_at_33 = Bar(wnd) == 33;
            if (!c.progress_reference.empty()) {
              EXPECT_TRUE(kit_test::WaitPainted(hwnd));
              EXPECT_TRUE(testing_support::MatchesReferencePng(hwnd, kit_test::DataPath(c.progress_reference)));
            }
          }
          seen.insert(text);
          return Page(wnd) == ui_update::kPageInstall;
        },
        std::chrono::seconds(20)));
    if (!c.progress_reference.empty()) {
      EXPECT_TRUE(seen.count(L"33%"));
      EXPECT_TRUE(bar_at_33);
    }
    ExpectTickName(wnd->installer_path(), c.file_name);
    EXPECT_TRUE(fs::exists(wnd->installer_path()));
    if (!c.install_reference.empty()) {
      EXPECT_EQ(fs::file_size(wnd->installer_path()), 3u);
      ASSERT_TRUE(kit_test::WaitPainted(hwnd));
      EXPECT_TRUE(testing_support::MatchesReferencePng(hwnd, kit_test::DataPath(c.install_reference)));
      // The install page's notes.
      ASSERT_TRUE(Click(wnd, L"extend_option"));
      EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 540);
      EXPECT_TRUE(Visible(wnd, L"update_show"));
      ASSERT_TRUE(Click(wnd, L"extend_option"));
      EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 420);
      EXPECT_FALSE(Visible(wnd, L"update_show"));
      // Three bytes of data are no program: logged, and the window stays.
      report_test::LogLines log("ui_update.cpp");
      ASSERT_TRUE(Click(wnd, L"btnInstall"));
      EXPECT_EQ(log.Starting("start install process err:").size(), 1u) << log.All();
      EXPECT_TRUE(IsWindow(hwnd));
      // Still the initial value, so OnClose has not run.
      EXPECT_EQ(outcome.closed_with, 0u);
    }
    // Destroys the window directly, without a close request; deletion is checked with no pumping
    // in between, so it has to happen inside this call.
    DestroyWindow(hwnd);
    EXPECT_TRUE(outcome.deleted);
  }
}

TEST_F(UpdateDownload, TheInstallerRunsForTheUserAloneAndTheWindowClosesWithOne) {
  Outcome outcome;
  auto* wnd = Open(&outcome, Url("/installer.sh"), true);
  ASSERT_TRUE(Click(wnd, L"btnUpdate"));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return Page(wnd) == ui_update::kPageInstall; }));
  // Kept as a copy because the window deletes itself after the install click, and the path is
  // still needed then.
  std::string path = wnd->installer_path();
  ExpectTickName(path, "installer.sh");
  ASSERT_TRUE(Click(wnd, L"btnInstall"));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return outcome.deleted; }));
  EXPECT_EQ(outcome.closed_with, ui_update::kInstallerStarted);
  // Mode 0700: the owner needs the execute bit to start the script, and group and others get
  // nothing.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
  // The script runs in its own process and may write its marker after the window has gone, so this
  // waits instead of checking once.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return fs::exists(path + ".ran"); }));
}

TEST_F(UpdateDownload, AFailedDownloadIsTriedAgainUnderANewNameOrGivenUp) {
  Outcome outcome;
  // Two retries and then giving up make three attempts, and so three boxes and three recorded
  // paths.
  outcome.box_clicks = {L"btnOK", L"btnOK", L"btnCancle"};
  auto* wnd = Open(&outcome, Url("/files/status/404"), false);
  ASSERT_TRUE(Click(wnd, L"btnUpdate"));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return outcome.deleted; }, std::chrono::seconds(20)));
  EXPECT_EQ(outcome.boxes, 3);
  EXPECT_EQ(outcome.closed_with, ui_update::kClosed);
  ASSERT_EQ(outcome.paths_at_failure.size(), 3u);
  // A set drops duplicates, so a size of 3 proves that no two attempts shared a path.
  std::set<std::string> distinct(outcome.paths_at_failure.begin(), outcome.paths_at_failure.end());
  EXPECT_EQ(distinct.size(), 3u) << "each attempt under a new tick";
  for (const std::string& path : outcome.paths_at_failure) {
    ExpectTickName(path, "404");
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST_F(UpdateDownload, ClosingMidDownloadStopsItAndFreesEveryRecord) {
  Outcome outcome;
  // 400 single bytes at 10 ms each take about four seconds, which leaves time to close in the
  // middle. The text first changes from 0% to 1% at byte 4.
  auto* wnd = Open(&outcome, Url("/files/slow/400?chunk=1&delay_ms=10"), false);
  ASSERT_TRUE(Click(wnd, L"btnUpdate"));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return Text(wnd, L"progress_text") != L"0%"; }));
  // Taken before the click, since wnd must not be used once the window has deleted itself.
  std::string path = wnd->installer_path();
  ASSERT_TRUE(kit_test::PostClick(wnd, L"btnCancel"));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return outcome.deleted; }));
  EXPECT_EQ(outcome.closed_with, ui_update::kClosed);
  EXPECT_FALSE(fs::exists(path)) << "an aborted download leaves no file";
}

}  // namespace
