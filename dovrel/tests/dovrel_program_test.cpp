// Runs the dovrel program itself with the command lines the client gives it.
#include <gtest/gtest.h>
#include <json/json.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "process_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

namespace fs = std::filesystem;
using namespace dovrel_test;
using testing_support::DevServer;

constexpr char kRunId[] = "{5E0C7A31-1111-4222-8333-444455556666}";
constexpr auto kDeadline = std::chrono::seconds(60);

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::parseFromStream(builder, in, &root, &errors);
  return root;
}

class DovrelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DRELV_UPLOAD_URL", (server_.base_url() + "/sdkLogUpload").c_str(), 1);
    data_ = fs::path(root_.path()) / "my data" / "tvrjorvo_st";
    fs::create_directories(data_ / "logs" / kRunId);
    fs::create_directories(data_ / "logsbak");
    WriteAll(data_ / "logs" / kRunId / "tvrjorvo.host.user.log.INFO.20240101-120000.77.txt", "client log line\n");
    WriteAll(data_ / "logs" / kRunId / "dump.zip", "PK zip");
  }
  void TearDown() override { unsetenv("DRELV_UPLOAD_URL"); }

  std::vector<std::string> Args(const std::string& uuid) const {
    return {DOVREL_PATH, "log_dir=" + (data_ / "logs").string() + "/", "log_dir_bak=" + (data_ / "logsbak").string() + "/",
            "uuid=" + uuid, "env=pd", "ver=3.6.2.15", "key=student_pc"};
  }
  Json::Value Received() const {
    std::string body;
    server_.Get("/_test/drelv/received", &body);
    return ParseJson(body);
  }
  // Runs dovrel to its end; its exit status.
  int Run(std::vector<std::string> args) {
    const pid_t pid = Spawn(std::move(args));
    EXPECT_GT(pid, 0);
    int status = -1;
    EXPECT_EQ(pid, WaitExit(pid, &status, kDeadline));
    return status;
  }

  DevServer server_;
  testing_support::TempDataRoot root_;
  fs::path data_;
};

TEST_F(DovrelProgramTest, CopiesAndUploadsTheRunAfterALesson) {
  // Started by a parent that would let others read what it makes.
  const mode_t parent_mask = umask(022);
  const int status = Run(Args(kRunId));
  umask(parent_mask);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  const fs::path backup = data_ / "logsbak" / kRunId;
  const std::string log_copy = FindFile(backup, "tvrjorvo.host.user.log.INFO.20240101-120000.77_");
  ASSERT_FALSE(log_copy.empty());
  EXPECT_EQ("client log line\n", ReadAll(log_copy));
  EXPECT_FALSE(FindFile(backup, "dump_").empty());

  Json::Value received = Received();
  ASSERT_EQ(2u, received.size());
  for (const Json::Value& entry : received) {
    EXPECT_NE(std::string::npos, entry["file_name"].asString().find("_v2.")) << entry;
    EXPECT_EQ("pd", entry["headers"]["X-Tavrin-V2"].asString());
    EXPECT_EQ("student_pc", entry["headers"]["X-Tavrin-Key"].asString());
    EXPECT_EQ("3.6.2.15", entry["headers"]["X-Tavrin-App"].asString());
  }

  // Our own log sits beside the copies, and says the rounds ended at once.
  const std::string own_log = FindFile(backup, "jorvoreporter2.");
  ASSERT_FALSE(own_log.empty());
  const std::string text = ReadAll(own_log);
  EXPECT_NE(std::string::npos, text.find("host pid is empty!!! start time upload task!!!"));
  EXPECT_NE(std::string::npos, text.find("report exit!!!!!! 0"));
  // The main program's user store was made empty where it was missing.
  EXPECT_TRUE(fs::exists(data_ / "classinfo" / "user_state"));

  // What it made in the data folder is the user's alone, and no logger's
  // "latest file" link is among the logs or their copies.
  size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data_)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    struct stat st {};
    ASSERT_EQ(0, lstat(entry.path().c_str(), &st)) << entry.path();
    EXPECT_EQ(S_ISDIR(st.st_mode) ? 0700u : 0600u, st.st_mode & 0777) << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 6u);
}

TEST_F(DovrelProgramTest, WaitsForTheHostToEnd) {
  // A host that runs until its standard input closes.
  int fds[2];
  ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char cat[] = "/bin/cat";
  char* argv[] = {cat, nullptr};
  pid_t host = -1;
  ASSERT_EQ(0, posix_spawn(&host, cat, &actions, nullptr, argv, environ));
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);

  std::vector<std::string> args = Args(kRunId);
  args.push_back("pid=" + std::to_string(host));
  const pid_t dovrel = Spawn(args);
  ASSERT_GT(dovrel, 0);
  // Its log shows it waiting before the host is let go.
  const fs::path backup = data_ / "logsbak" / kRunId;
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  std::string text;
  while (std::chrono::steady_clock::now() < end && text.find("wait for host exit") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string own_log = FindFile(backup, "jorvoreporter2.");
    if (!own_log.empty()) text = ReadAll(own_log);
  }
  EXPECT_NE(std::string::npos, text.find("host pid " + std::to_string(host)));
  EXPECT_EQ(0u, Received().size());

  close(fds[1]);
  int status = -1;
  ASSERT_EQ(host, WaitExit(host, &status, kDeadline));
  ASSERT_EQ(dovrel, WaitExit(dovrel, &status, kDeadline));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(2u, Received().size());
  EXPECT_NE(std::string::npos, ReadAll(FindFile(backup, "jorvoreporter2.")).find("Host exit"));
}

TEST_F(DovrelProgramTest, ARunIdThatIsNotAFolderNameIsRefused) {
  for (const char* uuid : {"", "..", "../logs", "a/b"}) {
    const int status = Run(Args(uuid));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << uuid;
  }
  EXPECT_EQ(0u, Received().size());
  // Nothing was made or copied under the backup root.
  EXPECT_TRUE(fs::is_empty(data_ / "logsbak"));
}

}  // namespace
