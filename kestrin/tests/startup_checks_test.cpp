// The start-up version check against the stand-in's "/checkVersion", and
// the clock check against chosen local times.
#include "StartupChecks.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "utils/config_ini.h"
#include "windows/ui_update.h"

namespace {

// Runs the start-up checks end to end. The version check asks a local server whose reply the test
// sets case by case, and hands any offer to a callback that either opens the real update window
// and clicks it or merely reports an answer. The callback fills Shown through a pointer, so the
// test sees how often a window was asked for and with what offer. The global ServerTimeStamp links
// the two checks: the version check stores it and the clock check reads it, so cases set it before
// they run.
struct Shown {
  int count = 0;
  VersionOffer offer;
};

// The real window, closed with `button` once it runs modally.
ShowUpdateWindow ClickInWindow(Shown* shown, const wchar_t* button) {
  // The lambda keeps only the pointer, so the Shown it points to must outlive the returned
  // function.
  return [shown, button](const VersionOffer& offer) -> UINT {
    ++shown->count;
    shown->offer = offer;
    auto* wnd = new ui_update(offer.version, offer.notes, offer.url, offer.forced);
    if (!wnd->Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0)) return 999;
    wnd->CenterWindow();
    // Posted before ShowModal because that call blocks in its own message loop. The queued click
    // is handled inside the loop and ends it.
    EXPECT_TRUE(kit_test::PostClick(wnd, button));
    return wnd->ShowModal();
  };
}

// A window that reports the installer started.
ShowUpdateWindow Taken(Shown* shown) {
  // Opens no window, so a case using it tests only how the check treats this return code.
  return [shown](const VersionOffer& offer) -> UINT {
    ++shown->count;
    shown->offer = offer;
    return ui_update::kInstallerStarted;
  };
}

std::string Update(const std::string& version, int forced) {
  return R"({"success":true,"time_stamp":1700000100,"data":{"new":1,"last_version":")" + version +
         R"(","update_info":"修复了若干问题\n提升稳定性","app_url":"https://127.0.0.1/kestrin_setup.exe","forced_update":)" +
         std::to_string(forced) + "}}";
}

