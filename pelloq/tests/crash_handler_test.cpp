/*
 * Crashes a forked child for real, since the crash ends the process, and lets the parent read the
 * report left in a temporary folder. A second part posts such a report to a local test server and
 * checks what arrives and that it goes out once. The parent finds a dump by rebuilding its name
 * from the clock, and as names carry only the minute, both crashing tests allow for the minute
 * turning.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "CTrackImpl.h"
#include "CrashHandler.h"
#include "test_util.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

using pelloq_test::ParseJson;
using pelloq_test::ReadAll;
using pelloq_test::WaitFor;
using pelloq_test::WriteAll;

// Not inlined, so the walk has a frame of its own to find.
__attribute__((noinline)) void CrashHere(volatile int* target) { *target = 7; }

// Forks a child that installs the handler, points it at the folder and
// crashes; returns the child's wait status.
int CrashInChild(const std::string& folder) {
  pid_t pid = fork();
  if (pid == 0) {
    Kavmo::InstallCrashHandler(Kavmo::CrashSettings());
    Kavmo::SetCrashFolder(folder);
    // An unreadable page rather than null, which the sanitizers catch first.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    CrashHere(static_cast<volatile int*>(page));
    // Reached only if the write did not fault; status 0 is what the caller reads as no crash.
    // _exit keeps the child from running the exit handlers it inherited from the test program.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Builds the expected name apart from the code under test. tm_year counts from 1900 and tm_mon
// from 0, hence the two additions.
std::string DumpNameNow() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char name[64];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d-%02d.dump", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  return name;
}

TEST(CrashHandler, DumpNamesFollowTheLocalMinute) {
  char name[64];
  // The last field, 59 seconds, must not show in the name or round the minute up.
  ASSERT_TRUE(Kavmo::FormatCrashDumpName(name, sizeof name, {2024, 3, 4, 9, 5, 59}));
  EXPECT_STREQ(name, "2024-03-04-09-05.dump");
  // A three-digit year is padded to four, which keeps every part at its fixed place.
  ASSERT_TRUE(Kavmo::FormatCrashDumpName(name, sizeof name, {987, 12, 31, 23, 0, 0}));
  EXPECT_STREQ(name, "0987-12-31-23-00.dump");
  // The name takes 21 characters and a terminator, so 10 bytes must be refused rather than filled
  // with a cut name.
  EXPECT_FALSE(Kavmo::FormatCrashDumpName(name, 10, {2024, 3, 4, 9, 5, 0}));
}

TEST(CrashHandler, ACrashWritesItsReportAndTheProcessStillEnds) {
  testing_support::TempDataRoot root;
  // The same minute gives the same name: the second crash replaces the first.
  std::string expected;
  std::string before;
  int status = 0;
  // If the minute turns during the crash, the report may land beside the planted file instead of
  // on it. An equal name before and after proves the minute held; otherwise the round is repeated,
  // three times at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    before = DumpNameNow();
    // The planted file is far longer than a report, so appending or overwriting without truncation
    // would leave at least 200000 bytes and fail the size check below.
    WriteAll(root.path() + "/" + before, std::string(200000, 'o'));
    status = CrashInChild(root.path());
    if (DumpNameNow() == before) break;
  }
  // Death by signal and a nonzero exit code both pass; only a normal exit with 0 fails.
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the crash must still end the process";

  std::string report = ReadAll(root.path() + "/" + before);
  ASSERT_FALSE(report.empty());
  EXPECT_LT(report.size(), 200000u) << "replaced, not appended to";
  const std::string head = report.substr(0, 3000);
  // rfind with position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(report.rfind("Unhandled exception: b\r\nFault address: ", 0), 0u) << head;
  EXPECT_NE(report.find("Signal: SIGSEGV, code 2, data address "), std::string::npos) << head;
  EXPECT_NE(report.find("Windows version: "), std::string::npos);
  EXPECT_NE(report.find("\r\nCPU: "), std::string::npos);
  EXPECT_NE(report.find(" (Crashed)\r\nStack    EIP      Arg0     Arg1     Arg2     Arg3     Address\r\n"),
            std::string::npos);
  // The faulting frame and its caller are both in this test program.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  size_t frames = 0;
  // Counts stack lines that name this program; searching on from at + 1 moves past the match just
  // found.
  for (size_t at = report.find(self + "!0x"); at != std::string::npos; at = report.find(self + "!0x", at + 1)) {
    ++frames;
  }
  EXPECT_GE(frames, 2u) << head;
  EXPECT_NE(report.find("\r\nLoaded modules:\r\nBase Address      Module\r\n"), std::string::npos);
  EXPECT_NE(report.find("libc.so"), std::string::npos);
  EXPECT_NE(report.find("\r\nRegisters:\r\nRIP "), std::string::npos);
}

TEST(CrashHandler, ReportsArePostedOnceAtTheNextStart) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  CrashInChild(root.path());
  std::string name = DumpNameNow();
  if (!std::filesystem::exists(root.path() + "/" + name)) {
    // The minute turned during the crash.
    for (const auto& e : std::filesystem::directory_iterator(root.path())) name = e.path().filename().string();
  }
  std::string report = ReadAll(root.path() + "/" + name);
  ASSERT_FALSE(report.empty());

  Kavmo::UploaderSettings settings;
  settings.tracking_url = server.base_url() + "/tracking";
  Kavmo::CTrackImpl track;
  track.SetSettings(settings);
  track.SetEnvironment(2);
  // Hands the whole report to the tracker as crash_info; the result of TrackNow tells
  // PostCrashReports whether the post worked.
  auto post = [&](const std::string& text, const std::string&) {
    Kavmo::TrackDetail detail;
    detail.crash_info = text;
    return track.TrackNow(detail);
  };
  std::vector<std::string> posted;
  // The wrapper notes which dump each call was for, then posts as usual.
  EXPECT_EQ(Kavmo::PostCrashReports(root.path(), [&](const std::string& text, const std::string& dump) {
              posted.push_back(dump);
              return post(text, dump);
            }),
            1);
  EXPECT_EQ(posted, std::vector<std::string>{name});
  EXPECT_TRUE(std::filesystem::exists(root.path() + "/" + name + ".posted"));

  std::string body;
  ASSERT_EQ(server.Get("/_test/tracking/events", &body), 200);
  Json::Value events = ParseJson(body)["events"];
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["body"]["step"].asInt(), 702);
  EXPECT_EQ(events[0]["body"]["code"].asInt(), 1);
  // The report must survive the trip through JSON unchanged, line ends included.
  EXPECT_EQ(events[0]["body"]["mark"]["crash_info"].asString(), report);
  EXPECT_EQ(events[0]["body"]["mark"]["phone_number"].asString(), "");

  // Not again, and a failed post is not retried either.
  EXPECT_EQ(Kavmo::PostCrashReports(root.path(), post), 0);
  // The first dump has been dealt with, so the counts below concern this new one alone.
  WriteAll(root.path() + "/2024-01-01-00-00.dump", "report");
  // Nothing is expected to listen on port 1, so the post fails. The result is still 1 because it
  // counts reports tried, not delivered; the next call finds none left.
  settings.tracking_url = "http://127.0.0.1:1";
  track.SetSettings(settings);
  EXPECT_EQ(Kavmo::PostCrashReports(root.path(), post), 1);
  EXPECT_EQ(Kavmo::PostCrashReports(root.path(), post), 0);
}

}  // namespace
