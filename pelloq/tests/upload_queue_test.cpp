/*
 * Drives the uploader from files on disk to bytes on a server, using a temporary folder and a
 * local development server. A scan turns files into records in the store; a round checks records,
 * sends their files and drops both once sent, while tracking events and log lines report the
 * outcome. The tests watch the record store, the folder, the server's /_test/ endpoints and the
 * log text. A file has to be seen unchanged by two scans before it is packed or sent, so the order
 * and number of ScanFolder, IsIdle and UploadRound calls matter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "CFileUploader.h"
#include "common/string_util.h"
#include "test_util.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/zip_entries.h"

namespace {

using Kavmo::CFileUploader;
using Kavmo::MediaUploadRecord;
using pelloq_test::ParseJson;
using pelloq_test::RandomBytes;
using pelloq_test::ReadAll;
using pelloq_test::WaitFor;
using pelloq_test::WriteAll;

using testing_support::ZipEntries;

// Members are destroyed in reverse order, so uploader_ goes first, while the log, tracker and
// shared block it was given still exist, and the temporary folder goes last.
class UploadQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.tracking_url = server_.base_url() + "/tracking";
    settings_.ping_host = "127.0.0.1";
    // With no settling time, two scans in direct succession are enough for an unchanged file to
    // count as finished.
    settings_.settle_ms = 0;
    track_.SetSettings(settings_);
    track_.SetEnvironment(3);
    ASSERT_TRUE(track_.Start());
    ASSERT_TRUE(log_.Init(folder()));
    block_ = {};
    Kavmo::SetBlockText(block_.upload_url, 512, Utf8ToWideText(server_.base_url() + "/upload"));
    Kavmo::SetBlockText(block_.working_folder, 512, Utf8ToWideText(folder()));
    block_.user_id = 42;
    uploader_ = std::make_unique<CFileUploader>(log_, track_);
    uploader_->SetSettings(settings_);
    // The uploader keeps reading the block after Init, as the stop request test relies on, so
    // block_ must stay in place while uploader_ lives.
    ASSERT_TRUE(uploader_->Init(&block_));
  }

  static std::wstring Utf8ToWideText(const std::string& text) { return Utf8ToWide(text); }

  std::string folder() const { return root_.path() + "/"; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder() + name); }

  std::vector<MediaUploadRecord> Records() {
    std::vector<MediaUploadRecord> all;
    uploader_->RecordStore().FetchAll(&all);
    return all;
  }
  bool Find(const std::string& name, MediaUploadRecord* record) {
    return uploader_->RecordStore().Find(name, record);
  }

  Json::Value Events() {
    std::string body;
    EXPECT_EQ(server_.Get("/_test/tracking/events", &body), 200);
    return ParseJson(body)["events"];
  }
  // (step, code) of the events, once `count` have arrived.
  std::vector<std::pair<int, int>> Tracked(size_t count) {
    // Events reach the server with a delay, so this polls. A timeout is a non-fatal failure, and
    // the events that did arrive are still returned.
    EXPECT_TRUE(WaitFor([&] { return Events().size() >= count; })) << Events();
    std::vector<std::pair<int, int>> out;
    for (const auto& e : Events()) out.emplace_back(e["body"]["step"].asInt(), e["body"]["code"].asInt());
    return out;
  }
  // What the upload server received, in the order of the first chunks.
  std::vector<std::string> UploadedNames() {
    std::string body;
    EXPECT_EQ(server_.Get("/_test/upload/chunks", &body), 200);
    std::vector<std::string> names;
    for (const auto& c : ParseJson(body)) {
      std::string d = c["headers"]["Content-Disposition"].asString();
      // Cuts after the first quote, then drops the closing one: a header ending in "s.mp3" first
      // gives s.mp3 plus a quote, then s.mp3.
      std::string name = d.substr(d.find('"') + 1);
      name.pop_back();
      // Folds consecutive chunks of one file: A A B gives A, B. Chunks that interleave show up as
      // A, B, A, so a wrong order is not hidden.
      if (names.empty() || names.back() != name) names.push_back(name);
    }
    return names;
  }
  // Every log file: a round starts a new one per record.
  std::string LogText() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(log_.log_folder())) {
      // The extension test leaves out order.dat, which lies in the same folder. Directory order is
      // unspecified, so search this text for lines but do not rely on which file comes first.
      if (entry.path().extension() == ".log") text += ReadAll(entry.path().string());
    }
    return text;
  }

  testing_support::TempDataRoot root_;
  testing_support::DevServer server_;
  Kavmo::UploaderSettings settings_ = pelloq_test::ShippedSettings();
  Kavmo::UploaderLog log_;
  Kavmo::CTrackImpl track_;
  Kavmo::ShareMemoryBlock block_;
  std::unique_ptr<CFileUploader> uploader_;
};

// A name is split at its dots into four pieces: name, course, role and extension. Empty pieces
// still count, so .123.0.mp3 is accepted, while a.b.123.0.mp3 has five pieces and a.123.0 three.
// The type follows from role and extension; role 2 still gets a record, with an empty type and
// step -1.
TEST_F(UploadQueueTest, FourPieceNamesBecomeRecordsOfTheirType) {
  struct Case {
    const char* name;
    const char* type;  // nullptr: ignored
    int step;
  } cases[] = {
      {"a.123.0.mp3", "4", 602},           {"a.123.1.mp3", "5", 612},
      {"a.123.0.local_video", "20", 621},  {"a.123.0.remote_video", "21", 622},
      {"a.123.1.local_video", "22", 631},  {"a.123.1.remote_video", "23", 632},
      {"a.123.2.mp3", "", -1},             {".123.0.mp3", "4", 602},
      {"a.b.123.0.mp3", nullptr, 0},       {"a.123.0.wav", nullptr, 0},
      {"a.123.0.zip", nullptr, 0},         {"a.123.0", nullptr, 0},
      {"a..0.mp3", "4", 602},
  };
  for (const auto& c : cases) WriteAll(folder() + c.name, "x");
  // A folder named like a recording is no recording.
  std::filesystem::create_directory(folder() + "d.123.0.mp3");
  // No scan was asked for yet: IsIdle looks through the folder itself, which is what creates the
  // records checked below.
  EXPECT_FALSE(uploader_->IsIdle());

  for (const auto& c : cases) {
    MediaUploadRecord r;
    if (!c.type) {
      EXPECT_FALSE(Find(c.name, &r)) << c.name;
      continue;
    }
    ASSERT_TRUE(Find(c.name, &r)) << c.name;
    EXPECT_EQ(r.type, c.type) << c.name;
    EXPECT_EQ(CFileUploader::TrackStepOf(r.type), c.step) << c.name;
    EXPECT_EQ(r.uid, "42");
    EXPECT_EQ(r.server_addr, server_.base_url() + "/upload");
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.flag, Kavmo::kRecordQueued);
  }
  MediaUploadRecord r;
  EXPECT_FALSE(Find("d.123.0.mp3", &r));
  ASSERT_TRUE(Find("a.123.1.mp3", &r));
  EXPECT_EQ(r.course_id, "123");
  EXPECT_EQ(r.role, "1");
  // Of the 13 names 4 are ignored, which leaves 9; the directory adds none.
  EXPECT_EQ(Records().size(), 9u);
  // A second sighting adds nothing.
  EXPECT_FALSE(uploader_->AddRecord("a.123.0.mp3", "123", "0", "4"));
  uploader_->ScanFolder();
  EXPECT_EQ(Records().size(), 9u);
}

// Pen and order files are not queued themselves. They are packed into an archive named after their
// first three pieces, so a.123.0.pen and a.123.0.order both end up in a.123.0.zip, and only the
// archive gets a record.
TEST_F(UploadQueueTest, PenAndOrderFilesShareOneArchiveOnceSettled) {
  std::string pen = RandomBytes(300000, 1), order = "{\"pages\":[1,2]}";
  WriteAll(folder() + "a.123.0.pen", pen);
  WriteAll(folder() + "a.123.0.order", order);
  // First sighting: they may still be written, so they wait, and count as work.
  EXPECT_FALSE(uploader_->IsIdle());
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(Exists("a.123.0.pen"));

  // The second sighting finds both files unchanged, so they are packed and the originals removed.
  uploader_->ScanFolder();
  EXPECT_FALSE(Exists("a.123.0.pen"));
  EXPECT_FALSE(Exists("a.123.0.order"));
  auto entries = ZipEntries(folder() + "a.123.0.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries["a.123.0.pen"] == pen);
  EXPECT_EQ(entries["a.123.0.order"], order);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].file_name, "a.123.0.zip");
  EXPECT_EQ(Records()[0].type, "2");

  // Role 1 archives are type 3.
  WriteAll(folder() + "b.9.1.order", order);
  uploader_->ScanFolder();
  uploader_->ScanFolder();
  MediaUploadRecord r;
  ASSERT_TRUE(Find("b.9.1.zip", &r));
  EXPECT_EQ(r.type, "3");
}

// Once sending has begun, the server may already hold part of the archive, so adding to it would
// mix two versions. New data goes to a fresh archive instead, with the suffix on the first piece:
// a_1.123.0.zip still splits into four pieces and keeps its course and role.
TEST_F(UploadQueueTest, AnArchiveWhoseUploadBeganIsNotAppendedTo) {
  WriteAll(folder() + "a.123.0.pen", "first");
  uploader_->ScanFolder();
  uploader_->ScanFolder();
  ASSERT_TRUE(uploader_->RecordStore().SetFlag("a.123.0.zip", Kavmo::kRecordStarted));
  std::string before = ReadAll(folder() + "a.123.0.zip");

  WriteAll(folder() + "a.123.0.pen", "second");
  uploader_->ScanFolder();
  uploader_->ScanFolder();
  EXPECT_TRUE(ReadAll(folder() + "a.123.0.zip") == before);
  auto entries = ZipEntries(folder() + "a_1.123.0.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries["a.123.0.pen"], "second");
  MediaUploadRecord r;
  ASSERT_TRUE(Find("a_1.123.0.zip", &r));
  EXPECT_EQ(r.course_id, "123");
  EXPECT_EQ(r.type, "2");
  EXPECT_FALSE(Exists("a.123.0.pen"));
}

TEST_F(UploadQueueTest, ZipAddFileRefusesMissingSourceAndUnusableArchive) {
  EXPECT_FALSE(Kavmo::ZipAddFile(folder() + "x.1.0.zip", "none", folder() + "none"));
  EXPECT_FALSE(Exists("x.1.0.zip"));
  WriteAll(folder() + "src", "data");
  EXPECT_FALSE(Kavmo::ZipAddFile(folder() + "no/such/x.zip", "src", folder() + "src"));
  EXPECT_FALSE(Kavmo::ZipAddFile(folder() + std::string(1100, 'z'), "src", folder() + "src"));
  WriteAll(folder() + "broken.zip", "not a zip archive");
  EXPECT_FALSE(Kavmo::ZipAddFile(folder() + "broken.zip", "src", folder() + "src"));
  ASSERT_TRUE(Kavmo::ZipAddFile(folder() + "ok.zip", "src", folder() + "src"));
  ASSERT_TRUE(Kavmo::ZipAddFile(folder() + "ok.zip", "other", folder() + "src"));
  EXPECT_EQ(ZipEntries(folder() + "ok.zip").size(), 2u);
}

// Records go in with the video first and the archive last, so the expected order of types 2, 4, 20
// cannot come from insertion order.
TEST_F(UploadQueueTest, ARoundSendsArchivesAndAudioFirstThenVideo) {
  std::map<std::string, std::string> content;
  // Table order: 20, 4, 2.
  for (auto [name, type] : {std::pair<const char*, const char*>{"v.c1.0.local_video", "20"},
                            {"s.c1.0.mp3", "4"},
                            {"p.c1.0.zip", "2"}}) {
    // The right side is evaluated before content[name] adds its key, so the second argument is 3,
    // 4 and 5 and differs for each file.
    content[name] = RandomBytes(300000, static_cast<unsigned>(content.size()) + 3);
    WriteAll(folder() + name, content[name]);
    ASSERT_TRUE(uploader_->AddRecord(name, "c1", "0", type));
  }
  EXPECT_FALSE(uploader_->IsIdle());
  uploader_->UploadRound();

  EXPECT_EQ(UploadedNames(), (std::vector<std::string>{"p.c1.0.zip", "s.c1.0.mp3", "v.c1.0.local_video"}));
  // The server's folder is the course followed by the type: c1 and 2 give c12, c1 and 20 give
  // c120.
  EXPECT_TRUE(ReadAll(server_.store() + "/upload/c12/p.c1.0.zip") == content["p.c1.0.zip"]);
  EXPECT_TRUE(ReadAll(server_.store() + "/upload/c120/v.c1.0.local_video") == content["v.c1.0.local_video"]);
  EXPECT_TRUE(Records().empty());
  EXPECT_FALSE(Exists("s.c1.0.mp3"));
  EXPECT_TRUE(uploader_->IsIdle());
  // Each record's lines went to a log file of its own, listed for upload.
  EXPECT_EQ(log_.PendingCount(), 3);
}

// The stand-in turns the uploads into the course's replay package, which
// "getCourseFile" then names; a package missing its audio is not offered.
TEST_F(UploadQueueTest, TheUploadedRecordingsBecomeTheCoursesReplayPackage) {
  const std::string pen = "v3" + RandomBytes(40, 7), order = "5 9001 {\"MsgType\":108}\r\n";
  const std::string audio = RandomBytes(300000, 8);
  WriteAll(folder() + "17.C77.1.pen", pen);
  WriteAll(folder() + "17.C77.1.order", order);
  WriteAll(folder() + "17.C77.1.mp3", audio);
  // Files are taken once a second scan saw them unchanged, as the
  // uploader's rounds do.
  auto rounds = [&] {
    // One pass is not enough: pen and order files first have to settle and be packed before their
    // archive can be sent.
    for (int i = 0; i < 3; ++i) {
      uploader_->IsIdle();
      uploader_->UploadRound();
    }
  };
  rounds();
  ASSERT_TRUE(Records().empty()) << LogText();
  // The second course's audio never arrives whole.
  WriteAll(folder() + "18.C78.1.order", order);
  rounds();
  WriteAll(folder() + "18.C78.1.mp3", audio);
  ASSERT_EQ(server_.Post("/_test/upload/fail?status=500&count=1000", ""), 200);
  rounds();
  ASSERT_EQ(server_.Post("/_test/upload/fail?status=500&count=0", ""), 200);
  ASSERT_EQ(Records().size(), 1u);

  std::string body;
  auto course_file = [&](const std::string& course) {
    std::string reply;
    EXPECT_EQ(server_.Post("/getCourseFile", "{\"course_id\":\"" + course + "\"}", &reply), 200);
    return ParseJson(reply);
  };
  Json::Value whole = course_file("C77");
  ASSERT_TRUE(whole["success"].asBool()) << whole;
  const std::string base = server_.base_url();
  EXPECT_EQ(whole["data"]["note"].asString(), base + "/replay_packages/C77/note.zip");
  EXPECT_EQ(whole["data"]["audio"].asString(), base + "/replay_packages/C77/audio.mp3");
  EXPECT_EQ(whole["data"]["courseware"]["cover"].asString(), base + "/www/cw/cover.png");
  ASSERT_EQ(server_.Get("/replay_packages/C77/audio.mp3", &body), 200);
  EXPECT_TRUE(body == audio);
  ASSERT_EQ(server_.Get("/replay_packages/C77/note.zip", &body), 200);
  WriteAll(root_.path() + "/note.zip", body);
  std::map<std::string, std::string> entries = ZipEntries(root_.path() + "/note.zip");
  EXPECT_TRUE(entries["17.C77.1.pen"] == pen);
  EXPECT_EQ(entries["17.C77.1.order"], order);

  // A course whose upload is not whole: neither part.
  Json::Value half = course_file("C78");
  // The reply still reports success, so a caller has to look for the note and audio members rather
  // than at the flag.
  EXPECT_TRUE(half["success"].asBool());
  EXPECT_FALSE(half["data"].isMember("note")) << half;
  EXPECT_FALSE(half["data"].isMember("audio")) << half;
  EXPECT_EQ(server_.Get("/replay_packages/C78/note.zip", &body), 404);
  // A course nothing was uploaded for keeps the fixture's package.
  EXPECT_NE(course_file("C20240001")["data"]["note"].asString().find("/files/replay/C20240001/note.zip"),
            std::string::npos);
}

// Each row puts one record through CheckFile, which must reject it with the row's code. Missing
// and empty files lose their record, and the empty file is deleted too. Oversized ones keep file
// and record, with the record marked refused. A bad offset drops the record but leaves the file.
TEST_F(UploadQueueTest, ChecksBeforeUpload) {
  struct Case {
    const char* name;
    long long size;        // -1: no file
    uint32_t offset;
    int code;
    bool record_kept;      // as it was
    bool refused;          // kept, marked refused
    bool file_kept;
  } cases[] = {
      {"missing.c1.0.mp3", -1, 0, 203, false, false, false},
      {"empty.c1.0.mp3", 0, 0, 205, false, false, false},
      {"big.c1.0.mp3", 300LL << 20, 0, 206, false, true, true},
      {"huge.c1.0.mp3", 5LL << 30, 0, 206, false, true, true},
      {"offset.c1.0.mp3", 1000, 1000, 207, false, false, true},
  };
  size_t tracked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size >= 0) {
      WriteAll(folder() + c.name, "");
      // Growing an empty file with truncate sets its size without writing data, so even 5 GiB is
      // cheap on file systems with sparse files.
      ASSERT_EQ(truncate((folder() + c.name).c_str(), c.size), 0);
    }
    MediaUploadRecord r;
    r.file_name = c.name;
    r.course_id = "c1";
    r.uid = "42";
    r.role = "0";
    r.type = "4";
    r.offset = c.offset;
    // Inserted directly, because a record made by a scan starts at offset 0 and the last row needs
    // 1000.
    ASSERT_TRUE(uploader_->RecordStore().Insert(r));
    // Two scans let the file settle, so CheckFile gets past the still-being-written check (204) to
    // the one under test.
    uploader_->ScanFolder();
    uploader_->ScanFolder();
    EXPECT_FALSE(uploader_->CheckFile(r));
    ++tracked;
    auto events = Tracked(tracked);
    ASSERT_EQ(events.size(), tracked);
    EXPECT_EQ(events.back(), std::make_pair(602, c.code));
    MediaUploadRecord stored;
    bool found = Find(c.name, &stored);
    EXPECT_EQ(found, c.record_kept || c.refused);
    if (found) {
      EXPECT_EQ(stored.flag, c.refused ? Kavmo::kRecordRefused : Kavmo::kRecordQueued);
    }
    EXPECT_EQ(Exists(c.name), c.file_kept);
    std::filesystem::remove(folder() + c.name);
    uploader_->RecordStore().Delete(c.name);
  }
  EXPECT_NE(LogText().find("upload offset not right: filesize:1000, offset:1000"), std::string::npos);
  // 300 << 20 is 300 * 1048576 = 314572800.
  EXPECT_NE(LogText().find("file too large, file size: 314572800"), std::string::npos);
}

// The refused record stays in the store as the mark that keeps later rounds from checking and
// reporting the file again.
TEST_F(UploadQueueTest, ARefusedFileIsReportedOnceAndLeavesTheUploaderIdle) {
  WriteAll(folder() + "big.c1.0.mp3", "");
  ASSERT_EQ(truncate((folder() + "big.c1.0.mp3").c_str(), 300LL << 20), 0);
  EXPECT_FALSE(uploader_->IsIdle());
  uploader_->UploadRound();
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(uploader_->IsIdle());
    uploader_->UploadRound();
  }
  EXPECT_EQ(Tracked(1), (std::vector<std::pair<int, int>>{{602, 206}}));
  EXPECT_TRUE(UploadedNames().empty());
  // Once the file is gone its record goes too.
  std::filesystem::remove(folder() + "big.c1.0.mp3");
  uploader_->UploadRound();
  EXPECT_TRUE(Records().empty());
}

TEST_F(UploadQueueTest, AFileStillBeingWrittenWaitsUntilItStopsChanging) {
  std::string content = RandomBytes(1000, 5);
  WriteAll(folder() + "w.c1.1.mp3", content);
  EXPECT_FALSE(uploader_->IsIdle());
  // The first scan saw 1000 bytes; the file now grows to 1500, so the round finds it changed,
  // reports 204 and keeps the record for later.
  content += RandomBytes(500, 6);
  WriteAll(folder() + "w.c1.1.mp3", content);
  uploader_->UploadRound();
  EXPECT_TRUE(UploadedNames().empty());
  EXPECT_EQ(Tracked(1), (std::vector<std::pair<int, int>>{{612, 204}}));
  EXPECT_NE(LogText().find("the file is occupied now, file name: w.c1.1.mp3"), std::string::npos);
  EXPECT_EQ(Records().size(), 1u);

  EXPECT_FALSE(uploader_->IsIdle());
  uploader_->UploadRound();
  // Type 5 under course c1 lands in c15. The stored bytes must equal all 1500, not the 1000 of the
  // first sighting.
  EXPECT_TRUE(ReadAll(server_.store() + "/upload/c15/w.c1.1.mp3") == content);
  EXPECT_TRUE(Records().empty());
}

TEST_F(UploadQueueTest, TheHostsStopRequestEndsTheRound) {
  WriteAll(folder() + "s.c1.0.mp3", RandomBytes(100, 1));
  uploader_->IsIdle();
  // The host signals through the shared block, which the round reads while working, so no call on
  // the uploader is needed.
  Kavmo::StoreBlockWord(&block_.stop_request, 1);
  uploader_->UploadRound();
  EXPECT_EQ(Tracked(1), (std::vector<std::pair<int, int>>{{602, 202}}));
  EXPECT_TRUE(UploadedNames().empty());
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_NE(LogText().find("WARNING: Upload stopped!!!"), std::string::npos);
  EXPECT_EQ(log_.PendingCount(), 0) << "stopped before its log was bound";

  Kavmo::StoreBlockWord(&block_.stop_request, 0);
  uploader_->UploadRound();
  EXPECT_TRUE(Records().empty());
}

TEST_F(UploadQueueTest, InitLogsDiskSpaceOnceAndFailsWithoutAStore) {
  EXPECT_TRUE(uploader_->Init(&block_));
  std::string text = LogText();
  size_t first = text.find("app data path: ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("app data path: ", first + 1), std::string::npos);
  EXPECT_NE(text.find("free bytes available: "), std::string::npos);

  WriteAll(folder() + "plain_file", "x");
  Kavmo::ShareMemoryBlock other = block_;
  // A regular file cannot act as a folder, so no record store can be opened below this path.
  Kavmo::SetBlockText(other.working_folder, 512, Utf8ToWideText(folder() + "plain_file/"));
  CFileUploader failing(log_, track_);
  EXPECT_FALSE(failing.Init(&other));
  EXPECT_NE(LogText().find("init record db failed!, error msg: "), std::string::npos);
}

}  // namespace
