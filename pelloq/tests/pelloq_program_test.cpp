// Plays the outside host: makes the shared block and the two events through
// the layer, leaves recordings in the working folder and runs the real
// pelloq program against the stand-in service.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "MediaRecordInfoDB.h"
#include "ShareMemoryBlock.h"
#include "common/string_util.h"
#include "test_util.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/zip_entries.h"

namespace {

using pelloq_test::ParseJson;
using pelloq_test::RandomBytes;
using pelloq_test::ReadAll;
using pelloq_test::WaitFor;
using pelloq_test::WriteAll;

constexpr auto kDeadline = std::chrono::seconds(90);

using testing_support::ZipEntries;

// A started pelloq; the handle is closed with the object.
class Program {
 public:
  Program() {
    std::wstring command = L"\"" + Utf8ToWide(PELLOQ_PROGRAM) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
  }
  ~Program() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 10000);
    }
    if (process_) CloseHandle(process_);
  }
  bool started() const { return process_ != nullptr; }
  bool Running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  // The exit code, or -1 when it is still running after the wait.
  long WaitExit(DWORD milliseconds) const {
    if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
  }

 private:
  HANDLE process_ = nullptr;
};

class PelloqProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named events of this test live in its own folder.
    std::filesystem::create_directories(runtime_dir());
    setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
  }
  void TearDown() override {
    if (block_) UnmapViewOfFile(block_);
    if (mapping_) CloseHandle(mapping_);
    if (wakeup_) CloseHandle(wakeup_);
    if (liveness_) CloseHandle(liveness_);
  }

  std::string runtime_dir() const { return root_.path() + "/run"; }
  std::string folder() const { return root_.path() + "/work/"; }

  // The host's part before it starts pelloq.
  void CreateHostObjects() {
    std::filesystem::create_directories(folder());
    WriteAll(folder() + "pelloq.ini", "[server]\ntracking_url=" + server_.base_url() + "/tracking\nlog_upload_url=" +
                                          server_.base_url() + "/devLogUpload\nping_host=127.0.0.1\n");
    liveness_ = CreateEventW(nullptr, TRUE, FALSE, L"tvr_host_alive");
    wakeup_ = CreateEventW(nullptr, FALSE, FALSE, L"tvr_pelloq_wake");
    ASSERT_TRUE(liveness_ && wakeup_);
    // The block's name is machine-wide: wait for another run to let it go.
    ASSERT_TRUE(WaitFor(
        [&] {
          mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2192, L"tavrin_share_memory");
          if (mapping_ && GetLastError() != ERROR_ALREADY_EXISTS) return true;
          if (mapping_) CloseHandle(mapping_);
          mapping_ = nullptr;
          return false;
        },
        kDeadline));
    block_ = static_cast<Kavmo::ShareMemoryBlock*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 2192));
    ASSERT_NE(block_, nullptr);
    Kavmo::SetBlockText(block_->upload_url, 512, Utf8ToWide(server_.base_url() + "/upload"));
    Kavmo::SetBlockText(block_->working_folder, 512, Utf8ToWide(folder()));
    Kavmo::SetBlockText(block_->liveness_event, 32, L"tvr_host_alive");
    Kavmo::SetBlockText(block_->wakeup_event, 32, L"tvr_pelloq_wake");
    block_->environment = 3;
    block_->user_id = 42;
    block_->status = -1;
  }

  // -1 without a block, so a failed set-up reports instead of crashing.
  int32_t Status() const { return block_ ? Kavmo::LoadBlockWord(&block_->status) : -1; }

  // Wakes pelloq about once a second until the condition holds: rounds far
  // closer together would see every new file as still being written.
  bool WakeUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      SetEvent(wakeup_);
      if (WaitFor(condition, std::chrono::milliseconds(1100))) return true;
    }
    return condition();
  }

  Json::Value Get(const std::string& path) {
    std::string body;
    EXPECT_EQ(server_.Get(path, &body), 200);
    return ParseJson(body);
  }
  Json::Value Events() { return Get("/_test/tracking/events")["events"]; }

  testing_support::TempDataRoot root_;
  testing_support::DevServer server_;
  HANDLE liveness_ = nullptr;
  HANDLE wakeup_ = nullptr;
  HANDLE mapping_ = nullptr;
  Kavmo::ShareMemoryBlock* block_ = nullptr;
};

