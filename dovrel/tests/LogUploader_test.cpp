/*
 * Runs the uploader against a local development server and checks what arrives there, which
 * headers it carries and what stays pending in the upload records. The fixture gives each test a
 * fresh data folder, while the server and its list of received uploads last for the whole suite,
 * so tests count only from the mark taken in SetUp. Tests put files and user rows in place, call
 * Configure, then run single rounds or RunUploadRounds. The last tests check the name filter and
 * the masking functions without the fixture.
 */
#include "LogUploader.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <windows.h>

#include "common/version_util.h"
#include "drelv.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DevServer;

constexpr char kRunId[] = "{0A1B2C3D-0000-4000-8000-00000000000F}";
// Both names have the form of finished backup copies, tick and "_v2" included; without that the
// scan would pass over them.
constexpr char kClientLog[] = "tvrjorvo.host.user.log.INFO.20240101-120000.77_5_v2.txt";
constexpr char kZip[] = "dump_5_v2.zip";

void WriteAll(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Parse errors stay in a local string, so a malformed reply shows up only through the checks made
// on the returned value.
Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::parseFromStream(builder, in, &root, &errors);
  return root;
}

std::string Today() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%d%02d%02d", now.wYear, now.wMonth, now.wDay);
  return text;
}

class LogUploaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<DevServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // Set before a test makes its uploader, so that uploads go to the suite's server.
    setenv("DRELV_UPLOAD_URL", (server_->base_url() + "/sdkLogUpload").c_str(), 1);
    backup_root_ = root_.path() + "/tvrjorvo_st/logsbak/";
    // A sibling of logsbak. The uploader is told only the backup root and has to find this folder
    // from it.
    class_info_ = root_.path() + "/tvrjorvo_st/classinfo/";
    fs::create_directories(RunFolder());
    // The server still holds what earlier tests sent; this mark separates their uploads from the
    // ones to come.
    seen_ = Received().size();
  }
  void TearDown() override {
    // Runs after the test body, when the uploader local to it has already been destroyed.
    destroy_upload_sdk();
    unsetenv("DRELV_UPLOAD_URL");
  }

  fs::path RunFolder() const { return fs::path(backup_root_) / kRunId; }
  void AddFile(const std::string& name, const std::string& content = "log text") {
    WriteAll(RunFolder() / name, content);
  }
  // Call it as the last step before a round. A failed ASSERT here leaves only this helper, so the
  // test goes on with an uploader that isn't ready.
  void Configure(LogUploader& uploader) {
    uploader.SetEnv("qa");
    uploader.SetVer("3.6.2.15");
    uploader.SetKey("student_pc");
    ASSERT_TRUE(uploader.Init(backup_root_, kRunId));
  }
  // Writes the row with its own SQL, as the main program would, and not through the uploader's
  // classes. The order of calls matters: the uploader goes by the first row added.
  void AddUser(const std::string& name, const std::string& class_id, const std::string& phone,
               const std::string& uid) {
    fs::create_directories(class_info_);
    CppSQLite3DB db;
    db.open((class_info_ + "user_state").c_str());
    if (!db.tableExists("class_state_table"))
      db.execDML(
          "create table class_state_table (user_name varchar(512) not null, class_id varchar(512) not null, "
          "phone_no varchar(512) not null, user_id varchar(512) not null)");
    CppSQLite3Statement stmt = db.compileStatement("insert into class_state_table values (?, ?, ?, ?)");
    stmt.bind(1, name);
    stmt.bind(2, class_id);
    stmt.bind(3, phone);
    stmt.bind(4, uid);
    stmt.execDML();
  }
  static Json::Value Received() {
    std::string body;
    server_->Get("/_test/drelv/received", &body);
    return ParseJson(body);
  }
  // What arrived since the test started, by file name.
  std::map<std::string, Json::Value> NewArrivals() const {
    Json::Value all = Received();
    std::map<std::string, Json::Value> out;
    // Two uploads of one file would fall together under its name here; NewArrivalCount is the one
    // that shows a repeat.
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(seen_); i < all.size(); ++i)
      out[all[i]["file_name"].asString()] = all[i];
    return out;
  }
  size_t NewArrivalCount() const { return Received().size() - seen_; }
  // Makes the server answer the next `count` uploads with 503. Refused uploads don't appear in the
  // received list, so they add nothing to NewArrivalCount.
  static void Refuse(int count) {
    server_->Post("/_test/drelv/reply?status=503&count=" + std::to_string(count), "{\"code\":503}");
  }

  static std::unique_ptr<DevServer> server_;
  testing_support::TempDataRoot root_;
  std::string backup_root_;
  std::string class_info_;
  size_t seen_ = 0;
};

