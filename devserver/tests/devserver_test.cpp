#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/devserver_fixture.h"

namespace {

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A real GET over libcurl; path_as_is keeps ".." from being folded away.
long CurlGet(const std::string& url, std::string* body, bool path_as_is = false) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, path_as_is ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DevServer, AnswersHealthAndServesStaticFiles) {
  testing_support::DevServer server;
  ASSERT_GT(server.port(), 0);

  std::string body;
  EXPECT_EQ(CurlGet(server.base_url() + "/health", &body), 200);
  EXPECT_EQ(body, "{\"status\":\"ok\"}");

  body.clear();
  EXPECT_EQ(CurlGet(server.base_url() + "/index.html", &body), 200);
  EXPECT_NE(body.find("Stand-in service"), std::string::npos);

  body.clear();
  EXPECT_EQ(CurlGet(server.base_url() + "/no-such-file.html", &body), 404);

  // The fixture's own client reaches the same server.
  EXPECT_EQ(server.Get("/health", &body), 200);
  EXPECT_EQ(body, "{\"status\":\"ok\"}");
}

TEST(DevServer, RefusesPathsThatClimbOutOfTheStaticFolder) {
  // A root whose www/ has a secret beside it.
  testing_support::DevServer probe;  // only for a temporary folder of its own
  std::string root = probe.store() + "/root";
  std::filesystem::create_directories(root + "/www");
  std::ofstream(root + "/secret.txt") << "do not serve";
  std::ofstream(root + "/www/page.txt") << "served";

  testing_support::DevServer::Options options;
  options.root = root;
  testing_support::DevServer server(options);

  std::string body;
  EXPECT_EQ(CurlGet(server.base_url() + "/page.txt", &body), 200);
  EXPECT_EQ(body, "served");
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/a/../../secret.txt", "/..%2fsecret.txt"}) {
    body.clear();
    long status = CurlGet(server.base_url() + path, &body, true);
    EXPECT_NE(status, 200) << path;
    EXPECT_EQ(body.find("do not serve"), std::string::npos) << path;
  }
}

TEST(DevServer, LogsEachRequestWithoutQueryOrBody) {
  testing_support::DevServer server;
  std::string body;
  ASSERT_EQ(CurlGet(server.base_url() + "/health?password=hunter2", &body), 200);
  ASSERT_EQ(server.Post("/health", "password=hunter2"), 404);
  server.Stop();
  std::string log = ReadAll(server.log_path());
  EXPECT_NE(log.find("GET /health 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /health 404"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
}

// The kernel's own view of the listening socket: ss shows a listener's
// backlog in its Send-Q column.
TEST(DevServer, ListensWithRoomForABurstOfConnections) {
  testing_support::DevServer server;
  std::string command = "ss -ltnH 'sport = :" + std::to_string(server.port()) + "'";
  FILE* ss = popen(command.c_str(), "r");
  ASSERT_NE(ss, nullptr);
  char line[512] = "";
  bool read = std::fgets(line, sizeof line, ss) != nullptr;
  pclose(ss);
  ASSERT_TRUE(read) << command;
  std::istringstream fields(line);
  std::string state;
  long queued = -1, backlog = -1;
  fields >> state >> queued >> backlog;
  EXPECT_EQ(state, "LISTEN") << line;
  EXPECT_EQ(backlog, 1024) << line;
}

TEST(DevServer, StopsCleanlyOnSigterm) {
  testing_support::DevServer server;
  int status = server.Stop();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server.Stop(), -1);
}

}  // namespace
