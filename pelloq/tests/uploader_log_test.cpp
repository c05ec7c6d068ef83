/*
 * Covers the client's log files from the first line to their upload. Init opens a file under log/
 * in the given folder, Print appends lines to it, BindCurrentFile lists it in order.dat with its
 * order and uid, and UploadRound sends the listed files except the one being written, then deletes
 * what the server accepted. order.dat is the state shared between binding, listing and uploading,
 * and some tests write it by hand to set up their cases. The first group needs no server; the
 * second adds one and reads back what it received.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "UploaderLog.h"
#include "test_util.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

using Kavmo::UploaderLog;
using pelloq_test::ParseJson;
using pelloq_test::ReadAll;
using pelloq_test::WriteAll;

// Leaves Init to each test, since some calls are checked before it. root_ is declared first, so
// the folder outlives the log, whose destructor deletes a file in it.
class UploaderLogTest : public ::testing::Test {
 protected:
  std::string folder() const { return root_.path() + "/"; }
  std::string CurrentText() { return ReadAll(log_.log_folder() + log_.current_file_name()); }
  testing_support::TempDataRoot root_;
  UploaderLog log_;
};

TEST_F(UploaderLogTest, InitOpensANamedFileAndPrintWritesTheLineFormat) {
  EXPECT_FALSE(log_.Init(""));
  EXPECT_FALSE(PELLOQ_LOG(log_, 0, "before init"));
  ASSERT_TRUE(log_.Init(folder()));
  EXPECT_EQ(log_.log_folder(), folder() + "log/");
  EXPECT_TRUE(std::regex_match(log_.current_file_name(), std::regex("rtc_client_[0-9]{16}\\.log")))
      << log_.current_file_name();

  EXPECT_TRUE(log_.Print(2, "/src/pelloq/Some.cpp", 77, "value %d and %s", 5, "text"));
  EXPECT_FALSE(log_.Print(0, "x.cpp", 1, nullptr));
  std::string text = CurrentText();
  // Only the base name of the source path is printed. The pattern must match the whole text, so it
  // also proves that the refused call with a null format left no line behind.
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: log_level: 2, "
                                                "file: Some\\.cpp, line: 77, msg: value 5 and text\r\n")))
      << text;
}

TEST_F(UploaderLogTest, LongMessagesAreCutAt1023Bytes) {
  ASSERT_TRUE(log_.Init(folder()));
  std::string long_text(5000, 'm');
  PELLOQ_LOG(log_, 0, "%s", long_text.c_str());
  std::string text = CurrentText();
  // Skips the 5 characters of "msg: "; what remains is 1023 message bytes plus the line end, which
  // is not counted in the limit.
  size_t start = text.find("msg: ") + 5;
  EXPECT_EQ(text.size() - start, 1023u + 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(UploaderLogTest, BindRotateAndPendingList) {
  ASSERT_TRUE(log_.Init(folder()));
  EXPECT_EQ(log_.PendingCount(), 0);
  std::string first = log_.current_file_name();
  log_.BindCurrentFile("c1", "7");
  log_.BindCurrentFile("c2", "8");  // rebinding replaces the member
  PELLOQ_LOG(log_, 0, "checking record of c2");
  // Rotate keeps the closed file and its entry, which is what makes the file available for upload;
  // the closing line goes to the old file.
  ASSERT_TRUE(log_.Rotate());
  std::string second = log_.current_file_name();
  EXPECT_NE(first, second);
  EXPECT_NE(ReadAll(log_.log_folder() + first).find("close the current log file, start a new log"), std::string::npos);
  log_.BindCurrentFile("c3", "9");

  std::vector<UploaderLog::PendingEntry> list;
  ASSERT_EQ(log_.ListPending(&list), 2);
  EXPECT_EQ(log_.PendingCount(), 2);
  EXPECT_EQ(list[0].file_name, first);
  EXPECT_EQ(list[0].order, "c2");
  EXPECT_EQ(list[0].uid, "8");
  EXPECT_EQ(list[1].file_name, second);
  log_.RemoveEntry(first);
  // Removing a name that is not in the list changes nothing: of two entries one remains.
  log_.RemoveEntry("not-listed.log");
  EXPECT_EQ(log_.PendingCount(), 1);
}

TEST_F(UploaderLogTest, OrderFileWithByteOrderMarkAndBadMembers) {
  ASSERT_TRUE(log_.Init(folder()));
  WriteAll(log_.log_folder() + "order.dat",
           "\xEF\xBB\xBF{\"a.log\":{\"order\":\"1\",\"uid\":\"2\"},\"b.log\":{\"order\":3,\"uid\":\"2\"},\"c.log\":[]}");
  std::vector<UploaderLog::PendingEntry> list;
  // PendingCount counts members as they stand, while ListPending returns only usable ones: b.log
  // has a number as its order and c.log is an array, so 3 become 1. The leading byte order mark
  // has to be skipped before parsing.
  EXPECT_EQ(log_.PendingCount(), 3);
  ASSERT_EQ(log_.ListPending(&list), 1);
  EXPECT_EQ(list[0].file_name, "a.log");

  WriteAll(log_.log_folder() + "order.dat", "[1,2]");
  EXPECT_EQ(log_.PendingCount(), 0);
  // A list that is not an object is started anew on the next binding.
  log_.BindCurrentFile("5", "6");
  EXPECT_EQ(log_.PendingCount(), 1);
}

TEST_F(UploaderLogTest, DestructionDeletesTheCurrentFile) {
  std::string path;
  {
    UploaderLog log;
    ASSERT_TRUE(log.Init(folder()));
    path = log.log_folder() + log.current_file_name();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// SetUp runs once server_ is constructed, so its address can go into the settings before Init.
class LogUploadRoundTest : public UploaderLogTest {
 protected:
  void SetUp() override {
    Kavmo::UploaderSettings settings;
    settings.log_upload_url = server_.base_url() + "/devLogUpload";
    log_.SetSettings(settings);
    ASSERT_TRUE(log_.Init(folder()));
  }
  // A finished log file bound to (order, uid) in order.dat.
  std::string AddPending(const std::string& name, const std::string& content, const std::string& order) {
    WriteAll(log_.log_folder() + name, content);
    // Adds to the list already there, so entries from BindCurrentFile and earlier calls survive;
    // content that is not an object is replaced by an empty one.
    Json::Value doc = ParseJson(ReadAll(log_.log_folder() + "order.dat"));
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
    doc[name]["order"] = order;
    doc[name]["uid"] = "77";
    WriteAll(log_.log_folder() + "order.dat", Json::FastWriter().write(doc));
    return log_.log_folder() + name;
  }
  Json::Value Received() {
    std::string body;
    EXPECT_EQ(server_.Get("/_test/devlog/received", &body), 200);
    return ParseJson(body);
  }
  testing_support::DevServer server_;
};

TEST_F(LogUploadRoundTest, UploadsFinishedFilesWithTheirFieldsAndDeletesThem) {
  log_.BindCurrentFile("current-course", "1");
  std::string current = log_.current_file_name();
  std::string done = AddPending("rtc_client_1.log", "line one\r\nline two\r\n", "c-100");

  log_.UploadRound();

  Json::Value received = Received();
  ASSERT_EQ(received.size(), 1u) << received;
  const Json::Value& fields = received[0]["fields"];
  EXPECT_EQ(received[0]["file_name"].asString(), "rtc_client_1.log");
  EXPECT_EQ(fields["platform"].asString(), "2");
  EXPECT_EQ(fields["logType"].asString(), "1");
  EXPECT_EQ(fields["key"].asString(), "RTC_Jorvo");
  EXPECT_EQ(fields["v1"].asString(), "c-100");
  EXPECT_EQ(fields["uid"].asString(), "77");
  EXPECT_EQ(fields["version"].asString(), "3.6.2.15");
  EXPECT_FALSE(fields["os"].asString().empty());
  EXPECT_TRUE(std::regex_match(fields["createTime"].asString(), std::regex("[0-9]+")));
  EXPECT_EQ(ReadAll(server_.store() + "/devlog/" + received[0]["stored"].asString()), "line one\r\nline two\r\n");

  EXPECT_FALSE(std::filesystem::exists(done));
  // The current file stays, listed, and is never sent.
  std::vector<UploaderLog::PendingEntry> list;
  ASSERT_EQ(log_.ListPending(&list), 1);
  EXPECT_EQ(list[0].file_name, current);
  EXPECT_NE(CurrentText().find("upload file rtc_client_1.log succeed!!"), std::string::npos);
}

TEST_F(LogUploadRoundTest, RefusedRepliesKeepTheFileAndItsEntry) {
  // The status code must be a number: the text "0" is treated as invalid, like a reply that is not
  // JSON.
  struct Case {
    const char* reply;
    const char* logged;
  } cases[] = {
      {"{\"statusCode\":500}", "upload file rtc_client_2.log failed, code: 500"},
      {"not json", "http response data is invalid"},
      {"{\"statusCode\":\"0\"}", "http response data is invalid"},
  };
  std::string path = AddPending("rtc_client_2.log", "content", "c-2");
  for (const auto& c : cases) {
    // A posted reply serves one request: nothing resets it after the loop, yet the last round is
    // accepted.
    ASSERT_EQ(server_.Post("/_test/devlog/reply", c.reply), 200);
    log_.UploadRound();
    EXPECT_TRUE(std::filesystem::exists(path)) << c.reply;
    EXPECT_EQ(log_.PendingCount(), 1) << c.reply;
    EXPECT_NE(CurrentText().find(c.logged), std::string::npos) << c.reply;
    EXPECT_NE(CurrentText().find("upload log file: rtc_client_2.log failed!!"), std::string::npos);
  }
  // The next round with an accepting server sends it.
  log_.UploadRound();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(log_.PendingCount(), 0);
  // Three refused attempts and the accepted one make 4.
  EXPECT_EQ(Received().size(), 4u);
}

TEST_F(LogUploadRoundTest, EmptyOversizedMissingAndUnsafeEntriesAreDroppedUnsent) {
  std::string empty = AddPending("empty.log", "", "c");
  // The limit is 1024 * 1024 = 1048576 bytes: limit.log has exactly that and is sent, big.log has
  // one byte more and is deleted unsent.
  std::string big = AddPending("big.log", std::string(1048577, 'x'), "c");
  std::string limit = AddPending("limit.log", std::string(1048576, 'y'), "c");
  AddPending("missing.log", "", "c");
  std::filesystem::remove(log_.log_folder() + "missing.log");
  // A name that climbs out of the log folder must not touch the file there.
  std::string outside = folder() + "keep.txt";
  WriteAll(outside, "not a log");
  AddPending("../keep.txt", "ignored", "c");
  // AddPending has just written through the climbing name and overwritten keep.txt, so its text is
  // put back before the round.
  WriteAll(outside, "not a log");

  log_.UploadRound();

  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_FALSE(std::filesystem::exists(big));
  EXPECT_FALSE(std::filesystem::exists(limit));
  EXPECT_EQ(ReadAll(outside), "not a log");
  EXPECT_EQ(log_.PendingCount(), 0);
  Json::Value received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["file_name"].asString(), "limit.log");
  EXPECT_EQ(received[0]["size"].asUInt64(), 1048576u);
}

TEST_F(LogUploadRoundTest, AnUnreachableServerKeepsTheEntry) {
  Kavmo::UploaderSettings settings;
  settings.log_upload_url = "http://127.0.0.1:1/devLogUpload";
  // New settings take effect after Init too. Port 1 on the loopback address normally has no
  // listener, so the connection fails quickly.
  log_.SetSettings(settings);
  std::string path = AddPending("rtc_client_3.log", "content", "c-3");
  log_.UploadRound();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(log_.PendingCount(), 1);
  EXPECT_NE(CurrentText().find("curl_easy_perform() failed: "), std::string::npos);
}

}  // namespace