std::unique_ptr<DevServer> LogUploaderTest::server_;

TEST_F(LogUploaderTest, WithoutAUserRowTheHeadersCarryTheStandIns) {
  AddFile(kClientLog);
  AddFile(kZip, "PK");
  AddFile("tvrjorvo.host.user.log.INFO.20240101-120000.77.txt");  // not one of our copies
  AddFile("jorvoreporter2.host.user.log.INFO.20240101-120000.78_5_v2.txt");  // our own log
  LogUploader uploader;
  Configure(uploader);

  const long long before = std::time(nullptr);
  // The date is taken on both sides of the round, since it may run across midnight; the order id
  // may carry either day.
  const std::string day_before = Today();
  uploader.UploadRound();
  const std::string day_after = Today();
  const long long after = std::time(nullptr);

  auto arrivals = NewArrivals();
  ASSERT_EQ(2u, arrivals.size());
  ASSERT_EQ(1u, arrivals.count(kClientLog));
  ASSERT_EQ(1u, arrivals.count(kZip));
  EXPECT_EQ("4", arrivals[kClientLog]["headers"]["X-File-Type"].asString());
  EXPECT_EQ("11", arrivals[kZip]["headers"]["X-File-Type"].asString());

  const Json::Value& h = arrivals[kClientLog]["headers"];
  const std::string order_id = h["X-Key-Order-Id"].asString();
  EXPECT_TRUE(order_id == "88888888" + day_before || order_id == "88888888" + day_after) << order_id;
  const std::pair<const char*, std::string> expected[] = {
      {"X-Key-Biz", "1v1_course"},     {"X-Key-Uid", "88888888"},         {"X-Key-Telephone", "88888888"},
      {"X-Tavrin-Uid", "88888888"},    {"X-Tavrin-Platform", "pc"},       {"X-Tavrin-Key", "student_pc"},
      {"X-Tavrin-V1", "88888888"},     {"X-Tavrin-V2", "qa"},             {"X-Tavrin-User-Name", "88888888"},
      {"X-Tavrin-Os", GetWindowsVersionName()}, {"X-Tavrin-App", "3.6.2.15"}, {"Forward-Service-Name", "default"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(value, h[name].asString()) << name;
  const long long created = std::stoll(h["X-Tavrin-Create-Time"].asString());
  EXPECT_LE(before, created);
  EXPECT_GE(after, created);

  // Only the two copies were ever recorded, and both are done.
  CppSQLite3Query rows = uploader.UploadRecords().Database().execQuery("select count(*) as n from record_table");
  EXPECT_EQ(2, rows.getIntField("n"));
  EXPECT_EQ(0, uploader.UploadRecords().CountPending());
}

TEST_F(LogUploaderTest, TheSignedInUserNamesTheUpload) {
  // Before a course is entered the class id is the phone number and a date.
  AddUser("张三", "1381234567820240101", "13812345678", "1001");
  // A second row that must not be used: the headers below all come from the first.
  AddUser("other", "course-1", "13900000000", "2002");
  AddFile(kClientLog);
  LogUploader uploader;
  Configure(uploader);
  ::testing::internal::CaptureStderr();
  uploader.UploadRound();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The log names the user, never the whole phone number, not even in the class id.
  EXPECT_NE(std::string::npos, log.find("prepare to upload : ")) << log;
  // The phone number's eleven digits become seven stars and 5678. The class id starts with the
  // same eleven digits, so it is masked alike and keeps its date, 20240101.
  EXPECT_NE(std::string::npos, log.find("class_id: *******567820240101 phone_no: *******5678")) << log;
  EXPECT_EQ(std::string::npos, log.find("13812345678")) << log;

  auto arrivals = NewArrivals();
  ASSERT_EQ(1u, arrivals.count(kClientLog));
  const Json::Value& h = arrivals[kClientLog]["headers"];
  EXPECT_EQ("1381234567820240101", h["X-Key-Order-Id"].asString());
  EXPECT_EQ("1001", h["X-Key-Uid"].asString());
  EXPECT_EQ("1001", h["X-Tavrin-Uid"].asString());
  EXPECT_EQ("13812345678", h["X-Key-Telephone"].asString());
  EXPECT_EQ("13812345678", h["X-Tavrin-V1"].asString());
  EXPECT_EQ("张三", h["X-Tavrin-User-Name"].asString());
}

// An empty user id replaces the phone number and the name as well, although the row has both. Only
// the class id is still taken from the row.
TEST_F(LogUploaderTest, AUserWithoutIdIsSentAsTheStandIn) {
  AddUser("someone", "course-5", "13812345678", "");
  AddFile(kClientLog);
  LogUploader uploader;
  Configure(uploader);
  uploader.UploadRound();
  auto arrivals = NewArrivals();
  ASSERT_EQ(1u, arrivals.count(kClientLog));
  const Json::Value& h = arrivals[kClientLog]["headers"];
  EXPECT_EQ("course-5", h["X-Key-Order-Id"].asString());
  EXPECT_EQ("88888888", h["X-Key-Uid"].asString());
  EXPECT_EQ("88888888", h["X-Key-Telephone"].asString());
  EXPECT_EQ("88888888", h["X-Tavrin-User-Name"].asString());
}

TEST_F(LogUploaderTest, ARecordWhoseFileHasGoneIsDoneWithoutAnUpload) {
  LogUploader uploader;
  Configure(uploader);
  ASSERT_TRUE(uploader.UploadRecords().Insert(kClientLog, kRunId));
  // A record that points outside the run folders is refused the same way.
  AddFile(kZip);
  // This path does lead to the zip just added, so the record is turned down for the form of its
  // name and not because the file is missing.
  ASSERT_TRUE(uploader.UploadRecords().Insert("../" + std::string(kRunId) + "/" + kZip, kRunId));
  ASSERT_TRUE(uploader.UploadRecords().Insert("x_v2.zip", ".."));
  uploader.UploadRound();
  auto arrivals = NewArrivals();
  EXPECT_EQ(1u, arrivals.size());  // only the real file of the scan
  EXPECT_EQ(1u, arrivals.count(kZip));
  // Refused records count as done; left pending, they would be tried again in every later round.
  EXPECT_EQ(0, uploader.UploadRecords().CountPending());
}

TEST_F(LogUploaderTest, AFailedUploadStaysPendingForTheNextRound) {
  AddFile(kClientLog);
  LogUploader uploader;
  Configure(uploader);
  Refuse(1);
  uploader.UploadRound();
  EXPECT_EQ(0u, NewArrivalCount());
  EXPECT_EQ(1, uploader.UploadRecords().CountPending());

  uploader.UploadRound();  // the scan does not add a second row for it
  EXPECT_EQ(1u, NewArrivalCount());
  EXPECT_EQ(0, uploader.UploadRecords().CountPending());
  CppSQLite3Query rows = uploader.UploadRecords().Database().execQuery("select count(*) as n from record_table");
  EXPECT_EQ(1, rows.getIntField("n"));
}

TEST_F(LogUploaderTest, RoundsEndWhenNothingIsLeft) {
  AddFile(kClientLog);
  LogUploader uploader;
  Configure(uploader);
  int pauses = 0;
  // The first round clears everything, so the result is 0 and the pause is never called.
  EXPECT_EQ(0, RunUploadRounds(uploader, [&] { ++pauses; }));
  EXPECT_EQ(0, pauses);
  EXPECT_EQ(1u, NewArrivalCount());
}

TEST_F(LogUploaderTest, AtMostFourRoundsWithAPauseAfterEach) {
  AddFile(kClientLog);
  LogUploader uploader;
  Configure(uploader);
  // One file means one attempt a round, so four refusals cover exactly four rounds. A fifth round
  // would get through and show up as an arrival.
  Refuse(4);
  int pauses = 0;
  EXPECT_EQ(4, RunUploadRounds(uploader, [&] { ++pauses; }));
  EXPECT_EQ(4, pauses);
  EXPECT_EQ(0u, NewArrivalCount());
  EXPECT_EQ(1, uploader.UploadRecords().CountPending());
}

TEST_F(LogUploaderTest, AFailedCountEndsTheRounds) {
  AddFile(kClientLog);
  LogUploader uploader;
  Configure(uploader);
  Refuse(1);
  int pauses = 0;
  // The table is dropped during the pause, between two rounds, so the next count fails. That must
  // end the loop and not be taken for work still pending.
  EXPECT_EQ(1, RunUploadRounds(uploader, [&] {
              ++pauses;
              uploader.UploadRecords().Database().execDML("drop table record_table");
            }));
  // One pause after the refused round; the next round finds no table.
  EXPECT_EQ(1, pauses);
}

TEST_F(LogUploaderTest, InitRefusesWhatItCannotWorkWith) {
  LogUploader uploader;
  EXPECT_FALSE(uploader.Init("", kRunId));
  EXPECT_FALSE(uploader.Init(backup_root_, ""));
  // The run id becomes a folder name under the backup root, so anything that could lead elsewhere
  // is refused: dot names, either kind of slash, and a drive prefix.
  for (const char* run_id : {"..", ".", "a/b", "..\\x", "C:x"}) EXPECT_FALSE(uploader.Init(backup_root_, run_id)) << run_id;
  // The refusal has to come before anything is written to the backup root.
  EXPECT_FALSE(fs::exists(backup_root_ + "dovrel_upload"));
}

TEST_F(LogUploaderTest, AnUnusableUserStateEndsInitAndIsKept) {
  fs::create_directories(class_info_);
  // 4096 letters are no SQLite database, so the store can't be opened. The unchanged size below
  // shows that it was neither deleted nor made again, as the file belongs to the main program.
  WriteAll(class_info_ + "user_state", std::string(4096, 'g'));
  LogUploader uploader;
  uploader.SetEnv("qa");
  EXPECT_FALSE(uploader.Init(backup_root_, kRunId));
  EXPECT_EQ(4096u, fs::file_size(class_info_ + "user_state"));
}

TEST_F(LogUploaderTest, AMissingClassInfoFolderIsMadeWithAnEmptyStore) {
  AddFile(kClientLog);
  LogUploader uploader;
  Configure(uploader);
  EXPECT_TRUE(fs::exists(class_info_ + "user_state"));
}

// "a.zip.v2" shows that a zip's marks needn't end the name. A log needs more than "_v2": the
// WARNING copy, the reporter's own log and the name without ".txt" all fail.
TEST(UploadCandidateTest, OnlyTheClientsCopiedLogsAndZips) {
  const std::pair<const char*, bool> cases[] = {
      {"tvrjorvo.host.user.log.INFO.20240101-120000.77_5_v2.txt", true},
      {"tvrjorvo_INFO_20170301_5_v2.txt", true},
      {"dump_5_v2.zip", true},
      {"a.zip.v2", true},
      {"tvrjorvo.host.user.log.INFO.20240101-120000.77.txt", false},
      {"dump.zip", false},
      {"tvrjorvo.host.user.log.WARNING.20240101-120000.77_5_v2.txt", false},
      {"jorvoreporter2.host.user.log.INFO.1_5_v2.txt", false},
      {"tvrjorvo_5_v2.INFO", false},
      {"dovrel_upload", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(expected, IsUploadCandidate(name)) << name;
}

// The length is kept: eleven digits give seven stars and the last four. A number of four digits or
// fewer would be shown whole by that rule, so "1234" is hidden completely.
TEST(MaskPhoneTest, KeepsOnlyTheLastFourDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"13812345678", "*******5678"}, {"88888888", "****8888"}, {"1234", "****"}, {"", ""}};
  for (const auto& [phone, masked] : cases) EXPECT_EQ(masked, MaskPhone(phone)) << phone;
}

// Each occurrence is masked, as the third case shows with the number at both ends of the id. An
// empty phone number must leave the id as it is, although an empty search string matches at every
// position.
TEST(MaskClassIdTest, HidesThePhoneNumberInIt) {
  struct Case {
    const char* class_id;
    const char* phone;
    const char* masked;
  } cases[] = {{"1381234567820240101", "13812345678", "*******567820240101"},
               {"C20240001", "13812345678", "C20240001"},
               {"888888882024010188888888", "88888888", "****888820240101****8888"},
               {"", "13812345678", ""},
               {"1381234567820240101", "", "1381234567820240101"}};
  for (const Case& c : cases) EXPECT_EQ(c.masked, MaskClassId(c.class_id, c.phone)) << c.class_id;
}

}  // namespace