TEST_F(PelloqProgramTest, UploadsEverythingWhileTheHostLivesAndEndsAfterIt) {
  CreateHostObjects();
  std::string mp3 = RandomBytes(700000, 1), video = RandomBytes(300000, 2), pen = RandomBytes(5000, 3);
  std::string order = "{\"order\":[1,2,3]}";
  WriteAll(folder() + "a.c77.0.mp3", mp3);
  WriteAll(folder() + "a.c77.1.local_video", video);
  WriteAll(folder() + "a.c77.0.pen", pen);
  WriteAll(folder() + "a.c77.0.order", order);

  Program first;
  ASSERT_TRUE(first.started());
  // The block says pending as soon as pelloq has looked at the folder.
  ASSERT_TRUE(WaitFor([&] { return Status() == 0; }, kDeadline));

  // A second instance gives up at once and leaves the block alone.
  Program second;
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.WaitExit(30000), 0);
  EXPECT_TRUE(first.Running());

  const std::string store = server_.store() + "/upload/";
  ASSERT_TRUE(WakeUntil([&] {
    return std::filesystem::exists(store + "c774/a.c77.0.mp3") &&
           std::filesystem::exists(store + "c7722/a.c77.1.local_video") &&
           std::filesystem::exists(store + "c772/a.c77.0.zip") && Status() == 1;
  }));
  EXPECT_TRUE(ReadAll(store + "c774/a.c77.0.mp3") == mp3);
  EXPECT_TRUE(ReadAll(store + "c7722/a.c77.1.local_video") == video);
  auto entries = ZipEntries(store + "c772/a.c77.0.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries["a.c77.0.pen"] == pen);
  EXPECT_EQ(entries["a.c77.0.order"], order);
  for (const char* name : {"a.c77.0.mp3", "a.c77.1.local_video", "a.c77.0.pen", "a.c77.0.order", "a.c77.0.zip"}) {
    EXPECT_FALSE(std::filesystem::exists(folder() + name)) << name;
  }
  Kavmo::MediaRecordInfoDB records;
  ASSERT_TRUE(records.Init(folder()));
  EXPECT_EQ(records.Count(), 0);

  // Every file's completion was tracked for its course, in environment pd.
  std::map<int, int> done;
  ASSERT_TRUE(WaitFor([&] {
    done.clear();
    for (const auto& e : Events()) {
      if (e["body"]["code"].asInt() == 0 && e["order_id"].asString() == "pdc77" && e["terminal"].asInt() == 4 &&
          e["body"]["client_ver"].asString() == "1.1.2.2" && e["body"]["uid"].asInt() == 42) {
        ++done[e["body"]["step"].asInt()];
      }
    }
    return done.size() == 3;
  }));
  EXPECT_EQ(done, (std::map<int, int>{{601, 1}, {602, 1}, {631, 1}}));
  EXPECT_TRUE(first.Running()) << "the host still lives";

  // The host goes: pelloq finishes its log uploads and ends.
  CloseHandle(liveness_);
  liveness_ = nullptr;
  long code = -1;
  ASSERT_TRUE(WakeUntil([&] { return (code = first.WaitExit(0)) != -1; }));
  EXPECT_EQ(code, 0);
  Json::Value logs = Get("/_test/devlog/received");
  ASSERT_GE(logs.size(), 3u);
  for (const auto& entry : logs) EXPECT_EQ(entry["fields"]["v1"].asString(), "c77");
  EXPECT_TRUE(std::filesystem::is_empty(folder() + "log/") ||
              std::filesystem::exists(folder() + "log/order.dat"));
  EXPECT_EQ(Status(), 1);

  // Its log said, at start, where everything goes.
  std::string logged;
  for (const auto& entry : std::filesystem::directory_iterator(server_.store() + "/devlog")) {
    if (entry.path().extension() == ".zip") {
      for (const auto& inner : ZipEntries(entry.path().string())) logged += inner.second;
    } else {
      logged += ReadAll(entry.path().string());
    }
  }
  for (const std::string& line :
       {"working folder: " + folder(), "media upload address: " + server_.base_url() + "/upload",
        "log upload address: " + server_.base_url() + "/devLogUpload",
        "tracking address: " + server_.base_url() + "/tracking", std::string("ping host: 127.0.0.1")}) {
    EXPECT_NE(logged.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(logged.find("no upload_credential"), std::string::npos);
}

// The upload credential is a setting in the file installed beside the
// program, which only its user may read; the program itself holds none.
TEST(PelloqShippedSettings, HoldTheCredentialThatTheProgramDoesNot) {
  std::string ini = std::filesystem::path(PELLOQ_PROGRAM).parent_path().string() + "/pelloq.ini";
  struct stat st {};
  ASSERT_EQ(stat(ini.c_str(), &st), 0) << ini;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Kavmo::UploaderSettings settings;
  ASSERT_TRUE(Kavmo::LoadUploaderSettings(ini, &settings));
  size_t colon = settings.upload_credential.find(':');
  ASSERT_NE(colon, std::string::npos);
  std::string password = settings.upload_credential.substr(colon + 1);
  ASSERT_GE(password.size(), 8u);
  EXPECT_EQ(ReadAll(PELLOQ_PROGRAM).find(password), std::string::npos);
}

bool BlockExists() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"tavrin_share_memory");
  if (mapping) CloseHandle(mapping);
  return mapping != nullptr;
}

TEST_F(PelloqProgramTest, EndsWithoutTheHostsBlockAndLeavesNoneBehind) {
  ASSERT_TRUE(WaitFor([] { return !BlockExists(); }, kDeadline)) << "another host is running on this machine";
  Program program;
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.WaitExit(30000), 0);
  EXPECT_FALSE(BlockExists());
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() + "/kestrin-win32/pelloq_single_instance"));
}

TEST_F(PelloqProgramTest, ARecordStillPendingKeepsItRunningAfterTheHost) {
  CreateHostObjects();
  block_->environment = 7;
  WriteAll(folder() + "a.c5.0.mp3", RandomBytes(1000, 9));
  // Every chunk fails, so the record stays.
  ASSERT_EQ(server_.Post("/_test/upload/fail?status=500&count=1000000", "busy"), 200);
  CloseHandle(liveness_);
  liveness_ = nullptr;
  Program program;
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WakeUntil([&] {
    for (const auto& e : Events()) {
      if (e["body"]["code"].asInt() == 210) return true;
    }
    return false;
  }));
  // An environment the host does not know is tracked as unknown.
  EXPECT_EQ(Events()[0]["order_id"].asString(), "unkownc5");
  EXPECT_TRUE(program.Running());
  EXPECT_EQ(Status(), 0);

  ASSERT_EQ(server_.Post("/_test/upload/fail?status=500&count=0", ""), 200);
  long code = -1;
  ASSERT_TRUE(WakeUntil([&] { return (code = program.WaitExit(0)) != -1; }));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::filesystem::exists(server_.store() + "/upload/c54/a.c5.0.mp3"));
}

}  // namespace