TEST(CheckVersionAtStartup, EachReplyTakesItsPath) {
  // Holds only while nothing earlier in the process has stored a stamp. The literal also pins the
  // value of kNoServerTimeStamp, which the cases reset to.
  EXPECT_EQ(ServerTimeStamp, -10000) << "before any check";
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  SetHttpBaseUrl(server.base_url());

  struct Case {
    const char* name;
    std::string reply;
    std::string skipped;  // [SkipVersion] before the check
    bool window_takes;    // the window reports the installer started
    bool expected;
    // The global's value after the check; -10000 means the reply's stamp was not taken.
    int64_t time_stamp;
    std::vector<std::string> logs;  // the outcome lines logged, each once
    // How often the callback runs. The offer, and with it the forced field, is compared only when
    // this is not zero.
    int shown;
    bool forced;
  };
  const std::string kUpdateNotes = "修复了若干问题\n提升稳定性";
  std::vector<Case> cases = {
      {"not JSON", "<html>busy</html>", "", false, false, -10000, {"err update"}, 0, false},
      {"empty reply", "", "", false, false, -10000, {"err update"}, 0, false},
      {"success false", R"({"success":false,"time_stamp":1700000000})", "", false, false, -10000, {}, 0, false},
      {"success as text", R"({"success":"true","time_stamp":1700000000})", "", false, false, -10000, {}, 0, false},
      {"no update", R"({"success":true,"time_stamp":1700000000,"data":{"new":0}})", "", false, false, 1700000000,
       {"not need update"}, 0, false},
      {"new as text", R"({"success":true,"time_stamp":1700000001,"data":{"new":"1","last_version":"3.2.1.0"}})",
       "", false, false, 1700000001, {"not need update"}, 0, false},
      {"huge time stamp", R"({"success":true,"time_stamp":1e30,"data":{"new":0}})", "", false, false, -10000,
       {"not need update"}, 0, false},
      {"64-bit time stamp", R"({"success":true,"time_stamp":4102444800,"data":{"new":0}})", "", false, false,
       4102444800, {"not need update"}, 0, false},
      {"three-part version", R"({"success":true,"time_stamp":1700000002,"data":{"new":1,"last_version":"3.2.1"}})",
       "", false, false, 1700000002, {"err version string!3.2.1"}, 0, false},
      {"numeric version", R"({"success":true,"time_stamp":1700000003,"data":{"new":1,"last_version":3210}})", "",
       false, false, 1700000003, {"err version string!"}, 0, false},
      {"skipped version", Update("3.2.1.0", 0), "3.2.1.0", false, false, 1700000100,
       {"Unforced Update", "Skip This Version : 3.2.1.0"}, 0, false},
      {"optional closed", Update("3.2.1.0", 0), "3.2.0.0", false, false, 1700000100, {"Unforced Update"}, 1, false},
      {"optional taken", Update("3.2.1.0", 0), "", true, true, 1700000100, {"Unforced Update"}, 1, false},
      {"forced closed", Update("3.2.1.0", 1), "3.2.1.0", false, true, 1700000100, {"Forced Update"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset, a case that stores no stamp would find the one left by the case before
    // it.
    ServerTimeStamp = kNoServerTimeStamp;
    WriteSkippedVersion(c.skipped);
    ASSERT_EQ(server.Post("/_test/business/fail?path=/checkVersion&mode=reply", c.reply), 200);
    report_test::LogLines log("StartupChecks.cpp");
    Shown shown;
    // Cases that expect no window also get the clicking callback; it is then not called, and the
    // count stays 0.
    bool result = CheckVersionAtStartup(c.window_takes ? Taken(&shown) : ClickInWindow(&shown, L"btnCancel"));
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(ServerTimeStamp, c.time_stamp);
    EXPECT_EQ(shown.count, c.shown);
    EXPECT_EQ(log.Starting("Check version").size(), 1u);
    for (const char* outcome :
         {"err update", "not need update", "err version string!", "Skip This Version : ", "Forced Update",
          "Unforced Update"}) {
      std::string prefix = outcome;
      bool wanted = false;
      // Compares from the first character, so "Unforced Update" does not count as "Forced Update".
      for (const std::string& line : c.logs) wanted = wanted || line.compare(0, prefix.size(), prefix) == 0;
      EXPECT_EQ(log.Starting(outcome).size(), wanted ? 1u : 0u) << outcome << "\n" << log.All();
    }
    // The loop above matches prefixes only; this also checks the version printed after them, as in
    // "err version string!3.2.1".
    for (const std::string& line : c.logs) EXPECT_EQ(log.Starting(line).size(), 1u) << log.All();
    if (c.shown) {
      EXPECT_EQ(shown.offer.version, "3.2.1.0");
      EXPECT_EQ(shown.offer.notes, kUpdateNotes);
      EXPECT_EQ(shown.offer.url, "https://127.0.0.1/kestrin_setup.exe");
      EXPECT_EQ(shown.offer.forced, c.forced);
      EXPECT_EQ(log.Starting("cur_version=").size(), 1u);
    }
    // The forced window's close writes no skip setting.
    EXPECT_EQ(ReadSkippedVersion(), c.skipped);
  }

  // The stand-in gone: no reply at all.
  server.Stop();
  ServerTimeStamp = kNoServerTimeStamp;
  report_test::LogLines log("StartupChecks.cpp");
  Shown shown;
  // Taken would make the check return true if it were called, so false together with a count of 0
  // shows that no window was asked for.
  EXPECT_FALSE(CheckVersionAtStartup(Taken(&shown)));
  EXPECT_EQ(log.Starting("err update").size(), 1u);
  EXPECT_EQ(ServerTimeStamp, kNoServerTimeStamp);
  EXPECT_EQ(shown.count, 0);
}

SYSTEMTIME Local(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

// Reads the fields as local time, so the stamps match the cases in whatever time zone the test
// runs. March 2026 becomes year 126 and month 2, and -1 lets mktime work out daylight saving
// itself.
int64_t Seconds(const SYSTEMTIME& t) {
  std::tm tm{};
  tm.tm_year = t.wYear - 1900;
  tm.tm_mon = t.wMonth - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(SyncClockWithServer, AgreesWithinTwoMinutesAndCannotSetTheClock) {
  struct Case {
    const char* name;
    SYSTEMTIME local;
    int64_t server;
    int expected;
    bool reads_clock;
  };
  const SYSTEMTIME ten_twenty = Local(2026, 3, 10, 10, 20, 0);
  // The limit is exclusive: 10:20:00 against 10:21:59 is 119 seconds and agrees, against 10:22:00
  // it is 120 and does not. Up to 1550720383 the result is 0 without a look at the clock; one
  // higher is also 0, and only the read count tells the two apart.
  const Case cases[] = {
      {"at the trust threshold", ten_twenty, 1550720383, 0, false},
      {"before it", ten_twenty, 1000, 0, false},
      {"one second later is compared", ten_twenty, 1550720384, 0, true},
      {"10:20:00 and 10:21:59", ten_twenty, Seconds(Local(2026, 3, 10, 10, 21, 59)), 1, true},
      {"10:20:00 and 10:18:01", ten_twenty, Seconds(Local(2026, 3, 10, 10, 18, 1)), 1, true},
      {"10:59:59 and 11:00:00", Local(2026, 3, 10, 10, 59, 59), Seconds(Local(2026, 3, 10, 11, 0, 0)), 1, true},
      {"across midnight", Local(2026, 3, 10, 23, 59, 59), Seconds(Local(2026, 3, 11, 0, 0, 0)), 1, true},
      {"10:20:00 and 10:22:00", ten_twenty, Seconds(Local(2026, 3, 10, 10, 22, 0)), 0, true},
      {"a day apart", ten_twenty, Seconds(Local(2026, 3, 11, 10, 20, 0)), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerTimeStamp = c.server;
    int reads = 0;
    // Cleared so that an error left by an earlier case cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(SyncClockWithServer([&] {
                ++reads;
                return c.local;
              }),
              c.expected);
    EXPECT_EQ(reads, c.reads_clock ? 1 : 0);
    // A disagreeing clock is refused as for a standard user.
    if (c.reads_clock && c.expected == 0) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    }
  }

  // The computer's own clock.
  ServerTimeStamp = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(SyncClockWithServer(), 1);
  ServerTimeStamp -= 3600;
  EXPECT_EQ(SyncClockWithServer(), 0);
  // The global outlives this test, and the version test expects the unset value if it runs
  // afterwards.
  ServerTimeStamp = kNoServerTimeStamp;
}

}  // namespace
