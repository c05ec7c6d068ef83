// The client's real log set-up starts the real dovrel, which waits for the
// client to end and then uploads that run's log to the stand-in.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include "process_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

namespace fs = std::filesystem;
using namespace dovrel_test;

constexpr auto kDeadline = std::chrono::seconds(90);
constexpr char kPhone[] = "13812345678";
constexpr char kMarker[] = "end-to-end marker line";

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::parseFromStream(builder, in, &root, &errors);
  return root;
}

TEST(DovrelEndToEndTest, TheClientsRunLogReachesTheStandIn) {
  // dovrel outlives the client that started it; as the subreaper this test
  // inherits it and can see it end.
  ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
  testing_support::DevServer server;
  testing_support::TempDataRoot root;
  setenv("DRELV_UPLOAD_URL", (server.base_url() + "/sdkLogUpload").c_str(), 1);

  int out[2];
  ASSERT_EQ(0, pipe(out));
  const pid_t host = Spawn({E2E_HOST_PATH, kPhone, "course-42", "Li Lei", "1001", kMarker}, out[1]);
  close(out[1]);
  ASSERT_GT(host, 0);
  std::string run_id;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run_id.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  while (!run_id.empty() && run_id.back() == '\n') run_id.pop_back();
  int status = -1;
  ASSERT_EQ(host, WaitExit(host, &status, kDeadline));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(38u, run_id.size()) << run_id;

  // The child left besides the stand-in is dovrel, which names its log after
  // its process id.
  const pid_t dovrel = WaitExit(-1, &status, kDeadline);
  ASSERT_GT(dovrel, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path data = fs::path(root.path()) / "tvrjorvo_st";
  const fs::path backup = data / "logsbak" / run_id;
  const std::string own_log = FindFile(backup, "jorvoreporter2.");
  ASSERT_FALSE(own_log.empty());
  EXPECT_NE(std::string::npos, own_log.find("." + std::to_string(dovrel) + ".txt")) << own_log;

  std::string body;
  ASSERT_EQ(200, server.Get("/_test/drelv/received", &body));
  const Json::Value received = ParseJson(body);
  const Json::Value* client_log = nullptr;
  for (const Json::Value& entry : received) {
    const std::string name = entry["file_name"].asString();
    if (name.rfind("tvrjorvo.", 0) == 0 && name.find(".log.INFO.") != std::string::npos) client_log = &entry;
  }
  ASSERT_NE(nullptr, client_log) << body;
  EXPECT_NE(std::string::npos, (*client_log)["file_name"].asString().find("_v2.txt"));
  EXPECT_NE(std::string::npos,
            ReadAll(server.store() + "/drelv/" + (*client_log)["stored"].asString()).find(kMarker));
  const Json::Value& headers = (*client_log)["headers"];
  EXPECT_EQ("1001", headers["X-Key-Uid"].asString());
  EXPECT_EQ("course-42", headers["X-Key-Order-Id"].asString());
  EXPECT_EQ(kPhone, headers["X-Key-Telephone"].asString());
  EXPECT_EQ("Li Lei", headers["X-Tavrin-User-Name"].asString());
  EXPECT_EQ("qa", headers["X-Tavrin-V2"].asString());
  EXPECT_EQ("student_pc", headers["X-Tavrin-Key"].asString());

  const std::string text = ReadAll(own_log);
  EXPECT_NE(std::string::npos, text.find("Host exit"));
  EXPECT_NE(std::string::npos, text.find("report exit!!!!!! 0"));
  EXPECT_EQ(std::string::npos, text.find(kPhone));
  // The client put the SDK's settings where dovrel looks for them.
  EXPECT_TRUE(fs::exists(data / "config" / "upload.json"));
  unsetenv("DRELV_UPLOAD_URL");
}

}  // namespace
